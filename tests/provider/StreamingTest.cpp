// StreamingTest.cpp - the data source's "Streaming" property as a consumer
// sees it: which statements stream and which are refused with their
// reason (On) or run on the tree (Auto), what the explain interface says,
// and the catalogue and schema rowsets read from the document's head.
#include "ProviderHarness.h"

namespace {

const char kLibrary[] =
    "<library>\n"
    "  <shop name='North'><book id='b1'><title>Alpha</title><author>Ann</author></book>\n"
    "    <book id='b2'><title>Beta</title><author>Bo</author><author>Cy</author></book></shop>\n"
    "  <shop name='South'><book id='b3'><title>Gamma</title></book></shop>\n"
    "  <author>Dee</author>\n"
    "</library>\n";

std::string Narrow(const OLECHAR* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(p[i] < 128 ? static_cast<char>(p[i]) : '?');
    return s;
}

class StreamingTest : public ProviderTest {
protected:
    void OpenWith(LONG lStreaming) {
        Open(kLibrary, {MakeInitI4(DBPROP_STREAMING, lStreaming)});
    }

    struct Outcome {
        HRESULT hr = E_FAIL;
        std::vector<std::vector<std::u16string>> rows;
        std::string strategy;     // IXMLCommandExplain::GetStrategy
        std::string description;  // the error record's, on failure
    };

    Outcome Run(const char16_t* pszText) {
        Outcome out;
        CComPtr<ICommandText> spCommand = NewCommand(pszText);
        CComPtr<IUnknown> spRowset;
        out.hr = Execute(spCommand, IID_IRowset, &spRowset);
        if (FAILED(out.hr)) {
            CComPtr<IErrorInfo> spInfo;
            if (::GetErrorInfo(0, &spInfo) == S_OK && spInfo) {
                CComBSTR bstr;
                spInfo->GetDescription(&bstr);
                out.description = Narrow(bstr.m_str, bstr.Length());
            }
            return out;
        }
        out.rows = ReadAll(spRowset);
        CComPtr<IXMLCommandExplain> spExplain;
        EXPECT_EQ(S_OK, spCommand->QueryInterface(IID_IXMLCommandExplain, reinterpret_cast<void**>(&spExplain)));
        CComBSTR bstrStrategy;
        EXPECT_EQ(S_OK, spExplain->GetStrategy(&bstrStrategy));
        out.strategy = Narrow(bstrStrategy.m_str, bstrStrategy.Length());
        return out;
    }
};

using Rows = std::vector<std::vector<std::u16string>>;

// Statements the stream runs give the tree's rows; those that reach outside
// the first table's rows are refused in On, naming the reason, and run on
// the tree in Auto; Off never streams.
TEST_F(StreamingTest, StrategyByStatementAndMode) {
    struct Case {
        const char16_t* pszText;
        Rows rows;
        const char* pszRefusal;  // null: the statement streams
    } cases[] = {
        {u"SELECT name, title FROM shop, book WHERE title != 'Beta'", {{u"North", u"Alpha"}, {u"South", u"Gamma"}},
         nullptr},
        // author, the inner table's own name, is its own text.
        {u"SELECT id, author FROM book, author ORDER BY id DESC",
         {{u"b2", u"Bo"}, {u"b2", u"Cy"}, {u"b1", u"Ann"}}, nullptr},
        {u"SELECT title FROM shop, book HINT('book')", {{u"Alpha"}, {u"Beta"}, {u"Gamma"}}, nullptr},
        {u"SELECT title FROM shop, book HINT('../shop/book')",
         {{u"Alpha"}, {u"Beta"}, {u"Gamma"}, {u"Alpha"}, {u"Beta"}, {u"Gamma"}}, "does not only go down"},
        {u"SELECT name, id FROM shop, book WHERE shop.name = book.id", {}, "joined by an equality"},
    };
    for (LONG lMode : {TARNWELL_STREAMING_ON, TARNWELL_STREAMING_AUTO, TARNWELL_STREAMING_OFF}) {
        OpenWith(lMode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << lMode << ": "
                                            << Narrow(c.pszText, std::char_traits<char16_t>::length(c.pszText)));
            Outcome out = Run(c.pszText);
            if (lMode == TARNWELL_STREAMING_ON && c.pszRefusal) {
                EXPECT_EQ(DB_E_ERRORSINCOMMAND, out.hr);
                EXPECT_NE(std::string::npos, out.description.find("cannot run on the document as a stream"))
                    << out.description;
                EXPECT_NE(std::string::npos, out.description.find(c.pszRefusal)) << out.description;
                continue;
            }
            ASSERT_EQ(S_OK, out.hr) << out.description;
            EXPECT_EQ(c.rows, out.rows);
            // A small file in Auto is read as a tree, as in Off.
            const char* pszExpected = lMode == TARNWELL_STREAMING_ON && !c.pszRefusal ? "stream: " : "tree: ";
            EXPECT_EQ(0u, out.strategy.rfind(pszExpected, 0)) << out.strategy;
        }
        TearDown();
    }
}

// The catalogue of a streamed document comes from its head: the first
// element of each table, whatever lies far after it; a table no element
// carries is still DB_E_NOTABLE, and the XML Root other than "/" is refused.
TEST_F(StreamingTest, CatalogueFromTheHead) {
    Open(kLibrary, {MakeInitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON)});
    Outcome out = Run(u"SELECT * FROM book");
    ASSERT_EQ(S_OK, out.hr) << out.description;
    EXPECT_EQ((Rows{{u"id3", u"b1", u"Alpha", u"Ann"}, {u"id6", u"b2", u"Beta", u"Bo"}, {u"idb", u"b3", u"Gamma", u""}}),
              out.rows);
    EXPECT_EQ(DB_E_NOTABLE, Run(u"SELECT * FROM robot").hr);
    TearDown();

    Open(kLibrary, {MakeInitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON), MakeInitI4(DBPROP_COLUMNSCANROWS, 0)});
    out = Run(u"SELECT title FROM book");
    EXPECT_EQ(DB_E_ERRORSINCOMMAND, out.hr);
    EXPECT_NE(std::string::npos, out.description.find("Column Scan Rows")) << out.description;
}

// A document validated against its DTD needs the tree: On fails its load
// with the reason, Auto reads it as a tree.
TEST_F(StreamingTest, ValidatedDocumentNeedsTheTree) {
    const char kValid[] = "<!DOCTYPE r [<!ELEMENT r (i*)><!ELEMENT i EMPTY><!ATTLIST i n CDATA #IMPLIED>]>"
                          "<r><i n='1'/><i n='2'/></r>";
    Open(kValid, {MakeInitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON)});
    Outcome out = Run(u"SELECT n FROM i");
    EXPECT_TRUE(FAILED(out.hr));
    EXPECT_NE(std::string::npos, out.description.find("DTD")) << out.description;
    TearDown();
    Open(kValid, {MakeInitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON), MakeInitBool(DBPROP_VALIDATEONPARSE, false)});
    out = Run(u"SELECT n FROM i");
    ASSERT_EQ(S_OK, out.hr) << out.description;
    EXPECT_EQ((Rows{{u"1"}, {u"2"}}), out.rows);
}

}  // namespace
