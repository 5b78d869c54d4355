/*
 * Builds counted strings, appends to them, substitutes caret placeholders and formats numbers,
 * then compares the result with ordinary strings. Byte 0 holds the length, the text follows, and a
 * zero closes it, which leaves room for 254 characters in 256 bytes. The setup helper itself goes
 * through AppendCounted, so the substitution tests depend on appending being right. Reading back
 * trusts only the length byte, which is why the closing zero is checked separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/CountedString.h"

namespace {

// Zeroing the length is enough to empty the buffer, since appending starts at the current length.
// Text beyond the limit is cut here too.
void SetCounted(uint8_t* destination, const std::string& text) {
    destination[0] = 0;
    AppendCounted(destination, text.data(), 0, int(text.size()));
}

std::string Text(const uint8_t* counted) { return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]); }

TEST(CountedString, AppendKeepsTheLastByteForTheTerminatingZero) {
    CountedString destination;
    // Filled with a nonzero byte so that the zero expected at index 255 must have been written by
    // the append.
    std::memset(destination, 0xEE, sizeof destination);
    SetCounted(destination, std::string(250, 'a'));
    // Only 254 - 250 = 4 of the ten characters fit, hence "0123" below.
    AppendCounted(destination, "0123456789", 0, 10);
    EXPECT_EQ(destination[0], 254);
    EXPECT_EQ(Text(destination), std::string(250, 'a') + "0123");
    EXPECT_EQ(destination[255], 0);
}

TEST(CountedString, AppendFromACountedSourceStartsAfterItsLength) {
    CountedString source = {0};
    SetCounted(source, "3.0");
    CountedString destination = {0};
    SetCounted(destination, "v");
    // Start 1 skips the source's length byte, and its value, 3, is the number of characters to
    // copy.
    AppendCounted(destination, source, 1, source[0]);
    EXPECT_EQ(Text(destination), "v3.0");
    EXPECT_EQ(destination[destination[0] + 1], 0);
}

TEST(CountedString, ATextOf300CharactersKeepsItsFirst254) {
    const std::string text(300, 'x');
    CountedString destination = {0};
    AppendCounted(destination, text.c_str(), 0, int(text.size()));
    EXPECT_EQ(destination[0], 254);
    EXPECT_EQ(destination[255], 0);
}

struct SubstituteCase {
    const char* text;
    const char* expected;
};

class SubstituteParamsTest : public testing::TestWithParam<SubstituteCase> {};

TEST_P(SubstituteParamsTest, ReplacesCaretDigitPairs) {
    CountedString text = {0};
    SetCounted(text, GetParam().text);
    CountedString version = {0};
    SetCounted(version, "3.0");
    // As the alert calls it: nothing for ^0 and ^2.
    SubstituteParams(text, nullptr, version, nullptr);
    EXPECT_EQ(Text(text), GetParam().expected);
    // The zero has to follow the text when it shrinks: "a^0b^2c" goes from 7 characters to 3, so
    // it belongs at index 4.
    EXPECT_EQ(text[text[0] + 1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, SubstituteParamsTest,
    testing::Values(SubstituteCase{"needs ^1 or later", "needs 3.0 or later"},
                    SubstituteCase{"a^0b^2c", "abc"},                // absent texts leave no trace
                    SubstituteCase{"^^1", "^3.0"},                   // the first caret stays
                    SubstituteCase{"^x^3^", "^x^3^"},                // a caret before anything else stays
                    SubstituteCase{"^1^1", "3.03.0"},
                    SubstituteCase{"^0^1", "^1"},  // the character that lands where the caret was is not scanned
                    SubstituteCase{"", ""}));

TEST(SubstituteParams, ScansTheReplacementAfterItsFirstCharacter) {
    CountedString text = {0};
    SetCounted(text, "<^1>");
    CountedString replacement = {0};
    SetCounted(replacement, "^^2");  // its first caret is not scanned, the rest is
    CountedString two = {0};
    SetCounted(two, "Z");
    // "<^1>" first becomes "<^^2>". Scanning resumes after the caret that landed in the
    // placeholder's position, finds "^2" and puts Z there, giving "<^Z>".
    SubstituteParams(text, nullptr, replacement, two);
    EXPECT_EQ(Text(text), "<^Z>");
}

TEST(SubstituteParams, AResultBeyondTheLimitIsCut) {
    CountedString text = {0};
    SetCounted(text, std::string(200, 'a') + "^1");
    const std::string longText(100, 'b');
    CountedString replacement = {0};
    SetCounted(replacement, longText);
    // The marker's two characters give way to 100, which would make 300; 254 - 200 leaves room for
    // 54 of them.
    SubstituteParams(text, nullptr, replacement, nullptr);
    EXPECT_EQ(text[0], 254);
    EXPECT_EQ(Text(text), std::string(200, 'a') + std::string(54, 'b'));
}

struct DecimalCase {
    double value;
    int places;
    const char* expected;
};

class FormatDecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(FormatDecimalTest, WritesTheValue) {
    CountedString text;
    std::memset(text, 0xEE, sizeof text);
    FormatDecimal(text, GetParam().value, GetParam().places);
    EXPECT_EQ(Text(text), GetParam().expected);
    EXPECT_EQ(text[text[0] + 1], 0);
}

// 12.25 is exact in binary, so 12.3 shows that a tie rounds up, where rounding half to even would
// give 12.2.
INSTANTIATE_TEST_SUITE_P(Values, FormatDecimalTest,
                         testing::Values(DecimalCase{3.0, 1, "3.0"}, DecimalCase{2.5, 1, "2.5"},
                                         DecimalCase{0.75, 2, "0.75"},
                                         DecimalCase{0.5, 2, "0.5"},    // one trailing zero left out
                                         DecimalCase{7.0, 2, "7.0"},    // at least one decimal
                                         DecimalCase{1.96, 1, "2.0"},   // rounds up into the integer
                                         DecimalCase{12.25, 1, "12.3"}, DecimalCase{0.0, 1, "0.0"}));

// INT32_MIN is included because its magnitude, 2147483648, does not fit in int32_t, so plain
// negation would overflow.
TEST(FormatInteger, WritesSignedValues) {
    const struct {
        int32_t value;
        const char* expected;
    } cases[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        CountedString text;
        std::memset(text, 0xEE, sizeof text);
        FormatInteger(text, c.value);
        EXPECT_EQ(Text(text), c.expected) << c.value;
        EXPECT_EQ(text[text[0] + 1], 0);
    }
}

}  // namespace
