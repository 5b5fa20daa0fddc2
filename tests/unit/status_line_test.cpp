/*
 * Tests the helpers ConfigManager applies to host output: Convert_ServerInfo reading the
 * brace-wrapped key:value status into a ServerInfo, and withoutTokenValue masking token values
 * before they are logged. It also covers the architecture list, SHA-1 session ids, the host UUID
 * cut from blkid output, the start script's token, and how states are logged. Tests that read the
 * log capture it with LogTail while LogLevelScope holds the global logLevel.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ConfigManager.h"
#include "ScopedVariable.h"
#include "ServerStat.h"
#include "Logger.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::TempDir;

namespace {
const std::string TOKEN = "Zq9secretTokenValue";

// Saves logLevel first, since the member initializer runs before the constructor body changes it,
// and restores it on destruction. A level set for one test therefore does not carry into the next.
struct LogLevelScope {
    int saved = logLevel.load();
    explicit LogLevelScope(int level) { logLevel = level; }
    ~LogLevelScope() { logLevel = saved; }
};
}  // namespace

// The blank after "arch:" is not kept in the value, and os and ready, absent from the line, keep
// their defaults.
TEST(StatusLine, RunningServerWithTokenAndSsl) {
    std::string line = "{arch: x86_64,isrunning:1,otherusing:0,token:" + TOKEN +
                       ",version:0.1.5,SourceVerson:0.1.6,ssl:1}\n";
    ServerInfo info = ConfigManager::Convert_ServerInfo(line);
    EXPECT_EQ(info.arch, "x86_64");
    EXPECT_EQ(info.isrunning, 1);
    EXPECT_EQ(info.otherusing, 0);
    EXPECT_EQ(info.token, TOKEN);
    EXPECT_EQ(info.version, "0.1.5");
    EXPECT_EQ(info.SourceVerson, "0.1.6");
    EXPECT_TRUE(info.ssl);
    EXPECT_EQ(info.os, "");
    EXPECT_EQ(info.ready, 0);
}

TEST(StatusLine, FieldCases) {
    struct Case {
        const char* name;
        std::string line;
        ServerInfo expected;
    };
    // Starts from a default ServerInfo and applies only the case's changes, so every field a case
    // leaves unnamed must come out at its default.
    auto with = [](auto change) {
        ServerInfo info;
        change(info);
        return info;
    };
    // Traced from the expectations: a blank before a key makes it unknown, so " os" is lost, and a
    // repeated key keeps its last value. A field with no colon or no value leaves the default, and
    // numbers take a signed leading decimal, so "1x" gives 1 and "+3" gives 3. A line feed
    // separates fields like a comma, and the first and last bytes are dropped, so without a final
    // line feed the closing brace goes.
    const Case cases[] = {
        {"ssl 2 is not tls", "{arch: x86_64,isrunning:1,ssl:2}\n", with([](ServerInfo& i) {
             i.arch = "x86_64";
             i.isrunning = 1;
         })},
        {"os keeps quotes and blanks", "{arch:aarch64,os: \"Debian GNU/Linux 12 (bookworm)\",ready:1}\n",
         with([](ServerInfo& i) {
             i.arch = "aarch64";
             // The value is kept as written up to the end of the field, quotes and inner blanks
             // included.
             i.os = "\"Debian GNU/Linux 12 (bookworm)\"";
             i.ready = 1;
         })},
        {"no isrunning means not running", "{arch:x86_64,otherusing:1,ready:1,version:0,SourceVerson:0.1.6}\n",
         with([](ServerInfo& i) {
             i.arch = "x86_64";
             i.otherusing = 1;
             i.ready = 1;
             i.version = "0";
             i.SourceVerson = "0.1.6";
         })},
        {"blank before a key ignores it", "{arch:x86_64, os:\"Debian\",version:0.1.5}\n", with([](ServerInfo& i) {
             i.arch = "x86_64";
             i.version = "0.1.5";
         })},
        {"a key met twice keeps the last", "{version:0.1.3,version:0.1.5}\n",
         with([](ServerInfo& i) { i.version = "0.1.5"; })},
        {"unknown keys and bare fields", "{colour:blue,isrunning,ready:,arch:x64}\n",
         with([](ServerInfo& i) { i.arch = "x64"; })},
        {"empty token", "{isrunning:1,token:,ssl:1}\n", with([](ServerInfo& i) {
             i.isrunning = 1;
             i.ssl = true;
         })},
        {"numbers read as leading decimals", "{isrunning: 1x,otherusing:-2,ready:+3}\n", with([](ServerInfo& i) {
             i.isrunning = 1;
             i.otherusing = -2;
             i.ready = 3;
         })},
        {"without final line feed the brace goes", "{arch:x86_64,version:0.1.5}",
         with([](ServerInfo& i) {
             i.arch = "x86_64";
             i.version = "0.1.5";
         })},
        {"second line parsed too", "{arch:x86_64\nversion:0.1.5}\n", with([](ServerInfo& i) {
             i.arch = "x86_64";
             i.version = "0.1.5";
         })},
        {"empty output", "", ServerInfo{}},
        {"one character", "\n", ServerInfo{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = c.line;
        ServerInfo info = ConfigManager::Convert_ServerInfo(line);
        EXPECT_EQ(info.arch, c.expected.arch);
        EXPECT_EQ(info.os, c.expected.os);
        EXPECT_EQ(info.version, c.expected.version);
        EXPECT_EQ(info.SourceVerson, c.expected.SourceVerson);
        EXPECT_EQ(info.token, c.expected.token);
        EXPECT_EQ(info.isrunning, c.expected.isrunning);
        EXPECT_EQ(info.otherusing, c.expected.otherusing);
        EXPECT_EQ(info.ready, c.expected.ready);
        EXPECT_EQ(info.ssl, c.expected.ssl);
    }
}

// The log keeps each output as it came, including the blank after "arch:", with only the token
// value cut. The token must not appear anywhere in the captured text.
TEST(StatusLine, TokenNeverReachesTheLog) {
    LogLevelScope level(1);
    LogTail tail;
    std::string line = "{arch: x86_64,isrunning:1,token:" + TOKEN + ",version:0.1.5,ssl:1}\n";
    ConfigManager::Convert_ServerInfo(line);
    std::string last = "{arch:x86_64,isrunning:1,token:" + TOKEN + "}\n";
    ConfigManager::Convert_ServerInfo(last);
    // The output's own line feed ends each logged line, so every call leaves an empty line too.
    std::vector<std::string> lines = tail.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("[LOG_LEVEL_INFO] Covert_server_info :{arch: x86_64,isrunning:1,token:,version:0.1.5,ssl:1}"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find("Covert_server_info :{arch:x86_64,isrunning:1,token:}"), std::string::npos) << lines[2];
    EXPECT_EQ(tail.text().find(TOKEN), std::string::npos);
}

// Each value after "token:" is emptied up to the next comma or line feed, including blanks after
// the colon, and this holds for every occurrence. "mytoken:" is left whole, while "xtoken:" at the
// very start is masked because the parser drops that first byte.
TEST(StatusLine, TokenMaskCoversWhatCouldBeAToken) {
    const std::pair<std::string, std::string> cases[] = {
        {"{token:abc,isrunning:1}\n", "{token:,isrunning:1}\n"},
        {"{isrunning:1,token: abc}\n", "{isrunning:1,token:}\n"},
        {"{isrunning:1, token:abc\ntoken:def}", "{isrunning:1, token:\ntoken:}"},
        {"{isrunning:1,mytoken:abc}\n", "{isrunning:1,mytoken:abc}\n"},
        // The parser drops the first character whatever it is, so these are tokens to it.
        {"xtoken:abc,isrunning:1}\n", "xtoken:,isrunning:1}\n"},
        {":token:abc}\n", ":token:}\n"},
        {"x{token:abc}\n", "x{token:}\n"},
        {"x", "x"},
        {",token:abc}\n", ",token:}\n"},
        {"", ""},
    };
    for (const auto& [line, masked] : cases) EXPECT_EQ(withoutTokenValue(line), masked) << line;
}

// The reader drops the first and last byte and keeps a key's last value:
// whatever it takes as the token, the log line must not hold it.
TEST(StatusLine, TheTokenTheReaderFindsNeverReachesTheLog) {
    LogLevelScope level(1);
    struct Case {
        std::string output, token, logged;
    };
    // Beyond the key's own value, every occurrence of the token anywhere in the output is removed,
    // repeatedly. In "xzzQQy", removing "zQ" leaves "xzQy", which holds "zQ" again, and removing
    // that leaves "xy".
    const Case cases[] = {
        {"Xtoken:" + TOKEN + "\n", TOKEN, "Xtoken:\n"},
        {"{isrunning:1,token:" + TOKEN + "}", TOKEN, "{isrunning:1,token:}"},
        {"{token:old,token:" + TOKEN + "}\n", TOKEN, "{token:,token:}\n"},
        {"{token:" + TOKEN + ",os:" + TOKEN + "-os}\n", TOKEN, "{token:,os:-os}\n"},
        {"{token:zQ,os:xzzQQy}\n", "zQ", "{token:,os:xy}\n"},
        {"{token:  " + TOKEN + ",ssl:1}\n", TOKEN, "{token:,ssl:1}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        LogTail tail;
        std::string output = c.output;
        ServerInfo info = ConfigManager::Convert_ServerInfo(output);
        EXPECT_EQ(info.token, c.token);
        EXPECT_EQ(withoutTokenValue(c.output), c.logged);
        EXPECT_EQ(tail.text().find(c.token), std::string::npos) << tail.text();
    }
}

// Host output of any size is read by scanning: no recursion per byte.
TEST(StatusLine, AMegabyteOfHostOutputIsReadAndMasked) {
    LogLevelScope level(4);  // keeps megabytes out of the shared log
    // The token gets a trailing x so that no other value contains it. With identical digits,
    // removing every token occurrence would empty os and version too.
    const std::string huge(1 << 20, '7');
    std::string output = "{arch:x86_64,os:" + huge + ",token:" + huge + "x,version:" + huge + "}\n";
    ServerInfo info = ConfigManager::Convert_ServerInfo(output);
    EXPECT_EQ(info.arch, "x86_64");
    EXPECT_EQ(info.os, huge);
    EXPECT_EQ(info.token, huge + "x");
    EXPECT_EQ(info.version, huge);
    EXPECT_EQ(withoutTokenValue(output), "{arch:x86_64,os:" + huge + ",token:,version:" + huge + "}\n");
}

// isArchSupported is an exact, case-sensitive lookup in archs: upper case, a trailing blank, a
// prefix such as "x86" and the empty string are all rejected.
TEST(Architectures, ExactListInOrder) {
    EXPECT_EQ(archs, (std::vector<std::string>{"aarch64", "arm64", "x86_64", "x64", "sw_64", "loongarch64", "loong64",
                                               "mips64el", "mips64"}));
    const std::pair<const char*, bool> cases[] = {
        {"x86_64", true}, {"mips64", true}, {"loong64", true}, {"i686", false},
        {"X86_64", false}, {"x86_64 ", false}, {"x86", false}, {"", false},
    };
    for (const auto& [arch, supported] : cases) EXPECT_EQ(ConfigManager::isArchSupported(arch), supported) << arch;
}

// createHash hashes every byte given, including an embedded NUL, and returns 40 lowercase hex
// digits.
TEST(SessionId, Sha1InLowercaseHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(ConfigManager::createHash(text), digest);
}

// blkid is replaced by a script on PATH, so the pipeline's own cut is what is tested.
TEST(SessionId, HostUuidTakesEightDigitsOfTheLastGroupAndKeepsTheLineFeed) {
    // Only the first blkid line is used. Its UUID keeps the first eight digits of the last group
    // plus a line feed, so ...-333344445555 becomes ...-33334444. When blkid exits with status 2,
    // the result is empty.
    TempDir bin;
    testsupport::writeFile(bin.file("blkid"),
                           "#!/bin/sh\n"
                           "echo \"$1: UUID=\\\"1234abcd-0000-1111-2222-333344445555\\\" TYPE=\\\"ext4\\\"\"\n"
                           "echo \"$1: UUID=\\\"99999999-0000-1111-2222-333344445555\\\"\"\n",
                           0755);
    std::string savedPath = std::getenv("PATH");
    setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
    std::string uuid = ConfigManager::getHostUUID();
    testsupport::writeFile(bin.file("blkid"), "#!/bin/sh\nexit 2\n", 0755);
    std::string none = ConfigManager::getHostUUID();
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(uuid, "1234abcd-0000-1111-2222-33334444\n");
    EXPECT_EQ(none, "");
}

// The session id names the server's files on the host: the user's locale,
// whose ranges read [0-f] otherwise, must not change the UUID text.
TEST(SessionId, HostUuidIsTheSameInEveryLocale) {
    ASSERT_NE(testsupport::shell("locale -a").find("zh_CN.utf8"), std::string::npos)
        << "the users' locale is not generated (tools/install-deps.sh)";
    TempDir bin;
    testsupport::writeFile(bin.file("blkid"),
                           "#!/bin/sh\necho \"$1: UUID=\\\"ABCDEF01-2345-6789-ABCD-EF0123456789\\\"\"\n", 0755);
    std::string savedPath = std::getenv("PATH");
    setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
    std::map<std::string, std::string> uuids;
    for (const char* locale : {"C", "zh_CN.UTF-8"}) {
        // LC_ALL is set for a single getHostUUID call in each loop pass.
        testsupport::ScopedVariable all("LC_ALL", locale);
        uuids[locale] = ConfigManager::getHostUUID();
    }
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(uuids["C"], "ABCDEF01-2345-6789-ABCD-EF012345\n");
    EXPECT_EQ(uuids["zh_CN.UTF-8"], uuids["C"]);
}

// Returns everything after the first '=' in the whole text, line feed included, or an empty string
// when there is none. In the multi-line case that first '=' belongs to "token=".
TEST(StartToken, ValueAfterFirstEqual) {
    const std::pair<std::string, std::string> cases[] = {
        {"a=b=c", "b=c"},
        {"no equal sign", ""},
        {"tkn=" + TOKEN + "\n", TOKEN + "\n"},
        {"Server bound to /run/x.sock\ntoken=" + TOKEN + "\n", TOKEN + "\n"},
        {"a=", ""},
        {"", ""},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ConfigManager::getValueAfterEqual(text), value) << text;
}

// Only a line that begins with "token=" counts, the last such line wins, and its line feed is
// dropped. "my token=" does not begin with the key, and an empty value gives an empty token.
TEST(StartToken, TheLastLineThatBeginsWithTheScriptsKey) {
    const std::pair<std::string, std::string> cases[] = {
        {"Server bound to /run/x.sock\ntoken=" + TOKEN + "\n", TOKEN},
        {"a=b\ntoken=" + TOKEN, TOKEN},
        {"token=early\ntoken=" + TOKEN + "\nbye\n", TOKEN},
        {"my token=" + TOKEN + "\n", ""},
        {"Server bound to /run/x.sock\nx=y\n", ""},
        {"token=\n", ""},
    };
    for (const auto& [text, token] : cases) EXPECT_EQ(ConfigManager::startScriptToken(text), token) << text;
}

// The debug line ends at the colon: the value found, here the token, is not written.
TEST(StartToken, LogsWithoutTheToken) {
    LogLevelScope level(1);
    LogTail tail;
    ConfigManager::getValueAfterEqual("Server bound to /tmp/s.sock\ntoken=" + TOKEN + "\n");
    std::vector<std::string> lines = tail.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find('[')), "[LOG_LEVEL_DEBUG] get value after equal :");
}

// loggerDebug writes these constants as plain integers: the four states as 301 to 304, and
// VERSION_DOWNLOAD as 3 run together with the version text.
TEST(ServerStates, LoggedAsTheirNumbers) {
    LogLevelScope level(1);
    LogTail tail;
    loggerDebug("server stat handle :", STAT_RUNNING, " ", STAT_TOSTART, " ", STAT_DOWNLOAD, " ", STAT_DEPLOY);
    loggerDebug("VersionCheck result:", VERSION_DOWNLOAD, "0.1.6");
    std::vector<std::string> lines = tail.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].find(']') + 2), "server stat handle :301 302 303 304");
    EXPECT_EQ(lines[1].substr(lines[1].find(']') + 2), "VersionCheck result:30.1.6");
}
