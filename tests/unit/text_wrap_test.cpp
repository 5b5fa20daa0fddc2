/*
 * Tests three label wrappers. wrapToastText breaks text into 55-byte lines up to a line count and
 * ends cut text with "...". wrapMessageText breaks where a TextMeasure says a line would overflow
 * the box and caps the total bytes. stripLineEnds drops trailing CR and LF. The tests also require
 * UTF-8 characters to stay whole, checked with wholeCharacters and by matching the label, line
 * feeds removed, against the start of the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A line holds 55 bytes, and text over lines x 55 bytes is cut so its last line keeps 51 bytes
// before "...". For example, 120 bytes in two lines give 55, then 51 and "...". 100 bytes fit two
// lines untouched, and zero lines leave only "...".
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
    // The first line thus takes 57 bytes, past the 55-byte width, and all 60 bytes still fit in
    // two lines, so no "..." follows.
    EXPECT_EQ(wrapToastText(text, 2), repeat(han, 19) + "\n" + han);
}

// Only trailing CR and LF go, in any mix. A line feed inside the text stays, and text made only of
// line ends becomes empty.
TEST(ToastWrap, TrailingLineEndsAreRemoved) {
    EXPECT_EQ(stripLineEnds("连接成功\r\n"), "连接成功");
    EXPECT_EQ(stripLineEnds("a\nb\n\r\n"), "a\nb");
    EXPECT_EQ(stripLineEnds("\r\n\n"), "");
    EXPECT_EQ(stripLineEnds("plain"), "plain");
}

namespace {
// A TextMeasure whose width is a fixed number of pixels per byte, so break points can be worked
// out by hand.
TextMeasure pixelsPerByte(double pixels) {
    return [pixels](const std::string& text) { return pixels * static_cast<double>(text.size()); };
}
}  // namespace

// A line breaks only once it exceeds the box: 300 bytes at 1 px fill the 300 px box exactly, and a
// 301st byte moves to a second line.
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
        // Four lines with a byte limit of 50 x 4 - 4 = 196. Stopping on a whole character may end
        // a little short of that limit, hence the check for more than 192.
        EXPECT_EQ(std::count(label.begin(), label.end(), '\n'), 3);
        EXPECT_LE(withoutBreaks(label).size(), 196u);
        EXPECT_GT(withoutBreaks(label).size(), 192u);
        EXPECT_EQ(text.compare(0, withoutBreaks(label).size(), withoutBreaks(label)), 0);
    }
}

namespace {

std::vector<std::string> linesOf(const std::string& label) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = label.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(label.substr(start, end - start));
    }
    lines.push_back(label.substr(start));
    return lines;
}

// Counts the lead byte plus the continuation bytes (top bits 10) after it: 1 for an ASCII digit, 3
// for han.
size_t firstCharacterLength(const std::string& text) {
    size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end;
}

// Wide letters 11 px, everything else 5 px a byte: widths that do not add up
// to the box's width exactly.
double proportional(const std::string& text) {
    double width = 0;
    for (char c : text) width += c == 'W' ? 11 : 5;
    return width;
}

}  // namespace

// Each line but the last must fit the box, while adding the next line's first character must
// overflow it. At 2 px a byte in 21 px, a line takes 10 bytes, since 11 would be 22 px. The last
// line is not checked, because it runs on to the byte limit.
TEST(MessageWrap, ALineBreaksBeforeTheCharacterThatWouldOverflowIt) {
    struct Case {
        const char* name;
        std::string message;
        int width;
        TextMeasure measure;
    } cases[] = {
        {"2 px a byte, 21 px wide", digits(100), 21, pixelsPerByte(2)},
        {"3 px a byte, 50 px wide", digits(100), 50, pixelsPerByte(3)},
        {"wide and narrow letters", repeat("WaWWbW", 20), 61, proportional},
        {"Chinese, 4 px a byte", repeat(han, 40), 50, pixelsPerByte(4)},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = linesOf(wrapMessageText(c.message, c.width, 4, c.measure));
        ASSERT_EQ(lines.size(), 4u) << c.name;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string& next = lines[i + 1];
            EXPECT_LE(c.measure(lines[i]), c.width) << c.name << ", line " << i;
            EXPECT_GT(c.measure(lines[i] + next.substr(0, firstCharacterLength(next))), c.width)
                << c.name << ", line " << i;
        }
    }
}
