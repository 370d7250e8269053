// Transformations: output read back, generate-id, the security refusals,
// and the server's registration.
#include "DomTestSupport.h"

#include <xmlbatches.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

using namespace domtest;

namespace {

const char* kRowsStylesheet = R"X(<?xml version='1.0'?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" >
<xsl:output method="xml"/>
<xsl:template match="/">
<Results>
<xsl:apply-templates select=".//Book">
  <xsl:sort select="Title" order="descending"/>
</xsl:apply-templates>
</Results>
</xsl:template>
<xsl:template match="Book">
<xsl:if test="Year &gt; '1800'">
<Result>
  <c0><xsl:value-of select="generate-id(.)"/></c0>
  <c1><xsl:value-of select="Title"/></c1>
  <c2><xsl:value-of select="@id"/></c2>
</Result>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
)X";

bool IsXmlName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

Ptr<IXMLDOMDocument2> Stylesheet(const std::string& text) {
    auto style = NewDocument();
    LoadResult r = LoadText(style.get(), text);
    EXPECT_TRUE(r.loaded) << r.reason;
    return style;
}

HRESULT Transform(IXMLDOMDocument2* source, IXMLDOMDocument2* style, IXMLDOMDocument2* output) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = output;
    return source->transformNodeToObject(style, v);
}

std::vector<std::vector<std::string>> ReadRows(IXMLDOMDocument2* output) {
    std::vector<std::vector<std::string>> rows;
    Ptr<IXMLDOMNodeList> list;
    Bstr q("/Results/Result");
    if (FAILED(output->selectNodes(q.get(), list.out()))) return rows;
    for (Ptr<IXMLDOMNode> row; list->nextNode(row.out()) == S_OK && row;) {
        std::vector<std::string> values;
        Ptr<IXMLDOMNodeList> cells;
        row->get_childNodes(cells.out());
        for (Ptr<IXMLDOMNode> cell; cells->nextNode(cell.out()) == S_OK && cell;) values.push_back(Text(cell.get()));
        rows.push_back(values);
    }
    return rows;
}

TEST(DomTransform, OutputDocumentIsReadBack) {
    auto source = NewDocument();
    ASSERT_TRUE(Load(source.get(), FixturePath("books.xml")).loaded);
    auto style = Stylesheet(kRowsStylesheet);
    auto output = NewDocument();
    ASSERT_EQ(S_OK, Transform(source.get(), style.get(), output.get()));
    auto rows = ReadRows(output.get());
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("Emma", rows[0][1]);
    EXPECT_EQ("2", rows[0][2]);
    EXPECT_EQ("Dune", rows[1][1]);  // element text is trimmed
    EXPECT_EQ("1", rows[1][2]);

    // generate-id: distinct per row, a valid name, and the same for the same
    // node in a second transformation of the loaded document.
    EXPECT_NE(rows[0][0], rows[1][0]);
    for (auto& row : rows) EXPECT_TRUE(IsXmlName(row[0])) << row[0];
    auto again = NewDocument();
    ASSERT_EQ(S_OK, Transform(source.get(), Stylesheet(kRowsStylesheet).get(), again.get()));
    EXPECT_EQ(rows, ReadRows(again.get()));

    // The id found in one query selects its row in the next.
    std::string select = std::string(kRowsStylesheet);
    select.replace(select.find("Year &gt; '1800'"), 16, "generate-id(.) = '" + rows[1][0] + "'");
    auto third = NewDocument();
    ASSERT_EQ(S_OK, Transform(source.get(), Stylesheet(select).get(), third.get()));
    auto found = ReadRows(third.get());
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("Dune", found[0][1]);
}

