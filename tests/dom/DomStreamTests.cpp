// Streaming reads: a stylesheet over batches of rows gives the rows the
// tree gives, ids included, whatever the batch size; the head keeps the
// first element of each name; faults stop the read without losing what was
// handed on.
#include "DomTestSupport.h"
#include "xmlstream.h"

#include <atomic>
#include <vector>

using namespace domtest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows ReadRows(IXMLDOMDocument* output) {
    Rows rows;
    Ptr<IXMLDOMNodeList> list;
    Bstr q("/Results/Result");
    if (FAILED(output->selectNodes(q.get(), list.out())) || !list) return rows;
    for (Ptr<IXMLDOMNode> row; list->nextNode(row.out()) == S_OK && row;) {
        std::vector<std::string> values;
        Ptr<IXMLDOMNodeList> cells;
        row->get_childNodes(cells.out());
        for (Ptr<IXMLDOMNode> cell; cells->nextNode(cell.out()) == S_OK && cell;) values.push_back(Text(cell.get()));
        rows.push_back(values);
    }
    return rows;
}

// Gathers the rows of every batch; fails the batch numbered iFailAt.
class Sink final : public IXMLDOMStreamSink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IXMLDOMStreamSink) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMStreamSink*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // lives on the test's stack
    STDMETHODIMP OnBatch(IXMLDOMDocument* pOutput) override {
        if (++m_cBatches == m_iFailAt) return E_ABORT;
        for (auto& row : ReadRows(pOutput)) m_rows.push_back(row);
        return S_OK;
    }
    Rows m_rows;
    int m_cBatches = 0;
    int m_iFailAt = 0;

private:
    std::atomic<ULONG> m_cRef{1};
};

struct StreamCase {
    const char* name;
    const char* xml;
    const char* rowName;
    const char* rowUri;
    const char* prefixes;  // namespace declarations of the stylesheet
    const char* row;       // the row pattern of the stylesheet
    const char* values;    // value-of selects, separated by '|'
    bool validate;
};

std::string StylesheetFor(const StreamCase& c) {
    std::string s = std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' ") +
                    c.prefixes + "><xsl:output method='xml'/><xsl:template match='/'><Results>" +
                    "<xsl:apply-templates select='.//" + c.row + "'/></Results></xsl:template>" +
                    "<xsl:template match='" + c.row + "'><Result><c0><xsl:value-of select='generate-id(.)'/></c0>";
    std::string values = c.values;
    int n = 1;
    for (size_t i = 0; i <= values.size();) {
        size_t j = values.find('|', i);
        if (j == std::string::npos) j = values.size();
        s += "<c" + std::to_string(n) + "><xsl:value-of select=\"" + values.substr(i, j - i) + "\"/></c" +
             std::to_string(n) + ">";
        ++n;
        i = j + 1;
    }
    return s + "</Result></xsl:template></xsl:stylesheet>";
}

Ptr<IXMLDOMDocument2> Stylesheet(const std::string& text) {
    auto style = NewDocument();
    LoadResult r = LoadText(style.get(), text);
    EXPECT_TRUE(r.loaded) << r.reason;
    return style;
}

Rows TreeRows(const std::string& path, const StreamCase& c) {
    auto source = NewDocument();
    LoadResult r = Load(source.get(), path, c.validate, true);
    EXPECT_TRUE(r.loaded) << r.reason;
    auto output = NewDocument();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = output.get();
    EXPECT_EQ(S_OK, source->transformNodeToObject(Stylesheet(StylesheetFor(c)).get(), v));
    return ReadRows(output.get());
}

