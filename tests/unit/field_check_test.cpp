#include <gtest/gtest.h>

#include <string>

#include "AddressCheck.h"
#include "FieldCheck.h"

TEST(FieldCheck, UserNames) {
    const std::pair<std::string, bool> cases[] = {
        {"root", true},
        {"developer", true},
        {"first.last", true},
        {"用户", true},
        {"a_b-c$", true},
        {"", false},
        {"-oProxyCommand=touch /tmp/x", false},
        {"-v", false},
        {"other@host", false},
        {"../etc", false},
        {"user:x", false},
        {"two words", false},
        {"line\nbreak", false},
        {"tab\tin", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7f", false},
        {"bad\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isSafeUserName(text), expected) << text;
}

TEST(FieldCheck, HostNames) {
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.2", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"fe80::1", true},
        {"build-server.corp.example.com", true},
        {"host_1", true},
        {"localhost", true},
        {"", false},
        {"-oProxyCommand=x", false},
        {"a.-b", false},
        {"user@host", false},
        {"host/path", false},
        {"host:22", false},
        {"two words", false},
        {"host\nHostName evil", false},
        {"a..b", false},
        {"host;id", false},
        {"$(id)", false},
        {std::string(64, 'a') + ".com", false},
        {std::string(300, 'a'), false},
        {"h\xc3\xa9", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isSafeHostName(text), expected) << text;
}

TEST(FieldCheck, ControlCharsFoundAndDropped) {
    EXPECT_FALSE(hasControlChars("plain text 中文"));
    EXPECT_TRUE(hasControlChars("-v\nHost evil"));
    EXPECT_TRUE(hasControlChars("a\rb"));
    EXPECT_EQ(dropControlChars("-v\nHost evil\n  HostName evil.example"), "-vHost evil  HostName evil.example");
    EXPECT_EQ(dropControlChars("中文\t"), "中文");
}

TEST(FieldCheck, MegabyteTextsAreScannedWithoutCrashing) {
    std::string huge(1 << 20, 'a');
    EXPECT_FALSE(isSafeHostName(huge));
    EXPECT_TRUE(isSafeUserName(huge));
    EXPECT_FALSE(isValidIPv4(huge.c_str()));
    EXPECT_FALSE(isValidIPv6(huge.c_str()));
    std::string digits(1 << 20, '1');
    EXPECT_FALSE(isValidIPv4(digits.c_str()));
}

TEST(FieldCheck, RefusedFieldsArePrintedOnOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 中文", "plain 中文"},
        {"dev\nINFO forged", "dev\\x0aINFO forged"},
        {"a\tb\x7f", "a\\x09b\\x7f"},
        // Not UTF-8: every high byte is shown, so the line stays valid text.
        {"\xe4\xb8\xad\xff", "\\xe4\\xb8\\xad\\xff"},
        {std::string(300, 'a'), std::string(200, 'a') + "..."},
        // The cut never splits a character.
        {std::string(199, 'a') + "中文", std::string(199, 'a') + "..."},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printableField(text), shown) << text;
}