// An element's generate-id is its place in document order, so two loads of
// the same text (in this process or another) give its elements the same
// ids; every other node keeps an id of its own that no element has, and a
// node in a result tree fragment is not mistaken for an element of the
// source. Both the quick value-of form and the XPath function are read.
TEST(DomTransform, ElementIdsFollowDocumentOrder) {
    const char* kText = "<t><a k='1'><b/>text</a><!--c--><a/><c xmlns='urn:d'><d/></c></t>";
    const char* kStyle =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='xml'/>"
        "<xsl:variable name='frag'><f/></xsl:variable>"
        "<xsl:template match='/'><Results>"
        "<xsl:for-each select='//node()|//@*'><Result><c0><xsl:value-of select='generate-id(.)'/></c0>"
        "<c1><xsl:value-of select='concat(generate-id(), \"\")'/></c1><c2><xsl:value-of select='name()'/></c2>"
        "</Result></xsl:for-each>"
        "</Results></xsl:template></xsl:stylesheet>";
    auto ids = [&] {
        auto source = NewDocument();
        EXPECT_TRUE(LoadText(source.get(), kText).loaded);
        auto output = NewDocument();
        EXPECT_EQ(S_OK, Transform(source.get(), Stylesheet(kStyle).get(), output.get()));
        return ReadRows(output.get());
    };
    auto first = ids();
    ASSERT_EQ(9u, first.size());  // 6 elements, the attribute, the text, the comment
    std::vector<std::string> elements;
    std::set<std::string> seen;
    for (auto& row : first) {
        ASSERT_EQ(3u, row.size());
        EXPECT_EQ(row[0], row[1]);
        EXPECT_TRUE(IsXmlName(row[0])) << row[0];
        EXPECT_TRUE(seen.insert(row[0]).second) << "repeated id " << row[0];
        if (!row[2].empty() && row[2] != "k") elements.push_back(row[0]);
    }
    EXPECT_EQ(elements, (std::vector<std::string>{"id1", "id2", "id3", "id4", "id5", "id6"}));
    auto second = ids();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        if (!first[i][2].empty() && first[i][2] != "k") {
            EXPECT_EQ(first[i][0], second[i][0]) << first[i][2];
        }

    // An element of a result tree fragment is not numbered with the source.
    std::string fragment = kStyle;
    fragment.replace(fragment.find("//node()|//@*"), 13, "exsl:node-set($frag)/f");
    fragment.replace(fragment.find("version='1.0'"), 13,
                     "version='1.0' xmlns:exsl='http://exslt.org/common'");
    auto source = NewDocument();
    ASSERT_TRUE(LoadText(source.get(), kText).loaded);
    auto output = NewDocument();
    ASSERT_EQ(S_OK, Transform(source.get(), Stylesheet(fragment).get(), output.get()));
    auto rows = ReadRows(output.get());
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(0u, seen.count(rows[0][0])) << rows[0][0];
    EXPECT_NE("id1", rows[0][0]);
}

