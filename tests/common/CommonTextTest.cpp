// CommonTextTest.cpp - the text helpers the engine and the server share.
#include "common/OleText.h"
#include "common/ValueShape.h"
#include "common/XPathLiteral.h"

#include <support/DomFactory.h>
#include <support/Text.h>

#include <atlbase.h>
#include <gtest/gtest.h>

namespace {

TEST(OleText, ComparesCountedAndTerminatedText) {
    EXPECT_TRUE(OleTextEquals(u"abc", u"abc"));
    EXPECT_FALSE(OleTextEquals(u"abc", u"abC"));
    EXPECT_FALSE(OleTextEquals(u"abc", u"ab"));
    EXPECT_TRUE(OleTextEquals(nullptr, u""));
    // Counted text may hold a NUL; it is compared like any character.
    EXPECT_FALSE(OleTextEquals(u"a\0b", 3, u"a\0c", 3));
    EXPECT_TRUE(OleTextEquals(u"a\0b", 3, u"a\0b", 3));

    EXPECT_TRUE(OleTextEqualsNoCase(u"\\VarFileInfo", u"\\varfileinfo"));
    EXPECT_FALSE(OleTextEqualsNoCase(u"\\VarFileInfo", u"\\varfileinf"));
    // Only ASCII letters fold: U+00C9 and U+00E9 differ.
    EXPECT_FALSE(OleTextEqualsNoCase(u"\u00C9", u"\u00E9"));
    // '@' and '`' sit next to 'A' and 'a'; they are not letters.
    EXPECT_FALSE(OleTextEqualsNoCase(u"@", u"`"));

    const OLECHAR* pszRest = nullptr;
    ASSERT_TRUE(OleTextStartsWithNoCase(u"\\StringFileInfo\\x", u"\\stringfileinfo\\", &pszRest));
    EXPECT_TRUE(OleTextEquals(pszRest, u"x"));
    EXPECT_FALSE(OleTextStartsWithNoCase(u"\\String", u"\\StringFileInfo", &pszRest));
}

// Each literal must select the text it was made of, whatever quotes the
// text holds: the parser evaluates it against a document holding the text.
TEST(XPathLiteral, SelectsTheTextItWasMadeOf) {
    for (const char16_t* pszText : {u"", u"plain", u"it's", u"'", u"''x'", u"say \"hi\"", u"both ' and \"",
                                    u"x'\"'y"}) {
        std::u16string text(pszText);
        CComPtr<IXMLDOMDocument> spDoc;
        std::string error;
        ASSERT_EQ(S_OK, testsupport::NewDomDocument(&spDoc, &error)) << error;
        CComQIPtr<IXMLDOMDocument2> spDoc2(spDoc, IID_IXMLDOMDocument2);
        ASSERT_TRUE(spDoc2);
        spDoc2->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
        std::u16string xml = u"<v>";
        for (char16_t ch : text) xml += ch == u'<' ? u"&lt;" : ch == u'&' ? u"&amp;" : std::u16string(1, ch);
        xml += u"</v>";
        VARIANT_BOOL bLoaded = VARIANT_FALSE;
        ASSERT_EQ(S_OK, spDoc->loadXML(CComBSTR(static_cast<int>(xml.size()), xml.data()), &bLoaded));
        ASSERT_EQ(VARIANT_TRUE, bLoaded);

        std::u16string query = u"/v[. = " + XPathLiteral(text) + u"]";
        CComPtr<IXMLDOMNode> spFound;
        EXPECT_EQ(S_OK, spDoc->selectSingleNode(CComBSTR(static_cast<int>(query.size()), query.data()), &spFound))
            << testsupport::Utf8(query);
        EXPECT_TRUE(spFound) << testsupport::Utf8(query);
    }
}

TEST(XPathLiteral, KeepsTheFormTheStylesheetsPin) {
    EXPECT_EQ(u"'abc'", XPathLiteral(u"abc"));
    EXPECT_EQ(u"concat('', 'it', \"'\", 's')", XPathLiteral(u"it's"));
    EXPECT_EQ(u"concat('', \"'\")", XPathLiteral(u"'"));
}

// The shapes the inference of column types reads. A shape must also be what
// XPath's number() and the result reader take, so the edges are those.
TEST(ValueShape, TellsNumbersAndDatesFromCodesAndText) {
    const struct {
        const char16_t* value;
        ValueShape shape;
    } cases[] = {
        {u"", ValueShape::Empty},
        {u" \n\t", ValueShape::Empty},
        {u"0", ValueShape::Integer},
        {u"-14", ValueShape::Integer},
        {u" 42 ", ValueShape::Integer},
        {u"123456789012345678", ValueShape::Integer},
        {u"1234567890123456789", ValueShape::Text},  // may pass a signed 64-bit integer
        {u"007", ValueShape::Text},                  // a code
        {u"-05", ValueShape::Text},
        {u"+5", ValueShape::Text},                   // XPath reads no plus
        {u"1e5", ValueShape::Text},                  // nor an exponent
        {u"-4.80838", ValueShape::Decimal},
        {u"0.5", ValueShape::Decimal},
        {u".5", ValueShape::Decimal},
        {u"5.", ValueShape::Text},
        {u"1.2.3", ValueShape::Text},
        {u"-", ValueShape::Text},
        {u"2013-09-01", ValueShape::Date},
        {u"2013-13-01", ValueShape::Text},
        {u"2013-9-1", ValueShape::Text},
        {u"2013-09-01T10:00:00", ValueShape::DateTime},
        {u"2013-09-01T10:00:00Z", ValueShape::DateTime},
        {u"2013-09-01T10:00:00.250+02:00", ValueShape::DateTime},
        {u"2013-09-01T10:00Z", ValueShape::Text},  // without seconds
        {u"2013-09-01T25:00:00", ValueShape::Text},
        {u"2013-09-01 10:00:00", ValueShape::Text},
        {u"2013-09-01T10:00:00+2", ValueShape::Text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shape, ShapeOfValue(OleStringView(c.value))) << testsupport::Utf8(c.value);
}

TEST(ValueShape, MergesAndGivesDateDigits) {
    EXPECT_EQ(ValueShape::Integer, MergeShapes(ValueShape::Empty, ValueShape::Integer));
    EXPECT_EQ(ValueShape::Date, MergeShapes(ValueShape::Date, ValueShape::Empty));
    EXPECT_EQ(ValueShape::Decimal, MergeShapes(ValueShape::Integer, ValueShape::Decimal));
    EXPECT_EQ(ValueShape::Decimal, MergeShapes(ValueShape::Decimal, ValueShape::Integer));
    EXPECT_EQ(ValueShape::Text, MergeShapes(ValueShape::Date, ValueShape::DateTime));
    EXPECT_EQ(ValueShape::Text, MergeShapes(ValueShape::Integer, ValueShape::Date));
    EXPECT_EQ(ValueShape::Text, MergeShapes(ValueShape::Text, ValueShape::Empty));

    EXPECT_EQ(OleString(u"20130901"), DateDigits(u" 2013-09-01 "));
    EXPECT_EQ(OleString(u"20130901235958"), DateDigits(u"2013-09-01T23:59:58.5-01:00"));
    EXPECT_EQ(OleString(), DateDigits(u"2013-09"));
    EXPECT_EQ(OleString(), DateDigits(u"12"));
}

}  // namespace
