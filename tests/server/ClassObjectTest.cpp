// ClassObjectTest.cpp - the exports of the shared object: class objects,
// unloading, creation with and without an outer object, the interfaces of
// the data source, its class information and the version block.
#include "ProviderHarness.h"

#include <dlfcn.h>

#include <cstring>

#include "server/ProviderIds.h"
#include "server/VersionInfo.h"

using namespace provtest;

namespace {

// The framework's count of open children, asked for by its IID as any
// consumer of the shared object would.
const IID IID_IInternalConnection = {0x5263B7E1, 0x8538, 0x4922, {0x9F, 0xA9, 0x18, 0x10, 0x89, 0x37, 0x47, 0x49}};

// The provider loaded the way the runtime loads it, for calling its exports.
class ServerTest : public CProviderTest {
protected:
    // The base fixture goes first. RTLD_NOW makes an unresolved symbol fail here instead of in the
    // middle of a test, and RTLD_LOCAL keeps the library's symbols out of the global scope, so the
    // tests reach them through dlsym on this handle. A failed ASSERT in here makes gtest skip the
    // test body, but TearDown still runs.
    void SetUp() override {
        CProviderTest::SetUp();
        m_h = dlopen(RealPath(TARNWELL_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_h, nullptr) << dlerror();
        // dlopen itself does not call an export named DllMain, so the fixture makes the process
        // attach call, ahead of every other export.
        auto pDllMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(m_h, "DllMain"));
        ASSERT_NE(pDllMain, nullptr);
        EXPECT_TRUE(pDllMain(m_h, DLL_PROCESS_ATTACH, nullptr));
        m_pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(m_h, "DllGetClassObject"));
        m_pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(m_h, "DllCanUnloadNow"));
        ASSERT_NE(m_pfnGetClassObject, nullptr);
        ASSERT_NE(m_pfnCanUnloadNow, nullptr);
    }
    void TearDown() override {
        // The handle is null when dlopen failed in SetUp. Smart pointers local to a test body are
        // gone by now, so their releases ran while the library was still mapped.
        if (m_h) dlclose(m_h);
        CProviderTest::TearDown();
    }
    // Checks with EXPECT because the ASSERT macros return without a value, which does not compile
    // in a function returning a Ptr.
    Ptr<IClassFactory> Factory() {
        Ptr<IClassFactory> sp;
        EXPECT_EQ(m_pfnGetClassObject(CLSID_XMLSource, IID_IClassFactory, sp.outv()), S_OK);
        return sp;
    }

    void* m_h = nullptr;
    LPFNGETCLASSOBJECT m_pfnGetClassObject = nullptr;
    LPFNCANUNLOADNOW m_pfnCanUnloadNow = nullptr;
};

