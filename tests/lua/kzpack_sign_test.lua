-- SPDX-License-Identifier: Apache-2.0
--
-- `kzpack keygen`, `sign` and `verify --keys`, beside the openssl command and
-- the agent: each takes what the others make.

local lu = require("luaunit")
local host = require("kza.host")
local support = require("support")
local zip = require("kza.zip")

local quote, read = support.quote, support.read

local EC = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"
local RSA = "-algorithm RSA -pkeyopt rsa_keygen_bits:3072"

-- Runs the tool in a directory, with paths relative to it.
local function kzpack(place, words, prelude)
    return support.run(("cd %s && %s %s %s"):format(quote(place),
        prelude or "", quote(support.stage .. "/kzpack"), words))
end

local function assert_done(place, words, out, prelude)
    local result = kzpack(place, words, prelude)
    lu.assertEquals(result.err, "")
    lu.assertEquals(result.out, out)
    lu.assertEquals(result.status, 0)
end

-- The command fails with a status, a message and nothing on standard output.
local function assert_fails(place, words, status, message)
    local result = kzpack(place, words)
    lu.assertEquals(result.err:gsub("\n*$", ""), "kzpack: " .. message)
    lu.assertEquals(result.out, "")
    lu.assertEquals(result.status, status)
end

local function openssl(place, words, ...)
    support.shell(("cd %s && umask 022 && openssl %s >/dev/null 2>&1"):format(
        quote(place), words:format(...)))
end

local function mode_of(path)
    return ("%04o"):format(host.stat(path).mode)
end

-- A directory with a package that installs one file, and a directory of keys.
local function desk()
    local place = support.directory()
    support.shell(("umask 022; mkdir %s/keys"):format(quote(place)))
    support.write(place .. "/P.kzp",
        zip.pack({ { name = "installed", bytes = "x" } }))
    return place
end

-- What verifying says of P.kzp.
local function verdict(place, words)
    local result = kzpack(place, "verify --keys keys " .. (words or "P.kzp"))
    lu.assertEquals(result.status, result.out:find("refused") and 1 or 0)
    return result.out, result.err
end

TestKeygen = {}

function TestKeygen:test_makes_a_pair_that_openssl_reads()
    local place = support.directory()
    for _, umask in ipairs({ "000", "077", "022" }) do
        local name = "k" .. umask
        assert_done(place, "keygen " .. name,
            ("%s.key\n%s.pem\n"):format(name, name), "umask " .. umask .. " &&")
        lu.assertEquals(mode_of(place .. "/" .. name .. ".key"), "0600")
        lu.assertEquals(mode_of(place .. "/" .. name .. ".pem"), "0644")
    end
    lu.assertEquals(read(place .. "/k022.key"):match("^[^\n]*"),
        "-----BEGIN PRIVATE KEY-----")
    openssl(place, "pkey -in k022.key -pubout -out again.pem")
    lu.assertEquals(read(place .. "/again.pem"), read(place .. "/k022.pem"))
    openssl(place, "ec -in k022.key -text -noout -out text")
    openssl(place, "pkey -in k022.key -text -noout -out text")
    lu.assertStrContains(read(place .. "/text"), "prime256v1")
    lu.assertNotEquals(read(place .. "/k000.key"), read(place .. "/k022.key"))
end

function TestKeygen:test_overwrites_nothing()
    local place = support.directory()
    support.write(place .. "/a.key", "private")
    support.write(place .. "/b.pem", "public")
    support.shell(("ln -s nowhere %s/c.key"):format(quote(place)))
    assert_fails(place, "keygen a", 1, "a.key: File exists")
    assert_fails(place, "keygen b", 1, "b.pem: File exists")
    assert_fails(place, "keygen c", 1, "c.key: File exists")
    assert_fails(place, "keygen none/d", 1,
        "none/d.key: No such file or directory")
    lu.assertEquals(host.list(place), { "a.key", "b.pem", "c.key" })
    lu.assertEquals(read(place .. "/a.key"), "private")
    lu.assertEquals(read(place .. "/b.pem"), "public")
    assert_fails(place, "keygen", 2,
        "'keygen' takes other words; kzpack --help tells more")