// The plain selections of value-of (a child's name, an attribute, the
// context node, its id, a step from a variable) are taken from the tree directly; they give what
// the same selection gives through XPath, string(...), on every kind of
// context node.
TEST(DomTransform, PlainValueSelectionsMatchXPath) {
    auto source = NewDocument();
    ASSERT_TRUE(LoadText(source.get(),
                         "<t xmlns:p='urn:p'>"
                         "<r><p:Title>namespaced</p:Title><Title>plain</Title><Title>second</Title></r>"
                         "<r><Title>a<b>bold</b><![CDATA[<cd>]]>&amp;z<!--c--><?pi x?></Title></r>"
                         "<r p:id='namespaced' id='plain'/>"
                         "<r><Title/><Title>after empty</Title></r>"
                         "<r xmlns='urn:d'><Title>default namespace</Title></r>"
                         "<r>text <i>in</i> r</r>"
                         "<r><Title><![CDATA[only cdata]]></Title></r>"
                         "</t>")
                    .loaded);
    const char* selections[] = {"Title",   "@id",     ".",          "generate-id(.)", "generate-id()", "r",
                                "t",       "$v/Title", "$v/@id",     "$all/Title",     "$none/Title",   "$v/r",
                                "$all/@id"};
    const char* contexts[] = {"/", "//*[local-name()='r']", "//@*", "//*[local-name()='r']/node()"};
    std::string text = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       "<xsl:output method='xml'/>"
                       "<xsl:variable name='all' select=\"//*[local-name()='r']\"/>"
                       "<xsl:variable name='none' select='/nothing'/>"
                       "<xsl:template match='/'><Results>";
    for (const char* sel : selections)
        for (const char* ctx : contexts)
            text += std::string("<xsl:for-each select=\"") + ctx + "\"><xsl:variable name='v' select='.'/>" +
                    "<Result><c0><xsl:value-of select='" + sel +
                    "'/></c0><c1><xsl:value-of select='string(" + sel + ")'/></c1><c2>" + sel + " at " + ctx +
                    "</c2></Result></xsl:for-each>";
    text += "</Results></xsl:template></xsl:stylesheet>";
    auto output = NewDocument();
    ASSERT_EQ(S_OK, Transform(source.get(), Stylesheet(text).get(), output.get()));
    auto rows = ReadRows(output.get());
    ASSERT_GT(rows.size(), 100u);
    std::map<std::string, std::vector<std::string>> bySelection;
    for (auto& row : rows) {
        ASSERT_EQ(3u, row.size());
        EXPECT_EQ(row[1], row[0]) << row[2];
        bySelection[row[2]].push_back(row[0]);
    }
    // What the XPath side gives, for the record: the first child without a
    // namespace, its whole text, the attribute without a namespace.
    const auto& titles = bySelection["Title at //*[local-name()='r']"];
    ASSERT_EQ(7u, titles.size());
    EXPECT_EQ("plain", titles[0]);
    EXPECT_EQ("abold<cd>&z", titles[1]);
    EXPECT_EQ("", titles[3]);
    EXPECT_EQ("", titles[4]);
    EXPECT_EQ("only cdata", titles[6]);
    EXPECT_EQ("plain", bySelection["@id at //*[local-name()='r']"][2]);
    EXPECT_EQ("text in r", bySelection[". at //*[local-name()='r']"][5]);
    EXPECT_EQ(titles, bySelection["$v/Title at //*[local-name()='r']"]);
    EXPECT_EQ("plain", bySelection["$all/Title at /"][0]);
}

// Sorting: XSLT's ordering, and document order among equal keys.
TEST(DomTransform, SortsAreStable) {
    auto source = NewDocument();
    ASSERT_TRUE(LoadText(source.get(), "<t><r i='1' k='b' n='10'/><r i='2' k='a' n='9'/><r i='3' k='b' n='x'/>"
                                       "<r i='4' k='c' n='2'/><r i='5' k='a' n='9'/><r i='6' k='B' n='-1'/></t>")
                    .loaded);
    // n keys that are the same for every node, then the one that orders.
    auto keys = [](int n, const std::string& last) {
        std::string sorts;
        for (int i = 0; i < n; ++i) sorts += "<xsl:sort select=\"'same'\"/>";
        return sorts + last;
    };
    struct Case {
        std::string sorts;
        const char* ids;  // null: the transformation fails
    } cases[] = {
        {"<xsl:sort select='@k'/>", "625134"},
        {"<xsl:sort select='@k' order='descending'/>", "413256"},
        {"<xsl:sort select='@n' data-type='number'/>", "364251"},  // NaN first
        {"<xsl:sort select='@n' data-type='number' order='descending'/>", "125463"},
        {"<xsl:sort select='@k'/><xsl:sort select='@i' data-type='number' order='descending'/>", "652314"},
        {"<xsl:sort select='@k' order='{\"descending\"}'/>", "413256"},
        {"<xsl:sort select='@missing'/>", "123456"},
        // As many keys as XSLT allows, and one more.
        {keys(14, "<xsl:sort select='@k'/>"), "625134"},
        {keys(13, "<xsl:sort select='@k'/><xsl:sort select='@i' data-type='number' order='descending'/>"), "652314"},
        {keys(14, "<xsl:sort select='@k' order='descending'/>"), "413256"},
        {keys(15, "<xsl:sort select='@k'/>"), nullptr},
        // Sorts that name a language keep the library's collation, which
        // takes one key fewer.
        {keys(13, "<xsl:sort select='@n' lang='en' data-type='number'/>"), "364251"},
        {keys(14, "<xsl:sort select='@n' lang='en' data-type='number'/>"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sorts);
        std::string text = std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       "<xsl:output method='xml'/><xsl:template match='/'><Results><Result><c0>"
                                       "<xsl:for-each select='//r'>") +
                           c.sorts + "<xsl:value-of select='@i'/></xsl:for-each></c0></Result></Results>"
                                     "</xsl:template></xsl:stylesheet>";
        auto output = NewDocument();
        HRESULT hr = Transform(source.get(), Stylesheet(text).get(), output.get());
        if (!c.ids) {
            EXPECT_EQ(E_FAIL, hr);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        auto rows = ReadRows(output.get());
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(c.ids, rows[0][0]);
    }
}

TEST(DomTransform, BadStylesheetsFail) {
    auto source = NewDocument();
    ASSERT_TRUE(Load(source.get(), FixturePath("books.xml")).loaded);
    const char* bad[] = {
        // an XPath error in a test
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
           <xsl:template match="/"><r><xsl:if test="Year &gt;"/></r></xsl:template></xsl:stylesheet>)X",
        // a pattern XSLT rejects
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
           <xsl:template match=""><r/></xsl:template></xsl:stylesheet>)X",
        // not a stylesheet
        "<notxsl/>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        auto output = NewDocument();
        EXPECT_TRUE(FAILED(Transform(source.get(), Stylesheet(text).get(), output.get())));
    }
}

