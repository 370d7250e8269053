// InitializeTest.cpp - naming the file, the checks of Initialize, the
// options handed out through IPrivateData and the data source's own state.
#include "ProviderHarness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "server/ProviderIds.h"

using namespace provtest;

namespace {

// The literal is unsigned and above the range of a signed 32-bit HRESULT, hence the cast. The low
// words are 1000 (0x3E8) and 1001 (0x3E9).
constexpr HRESULT kNoParser = static_cast<HRESULT>(0x800403E8);
constexpr HRESULT kNoFile = static_cast<HRESULT>(0x800403E9);
const char kNoParserText[] = "The XML data source requires MS XML Parser 4.0 to be installed.";
const char kNoFileText[] = "The XML file could not be found or contained errors.";
const char kBooks[] = "<library><book id='1'/><book id='2'/></library>";

class InitializeTest : public CProviderTest {
protected:
    void SetUp() override {
        CProviderTest::SetUp();
        RegisterAll();
    }
};

// Runs a body with the working directory set to dir, and goes back.
class CWorkingDirectory {
public:
    // The working directory belongs to the whole process, so it has to be put back for the tests
    // that follow. If the old one can't be read, "/" takes its place.
    explicit CWorkingDirectory(const std::string& dir) {
        char sz[PATH_MAX];
        m_saved = getcwd(sz, sizeof sz) ? sz : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~CWorkingDirectory() { EXPECT_EQ(chdir(m_saved.c_str()), 0); }

private:
    std::string m_saved;
};

// Sets no property, so each answer is a default. The locals start with values other than the
// expected ones where a silent failure could otherwise look like a match.
TEST_F(InitializeTest, DefaultsOfANewDataSource) {
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_TRUE(spDS);
    VARIANT v;
    ASSERT_EQ(GetInitProperty(spDS.get(), DBPROP_INIT_LOCATION, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(U8(v.bstrVal), "C:\\Xml\\test.xml");
    VariantClear(&v);

    // No file of the default name here, so "Data Source" names the file.
    std::string name;
    // GetFileName works before Initialize: it picks the name from the settings, whether or not the
    // file exists.
    EXPECT_EQ(FileNameOf(spDS.get(), &name), S_OK);
    EXPECT_EQ(name, "Local");

    Ptr<IPrivateData> spPrivate = PrivateData(spDS.get());
    LONG lMax = 0;
    EXPECT_EQ(spPrivate->GetMaxStringLength(&lMax), S_OK);
    EXPECT_EQ(lMax, 120);
    VARIANT_BOOL bProtect = VARIANT_TRUE;
    EXPECT_EQ(spPrivate->GetProtectMissingTables(&bProtect), S_OK);
    EXPECT_EQ(bProtect, VARIANT_FALSE);
    Bstr root;
    EXPECT_EQ(spPrivate->GetXmlRoot(root.out()), S_OK);
    EXPECT_EQ(root.str(), "/");

    // "Local" is no file either.
    EXPECT_EQ(spDS->Initialize(), kNoFile);
    ErrorRecord e = TakeErrorInfo();
    EXPECT_EQ(e.description, kNoFileText);
}

TEST_F(InitializeTest, DefaultLocationIsUsedWhenThatFileExists) {
    // On this platform a backslash is an ordinary character, so this creates one file with that
    // odd name in the test's folder, not a path of folders.
    std::string path = Fixture("C:\\Xml\\test.xml", kBooks);
    // The default name is relative here and is looked up in the working directory. The object has
    // to live to the end of the test, since the document is loaded as late as the last line.
    CWorkingDirectory cwd(m_dir);
    Ptr<IDBInitialize> spDS = NewDataSource();
    std::string name;
    EXPECT_EQ(FileNameOf(spDS.get(), &name), S_OK);
    EXPECT_EQ(name, "C:\\Xml\\test.xml");
    EXPECT_EQ(spDS->Initialize(), S_OK);
    EXPECT_EQ(CountNodes(DocumentOf(spDS.get()).get(), "//book"), 2);
}

// The location counts as unset only while it equals its default text exactly. Then the default
// file is used if it exists, otherwise the data source. Any other location is taken as it stands,
// even if it is empty or names no file.
TEST_F(InitializeTest, LocationWinsUnlessItHoldsItsDefault) {
    std::string books = Fixture("books.xml", kBooks);
    std::string other = Fixture("other.xml", "<other/>");
    struct Case {
        const char* label;
        const char* location;  // null: left at its default
        std::string dataSource;
        std::string expected;
        HRESULT hrInitialize;
    } cases[] = {
        {"data source only", nullptr, books, books, S_OK},
        {"location over data source", books.c_str(), other, books, S_OK},
        {"location taken as it is, even when missing", "missing.xml", books, "missing.xml", kNoFile},
        {"empty location is a name too", "", books, "", kNoFile},
        {"location differing only in case", "c:\\xml\\test.xml", books, "c:\\xml\\test.xml", kNoFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Ptr<IDBInitialize> spDS = NewDataSource();
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_DATASOURCE, c.dataSource), S_OK);
        // Null leaves the property alone, while "" sets it to an empty name. The first falls back
        // to the data source; the second doesn't.
        if (c.location) {
            ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, c.location), S_OK);
        }
        std::string name;
        // The name is read before Initialize, so a case with a missing file still shows which name
        // was chosen.
        EXPECT_EQ(FileNameOf(spDS.get(), &name), S_OK);
        EXPECT_EQ(name, c.expected);
        ClearErrorInfo();
        EXPECT_EQ(spDS->Initialize(), c.hrInitialize);
        ErrorRecord e = TakeErrorInfo();
        // There must be a report exactly when Initialize fails; the clearing above keeps an older
        // one from counting.
        EXPECT_EQ(e.present, FAILED(c.hrInitialize));
        if (FAILED(c.hrInitialize)) {
            EXPECT_EQ(e.description, kNoFileText);
            EXPECT_EQ(e.source, "Tarnwell.XML.1");
            EXPECT_EQ(e.guid, GUID_NULL);
        }
    }
}

// Initialize looks for files only. A URL passes unchecked, and an unreachable one comes out as a
// load failure with the parser's kind of report, not as kNoFile.
TEST_F(InitializeTest, UrlIsNotCheckedAndFailsAtTheFirstRequest) {
    Ptr<IDBInitialize> spDS = NewDataSource();
    // Nothing listens on port 1.
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, "http://127.0.0.1:1/books.xml"), S_OK);
    EXPECT_EQ(spDS->Initialize(), S_OK);
    EXPECT_FALSE(TakeErrorInfo().present);
    HRESULT hr = S_OK;
    Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_FALSE(spDoc);
    ErrorRecord e = TakeErrorInfo();
    EXPECT_TRUE(e.present);
    EXPECT_FALSE(e.description.empty());
}

