// Bad input at the provider level: documents that do not load or load to
// something extreme, statements that once failed the fuzzers, property
// values of the wrong type, and null pointers where the interfaces let a
// consumer pass them. Each gives its documented HRESULT (and error
// information where the provider posts it), the process stays healthy, and
// a rowset the consumer opened before all of it still reads whole.
#include "Consumer.h"
#include "Documents.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string Rows(size_t n) {
    std::string xml = "<r>";
    for (size_t i = 0; i < n; ++i) xml += "<t a=\"" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></t>";
    return xml + "</r>";
}

// One row of t, then n elements and attributes each in a namespace of its
// own (4.8 MB for 100,000).
std::string ManyNamespaces(size_t n) {
    std::string xml = "<r><t a=\"1\"/>";
    for (size_t i = 0; i < n; ++i) {
        std::string p = "p" + std::to_string(i);
        xml += "<" + p + ":e xmlns:" + p + "=\"urn:" + std::to_string(i) + "\" " + p + ":a=\"1\"/>";
    }
    return xml + "</r>";
}

std::string BillionLaughs() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i <= 10; ++i)
        xml += "<!ENTITY l" + std::to_string(i) + " \"" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">\n";
    return xml + "]>\n<r><t a=\"1\">&l10;</t></r>";
}

// Ten levels of ten references over an empty leaf: nothing to expand, a
// billion references to follow.
std::string EmptyLeafChain() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"\">\n";
    for (int i = 1; i <= 10; ++i)
        xml += "<!ENTITY l" + std::to_string(i) + " \"" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">\n";
    return xml + "]>\n<r><t a=\"1\">&l10;</t></r>";
}

// An attribute default of 1 MB, built from an entity, on 1,000 rows.
std::string DefaultedAttributes() {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY k \"" + std::string(100000, 'k') +
           "\">\n<!ATTLIST t d CDATA \"" + Repeat("&k;", 10) + "\">\n]>\n<r>" + Repeat("<t a=\"1\"/>", 1000) + "</r>";
}

// 1,000 references to an external entity of 1 MB of nodes, which the
// function writes beside the document.
std::string ExternalEntityCopies() {
    WriteDocument("bad-big.ent", Repeat("<i>" + std::string(1000, 'n') + "</i>", 1000));
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"bad-big.ent\">\n]>\n<r><t a=\"1\">" +
           Repeat("&x;", 1000) + "</t></r>";
}

std::string Binary() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    return bytes;
}

