// TablesWalkTest.cpp - the TABLES walk over documents of the XML parser:
// which element names are tables, in which order, with and without the
// TABLE_NAME filter.
#include "SchemaServers.h"

#include "binding/TablesRowset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CWalkOutcome {
    HRESULT hr = E_FAIL;
    std::vector<std::string> names;
};

// Walks from the document element, as the rowset does, and checks the
// fixed columns of every row on the way.
CWalkOutcome Walk(const std::u16string& xml, const char16_t* pszFilter = nullptr) {
    CWalkOutcome outcome;
    CComPtr<IXMLDOMDocument> spDoc = LoadXml(xml);
    if (!spDoc) return outcome;
    CComPtr<IXMLDOMElement> spRoot;
    EXPECT_EQ(S_OK, spDoc->get_documentElement(&spRoot));
    CAtlArray<CTABLESRow> rgRows;
    outcome.hr = AddTableRows(spRoot, pszFilter, rgRows);
    for (size_t i = 0; i < rgRows.GetCount(); ++i) {
        const CTABLESRow& row = rgRows[i];
        EXPECT_EQ(std::u16string(row.m_szTable), std::u16string(row.m_szDesc));
        EXPECT_EQ(u"TABLE", std::u16string(row.m_szType));
        EXPECT_EQ(u"", std::u16string(row.m_szCatalog));
        EXPECT_EQ(u"", std::u16string(row.m_szSchema));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, row.m_guid));
        EXPECT_EQ(0u, row.m_ulPropId);
        EXPECT_EQ(0.0, row.m_dateCreated);
        EXPECT_EQ(0.0, row.m_dateModified);
        outcome.names.push_back(Narrow(row.m_szTable));
    }
    return outcome;
}

using Names = std::vector<std::string>;

struct CWalkCase {
    const char* pszCase;
    const char16_t* pszXml;
    Names expected;
};

const CWalkCase g_rgWalkCases[] = {
    {"CustomersExample",
     u"<Customers><Customer id='1'><Name>Ann</Name></Customer><Customer id='2'><Name>Bo</Name></Customer>"
     u"</Customers>",
     {"Customers", "Customer"}},
    {"TextFirstChildWithAttributeIsAValue",
     u"<Shop><Item><Price currency='EUR'>3.50</Price></Item></Shop>", {"Shop", "Item"}},
    {"EmptyElementWithAttributeIsATable", u"<R><Flag on='1'/><Blank/></R>", {"R", "Flag"}},
    // Comments and processing instructions decide nothing: the first other child does.
    {"CommentFirstStillATable", u"<R><Note><!-- why --><?pi x?><Sub a='1'/></Note></R>", {"R", "Note", "Sub"}},
    {"CommentBeforeTextIsAValue", u"<R><Note><!-- why -->text</Note><Note><Sub a='1'/></Note></R>",
     {"R", "Note", "Sub"}},
    {"OnlyNotesInsideIsNoTable", u"<R><Empty><!-- later --><?pi x?></Empty><E k='v'/></R>", {"R", "E"}},
    {"CDataFirstChildIsAValue", u"<R><Code><![CDATA[x < y]]></Code><Code><Line n='1'/></Code></R>",
     {"R", "Code", "Line"}},
    {"ListedOnceAtFirstQualifyingOccurrence", u"<R><A>text</A><B x='1'/><A><C/></A><B y='2'/></R>",
     {"R", "B", "A"}},
    {"DepthFirstInDocumentOrder", u"<R><A><B z='1'/></A><C y='1'/></R>", {"R", "A", "B", "C"}},
    {"ProcessingInstructionInsideIsNoTable", u"<R><?step one?><E k='v'/></R>", {"R", "E"}},
    {"TrailingCommentKeepsTheRows", u"<R><E k='v'/></R><!-- end of file -->", {"R", "E"}},
    {"TrailingProcessingInstructionKeepsTheRows", u"<R><E k='v'/></R><?done yes?>", {"R", "E"}},
    {"NodesBeforeTheRoot", u"<?xml version='1.0'?><!-- head --><?pi x?><R><E k='v'/></R>", {"R", "E"}},
    {"PrefixIsPartOfTheName", u"<p:R xmlns:p='urn:t'><p:E a='1'/><E b='2'/></p:R>", {"p:R", "p:E", "E"}},
    {"NamespaceDeclarationCountsAsAttribute", u"<R><E xmlns='urn:e'/></R>", {"R", "E"}},
    {"ElementNamedBookmark", u"<R><Bookmark id='1'/></R>", {"R", "Bookmark"}},
    {"WhiteSpaceBetweenElementsIsDropped", u"<R>\n  <E a='1'/>\n  <F>text</F>\n</R>", {"R", "E"}},
    {"RootWithOnlyTextIsNoTable", u"<R>just text</R>", {}},
    {"EmptyRootIsNoTable", u"<R/>", {}},
    // Text elements that repeat under one parent are tables of their own text,
    // listed when the parent is visited; once under each parent is no list.
    {"RepeatedTextChildrenAreTables",
     u"<R><cats><cat>Maps</cat><cat>Education</cat></cats><url>a</url><note>x</note><sub><note>y</note></sub></R>",
     {"R", "cats", "cat", "sub"}},
    {"RepeatedMixedTextIsATable", u"<R><p>one <b>x</b></p><p>two</p></R>", {"R", "p"}},
    {"RepeatedBlankOrEmptyIsNoTable", u"<R><e/><e/><f> </f><f> </f></R>", {"R"}},
    // Empty occurrences decide nothing; two that hold text do, and the names
    // are listed in the order they first occur.
    {"EmptyOccurrencesDecideNothing", u"<R><g/><e/><g>1</g><e>x</e><e>y</e><g>2</g></R>", {"R", "g", "e"}},
};