// The session and command classes are refused with the same code as a class id the provider has
// never heard of.
TEST_F(ServerTest, ClassObjectOnlyForTheDataSource) {
    const GUID clsidOther = {0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
    for (const CLSID* pclsid : {&CLSID_XMLSession, &CLSID_XMLCommand, &clsidOther}) {
        // Starts as a non-null dummy, so the null check below proves that a refused call clears
        // the out pointer.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(m_pfnGetClassObject(*pclsid, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(pv, nullptr);
    }
    EXPECT_EQ(m_pfnGetClassObject(CLSID_XMLSource, IID_IClassFactory, nullptr), E_POINTER);
    Ptr<IUnknown> spWrong;
    // IDBInitialize belongs to the data source, not to its class object: the class is found, and
    // only the interface is refused.
    EXPECT_EQ(m_pfnGetClassObject(CLSID_XMLSource, IID_IDBInitialize, spWrong.outv()), E_NOINTERFACE);

    // One factory, made once and kept.
    Ptr<IClassFactory> spFirst = Factory();
    Ptr<IUnknown> spSecond;
    ASSERT_EQ(m_pfnGetClassObject(CLSID_XMLSource, IID_IUnknown, spSecond.outv()), S_OK);
    // COM guarantees a stable pointer for IUnknown only, so both sides are compared through it.
    // Comparing the IClassFactory pointer with spSecond directly could differ for one and the same
    // object.
    Ptr<IUnknown> spFirstUnknown = spFirst.as<IUnknown>(IID_IUnknown);
    EXPECT_EQ(spFirstUnknown.get(), spSecond.get());
}

// Walks through what can hold the module, adding and removing one kind at a time. Each S_FALSE is
// checked while something is still held, and S_OK must come back once the last hold is gone.
TEST_F(ServerTest, UnloadingWaitsForObjectsFactoriesAndLocks) {
    EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
    Ptr<IClassFactory> spFactory = Factory();
    // Nothing but the factory pointer is held here, so a reference to the class object is enough
    // to keep the module loaded.
    EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);

    Ptr<IDBInitialize> spDS;
    ASSERT_EQ(spFactory->CreateInstance(nullptr, IID_IDBInitialize, spDS.outv()), S_OK);
    EXPECT_EQ(spFactory->LockServer(TRUE), S_OK);
    // Dropping the factory must not undo the lock taken through it.
    spFactory.reset();
    EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);  // the data source and the lock
    spDS.reset();
    EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);  // the lock
    // The lock is undone through a newly fetched pointer, which shows that the lock outlives the
    // reference it was taken through.
    spFactory = Factory();
    EXPECT_EQ(spFactory->LockServer(FALSE), S_OK);
    spFactory.reset();
    EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);

    // A failed creation leaves nothing alive behind.
    spFactory = Factory();
    Ptr<IUnknown> spNone;
    // The object is asked for an interface it lacks, so creation fails late. If the half-made
    // object leaked, the last check below would stay at S_FALSE.
    EXPECT_EQ(spFactory->CreateInstance(nullptr, IID_IClassFactory, spNone.outv()), E_NOINTERFACE);
    EXPECT_FALSE(spNone);
    spFactory.reset();
    EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
}

// An outer object that counts its references and hands every interface it
// does not know to the inner object.
class COuter : public IUnknown {
public:
    // IUnknown is answered here and not passed on, because the outer object is the identity of the
    // whole aggregate. With no inner object set, any other request ends in E_NOINTERFACE with a
    // null *ppv.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Only counts: the object lives on the test's stack, so reaching zero must not delete it. The
    // count starts at 1 for the test's own hold, and a return to 1 means that all other references
    // were given back.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    ULONG m_cRef = 1;
    // Borrowed, not counted. The test's spInner keeps the inner object alive while this is set.
    IUnknown* m_pInner = nullptr;
};

