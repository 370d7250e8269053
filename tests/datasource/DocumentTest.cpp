// DocumentTest.cpp - the source document: loaded at the first request with
// the data source's parser options, kept for every later request, and
// loaded again after a failure.
#include "ProviderHarness.h"

#include <filesystem>

using namespace provtest;

namespace {

// Two book elements: the tests tell this content from other versions of a file by the count of 2.
const char kBooks[] = "<library><book id='1'/><book id='2'/></library>";

class DocumentTest : public CProviderTest {
protected:
    void SetUp() override {
        CProviderTest::SetUp();
        RegisterAll();
    }
    // An initialized data source on path.
    Ptr<IDBInitialize> Open(const std::string& path) {
        // The checks here are EXPECT, since ASSERT can't be used in a function that returns a
        // value. A caller thus gets the data source even when Initialize failed, and the failure
        // is still recorded.
        Ptr<IDBInitialize> spDS = NewDataSource();
        EXPECT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
        EXPECT_EQ(spDS->Initialize(), S_OK);
        return spDS;
    }
};

// Open already expects Initialize to succeed on these paths, so what is wrong inside a file shows
// up no earlier than DocumentOf.
TEST_F(DocumentTest, BadFilesPassInitializeAndFailTheFirstRequestWithTheParsersReason) {
    std::filesystem::create_directory(File("folder"));
    struct Case {
        const char* label;
        std::string path;
    } cases[] = {
        {"malformed", Fixture("malformed.xml", "<library><book></library>")},
        {"empty", Fixture("empty.xml", "")},
        {"directory", File("folder")},
        {"invalid against its DTD",
         Fixture("invalid.xml", "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><b/></r>")},
    };
    // The last case is well-formed and fails by validation alone, with no option set.
    // ValidateOnParseReachesTheParser loads the same text once validation is turned off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Ptr<IDBInitialize> spDS = Open(c.path);
        // The second round shows that a failure is reported afresh. Clearing the error info first
        // keeps the record of the previous round from passing for a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            HRESULT hr = S_OK;
            ClearErrorInfo();
            Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_FALSE(spDoc);
            ErrorRecord e = TakeErrorInfo();
            EXPECT_TRUE(e.present);
            EXPECT_FALSE(e.description.empty());
            EXPECT_EQ(e.source, "Tarnwell.XML.1");
            EXPECT_EQ(e.guid, GUID_NULL);
        }
        // The same failure reaches a query.
        HRESULT hr = S_OK;
        // -1 is the count the helper gives for a query that failed; an empty result would be 0.
        EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM book", &hr), -1);
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
    }
}

// Loads the same bad file twice, once directly with the parser and once through the data source,
// and compares the two texts. The expected wording therefore needs no copy in the test.
TEST_F(DocumentTest, ReasonIsTheParsersOwnText) {
    std::string path = Fixture("malformed.xml", "<library><book></library>");
    // What the parser itself says about the file.
    Ptr<IXMLDOMDocument> spParser;
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, spParser.outv()), S_OK);
    // A synchronous load has finished parsing when load returns, so the parse error read
    // afterwards is complete.
    spParser->put_async(VARIANT_FALSE);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    Bstr name(path);
    // v borrows the string held by name. It must not be cleared, as VariantClear would free a
    // string that name still holds.
    v.bstrVal = name.get();
    // Starts as true, so that the false checked below must have come from load.
    VARIANT_BOOL bLoaded = VARIANT_TRUE;
    spParser->load(v, &bLoaded);
    ASSERT_EQ(bLoaded, VARIANT_FALSE);
    Ptr<IXMLDOMParseError> spError;
    ASSERT_EQ(spParser->get_parseError(spError.out()), S_OK);
    Bstr reason;
    spError->get_reason(reason.out());

    Ptr<IDBInitialize> spDS = Open(path);
    HRESULT hr = S_OK;
    DocumentOf(spDS.get(), &hr);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(TakeErrorInfo().description, reason.str());
}

// The file is repaired in place, and the same data source loads it without a second Initialize.
TEST_F(DocumentTest, FailedLoadIsTriedAgainAtTheNextRequest) {
    std::string path = Fixture("books.xml", "<library><book>");
    Ptr<IDBInitialize> spDS = Open(path);
    HRESULT hr = S_OK;
    DocumentOf(spDS.get(), &hr);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    WriteFile(path, kBooks);
    Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(CountNodes(spDoc.get(), "//book"), 2);
    // The query must see the repaired document too, not the earlier failure.
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM book", &hr), 2);
}

// Tells the moment of loading by the number of books: 2 at Initialize, 3 at the first request, 1
// afterwards. Each query finds 3, even once the file is deleted.
TEST_F(DocumentTest, LoadedDocumentIsKeptEvenWhenTheFileChanges) {
    std::string path = Fixture("books.xml", kBooks);
    Ptr<IDBInitialize> spDS = Open(path);
    // Loading waits for the first request.
    WriteFile(path, "<library><book/><book/><book/></library>");
    HRESULT hr = S_OK;
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM book", &hr), 3);
    EXPECT_EQ(hr, S_OK);

    WriteFile(path, "<library><book/></library>");
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM book", &hr), 3);
    std::filesystem::remove(path);
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM book", &hr), 3);

    // Both references are held at the same time, so equal pointers mean one object and not a
    // reused address.
    Ptr<IXMLDOMDocument> spFirst = DocumentOf(spDS.get());
    Ptr<IXMLDOMDocument> spSecond = DocumentOf(spDS.get());
    ASSERT_TRUE(spFirst);
    EXPECT_EQ(spFirst.get(), spSecond.get());
}

