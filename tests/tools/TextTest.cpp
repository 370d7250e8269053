// UTF-8/UTF-16 conversion and terminal widths.
#include "Text.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(DisplayWidth, CountsColumnsNotBytes) {
    const struct {
        const char* text;
        size_t width;
    } cases[] = {
        {"", 0},
        {"Book", 4},
        {"Grüße", 5},                  // two-byte characters
        {"Cafe\xCC\x81", 4},           // e + combining acute accent
        {"日本語", 6},                  // wide CJK characters
        {"한국", 4},                    // Hangul syllables
        {"ＡＢ", 4},                    // fullwidth forms
        {"a\xE2\x80\x8B" "b", 2},       // zero-width space
        {"\xF0\x9F\x93\x9A", 2},        // an emoji outside the BMP
        {"\xF0\xA0\x80\x80", 2},        // CJK extension B
        {"\xFF" "a", 2},                // an invalid byte still takes a column
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(Utf, RoundTripAndBrokenInput) {
    const std::string text = "Le Jardin d'hiver, 日本, \xF0\x9F\x93\x9A";
    std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Le Jardin d'hiver, 日本, \U0001F4DA");
    EXPECT_EQ(Utf16ToUtf8(wide), text);

    // A lone surrogate cannot be written as UTF-8.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xD800" u"b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(static_cast<const WCHAR*>(nullptr)), "");

    const struct {
        const char* input;
        const char* sanitized;
    } broken[] = {
        {"ok", "ok"},
        {"cut \xE6\x97", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},  // a text cut inside a character
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong form of '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
        {"\xE6\x97\xA5", "\xE6\x97\xA5"},
    };
    for (const auto& c : broken) EXPECT_EQ(SanitizeUtf8(c.input), c.sanitized) << c.input;
    EXPECT_EQ(Utf8ToUtf16("a\xFF"), u"a\xFFFD");
}

}  // namespace
}  // namespace tarnwell