end

TestSign = {}

function TestSign:test_what_it_signs_openssl_verifies()
    local place = desk()
    kzpack(place, "keygen ours")
    openssl(place, "genpkey %s -out rsa.key", RSA)
    openssl(place, "pkey -in rsa.key -pubout -out rsa.pem")
    support.write(place .. "/empty.kzu", "")
    for _, key in ipairs({ "ours", "rsa" }) do
        assert_done(place, ("sign --key %s.key P.kzp empty.kzu"):format(key),
            "P.kzp.sig\nempty.kzu.sig\n")
        for _, package in ipairs({ "P.kzp", "empty.kzu" }) do
            openssl(place, "dgst -sha256 -verify %s.pem -signature %s.sig %s",
                key, package, package)
        end
    end
end

-- A package larger than what is read at once.
function TestSign:test_every_byte_counts()
    local place = desk()
    kzpack(place, "keygen keys/me")
    support.write(place .. "/large.kzp", ("0123456789abcdef"):rep(20000))
    kzpack(place, "sign --key keys/me.key large.kzp")
    openssl(place,
        "dgst -sha256 -verify keys/me.pem -signature large.kzp.sig large.kzp")
end

function TestSign:test_takes_every_form_of_a_key()
    local place = desk()
    openssl(place, "ecparam -genkey -name prime256v1 -out old.key")
    openssl(place, "pkey -in old.key -pubout -out keys/old.pem")
    lu.assertStrContains(read(place .. "/old.key"), "EC PARAMETERS")
    openssl(place, "genrsa -traditional -out older.key 3072")
    openssl(place, "pkey -in older.key -pubout -out keys/older.pem")
    for _, key in ipairs({ "old", "older" }) do
        assert_done(place, ("sign --key %s.key P.kzp"):format(key),
            "P.kzp.sig\n")
        lu.assertEquals(verdict(place),
            ("P.kzp: accepted, signed by '%s'\n"):format(key))
    end
end

function TestSign:test_keys_that_no_agent_takes_sign_nothing()
    local place = desk()
    openssl(place, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "
        .. "-out short.key")
    openssl(place, "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 "
        .. "-out curve.key")
    openssl(place, "genpkey -algorithm ED25519 -out ed.key")
    openssl(place, "genpkey %s -aes256 -pass pass:x -out secret.key", EC)
    openssl(place, "genpkey %s -out good.key", EC)
    openssl(place, "pkey -in good.key -pubout -out public.key")
    support.write(place .. "/none.key", "no key")
    for key, reason in pairs({
        short = "it has fewer than 3072 bits",
        curve = "its curve is not P-256",
        ed = "it is neither an ECDSA nor an RSA key",
        secret = "it is protected by a password",
        public = "it is no private key",
        none = "it is no private key",
    }) do
        assert_fails(place, ("sign --key %s.key P.kzp"):format(key), 1,
            "P.kzp: the key cannot be used: " .. reason)
    end
    assert_fails(place, "sign --key missing.key P.kzp", 1,
        "missing.key: No such file or directory")
    assert_fails(place, "sign --key good.key Q.kzp", 1,
        "Q.kzp: cannot be opened: No such file or directory")
    assert_fails(place, "sign --key good.key keys", 1,
        "keys: not a regular file")
    assert_fails(place, "sign P.kzp", 2,
        "'sign' needs --key FILE; kzpack --help tells more")
    lu.assertNil(host.stat(place .. "/P.kzp.sig"))
end

TestVerify = {}