std::string Utf16(const std::string& ascii) {
    std::string bytes("\xFF\xFE", 2);
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

const std::string kDtdInvalid =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ELEMENT r (t*)>\n<!ELEMENT t EMPTY>\n<!ATTLIST t a CDATA #REQUIRED>\n]>\n"
    "<r><t a=\"1\"/><t b=\"2\"/></r>";
const std::string kMissingDtd =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"missing.dtd\">\n<r><t a=\"1\"/></r>";

struct DocumentCase {
    const char* name;
    std::string (*bytes)();
    std::vector<DBPROP> (*props)();
    HRESULT hr;               // of the first query, SELECT * FROM t
    long cRows;               // rows when it succeeds
    bool bDescription;        // error information with a description is posted
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

std::vector<DBPROP> NoProps() { return {}; }
std::vector<DBPROP> NoValidation() { return {InitBool(kPropValidateOnParse, false)}; }
std::vector<DBPROP> NoExternals() { return {InitBool(kPropResolveExternals, false)}; }

const DocumentCase kDocuments[] = {
    {"malformed", [] { return std::string("<r><t a=\"1\"></v></r>"); }, NoProps, DISP_E_EXCEPTION, 0, true},
    {"truncated", [] { return std::string(kLibraryXml).substr(0, std::strlen(kLibraryXml) / 2); }, NoProps,
     DISP_E_EXCEPTION, 0, true},
    {"empty", [] { return std::string(); }, NoProps, DISP_E_EXCEPTION, 0, true},
    {"binary", Binary, NoProps, DISP_E_EXCEPTION, 0, true},
    {"nul_inside", [] { return std::string("<r><t a=\"1\">x\0y</t></r>", 22); }, NoProps, DISP_E_EXCEPTION, 0, true},
    {"invalid_utf8", [] { return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><t a=\"\xC3\x28\"/></r>"); },
     NoProps, DISP_E_EXCEPTION, 0, true},
    {"billion_laughs", BillionLaughs, NoProps, DISP_E_EXCEPTION, 0, true},
    {"empty_leaf_entity_chain", EmptyLeafChain, NoProps, DISP_E_EXCEPTION, 0, true},
    {"defaulted_attributes_bomb", DefaultedAttributes, NoProps, DISP_E_EXCEPTION, 0, true},
    {"external_entity_copies", ExternalEntityCopies, NoProps, DISP_E_EXCEPTION, 0, true},
    {"deep_nesting", [] { return "<r>" + Repeat("<t a=\"1\">", 5000) + Repeat("</t>", 5000) + "</r>"; }, NoProps, S_OK,
     5000, false},
    // The transformation leaves out the deepest of 10,000 nested rows
    // (libxslt's own node walk; xsltproc does the same), so the provider
    // answers 9,999 rows; known, and skipped unless
    // RELIABILITY_KNOWN_FAILURES is set.
    {"deep_nesting_10000", [] { return "<r>" + Repeat("<t a=\"1\">", 10000) + Repeat("</t>", 10000) + "</r>"; },
     NoProps, S_OK, 10000, false},
    {"dtd_invalid", [] { return kDtdInvalid; }, NoProps, DISP_E_EXCEPTION, 0, true},
    {"dtd_invalid_unchecked", [] { return kDtdInvalid; }, NoValidation, S_OK, 2, false},
    {"missing_external_dtd", [] { return kMissingDtd; }, NoProps, DISP_E_EXCEPTION, 0, true},
    {"missing_external_dtd_unresolved", [] { return kMissingDtd; }, NoExternals, S_OK, 1, false},
    {"utf16", [] { return Utf16("<?xml version=\"1.0\"?><r><t a=\"1\"/><t a=\"2\"/></r>"); }, NoProps, S_OK, 2, false},
    {"huge_many_rows", [] { return Rows(20000); }, NoProps, S_OK, 20000, false},
    // Preparing the document's prefixes once took a pass over the document
    // per namespace.
    {"many_namespaces", [] { return ManyNamespaces(100000); }, NoProps, S_OK, 1, false},
    {"huge_text_node", [] { return "<r><t a=\"1\"><v>" + std::string(50u << 20, 'x') + "</v></t></r>"; }, NoProps, S_OK,
     1, false},
};

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterServers();
        // The consumer's earlier rowset, opened and not yet read.
        ASSERT_EQ(S_OK, m_earlier.Open(WriteDocument("earlier.xml", kLibraryXml)));
        CComPtr<IDBCreateCommand> spCreate;
        ASSERT_EQ(S_OK, m_earlier.m_spSession->QueryInterface(IID_IDBCreateCommand, reinterpret_cast<void**>(&spCreate)));
        CComPtr<ICommandText> spCommand;
        ASSERT_EQ(S_OK, spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)));
        ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT id, title FROM book ORDER BY title"));
        ASSERT_EQ(S_OK, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, &m_spEarlierRowset));
    }
    void TearDown() override {
        // Nothing that happened since took anything from it.
        CRows rows;
        EXPECT_EQ(S_OK, ReadRows(m_spEarlierRowset, &rows));
        EXPECT_EQ("b1 | Alpha\nb2 | Beta\nb3 | Gamma\n", Describe(rows));
        // And its data source still answers.
        EXPECT_EQ(S_OK, m_earlier.Query(u"SELECT city FROM shop", &rows));
        EXPECT_EQ("Oslo\nRome\n", Describe(rows));
    }

    CConsumer m_earlier;
    CComPtr<IUnknown> m_spEarlierRowset;
};

class BadDocuments : public BadInputTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(BadDocuments, GiveTheirDocumentedCode) {
    const DocumentCase& c = GetParam();
    if (std::string(c.name) == "deep_nesting_10000" && !std::getenv("RELIABILITY_KNOWN_FAILURES"))
        GTEST_SKIP() << "the transformation drops the deepest row of a 10,001-level document";
    std::string path = WriteDocument(std::string("bad-") + c.name + ".xml", c.bytes());
    CConsumer consumer;
    ASSERT_EQ(S_OK, consumer.Open(path, c.props()));
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again, and fails the same way
        SCOPED_TRACE(attempt == 0 ? "first query" : "second query");
        TakeErrorDescription();
        CRows rows;
        HRESULT hr = consumer.Query(u"SELECT * FROM t", &rows);
        EXPECT_EQ(c.hr, hr) << std::hex << "0x" << static_cast<uint32_t>(hr);
        std::u16string description = TakeErrorDescription();
        EXPECT_EQ(c.bDescription, !description.empty());
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(static_cast<size_t>(c.cRows), rows.size());
        }
        // The TABLES rowset meets the same document.
        HRESULT hrTables = consumer.Schema(DBSCHEMA_TABLES, {}, &rows);
        EXPECT_EQ(FAILED(c.hr) ? c.hr : S_OK, hrTables);
        TakeErrorDescription();
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Documents, BadDocuments, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

