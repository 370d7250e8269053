// TextTest.cpp - the tests' own converters, which every suite reads its
// expected text through.
#include "Text.h"

#include <gtest/gtest.h>

namespace {

// Checks the converters against a table of text in both encodings. Each row is widened and
// compared, and the rows marked for it are also narrowed back. Lone surrogates and a null pointer,
// which no row holds, have a test of their own.
struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    bool bRoundTrip;  // Utf8(utf16) gives utf8 back
};

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, WidensAndNarrows) {
    const TextCase& c = GetParam();
    EXPECT_EQ(c.utf16, testsupport::Utf16(c.utf8));
    // Malformed rows stop here: their bad bytes have become U+FFFD, which narrows to EF BF BD and
    // not to the bytes it replaced.
    if (c.bRoundTrip) {
        EXPECT_EQ(c.utf8, testsupport::Utf8(c.utf16));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextConversion,
    ::testing::Values(TextCase{"empty", "", u"", true}, TextCase{"ascii", "a<b>", u"a<b>", true},
                      TextCase{"two_and_three_bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", true},
                      TextCase{"surrogate_pair", "\xF0\x9F\x98\x80", u"\U0001F600", true},
                      // Malformed input: each bad byte is one U+FFFD, and the
                      // next byte starts afresh.
                      TextCase{"truncated_sequence", "a\xE2\x82", u"a\uFFFD\uFFFD", false},
                      TextCase{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
                      TextCase{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
                      TextCase{"past_the_last_code_point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextConversion, LoneSurrogatesNarrowToTheReplacementCharacter) {
    EXPECT_EQ("\xEF\xBF\xBD" "x", testsupport::Utf8(std::u16string{char16_t(0xD800), u'x'}));
    EXPECT_EQ("x\xEF\xBF\xBD", testsupport::Utf8(std::u16string{u'x', char16_t(0xDC00)}));
    // Reaches the overload that tests for null before it makes a view, whose constructor would
    // read through the pointer.
    EXPECT_EQ("", testsupport::Utf8(static_cast<const char16_t*>(nullptr)));
}

}  // namespace