// The DTD wants an a inside r, but r holds b. Such a file loads only if the option has reached the
// parser. The option is set before Initialize, which freezes the settings.
TEST_F(DocumentTest, ValidateOnParseReachesTheParser) {
    std::string path = Fixture("invalid.xml", "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><b/></r>");
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
    ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_VALIDATEONPARSE, false), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    HRESULT hr = E_FAIL;
    Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(CountNodes(spDoc.get(), "/r/b"), 1);
}

TEST_F(DocumentTest, ResolveExternalsReachesTheParser) {
    // The returned path isn't needed: the entity names part.xml relative to whole.xml, which
    // Fixture puts in the same folder.
    Fixture("part.xml", "<p/>");
    std::string path = Fixture("whole.xml",
                               "<!DOCTYPE r [<!ELEMENT r (p)><!ELEMENT p EMPTY>"
                               "<!ENTITY part SYSTEM 'part.xml'>]><r>&part;</r>");
    // A new data source for each value, as the settings are frozen after Initialize and a loaded
    // document is kept.
    for (bool bResolve : {true, false}) {
        SCOPED_TRACE(bResolve ? "resolving" : "not resolving");
        Ptr<IDBInitialize> spDS = NewDataSource();
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
        ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_RESOLVEEXTERNALS, bResolve), S_OK);
        // Without validation, resolving alone decides the outcome. When the entity isn't resolved,
        // r lacks the p that its DTD demands, and validation could fail the load.
        ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_VALIDATEONPARSE, false), S_OK);
        ASSERT_EQ(spDS->Initialize(), S_OK);
        HRESULT hr = E_FAIL;
        Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(CountNodes(spDoc.get(), "/r/p"), bResolve ? 1 : 0);
    }
}

TEST_F(DocumentTest, UseNewParserIsSetOnTheDocument) {
    std::string path = Fixture("books.xml", kBooks);
    for (bool bNew : {false, true}) {
        SCOPED_TRACE(bNew ? "new parser" : "default parser");
        Ptr<IDBInitialize> spDS = NewDataSource();
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
        ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_USENEWPARSER, bNew), S_OK);
        ASSERT_EQ(spDS->Initialize(), S_OK);
        // getProperty belongs to IXMLDOMDocument2, so the document is asked for that interface
        // first.
        Ptr<IXMLDOMDocument2> spDoc2 = DocumentOf(spDS.get()).as<IXMLDOMDocument2>(IID_IXMLDOMDocument2);
        ASSERT_TRUE(spDoc2);
        Bstr name("NewParser");
        VARIANT v;
        VariantInit(&v);
        ASSERT_EQ(spDoc2->getProperty(name.get(), &v), S_OK);
        EXPECT_EQ(v.vt, VT_BOOL);
        EXPECT_EQ(v.boolVal, bNew ? VARIANT_TRUE : VARIANT_FALSE);
        // The selection language is checked in both rounds, as choosing the parser must not change
        // it.
        EXPECT_EQ(DocumentProperty(spDoc2.get(), "SelectionLanguage"), "XPath");
    }
}

// Network Externals and the two fetch limits reach the document as they
// are set, and as their defaults when not.
TEST_F(DocumentTest, NetworkOptionsReachTheParser) {
    std::string path = Fixture("books.xml", kBooks);
    struct Read {
        VARTYPE vt;
        long long ll;
    };
    // Reads a property of differing type into one number, so that a single comparison serves all
    // three options.
    auto read = [](IXMLDOMDocument2* pDoc, const char* name) {
        Bstr bstrName(name);
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(pDoc->getProperty(bstrName.get(), &v), S_OK) << name;
        // A boolean becomes 0 or 1, since VARIANT_TRUE itself is -1 and would not equal 1. A VT_I8
        // keeps its 64 bits, and other types are read as a 32-bit integer.
        Read r{v.vt, v.vt == VT_BOOL ? (v.boolVal != VARIANT_FALSE) : v.vt == VT_I8 ? v.llVal : v.lVal};
        VariantClear(&v);
        return r;
    };
    for (bool bSet : {false, true}) {
        SCOPED_TRACE(bSet ? "set" : "defaults");
        Ptr<IDBInitialize> spDS = NewDataSource();
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
        if (bSet) {
            // The values set differ from the defaults, so an option that got lost on the way would
            // show.
            ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_NETWORKEXTERNALS, false), S_OK);
            ASSERT_EQ(SetInitI4(spDS.get(), DBPROP_NETWORKTIMEOUT, 12), S_OK);
            ASSERT_EQ(SetInitI4(spDS.get(), DBPROP_NETWORKMAXSIZE, 4096), S_OK);
        }
        ASSERT_EQ(spDS->Initialize(), S_OK);
        Ptr<IXMLDOMDocument2> spDoc2 = DocumentOf(spDS.get()).as<IXMLDOMDocument2>(IID_IXMLDOMDocument2);
        ASSERT_TRUE(spDoc2);
        EXPECT_EQ(read(spDoc2.get(), "NetworkExternals").ll, bSet ? 0 : 1);
        EXPECT_EQ(read(spDoc2.get(), "FetchTimeout").ll, bSet ? 12 : 300);
        // The default 256 << 20 is 268435456, which still fits an int.
        EXPECT_EQ(read(spDoc2.get(), "FetchMaxSize").ll, bSet ? 4096 : 256 << 20);
    }
}

}  // namespace