// The file check comes before the check for being initialized already. With the file in place the
// second call gives DB_E_ALREADYINITIALIZED; with the file removed it gives kNoFile.
TEST_F(InitializeTest, SecondInitializeChecksAgainBeforeItRefuses) {
    std::string books = Fixture("books.xml", kBooks);
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, books), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    EXPECT_EQ(spDS->Initialize(), DB_E_ALREADYINITIALIZED);
    std::filesystem::remove(books);
    EXPECT_EQ(spDS->Initialize(), kNoFile);
    // Still initialized: the settings stay frozen.
    DBPROPSTATUS status = 0;
    // The return value says only that some property failed; the status tells that this one can't
    // be set now.
    EXPECT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, "x.xml", &status), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBPROPSTATUS_NOTSETTABLE);
}

TEST_F(InitializeTest, SessionsNeedInitializeAndKeepItFromBeingUndone) {
    std::string books = Fixture("books.xml", kBooks);
    Ptr<IDBInitialize> spDS = NewDataSource();
    Ptr<IDBCreateSession> spCreate = spDS.as<IDBCreateSession>(IID_IDBCreateSession);
    Ptr<IUnknown> spSession;
    EXPECT_EQ(spCreate->CreateSession(nullptr, IID_IUnknown, spSession.out()), E_UNEXPECTED);
    // The data source is uninitialized here as well, yet the answer is E_INVALIDARG: the missing
    // result pointer is noticed first.
    EXPECT_EQ(spCreate->CreateSession(nullptr, IID_IUnknown, nullptr), E_INVALIDARG);

    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, books), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    // Any non-null outer object would do. Asking for an interface other than IUnknown while
    // aggregating is refused, and no session is left behind.
    EXPECT_EQ(spCreate->CreateSession(spDS.get(), IID_IOpenRowset, spSession.out()), DB_E_NOAGGREGATION);
    EXPECT_FALSE(spSession);
    ASSERT_EQ(spCreate->CreateSession(nullptr, IID_IOpenRowset, spSession.out()), S_OK);
    EXPECT_EQ(spDS->Uninitialize(), DB_E_OBJECTOPEN);
    // Drops the last reference to the session. Until then it counts as open and blocks
    // Uninitialize.
    spSession.reset();
    EXPECT_EQ(spDS->Uninitialize(), S_OK);
}