TEST(DomTransform, SecurityRefusals) {
    TempDir dir;
    auto source = NewDocument();
    ASSERT_TRUE(Load(source.get(), FixturePath("books.xml")).loaded);
    std::string target = dir.File("written.xml");
    std::string subdir = dir.File("made/written.xml");
    const std::string cases[] = {
        // document() is refused, even for a readable file
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
           <xsl:template match="/"><r><xsl:value-of select="document(')X" + FixturePath("books.xml") +
            R"X(')//Title"/></r></xsl:template></xsl:stylesheet>)X",
        // exsl:document may not write a file
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
             xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
           <xsl:template match="/"><exsl:document href=")X" + target +
            R"X("><x/></exsl:document><r/></xsl:template></xsl:stylesheet>)X",
        // nor create a directory for one
        R"X(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
           <xsl:template match="/"><xsl:document href=")X" + subdir +
            R"X("><x/></xsl:document><r/></xsl:template></xsl:stylesheet>)X",
        // nor reach the network
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
             xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
           <xsl:template match="/"><exsl:document href="http://127.0.0.1:9/x"><x/></exsl:document><r/>
           </xsl:template></xsl:stylesheet>)X",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        auto output = NewDocument();
        EXPECT_TRUE(FAILED(Transform(source.get(), Stylesheet(text).get(), output.get())));
        // The failure says why: the refusal, not some other fault.
        Ptr<IErrorInfo> info;
        ASSERT_EQ(S_OK, GetErrorInfo(0, info.out()));
        Bstr description;
        info->GetDescription(description.out());
        bool refused = description.str().find("document() function is not allowed") != std::string::npos ||
                       description.str().find("may not read or write") != std::string::npos;
        EXPECT_TRUE(refused) << description.str();
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(dir.File("made")));
}

TEST(DomTransform, TransformNodeGivesText) {
    auto source = NewDocument();
    ASSERT_TRUE(Load(source.get(), FixturePath("books.xml")).loaded);
    auto style = Stylesheet(kRowsStylesheet);
    Bstr text;
    ASSERT_EQ(S_OK, source->transformNode(style.get(), text.out()));
    EXPECT_NE(std::string::npos, text.str().find("<c1>Emma</c1>")) << text.str();
}