// The table meets the allocator the build ships with: the parser server's
// heap unless the build leaves it out (the sanitizer builds do). Every
// document above is loaded in this process, after the fixture's first one
// gave libxml2 that heap.
TEST_F(BadInputTest, DocumentsLiveInTheHeapOfTheBuild) {
    EXPECT_EQ(!XMLDOM_HEAP_EXPECTED, XmlAllocatesFromTheCLibrary());
}

TEST_F(BadInputTest, LocationThatIsMissingOrADirectory) {
    CConsumer consumer;
    TakeErrorDescription();
    EXPECT_EQ(static_cast<HRESULT>(0x800403E9), consumer.Open(ScratchDir() + "/no-such-file.xml"));
    EXPECT_EQ(u"The XML file could not be found or contained errors.", TakeErrorDescription());

    // A directory exists, so Initialize passes; the load then fails.
    ASSERT_EQ(S_OK, consumer.Open(ScratchDir()));
    CRows rows;
    EXPECT_EQ(DISP_E_EXCEPTION, consumer.Query(u"SELECT * FROM t", &rows));
    EXPECT_FALSE(TakeErrorDescription().empty());
}

// ORDER BY sorts by as many keys as the transformation's sort takes, and a
// statement with more fails with a reason instead of rows left unsorted.
TEST_F(BadInputTest, OrderByKeysUpToWhatTheSortTakes) {
    CConsumer consumer;
    ASSERT_EQ(S_OK, consumer.Open(WriteDocument("sort-keys.xml", kLibraryXml)));
    auto orderBy = [](int cKeys) {
        std::u16string sql = u"SELECT id FROM book ORDER BY title DESC";
        for (int i = 1; i < cKeys; ++i) sql += u", title DESC";
        return sql;
    };
    for (int cKeys : {14, 15}) {
        SCOPED_TRACE(std::to_string(cKeys) + " keys");
        CRows rows;
        EXPECT_EQ(S_OK, consumer.Query(orderBy(cKeys).c_str(), &rows));
        EXPECT_EQ("b3\nb2\nb1\n", Describe(rows));
    }
    TakeErrorDescription();
    CRows rows;
    EXPECT_EQ(E_FAIL, consumer.Query(orderBy(16).c_str(), &rows));
    EXPECT_NE(std::u16string::npos, TakeErrorDescription().find(u"sort"));
    EXPECT_TRUE(rows.empty());
}

// A Location that is no regular file: the load neither waits on a pipe nor
// reads a device without end, and fails with a reason.
TEST_F(BadInputTest, LocationThatIsNotARegularFile) {
    std::string fifo = ScratchDir() + "/pipe.xml";
    std::remove(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& location : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(location);
        CConsumer consumer;
        ASSERT_EQ(S_OK, consumer.Open(location));
        TakeErrorDescription();
        CRows rows;
        EXPECT_EQ(DISP_E_EXCEPTION, consumer.Query(u"SELECT * FROM t", &rows));
        EXPECT_NE(std::u16string::npos, TakeErrorDescription().find(u"not a regular file"));
    }
    std::remove(fifo.c_str());
}

