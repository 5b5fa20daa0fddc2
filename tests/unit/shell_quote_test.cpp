/*
 * Runs real shell commands through testsupport::shell to check three things. shellQuote must make
 * any text exactly one word with its bytes unchanged. regexEscape followed by shellQuote must give
 * a grep -E pattern that matches only its own text. splitWords must drop empty words.
 */
#include <gtest/gtest.h>

#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::shell;

namespace {
const char* const kHostileTexts[] = {
    "plain", "two words", "it's", "'", "\"double\"", "$(touch /tmp/vireo-quote-pwned)",
    "`id`", "a;b", "a|b", "back\\slash", "tab\there", "*.?[x]", "", "ends with \\",
};
}

TEST(ShellQuote, EveryTextReachesTheCommandAsOneUnchangedWord) {
    for (const char* text : kHostileTexts) {
        // printf '%s|' ends each argument with a bar, so a text split in two would show two bars,
        // and the empty text must still give exactly one bar.
        std::string out = shell("printf '%s|' " + shellQuote(text) + "; echo");
        EXPECT_EQ(out, std::string(text) + "|\n") << text;
    }
    // The marker file could exist only if a quoted text had been run as a command.
    EXPECT_NE(shell("test -e /tmp/vireo-quote-pwned && echo yes"), "yes\n");
}

TEST(ShellQuote, EscapedPatternMatchesItselfLiterallyOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/.vireo-ide-server/data/.ab.sock", "/home/u/Xvireo-ide-server/data/.abXsock"},
        {"a(b|c)*", "ab"},
        {"$HOME", "/root"},
        {"x{2}", "xx"},
        {"[ab]", "a"},
        {"it's here", "its here"},
    };
    for (const auto& [text, other] : cases) {
        std::string pattern = shellQuote(regexEscape(text));
        EXPECT_EQ(shell("printf '%s\\n' " + shellQuote(text) + " | grep -cE " + pattern), "1\n") << text;
        EXPECT_EQ(shell("printf '%s\\n' " + shellQuote(other) + " | grep -cE " + pattern), "0\n") << text;
    }
}

TEST(ShellQuote, SplitWordsDropsBlanks) {
    EXPECT_EQ(splitWords("  -o  Foo=bar\t-v "), (std::vector<std::string>{"-o", "Foo=bar", "-v"}));
    EXPECT_TRUE(splitWords(" \t ").empty());
}
