/*
 * Tests SendEvent and SendChoiceEvent, each of which writes a text as one line on its own pipe,
 * read back through EventPipes. Empty text writes nothing but leaves a debug log line. Lines sent
 * from several threads at once arrive whole. The file also tests the shape checks isValidIPv4 and
 * isValidIPv6 and the name lookup hostname_to_ip.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AddressCheck.h"
#include "EventPipes.h"
#include "Logger.h"
#include "TestSupport.h"

using testsupport::EventPipes;
using testsupport::LogTail;

TEST(EventLines, EachTextBecomesOneLineOnItsPipe) {
    EventPipes pipes;
    SendEvent("UPDATESTAT SUCCESS alice@host.example");
    SendEvent("INFO 正在连接远程环境");
    SendChoiceEvent("CHANNELCLEAR alice host.example");
    EXPECT_EQ(pipes.events(), (std::vector<std::string>{"UPDATESTAT SUCCESS alice@host.example",
                                                          "INFO 正在连接远程环境"}));
    EXPECT_EQ(pipes.choices(), (std::vector<std::string>{"CHANNELCLEAR alice host.example"}));
}

TEST(EventLines, EmptyTextWritesNothingButIsLogged) {
    EventPipes pipes;
    int saved = logLevel.load();
    // Level 1 lets the debug lines through; the level is restored before any assertion, so a
    // failure cannot leave the shared level changed.
    logLevel = 1;
    LogTail tail;
    SendEvent("");
    SendChoiceEvent("");
    logLevel = saved;
    EXPECT_TRUE(pipes.events().empty());
    EXPECT_TRUE(pipes.choices().empty());
    auto lines = tail.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_NE(line.find("[LOG_LEVEL_DEBUG] send event :"), std::string::npos);
}

TEST(EventLines, LinesFromManyThreadsNeverMix) {
    EventPipes pipes;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each line is 11 characters of "INFO thread", a digit, a blank and 200 copies of one
            // letter, 213 characters in all, for 4 × 50 = 200 lines.
            for (int i = 0; i < 50; ++i) SendEvent("INFO thread" + std::to_string(t) + " " + std::string(200, 'a' + t));
        });
    for (auto& thread : threads) thread.join();
    auto lines = pipes.events();
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines) {
        ASSERT_GT(line.size(), 13u);
        // Index 11 holds the thread's digit, which chooses the letter; for example, digit 2 gives
        // fill 'c'. Any interleaving of two lines fails the exact comparison.
        char fill = static_cast<char>('a' + (line[11] - '0'));
        EXPECT_EQ(line, "INFO thread" + std::string(1, line[11]) + " " + std::string(200, fill));
    }
}

TEST(AddressCheck, IPv4Pattern) {
    // Only the shape is checked: four dot-separated groups of one to three digits. So 999 and a
    // leading zero pass, while a fourth digit, a fifth group or a trailing blank fails.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.10", true}, {"999.999.999.999", true}, {"010.0.0.1", true},
        {"192.168.1", false},   {"192.168.1.10 ", false},  {"1.2.3.4.5", false},
        {"a.b.c.d", false},     {"", false},               {"1234.1.1.1", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isValidIPv4(text), expected) << text;
}

TEST(AddressCheck, IPv6PatternNeedsEightGroups) {
    // The check needs exactly eight groups of hex digits in either case; a 5-digit group fails, as
    // do "::" shortening and an embedded dotted address.
    const std::pair<const char*, bool> cases[] = {
        {"fe80:0:0:0:0:0:0:1", true}, {"2001:DB8:85a3:0000:0000:8A2E:0370:7334", true},
        {"::1", false},               {"fe80::1", false},
        {"1:2:3:4:5:6:7", false},     {"1:2:3:4:5:6:7:8:9", false},
        {"::ffff:1.2.3.4", false},    {"12345:0:0:0:0:0:0:1", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isValidIPv6(text), expected) << text;
}

TEST(AddressCheck, HostnameToIp) {
    // A literal address comes back unchanged, and localhost may resolve to either family.
    EXPECT_EQ(hostname_to_ip("192.168.1.10"), "192.168.1.10");
    std::string local = hostname_to_ip("localhost");
    EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;

    LogTail tail;
    // The .invalid top-level name never resolves, so the result is empty and exactly one error
    // line is logged.
    EXPECT_EQ(hostname_to_ip("no-such-host.invalid"), "");
    auto lines = tail.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[LOG_LEVEL_ERROR] getaddrinfo: failed"), std::string::npos);
}