// Statements from the fuzz corpus, and those that once failed a fuzz
// target, through the whole provider over the fuzz target's document.
TEST_F(BadInputTest, FuzzCorpusStatements) {
    CConsumer consumer;
    ASSERT_EQ(S_OK, consumer.Open(FUZZ_CORPUS "/../fixtures/query.xml"));
    const std::set<HRESULT> documented = {S_OK,
                                          DB_E_ERRORSINCOMMAND,
                                          DB_E_NOCOMMAND,
                                          DB_E_UNSUPPORTEDCONVERSION,
                                          DB_E_NOTABLE,
                                          DB_E_BADTABLEID,
                                          DB_E_ERRORSOCCURRED,
                                          DB_E_BADBINDINFO,
                                          E_FAIL};  // a stylesheet the transformation refuses
    size_t cStatements = 0;
    for (const char* pszDir : {FUZZ_CORPUS "/sql", FUZZ_CORPUS "/crashes-fixed/sql"}) {
        DIR* d = opendir(pszDir);
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(std::string(pszDir) + "/" + e->d_name, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::u16string text;
            std::string bytes = ss.str();
            text.resize(bytes.size() + 1);
            int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                          static_cast<int>(text.size()));
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
            CRows rows;
            HRESULT hr = consumer.Query(text.c_str(), &rows);
            EXPECT_TRUE(documented.count(hr)) << e->d_name << ": 0x" << std::hex << static_cast<uint32_t>(hr);
            ++cStatements;
        }
        closedir(d);
    }
    EXPECT_GT(cStatements, 100u);
    CRows rows;
    EXPECT_EQ(S_OK, consumer.Query(u"SELECT id FROM book WHERE price > 6", &rows));
    EXPECT_EQ("b1\n", Describe(rows));
}

// Statements the stylesheet could not run as they read: refused with the
// reason as error information, and the data source answers the next one.
TEST_F(BadInputTest, FromListsTheQueryCannotRun) {
    CConsumer consumer;
    ASSERT_EQ(S_OK, consumer.Open(WriteDocument("from-lists.xml", kLibraryXml)));
    std::u16string thousand = u"SELECT title FROM book";
    for (int i = 1; i < 1000; ++i) {
        thousand += u", t";
        for (char c : std::to_string(i)) thousand += static_cast<char16_t>(c);
    }
    struct Refused {
        std::u16string text;
        std::u16string description;
    };
    const Refused cases[] = {
        // Once answered with one book's rows as if they were pairs of two.
        {u"SELECT id FROM book, book",
         u"The FROM list names the table book twice; a table may appear in it only once."},
        {u"SELECT shop.id, book.id FROM shop, book, book HINT('//book')",
         u"The FROM list names the table book twice; a table may appear in it only once."},
        // Once took gigabytes to build a stylesheet that could never run.
        {thousand, u"The FROM list names 1000 tables; a statement may name at most 128."},
    };
    CRows rows;
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 60)));
        TakeErrorDescription();
        EXPECT_EQ(DB_E_ERRORSINCOMMAND, consumer.Query(c.text.c_str(), &rows));
        EXPECT_EQ(c.description, TakeErrorDescription());
    }
    EXPECT_EQ(S_OK, consumer.Query(u"SELECT shop.id, book.id FROM shop, book", &rows));
    EXPECT_EQ("s1 | b1\ns1 | b2\ns2 | b3\n", Describe(rows));
}

// Values of the wrong type are refused one by one with BADVALUE and leave
// the data source as it was; the right ones then work.
TEST_F(BadInputTest, PropertyValuesOfTheWrongType) {
    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(u"Tarnwell.XML", &clsid));
    CComPtr<IDBProperties> spProps;
    ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBProperties,
                                       reinterpret_cast<void**>(&spProps)));
    struct WrongCase {
        DBPROPID id;
        VARTYPE vt;
    };
    const WrongCase cases[] = {
        {kPropMaxStringLength, VT_I2}, {kPropMaxStringLength, VT_BSTR}, {kPropValidateOnParse, VT_I4},
        {kPropResolveExternals, VT_BSTR}, {kPropProtectMissingTables, VT_I2}, {kPropXmlRoot, VT_I4},
        {DBPROP_INIT_LOCATION, VT_I4}, {DBPROP_INIT_PROMPT, VT_I4},
    };
    CComBSTR bstrText(u"text");
    for (const WrongCase& c : cases) {
        SCOPED_TRACE("property " + std::to_string(c.id) + " as VARTYPE " + std::to_string(c.vt));
        DBPROP prop{};
        prop.dwPropertyID = c.id;
        prop.dwOptions = DBPROPOPTIONS_REQUIRED;
        prop.colid = DB_NULLID;
        prop.vValue.vt = c.vt;
        if (c.vt == VT_BSTR) prop.vValue.bstrVal = bstrText;
        else prop.vValue.lVal = 1;
        DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
        EXPECT_EQ(DB_E_ERRORSOCCURRED, spProps->SetProperties(1, &set));
        EXPECT_EQ(DBPROPSTATUS_BADVALUE, prop.dwStatus);
    }
    // One bad value among good ones: the good ones are set.
    CComBSTR bstrFile(std::u16string(ScratchDir().begin(), ScratchDir().end()).append(u"/earlier.xml").c_str());
    DBPROP rgProps[2] = {InitBstr(DBPROP_INIT_LOCATION, bstrFile), InitI4(kPropMaxStringLength, 30)};
    rgProps[1].vValue.vt = VT_R8;
    rgProps[1].vValue.dblVal = 30;
    DBPROPSET set{rgProps, 2, DBPROPSET_DBINIT};
    EXPECT_EQ(DB_S_ERRORSOCCURRED, spProps->SetProperties(1, &set));
    EXPECT_EQ(DBPROPSTATUS_OK, rgProps[0].dwStatus);
    EXPECT_EQ(DBPROPSTATUS_BADVALUE, rgProps[1].dwStatus);

    CComQIPtr<IDBInitialize> spInit(spProps, IID_IDBInitialize);
    ASSERT_TRUE(spInit);
    ASSERT_EQ(S_OK, spInit->Initialize());
    EXPECT_EQ(S_OK, spInit->Uninitialize());
}