function TestVerify:test_takes_what_openssl_signs()
    local place = desk()
    for name, kind in pairs({ curve = EC, rsa = RSA }) do
        openssl(place, "genpkey %s -out %s.key", kind, name)
        openssl(place, "pkey -in %s.key -pubout -out keys/%s.pem", name, name)
    end
    for _, name in ipairs({ "curve", "rsa" }) do
        openssl(place, "dgst -sha256 -sign %s.key -out P.kzp.sig P.kzp", name)
        lu.assertEquals(verdict(place),
            ("P.kzp: accepted, signed by '%s'\n"):format(name))
    end
end

function TestVerify:test_refuses_as_the_agent_does()
    local place = desk()
    kzpack(place, "keygen keys/me")
    kzpack(place, "keygen stranger")
    lu.assertEquals(verdict(place),
        "P.kzp: refused: it has no signature\n")
    kzpack(place, "sign --key stranger.key P.kzp")
    lu.assertEquals(verdict(place),
        "P.kzp: refused: its signature fits none of the keys\n")

    -- What is in it is another matter, and comes later.
    support.write(place .. "/torn.kzp", "no archive")
    lu.assertEquals(verdict(place, "torn.kzp"),
        "torn.kzp: refused: it has no signature\n")
    kzpack(place, "sign --key keys/me.key torn.kzp P.kzp")
    local out = verdict(place, "P.kzp torn.kzp")
    lu.assertStrContains(out, "P.kzp: accepted, signed by 'me'\n")
    lu.assertStrContains(out, "torn.kzp: refused: Unable to unpack ")
end

function TestVerify:test_tells_what_is_wrong_with_the_keys()
    local place = desk()
    local keys = host.real_path(place .. "/keys")
    kzpack(place, "keygen me")
    kzpack(place, "sign --key me.key P.kzp")
    local refused = "P.kzp: refused: its signature cannot be checked: "
    lu.assertEquals(verdict(place),
        refused .. ("no usable key is in '%s'\n"):format(keys))
    support.write(place .. "/keys/bad.pem", "no key")
    local _, err = verdict(place)
    lu.assertEquals(err:gsub("\n*$", ""), ("kzpack: warning: Key '%s/bad.pem' "
        .. "is passed over: it is no public key"):format(keys))
    support.shell(("chmod 777 %s"):format(quote(keys)))
    lu.assertStrContains(verdict(place), refused
        .. ("'%s' can be changed by others"):format(keys))
    local result = kzpack(place, "verify --keys none P.kzp")
    lu.assertEquals(result.out, refused .. "'none' is no absolute path\n")
    lu.assertEquals(result.status, 1)
end

-- Archives have no signatures.
function TestVerify:test_keys_concern_packages_alone()
    local place = desk()
    kzpack(place, "keygen keys/me")
    support.write(place .. "/src/m.lua", "return 1")
    kzpack(place, "archive m.kze src")
    lu.assertEquals(verdict(place, "m.kze"), "m.kze: accepted\n")
end

TestAgent = {}

function TestAgent:test_installs_what_kzpack_signs()
    local place = support.directory()
    support.shell(("umask 022; cd %s && cp -R %s/kz_agent %s/lib %s/lua . && "
        .. "mkdir keys"):format(quote(place), quote(support.stage),
        quote(support.stage), quote(support.stage)))
    for _, name in ipairs({ "good", "bare" }) do
        support.write(("%s/%s.kzp"):format(place, name),
            zip.pack({ { name = name, bytes = "x" } }))
    end
    kzpack(place, "keygen me")
    support.shell(("mv %s/me.pem %s/keys"):format(quote(place), quote(place)))
    kzpack(place, "sign --key me.key good.kzp")
    support.write(place .. "/lua/installer.lua", "return {}")
    local result = support.run(("timeout -s KILL 60 %s/kz_agent "
        .. "--appname installer --install_plugins "
        .. "--domain_var packages.keys=%s/keys"):format(
        quote(place), quote(host.real_path(place))))
    lu.assertEquals(result.err, "")
    lu.assertNotNil(host.stat(place .. "/good"))
    lu.assertNotNil(host.stat(place .. "/good.kzp.done.sig"))
    lu.assertNil(host.stat(place .. "/bare"))
end