// The output handed on in batches while the transformation runs.
namespace {

// Keeps the rows of every batch it is given; fails the batch numbered
// iFailAt (from 1) with E_ABORT.
class CBatchSink final : public IXMLDOMStreamSink {
public:
    std::vector<std::vector<std::vector<std::string>>> m_batches;
    std::vector<std::string> m_roots;
    size_t m_iFailAt = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_IXMLDOMStreamSink) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnBatch(IXMLDOMDocument* pOutput) override {
        Ptr<IXMLDOMDocument2> spDoc;
        if (FAILED(pOutput->QueryInterface(IID_IXMLDOMDocument2, reinterpret_cast<void**>(spDoc.out())))) return E_FAIL;
        m_batches.push_back(ReadRows(spDoc.get()));
        Ptr<IXMLDOMElement> spRoot;
        pOutput->get_documentElement(spRoot.out());
        m_roots.push_back(spRoot ? Name(spRoot.get()) : "");
        return m_batches.size() == m_iFailAt ? E_ABORT : S_OK;
    }
};

HRESULT TransformInBatches(IXMLDOMDocument2* source, IXMLDOMDocument2* style, LONG cRows, CBatchSink* sink) {
    Ptr<IXMLDOMTransformBatches> spBatches;
    HRESULT hr = source->QueryInterface(IID_IXMLDOMTransformBatches, reinterpret_cast<void**>(spBatches.out()));
    if (FAILED(hr)) return hr;
    Bstr row("Result");
    return spBatches->transformNodeToBatches(style, row.get(), cRows, sink);
}

const char* kNestedStylesheet = R"X(<?xml version='1.0'?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" >
<xsl:template match="/">
<Results>
<xsl:apply-templates select=".//shop"/>
</Results>
</xsl:template>
<xsl:template match="shop">
<xsl:apply-templates select=".//book">
  <xsl:with-param name="shop" select="."/>
</xsl:apply-templates>
</xsl:template>
<xsl:template match="book">
<xsl:param name="shop"/>
<xsl:if test="@n != '4'">
<Result>
  <c0><xsl:value-of select="$shop/@name"/></c0>
  <c1><xsl:value-of select="@n"/></c1>
</Result>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
)X";

// Rows that a variable builds are no rows of the output until copied;
// text written beside the rows lands in the batch it follows.
const char* kVariableStylesheet = R"X(<?xml version='1.0'?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" >
<xsl:template match="/">
<xsl:variable name="kept"><Result><c0>from a variable</c0></Result></xsl:variable>
<Results>
<xsl:for-each select="//book">
  <xsl:sort select="@n" data-type="number" order="descending"/>
  <Result><c0><xsl:value-of select="@n"/></c0><c1><xsl:value-of select="../@name"/></c1></Result>
  <xsl:value-of select="'|'"/>
</xsl:for-each>
<xsl:copy-of select="$kept"/>
</Results>
</xsl:template>
</xsl:stylesheet>
)X";

std::string ShopsDocument() {
    std::string text = "<library>";
    int n = 0;
    for (int shop = 0; shop < 3; ++shop) {
        text += "<shop name='s" + std::to_string(shop) + "'>";
        for (int i = 0; i < 3 + shop; ++i) text += "<book n='" + std::to_string(++n) + "'/>";
        text += "</shop>";
    }
    return text + "</library>";
}

}  // namespace

// Every row arrives once, whole and in output order, in batches of the
// asked size and a last batch with the rest (given even when empty); what
// the batches hold together is what the whole output document holds.
TEST(DomBatches, BatchesTogetherAreTheWholeOutput) {
    auto source = NewDocument();
    ASSERT_TRUE(LoadText(source.get(), ShopsDocument()).loaded);
    for (const char* text : {kNestedStylesheet, kVariableStylesheet, kRowsStylesheet}) {
        auto whole = NewDocument();
        ASSERT_EQ(S_OK, Transform(source.get(), Stylesheet(text).get(), whole.get()));
        const auto expected = ReadRows(whole.get());
        for (LONG cRows : {1, 2, 3, 7, 100, 0}) {
            SCOPED_TRACE(std::string(text).substr(0, 200) + " in batches of " + std::to_string(cRows));
            CBatchSink sink;
            ASSERT_EQ(S_OK, TransformInBatches(source.get(), Stylesheet(text).get(), cRows, &sink));
            std::vector<std::vector<std::string>> rows;
            for (size_t i = 0; i < sink.m_batches.size(); ++i) {
                const auto& batch = sink.m_batches[i];
                if (i + 1 < sink.m_batches.size()) {
                    EXPECT_EQ(static_cast<size_t>(cRows), batch.size()) << "batch " << i;
                }
                EXPECT_EQ("Results", sink.m_roots[i]);
                rows.insert(rows.end(), batch.begin(), batch.end());
            }
            EXPECT_EQ(expected, rows);
            EXPECT_FALSE(sink.m_batches.empty());
        }
    }
}

