// CommonTextTest.cpp - the text helpers the engine and the server share.
#include "common/OleText.h"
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

}  // namespace