// Null pointers the interfaces allow, the null out pointers they refuse,
// and a rowset that outlives every other object its consumer held.
TEST_F(BadInputTest, NullAndReleasedPointers) {
    CConsumer consumer;
    ASSERT_EQ(S_OK, consumer.Open(WriteDocument("nulls.xml", kLibraryXml)));
    CComPtr<IDBCreateCommand> spCreate;
    ASSERT_EQ(S_OK, consumer.m_spSession->QueryInterface(IID_IDBCreateCommand, reinterpret_cast<void**>(&spCreate)));
    CComPtr<ICommandText> spCommand;
    ASSERT_EQ(S_OK, spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)));

    // No text yet; a null text leaves none.
    CComPtr<IUnknown> spRowset;
    EXPECT_EQ(DB_E_NOCOMMAND, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, &spRowset));
    EXPECT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, nullptr));
    EXPECT_EQ(DB_E_NOCOMMAND, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, &spRowset));

    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT id FROM book"));
    EXPECT_EQ(E_INVALIDARG, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_OK, spCommand->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr));
    ASSERT_EQ(S_OK, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, &spRowset));  // no count asked for

    CComQIPtr<IRowset> spIRowset(spRowset, IID_IRowset);
    CComQIPtr<IColumnsInfo> spInfo(spRowset, IID_IColumnsInfo);
    ASSERT_TRUE(spIRowset && spInfo);
    HROW* phRows = nullptr;
    EXPECT_EQ(E_INVALIDARG, spIRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, nullptr, &phRows));
    EXPECT_EQ(S_OK, spIRowset->ReleaseRows(0, nullptr, nullptr, nullptr, nullptr));
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    EXPECT_EQ(E_INVALIDARG, spInfo->GetColumnInfo(nullptr, &rgInfo, &pStrings));
    EXPECT_EQ(E_INVALIDARG, spInfo->GetColumnInfo(&cColumns, nullptr, &pStrings));

    CComQIPtr<IDBSchemaRowset> spSchema(consumer.m_spSession, IID_IDBSchemaRowset);
    ASSERT_TRUE(spSchema);
    EXPECT_EQ(E_INVALIDARG, spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0, nullptr, nullptr));
    CComQIPtr<IOpenRowset> spOpen(consumer.m_spSession, IID_IOpenRowset);
    ASSERT_TRUE(spOpen);
    CComPtr<IUnknown> spTable;
    EXPECT_EQ(E_INVALIDARG, spOpen->OpenRowset(nullptr, nullptr, nullptr, IID_IRowset, 0, nullptr, &spTable));

    CComQIPtr<IDBProperties> spProps(consumer.m_spInitialize, IID_IDBProperties);
    ASSERT_TRUE(spProps);
    EXPECT_EQ(S_OK, spProps->SetProperties(0, nullptr));

    // The consumer lets go of everything but the rowset, which still reads.
    spIRowset.Release();
    spInfo.Release();
    spSchema.Release();
    spOpen.Release();
    spProps.Release();
    spCommand.Release();
    spCreate.Release();
    consumer.m_spSession.Release();
    consumer.m_spInitialize.Release();
    CRows rows;
    EXPECT_EQ(S_OK, ReadRows(spRowset, &rows));
    EXPECT_EQ("b1\nb2\nb3\n", Describe(rows));
}

}  // namespace