// A request before Initialize fails with E_UNEXPECTED and loads nothing, even though the file
// named is good. The name may still change until then.
TEST_F(InitializeTest, NoDocumentBeforeInitialize) {
    std::string first = Fixture("first.xml", "<r><a/></r>");
    std::string second = Fixture("second.xml", "<r><b/></r>");
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, first), S_OK);
    HRESULT hr = S_OK;
    EXPECT_FALSE(DocumentOf(spDS.get(), &hr));
    EXPECT_EQ(hr, E_UNEXPECTED);
    // So nothing of the first name is kept for the name Initialize sees.
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, second), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    EXPECT_EQ(CountNodes(DocumentOf(spDS.get()).get(), "/r/b"), 1);
}

// The two files hold different elements, so the counts tell which one is loaded: one a from the
// first, two b from the second.
TEST_F(InitializeTest, UninitializeDropsTheLoadedDocument) {
    std::string first = Fixture("first.xml", "<r><a/></r>");
    std::string second = Fixture("second.xml", "<r><b/><b/></r>");
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, first), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    EXPECT_EQ(CountNodes(DocumentOf(spDS.get()).get(), "/r/a"), 1);

    ASSERT_EQ(spDS->Uninitialize(), S_OK);
    // Settable again, because Uninitialize has lifted the freeze on the settings.
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, second), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get());
    EXPECT_EQ(CountNodes(spDoc.get(), "/r/a"), 0);
    EXPECT_EQ(CountNodes(spDoc.get(), "/r/b"), 2);
}

// There is no Initialize in this test: the options are answered from the settings as they stand,
// and only the document needs an initialized source.
TEST_F(InitializeTest, OptionsComeFromTheCurrentSettings) {
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_XMLROOT, "/library"), S_OK);
    ASSERT_EQ(SetInitBool(spDS.get(), DBPROP_PROTECTMISSINGTABLES, true), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 7;
    Ptr<IDBProperties> spProps = spDS.as<IDBProperties>(IID_IDBProperties);
    // The zeroed dwOptions means DBPROPOPTIONS_REQUIRED, so a value that can't be set makes
    // SetProperties fail instead of being passed over.
    DBPROP prop = {};
    prop.dwPropertyID = DBPROP_MAXSTRINGLENGTH;
    prop.colid.eKind = DBKIND_GUID_PROPID;
    prop.vValue = v;
    DBPROPSET set = {&prop, 1, DBPROPSET_DBINIT};
    ASSERT_EQ(spProps->SetProperties(1, &set), S_OK);

    Ptr<IPrivateData> spPrivate = PrivateData(spDS.get());
    Bstr root;
    EXPECT_EQ(spPrivate->GetXmlRoot(root.out()), S_OK);
    EXPECT_EQ(root.str(), "/library");
    LONG lMax = 0;
    EXPECT_EQ(spPrivate->GetMaxStringLength(&lMax), S_OK);
    EXPECT_EQ(lMax, 7);
    VARIANT_BOOL bProtect = VARIANT_FALSE;
    EXPECT_EQ(spPrivate->GetProtectMissingTables(&bProtect), S_OK);
    EXPECT_EQ(bProtect, VARIANT_TRUE);

    EXPECT_EQ(spPrivate->GetXmlRoot(nullptr), E_INVALIDARG);
    EXPECT_EQ(spPrivate->GetFileName(nullptr), E_INVALIDARG);
    EXPECT_EQ(spPrivate->GetMaxStringLength(nullptr), E_INVALIDARG);
    EXPECT_EQ(spPrivate->GetProtectMissingTables(nullptr), E_INVALIDARG);
    // The source is uninitialized, which by itself gives E_UNEXPECTED. The null pointer is checked
    // before that.
    EXPECT_EQ(spPrivate->GetDocument(nullptr), E_INVALIDARG);
}

// S_FALSE is a success code, so the exact value has to be compared; SUCCEEDED would accept both
// answers.
TEST_F(InitializeTest, ErrorInformationIsOfferedForInitializeOnly) {
    Ptr<IDBInitialize> spDS = NewDataSource();
    Ptr<ISupportErrorInfo> spSupport = spDS.as<ISupportErrorInfo>(IID_ISupportErrorInfo);
    ASSERT_TRUE(spSupport);
    EXPECT_EQ(spSupport->InterfaceSupportsErrorInfo(IID_IDBInitialize), S_OK);
    EXPECT_EQ(spSupport->InterfaceSupportsErrorInfo(IID_IDBProperties), S_FALSE);
    EXPECT_EQ(spSupport->InterfaceSupportsErrorInfo(IID_IPrivateData), S_FALSE);
}

