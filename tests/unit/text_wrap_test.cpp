#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TextWrap.h"
#include "Utf8Check.h"

using testsupport::wholeCharacters;

namespace {

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

std::string digits(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

std::string withoutBreaks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

const std::string han = "中";  // three bytes

}  // namespace

TEST(ToastWrap, LinesAndEllipsisFollowTheBoxHeight) {
    struct Case {
        int length;
        int lines;
        std::string expected;
    } cases[] = {
        {56, 1, digits(51) + "..."},
        {100, 2, digits(55) + "\n" + digits(100).substr(55)},
        {120, 2, digits(55) + "\n" + digits(106).substr(55) + "..."},
        {300, 5, digits(55) + "\n" + digits(110).substr(55) + "\n" + digits(165).substr(110) + "\n" +
                     digits(220).substr(165) + "\n" + digits(271).substr(220) + "..."},
        {60, 0, "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapToastText(digits(c.length), c.lines), c.expected)
            << c.length << " bytes, " << c.lines << " lines";
    }
}

TEST(ToastWrap, ChineseIsBrokenOnlyBetweenCharacters) {
    for (const std::string& prefix : {std::string(), std::string("a"), std::string("ab")}) {
        for (int lines : {1, 2, 5}) {
            std::string text = prefix + repeat(han, 120);
            std::string label = wrapToastText(text, lines);
            ASSERT_TRUE(label.size() > 3 && label.compare(label.size() - 3, 3, "...") == 0) << label;
            std::string body = label.substr(0, label.size() - 3);
            EXPECT_TRUE(wholeCharacters(body)) << prefix << " / " << lines << ": " << label;
            EXPECT_EQ(text.compare(0, withoutBreaks(body).size(), withoutBreaks(body)), 0);
            size_t start = 0;
            for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
                EXPECT_TRUE(wholeCharacters(body.substr(start, end - start))) << label;
            }
        }
    }
}

TEST(ToastWrap, ALineBreakTakesTheRestOfTheCharacterAtTheBoundary) {
    // Byte 55 lies inside the nineteenth character: it stays on the first line.
    std::string text = repeat(han, 20);
    EXPECT_EQ(wrapToastText(text, 2), repeat(han, 19) + "\n" + han);
}

TEST(ToastWrap, TrailingLineEndsAreRemoved) {
    EXPECT_EQ(stripLineEnds("连接成功\r\n"), "连接成功");
    EXPECT_EQ(stripLineEnds("a\nb\n\r\n"), "a\nb");
    EXPECT_EQ(stripLineEnds("\r\n\n"), "");
    EXPECT_EQ(stripLineEnds("plain"), "plain");
}

namespace {
TextMeasure pixelsPerByte(double pixels) {
    return [pixels](const std::string& text) { return pixels * static_cast<double>(text.size()); };
}
}  // namespace

TEST(MessageWrap, AMessageAsWideAsTheBoxStaysOnOneLine) {
    EXPECT_EQ(wrapMessageText(digits(300), 300, 4, pixelsPerByte(1)), digits(300));
    EXPECT_EQ(wrapMessageText(digits(301), 300, 4, pixelsPerByte(1)), digits(300) + "\n0");
}

TEST(MessageWrap, TheLastLineRunsOnUntilTheByteLimit) {
    // 2 px a byte: 10 bytes fill a 20 px line; the limit is 20 x 2 - 4 = 36 bytes.
    EXPECT_EQ(wrapMessageText(digits(80), 20, 2, pixelsPerByte(2)), digits(10) + "\n" + digits(36).substr(10));
}

TEST(MessageWrap, ChineseIsBrokenOnlyBetweenCharacters) {
    // 4 px a byte: a 3-byte character reaches the line width in its middle.
    for (const std::string& prefix : {std::string(), std::string("a"), std::string("ab")}) {
        std::string text = prefix + repeat(han, 200);
        std::string label = wrapMessageText(text, 50, 4, pixelsPerByte(4));
        EXPECT_TRUE(wholeCharacters(label)) << label;
        EXPECT_EQ(std::count(label.begin(), label.end(), '\n'), 3);
        EXPECT_LE(withoutBreaks(label).size(), 196u);
        EXPECT_GT(withoutBreaks(label).size(), 192u);
        EXPECT_EQ(text.compare(0, withoutBreaks(label).size(), withoutBreaks(label)), 0);
    }
}