class TablesWalk : public ::testing::TestWithParam<CWalkCase> {};

TEST_P(TablesWalk, ListsTheTables) {
    const CWalkCase& c = GetParam();
    CWalkOutcome outcome = Walk(c.pszXml);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(c.expected, outcome.names);
}

INSTANTIATE_TEST_SUITE_P(Documents, TablesWalk, ::testing::ValuesIn(g_rgWalkCases),
                         [](const ::testing::TestParamInfo<CWalkCase>& info) { return info.param.pszCase; });

struct CFilterCase {
    const char* pszCase;
    const char16_t* pszFilter;
    Names expected;
};

const CFilterCase g_rgFilterCases[] = {
    {"Absent", nullptr, {"Customers", "Customer", "Order"}},
    {"Empty", u"", {"Customers", "Customer", "Order"}},
    {"NamesATable", u"Customer", {"Customer"}},
    {"NamesTheRoot", u"Customers", {"Customers"}},
    {"NamesAValueElement", u"Name", {}},
    {"NamesNothing", u"Supplier", {}},
    {"ComparesCase", u"customer", {}},
    {"NamesAQualifyingLaterOccurrence", u"Order", {"Order"}},
};

class TablesFilter : public ::testing::TestWithParam<CFilterCase> {};

TEST_P(TablesFilter, KeepsOnlyTheNamedTable) {
    const CFilterCase& c = GetParam();
    CWalkOutcome outcome =
        Walk(u"<Customers><Customer id='1'><Name>Ann</Name><Order>none</Order></Customer>"
             u"<Customer id='2'><Name>Bo</Name><Order no='7'/></Customer></Customers>",
             c.pszFilter);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(c.expected, outcome.names);
}

INSTANTIATE_TEST_SUITE_P(Restrictions, TablesFilter, ::testing::ValuesIn(g_rgFilterCases),
                         [](const ::testing::TestParamInfo<CFilterCase>& info) { return info.param.pszCase; });

// Text columns hold 128 characters: a longer name is cut in TABLE_NAME and
// DESCRIPTION alike, and still listed once.
TEST(TablesWalkLimits, LongNamesAreCutAndListedOnce) {
    const std::u16string longName = u"T" + std::u16string(199, u'x');
    CWalkOutcome outcome =
        Walk(u"<R><" + longName + u" a='1'/><" + longName + u" a='2'/></R>");
    EXPECT_EQ(S_OK, outcome.hr);
    ASSERT_EQ(2u, outcome.names.size());
    EXPECT_EQ(Narrow(longName.substr(0, 128).c_str()), outcome.names[1]);
}

// The walk keeps its own stack, so nesting far beyond what recursion on the
// thread's stack would survive is walked to the bottom.
TEST(TablesWalkLimits, DeepNestingIsWalkedToTheBottom) {
    constexpr int kDepth = 200000;
    std::u16string xml;
    xml.reserve(kDepth * 8 + 32);
    for (int i = 0; i < kDepth; ++i) xml += u"<N>";
    xml += u"<Leaf a='1'/>";
    for (int i = 0; i < kDepth; ++i) xml += u"</N>";
    CWalkOutcome outcome = Walk(xml);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ((Names{"N", "Leaf"}), outcome.names);
}

TEST(TablesWalkLimits, NoStartNodeAddsNothing) {
    CAtlArray<CTABLESRow> rgRows;
    EXPECT_EQ(S_OK, AddTableRows(nullptr, nullptr, rgRows));
    EXPECT_EQ(0u, rgRows.GetCount());
}

}  // namespace