// Created by its versioned ProgID, the object must name the provider's class. A null pointer gives
// E_FAIL here, unlike the E_INVALIDARG of IPrivateData.
TEST_F(InitializeTest, PersistGivesTheClassId) {
    Ptr<IDBInitialize> spDS = NewDataSource("Tarnwell.XML.1");
    Ptr<IPersist> spPersist = spDS.as<IPersist>(IID_IPersist);
    ASSERT_TRUE(spPersist);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(spPersist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_XMLSource);
    EXPECT_EQ(spPersist->GetClassID(nullptr), E_FAIL);
}

// A store without the XML parser.
class NoParserTest : public CProviderTest {
protected:
    void SetUp() override {
        CProviderTest::SetUp();
        RegisterWithoutParser();
    }
};

TEST_F(NoParserTest, InitializeReportsTheMissingParser) {
    // The file exists and is well-formed, so the missing parser is the one thing that can fail
    // Initialize.
    std::string books = Fixture("books.xml", kBooks);
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, books), S_OK);
    EXPECT_EQ(spDS->Initialize(), kNoParser);
    ErrorRecord e = TakeErrorInfo();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, kNoParserText);
    EXPECT_EQ(e.source, "Tarnwell.XML.1");
    // The parser is probed before the file is looked for.
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, "missing.xml"), S_OK);
    EXPECT_EQ(spDS->Initialize(), kNoParser);
}

// Here the parser can't even be created, so there is no parse error to pass on: the result is
// E_FAIL without a record. A file that the parser rejects gives DISP_E_EXCEPTION with one.
TEST_F(InitializeTest, ParserGoneAfterInitializeFailsTheLoadWithoutAReport) {
    std::string books = Fixture("books.xml", kBooks);
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, books), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    // The second argument true takes the registration away; the call without it further down puts
    // it back.
    ASSERT_EQ(CallRegistration(XMLDOM_LIBRARY, true), S_OK);
    ClearErrorInfo();
    HRESULT hr = S_OK;
    EXPECT_FALSE(DocumentOf(spDS.get(), &hr));
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(TakeErrorInfo().present);
    // Back again, the next request loads.
    ASSERT_EQ(CallRegistration(XMLDOM_LIBRARY), S_OK);
    // The failed request left nothing behind, so the same initialized source loads the file now.
    EXPECT_EQ(CountNodes(DocumentOf(spDS.get(), &hr).get(), "//book"), 2);
}

// The provider made through its exports, without a registration of its own:
// the report has no source, since no ProgID is registered for its class.
class UnregisteredProviderTest : public CProviderTest {};

TEST_F(UnregisteredProviderTest, ReportHasNoSource) {
    // The parser has to be registered, as Initialize probes for it first and would otherwise stop
    // at kNoParser before looking for the file.
    ASSERT_EQ(CallRegistration(XMLDOM_LIBRARY), S_OK);
    // Without a registration CoCreateInstance can't find the class, so the test loads the library
    // itself and asks its exported DllGetClassObject for the factory.
    void* h = dlopen(RealPath(TARNWELL_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto pfn = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(h, "DllGetClassObject"));
    ASSERT_NE(pfn, nullptr);
    {
        // The inner scope releases the factory and the data source before dlclose. Their Release
        // code lies in the library, and calling it after unloading could crash.
        Ptr<IClassFactory> spFactory;
        ASSERT_EQ(pfn(CLSID_XMLSource, IID_IClassFactory, spFactory.outv()), S_OK);
        Ptr<IDBInitialize> spDS;
        ASSERT_EQ(spFactory->CreateInstance(nullptr, IID_IDBInitialize, spDS.outv()), S_OK);
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, File("missing.xml")), S_OK);
        EXPECT_EQ(spDS->Initialize(), kNoFile);
        ErrorRecord e = TakeErrorInfo();
        EXPECT_TRUE(e.present);
        EXPECT_EQ(e.description, kNoFileText);
        // The description is there as usual; only the source, which is looked up from the class's
        // registered ProgID, stays empty.
        EXPECT_EQ(e.source, "");
    }
    dlclose(h);
}

}  // namespace