TEST_F(ServerTest, AggregationRules) {
    Ptr<IClassFactory> spFactory = Factory();
    COuter outer;
    Ptr<IUnknown> spInner;
    // An aggregated object may only be created through IUnknown, since the outer object needs the
    // inner one's own unknown to control its lifetime. The same call with IID_IUnknown succeeds
    // below.
    EXPECT_EQ(spFactory->CreateInstance(&outer, IID_IDBInitialize, spInner.outv()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(spInner);
    EXPECT_EQ(spFactory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    ASSERT_EQ(spFactory->CreateInstance(&outer, IID_IUnknown, spInner.outv()), S_OK);
    outer.m_pInner = spInner.get();
    // The inner object's interfaces answer for the outer one.
    Ptr<IDBInitialize> spInit;
    ASSERT_EQ(outer.QueryInterface(IID_IDBInitialize, spInit.outv()), S_OK);
    // Read after the query, which has already added its own reference, so only the difference of
    // one counts.
    ULONG cBefore = outer.m_cRef;
    spInit->AddRef();
    EXPECT_EQ(outer.m_cRef, cBefore + 1);
    spInit->Release();
    Ptr<IUnknown> spIdentity;
    ASSERT_EQ(spInit->QueryInterface(IID_IUnknown, spIdentity.outv()), S_OK);
    // Asking an inner interface for IUnknown must lead back to the outer object; otherwise the
    // aggregate would show two identities.
    EXPECT_EQ(spIdentity.get(), static_cast<IUnknown*>(&outer));
    spIdentity.reset();
    spInit.reset();
    // Checked while spInner is still held: the inner unknown keeps its own count and adds nothing
    // to the outer one.
    EXPECT_EQ(outer.m_cRef, 1u);
    // Cleared before spInner lets go, so the outer object does not keep a pointer to a released
    // one.
    outer.m_pInner = nullptr;
    spInner.reset();
    spFactory.reset();
    EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, InterfacesOfTheDataSource) {
    Ptr<IUnknown> spDS;
    // The temporary factory pointer is released at the end of this statement; the data source
    // lives on through spDS.
    ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, spDS.outv()), S_OK);
    for (const IID* piid : {&IID_IDBCreateSession, &IID_IDBInitialize, &IID_IDBProperties, &IID_IPersist,
                            &IID_IInternalConnection, &IID_IPrivateData, &IID_IProvideClassInfo,
                            &IID_ISupportErrorInfo}) {
        Ptr<IUnknown> sp;
        EXPECT_EQ(spDS->QueryInterface(*piid, sp.outv()), S_OK);
        ASSERT_TRUE(sp);
        Ptr<IUnknown> spIdentity;
        ASSERT_EQ(sp->QueryInterface(IID_IUnknown, spIdentity.outv()), S_OK);
        // spDS was created as IUnknown, so it can be compared directly. Every interface has to
        // lead back to this one pointer.
        EXPECT_EQ(spIdentity.get(), spDS.get());
    }
    // IDBCreateCommand is a session's interface and IRowset a rowset's, so a data source must
    // refuse both.
    for (const IID* piid : {&IID_IDBCreateCommand, &IID_IRowset, &IID_IObjectWithSite, &IID_IDispatch}) {
        Ptr<IUnknown> sp;
        EXPECT_EQ(spDS->QueryInterface(*piid, sp.outv()), E_NOINTERFACE);
    }
}

TEST_F(ServerTest, ClassInformationFromTheTypeLibrary) {
    Ptr<IUnknown> spDS;
    ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, spDS.outv()), S_OK);
    Ptr<IProvideClassInfo> spInfo = spDS.as<IProvideClassInfo>(IID_IProvideClassInfo);
    ASSERT_TRUE(spInfo);
    Ptr<ITypeInfo> spType;
    ASSERT_EQ(spInfo->GetClassInfo(spType.out()), S_OK);
    // The structure belongs to the type info and is handed back with ReleaseTypeAttr, so its
    // fields are checked before that call.
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(spType->GetTypeAttr(&pAttr), S_OK);
    EXPECT_EQ(pAttr->guid, CLSID_XMLSource);
    EXPECT_EQ(pAttr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(pAttr->wTypeFlags & TYPEFLAG_FCANCREATE);
    spType->ReleaseTypeAttr(pAttr);
    Bstr name, doc;
    ASSERT_EQ(spType->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), "CXMLSource");
    EXPECT_EQ(doc.str(), "XML OLE DB Provider");

    Ptr<ITypeLib> spLib;
    UINT index = 0;
    ASSERT_EQ(spType->GetContainingTypeLib(spLib.out(), &index), S_OK);
    TLIBATTR* pLibAttr = nullptr;
    ASSERT_EQ(spLib->GetLibAttr(&pLibAttr), S_OK);
    EXPECT_EQ(pLibAttr->guid, LIBID_TarnwellProvider);
    EXPECT_EQ(pLibAttr->wMajorVerNum, 1);
    EXPECT_EQ(pLibAttr->wMinorVerNum, 0);
    EXPECT_EQ(pLibAttr->lcid, 0x409u);
    EXPECT_EQ(pLibAttr->syskind, SYS_WIN64);
    spLib->ReleaseTLibAttr(pLibAttr);
    Bstr libName, libDoc;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(spLib->GetDocumentation(-1, libName.out(), libDoc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(libName.str(), "TarnwellProvider");
    EXPECT_EQ(libDoc.str(), "XML OLEDB Provider 1.0");

    // The three classes; only the data source can be created.
    ASSERT_EQ(spLib->GetTypeInfoCount(), 3u);
    struct Expected {
        const CLSID* pclsid;
        const char* name;
        bool bCreatable;
    } expected[] = {{&CLSID_XMLCommand, "CXMLCommand", false},
                    {&CLSID_XMLSession, "CXMLSession", false},
                    {&CLSID_XMLSource, "CXMLSource", true}};
    // The table follows the library's own order, so index 0 must be the command and index 2 the
    // data source. Reordering the types breaks this test.
    for (UINT i = 0; i < 3; ++i) {
        Ptr<ITypeInfo> spClass;
        ASSERT_EQ(spLib->GetTypeInfo(i, spClass.out()), S_OK);
        TYPEATTR* p = nullptr;
        ASSERT_EQ(spClass->GetTypeAttr(&p), S_OK);
        EXPECT_EQ(p->guid, *expected[i].pclsid);
        // The masked flag is a bit value, not 1, so it is turned into a bool before the
        // comparison.
        EXPECT_EQ((p->wTypeFlags & TYPEFLAG_FCANCREATE) != 0, expected[i].bCreatable);
        spClass->ReleaseTypeAttr(p);
        Bstr className;
        spClass->GetDocumentation(MEMBERID_NIL, className.out(), nullptr, nullptr, nullptr);
        EXPECT_EQ(className.str(), expected[i].name);
    }
    EXPECT_EQ(spInfo->GetClassInfo(nullptr), E_POINTER);
}

TEST_F(ServerTest, VersionBlock) {
    auto pfnQuery = reinterpret_cast<LPFNQUERYVERSIONVALUE>(dlsym(m_h, TARNWELL_VERSION_QUERY_EXPORT));
    ASSERT_NE(pfnQuery, nullptr);
    LPCVOID pv = nullptr;
    UINT cb = 0;
    ASSERT_EQ(pfnQuery(u"\\", &pv, &cb), S_OK);
    ASSERT_EQ(cb, sizeof(VS_FIXEDFILEINFO));
    const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pv);
    EXPECT_EQ(pFixed->dwSignature, VS_FFI_SIGNATURE);
    // Each DWORD packs two parts, the higher one in the upper word: 0x00010000 is 1 and 0, and
    // 0x00000002 is 0 and 2.
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);  // 1.0.0.2
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0x00000002u);
    EXPECT_EQ(pFixed->dwFileType, VFT_DLL);

    ASSERT_EQ(pfnQuery(u"\\VarFileInfo\\Translation", &pv, &cb), S_OK);
    ASSERT_EQ(cb, sizeof(DWORD));
    // The low word is the language, 0x0409, and the high word the code page, 0x04B0. The string
    // table's key below writes them the other way round, as 040904B0.
    EXPECT_EQ(*static_cast<const DWORD*>(pv), 0x04B00409u);

    struct Case {
        const char16_t* name;
        const char* value;
    } cases[] = {
        {u"FileDescription", "OLE DB Provider for XML"},
        {u"ProductName", "XML OLE DB Provider"},
        {u"InternalName", "Tarnwell.dll"},
        {u"OriginalFilename", "Tarnwell.dll"},
        {u"FileVersion", "1.0.0.3"},
        {u"ProductVersion", "1.0.0.3"},
        {u"fileversion", "1.0.0.3"},
    };
    // The last case repeats FileVersion in lower case, so the lookup must ignore case in the
    // value's name.
    for (const Case& c : cases) {
        std::u16string path = std::u16string(u"\\StringFileInfo\\040904B0\\") + c.name;
        SCOPED_TRACE(U8(path));
        ASSERT_EQ(pfnQuery(path.c_str(), &pv, &cb), S_OK);
        const auto* psz = static_cast<const char16_t*>(pv);
        // For strings cb counts characters with the terminator, unlike the byte counts above:
        // "Tarnwell.dll" has 12 characters, so cb is 13 and psz[12] is the null. A cb of 0 would
        // make cb - 1 wrap around, so the test stops here first.
        ASSERT_GT(cb, 0u);
        EXPECT_EQ(psz[cb - 1], u'\0');
        EXPECT_EQ(U8(psz, cb - 1), c.value);
    }
    EXPECT_EQ(pfnQuery(u"\\StringFileInfo\\040904B0\\CompanyName", &pv, &cb), static_cast<HRESULT>(0x80070715));
    // pv and cb still held the last string's values before the call, so these checks prove that a
    // failed lookup resets both.
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(cb, 0u);
    // Only the language differs, 0407 for 0409: there is no falling back to the table that exists.
    EXPECT_EQ(pfnQuery(u"\\StringFileInfo\\040704B0\\FileVersion", &pv, &cb), static_cast<HRESULT>(0x80070715));
    EXPECT_EQ(pfnQuery(nullptr, &pv, &cb), E_INVALIDARG);
    EXPECT_EQ(pfnQuery(u"\\", nullptr, &cb), E_INVALIDARG);
}

}  // namespace