Ptr<IXMLDOMStreamDocument> LoadHead(const std::string& path, bool validate, LoadResult* pResult) {
    auto doc = NewDocument();
    doc->put_validateOnParse(validate ? VARIANT_TRUE : VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_TRUE);
    Ptr<IXMLDOMStreamDocument> stream;
    EXPECT_EQ(S_OK, doc->QueryInterface(IID_IXMLDOMStreamDocument, reinterpret_cast<void**>(stream.out())));
    Bstr name(path);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = name.get();
    VARIANT_BOOL ok = VARIANT_FALSE;
    pResult->hr = stream->loadHead(v, &ok);
    pResult->loaded = ok != VARIANT_FALSE;
    Ptr<IXMLDOMParseError> err;
    if (!pResult->loaded && SUCCEEDED(doc->get_parseError(err.out())) && err) {
        Bstr reason;
        err->get_reason(reason.out());
        pResult->reason = reason.str();
    }
    return stream;
}

HRESULT Stream(IXMLDOMStreamDocument* stream, const StreamCase& c, LONG cbBatch, Sink* sink) {
    Bstr name(c.rowName), uri(c.rowUri);
    auto style = Stylesheet(StylesheetFor(c));
    return stream->transformStream(style.get(), name.get(), uri.get(), cbBatch, sink);
}

const StreamCase kCases[] = {
    {"plain", "<lib><book id='1'><t>A</t></book><book id='2'><t>B</t></book></lib>", "book", "", "", "book", "@id|t",
     true},
    {"namespaces on ancestors",
     "<lib xmlns='urn:a' xmlns:p='urn:p'><shelf p:k='s'><book p:id='1'><p:t>A</p:t><t>x</t></book></shelf>"
     "<book p:id='2'><p:t>B</p:t></book></lib>",
     "book", "urn:a", "xmlns:d='urn:a' xmlns:q='urn:p'", "d:book", "@q:id|q:t|d:t|namespace-uri(q:t)", true},
    {"xml:space on an ancestor",
     "<lib xml:space='preserve'><book>  <t>  </t></book><sub xml:space='default'><book><t>  </t></book></sub></lib>",
     "book", "", "", "book", "t|count(node())", true},
    {"nested rows of the same name", "<r><row a='1'><row a='2'><row a='3'/></row></row><row a='4'/></r>", "row", "",
     "", "row", "@a|count(.//row)", true},
    {"DTD default attributes",
     "<!DOCTYPE lib [<!ATTLIST book kind CDATA 'paper'>]><lib><book/><book kind='cloth'/></lib>", "book", "", "",
     "book", "@kind", false},
    {"a row at several depths", "<a><row n='1'/><b><row n='2'/><c><row n='3'/></c></b><x/><row n='4'/></a>", "row",
     "", "", "row", "@n", true},
    {"entities that hold rows",
     "<!DOCTYPE a [<!ENTITY e \"<row n='e'><i/></row>\">]><a>&e;<row n='1'/><b>&e;</b>&e;</a>", "row", "", "",
     "row", "@n|count(i)", false},
    {"the document element as the row", "<row n='1'><row n='2'/></row>", "row", "", "", "row", "@n", true},
};

}  // namespace

TEST(DomStream, RowsAndIdsAreTheTreesAtEveryBatchSize) {
    TempDir dir;
    for (const StreamCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("doc.xml");
        WriteFile(path, c.xml);
        Rows expected = TreeRows(path, c);
        ASSERT_FALSE(expected.empty());
        LoadResult r;
        auto stream = LoadHead(path, c.validate, &r);
        ASSERT_TRUE(r.loaded) << r.reason;
        for (LONG cbBatch : {1, 0}) {
            Sink sink;
            ASSERT_EQ(S_OK, Stream(stream.get(), c, cbBatch, &sink));
            EXPECT_EQ(expected, sink.m_rows) << "batch size " << cbBatch;
            if (cbBatch == 1 && std::string(c.name) == "plain") {
                EXPECT_EQ(2, sink.m_cBatches);
            }
        }
    }
}