// A failing sink stops the transformation with its failure; the
// transformation's own failures are those of transformNodeToObject.
TEST(DomBatches, FailuresStopTheTransformation) {
    auto source = NewDocument();
    ASSERT_TRUE(LoadText(source.get(), ShopsDocument()).loaded);
    CBatchSink failing;
    failing.m_iFailAt = 2;
    EXPECT_EQ(E_ABORT, TransformInBatches(source.get(), Stylesheet(kNestedStylesheet).get(), 2, &failing));
    EXPECT_EQ(2u, failing.m_batches.size());

    const std::string refused = R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
        <xsl:template match="/"><Results><xsl:for-each select="//book"><Result/>
        <xsl:if test="@n = '5'"><xsl:value-of select="document('x.xml')"/></xsl:if></xsl:for-each></Results>
        </xsl:template></xsl:stylesheet>)X";
    auto output = NewDocument();
    HRESULT hrWhole = Transform(source.get(), Stylesheet(refused).get(), output.get());
    EXPECT_TRUE(FAILED(hrWhole));
    CBatchSink sink;
    EXPECT_EQ(hrWhole, TransformInBatches(source.get(), Stylesheet(refused).get(), 2, &sink));
    EXPECT_EQ(2u, sink.m_batches.size());  // the rows before the refusal were handed on

    Ptr<IXMLDOMTransformBatches> spBatches;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IXMLDOMTransformBatches, reinterpret_cast<void**>(spBatches.out())));
    Bstr row("Result"), none("");
    EXPECT_EQ(E_INVALIDARG, spBatches->transformNodeToBatches(Stylesheet(kNestedStylesheet).get(), row.get(), 2, nullptr));
    EXPECT_EQ(E_INVALIDARG, spBatches->transformNodeToBatches(Stylesheet(kNestedStylesheet).get(), none.get(), 2, &sink));
}

TEST(DomServer, RegistrationAndActivation) {
    TempDir dir;
    std::string store = dir.File("registry.reg");
    setenv("COMRT_REGISTRY", store.c_str(), 1);
    auto reg = reinterpret_cast<LPFNREGISTERSERVER>(Server::Get().Symbol("DllRegisterServer"));
    auto unreg = reinterpret_cast<LPFNREGISTERSERVER>(Server::Get().Symbol("DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(S_OK, reg());
    for (const char16_t* progid : {u"MSXML2.DOMDocument.6.0", u"MSXML2.DOMDocument.4.0"}) {
        CLSID clsid{};
        ASSERT_EQ(S_OK, CLSIDFromProgID(progid, &clsid));
        EXPECT_TRUE(clsid == CLSID_DOMDocument60 || clsid == CLSID_DOMDocument40);
        Ptr<IXMLDOMDocument> doc;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                         reinterpret_cast<void**>(doc.out())));
        auto doc2 = doc.as<IXMLDOMDocument2>(IID_IXMLDOMDocument2);
        EXPECT_TRUE(doc2);
    }
    EXPECT_EQ(S_OK, unreg());
    CLSID clsid{};
    EXPECT_TRUE(FAILED(CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &clsid)));
    unsetenv("COMRT_REGISTRY");

    Ptr<IClassFactory> factory;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, Server::Get().GetClassObject(IID_IUnknown, factory.out()));
}

}  // namespace
