/*
 * Tests isSafeUserName and isSafeHostName, the field checks that the files' comments tie to what
 * ssh and scp accept, along with the control-character helpers and printableField, which prints a
 * refused field on one line. Each check runs against a table of values that should pass or fail,
 * and another test gives the checks megabyte inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "AddressCheck.h"
#include "FieldCheck.h"

TEST(FieldCheck, UserNames) {
    // User names may hold UTF-8 letters and '.', '_', '-', '$', and '[' anywhere but first. A
    // leading '-', '@', '/', ':', blanks, control bytes, a zero byte, DEL and bytes that are not
    // valid UTF-8 are refused.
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
        // scp would take "[dev@host:path" for a local path.
        {"[dev", false},
        {"[", false},
        {"de[v]", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isSafeUserName(text), expected) << text;
}

// A host name of 253 bytes, the most a name may have.
std::string longestName() {
    // Three 63-byte labels, a 61-byte label and three dots make 63 × 3 + 61 + 3 = 253 bytes.
    std::string label(63, 'a');
    return label + "." + label + "." + label + "." + std::string(61, 'a');
}

TEST(FieldCheck, HostNames) {
    // Addresses of either family pass, "::" shortening included, unlike isValidIPv6. A label may
    // not begin with '-', be empty, exceed 63 bytes or hold non-ASCII. A '%' scope is accepted
    // once, only after an IPv6 address, and only without blanks or ';'.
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
        // What ssh and scp take: a name with its root's dot, a scoped address.
        {"dev.example.", true},
        {"localhost.", true},
        {"fe80::1%eth0", true},
        {"fe80::1%2", true},
        {".", false},
        {"dev.example..", false},
        {"fe80::1%", false},
        {"fe80::1%eth0;id", false},
        {"fe80::1%eth 0", false},
        {"fe80::1%lo%lo", false},
        {"127.0.0.1%lo", false},
        {longestName() + ".", true},
        {longestName() + "a.", false},
        // The whole value counts, not the text up to a zero byte.
        {std::string("::1\0x", 5), false},
        {std::string("fe80::1%lo\0x", 12), false},
        {std::string("dev.example\0", 12), false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isSafeHostName(text), expected) << text;
}

TEST(FieldCheck, ControlCharsFoundAndDropped) {
    // Tab, newline and carriage return count as control characters; UTF-8 letters do not, and
    // dropping removes only the control bytes.
    EXPECT_FALSE(hasControlChars("plain text 中文"));
    EXPECT_TRUE(hasControlChars("-v\nHost evil"));
    EXPECT_TRUE(hasControlChars("a\rb"));
    EXPECT_EQ(dropControlChars("-v\nHost evil\n  HostName evil.example"), "-vHost evil  HostName evil.example");
    EXPECT_EQ(dropControlChars("中文\t"), "中文");
}

TEST(FieldCheck, MegabyteTextsAreScannedWithoutCrashing) {
    // User names have no length limit, so a megabyte of 'a' passes, while the host name check
    // refuses it.
    std::string huge(1 << 20, 'a');
    EXPECT_FALSE(isSafeHostName(huge));
    EXPECT_TRUE(isSafeUserName(huge));
    EXPECT_FALSE(isValidIPv4(huge.c_str()));
    EXPECT_FALSE(isValidIPv6(huge.c_str()));
    std::string digits(1 << 20, '1');
    EXPECT_FALSE(isValidIPv4(digits.c_str()));
}

TEST(FieldCheck, RefusedFieldsArePrintedOnOneLine) {
    // Control bytes print as lowercase \xNN. If the text is not valid UTF-8, every byte at or
    // above 0x80 is escaped as well. Text over 200 bytes is cut to at most 200 and followed by
    // "...": 199 'a' plus the 3-byte 中 would reach 202 bytes, so the cut falls back to 199.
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