// The head holds every first element of a name, and the first of a name
// that carries attributes or elements, each with its children up to where
// the first child's name comes round again and their children, in document
// order, and nothing of other elements that holds none of them.
TEST(DomStream, HeadKeepsTheFirstElementOfEachName) {
    TempDir dir;
    std::string path = dir.File("doc.xml");
    WriteFile(path, "<a><b i='1'><c/></b><b i='2'/><b i='3'><d>x</d></b><e><c><b><b/></b></c><h/><c/><c/></e></a>");
    LoadResult r;
    auto stream = LoadHead(path, true, &r);
    ASSERT_TRUE(r.loaded) << r.reason;
    Ptr<IXMLDOMDocument> doc;
    ASSERT_EQ(S_OK, stream->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(doc.out())));
    EXPECT_EQ("<a><b i=\"1\"><c/></b><b i=\"2\"/><b i=\"3\"><d>x</d></b><e><c><b><b/></b></c><h/><c/></e></a>",
              Xml(SelectOne(doc.get(), "/a").get()));

    // An element of text, with attributes or not, is a value: the first of
    // the name that holds elements is kept too, and nothing after it.
    WriteFile(path, "<r><v>t</v><v k='1'>u</v><x/><v><w/></v><v><w/></v></r>");
    stream = LoadHead(path, true, &r);
    ASSERT_TRUE(r.loaded) << r.reason;
    ASSERT_EQ(S_OK, stream->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(doc.out())));
    EXPECT_EQ("<r><v>t</v><v k=\"1\">u</v><x/><v><w/></v></r>", Xml(SelectOne(doc.get(), "/r").get()));
}

TEST(DomStream, FaultsStopTheReadAfterWhatWasHandedOn) {
    TempDir dir;
    const StreamCase& c = kCases[0];
    std::string path = dir.File("doc.xml");
    WriteFile(path, "<lib><book id='1'/><book id='2'/><book id='3'/></lib>");
    LoadResult r;
    auto stream = LoadHead(path, true, &r);
    ASSERT_TRUE(r.loaded) << r.reason;

    // The sink's failure comes back as it is, and the read ends there.
    Sink failing;
    failing.m_iFailAt = 2;
    EXPECT_EQ(E_ABORT, Stream(stream.get(), c, 1, &failing));
    EXPECT_EQ(2, failing.m_cBatches);
    EXPECT_EQ(1u, failing.m_rows.size());

    // The file turned malformed half-way after the head was read: the rows
    // before the fault were handed on, then the fault is the result.
    WriteFile(path, "<lib><book id='1'/><book id='2'/><book id='3'></lib>");
    Sink sink;
    HRESULT hr = Stream(stream.get(), c, 1, &sink);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ((Rows{{"id2", "1", ""}, {"id3", "2", ""}}), sink.m_rows);
}

// A document whose DTD is validated needs its tree; the tree load of it
// is untouched.
TEST(DomStream, ValidatedDtdNeedsTheTree) {
    TempDir dir;
    std::string path = dir.File("doc.xml");
    WriteFile(path, "<!DOCTYPE lib [<!ELEMENT lib (book*)><!ELEMENT book EMPTY>]><lib><book/></lib>");
    LoadResult r;
    auto stream = LoadHead(path, true, &r);
    EXPECT_FALSE(r.loaded);
    Ptr<IXMLDOMDocument> doc;
    ASSERT_EQ(S_OK, stream->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(doc.out())));
    Ptr<IXMLDOMParseError> err;
    ASSERT_EQ(S_OK, doc->get_parseError(err.out()));
    LONG code = 0;
    err->get_errorCode(&code);
    EXPECT_EQ(XMLSTREAM_E_NEEDSTREE, code);
    EXPECT_NE(std::string::npos, r.reason.find("DTD")) << r.reason;
    auto tree = NewDocument();
    EXPECT_TRUE(Load(tree.get(), path).loaded);
    // Unvalidated, it streams.
    stream = LoadHead(path, false, &r);
    EXPECT_TRUE(r.loaded) << r.reason;
}
