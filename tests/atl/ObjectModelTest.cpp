// ObjectModelTest.cpp - reference counting, interface maps, plain and
// aggregated creation, the class factory and the DLL module.
#include <gtest/gtest.h>

#include <atlcom.h>

#include "TestRegistry.h"

#include <thread>
#include <vector>

namespace {

// {0C3F8A10-1111-4E2A-9D7C-5B1A2C3D4E01} and three more.
DEFINE_GUID(IID_IFoo, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x01);
DEFINE_GUID(IID_IBar, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x02);
DEFINE_GUID(IID_IQux, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x03);
DEFINE_GUID(IID_IOuterOnly, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x04);
// Last bytes 01 to 07 are taken in this series, 07 by the type library id further down, so a new
// id needs 08 or higher.
DEFINE_GUID(CLSID_Widget, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x05);
DEFINE_GUID(CLSID_Listed, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x06);

struct IFoo : IUnknown {
    STDMETHOD_(int, Foo)() PURE;
};
struct IBar : IUnknown {
    STDMETHOD_(int, Bar)() PURE;
};
// Deriving from IFoo gives CDerived two IFoo subobjects, one through CBase and one through IQux. A
// cast to IFoo* must therefore say which path it takes.
struct IQux : IFoo {
    STDMETHOD_(int, Qux)() PURE;
};
// It adds no methods, since the id is what matters here: COuter answers it, while the interface
// maps below do not list it and so give E_NOINTERFACE.
struct IOuterOnly : IUnknown {};

// Counts live CBase parts, whatever class is wrapped around them. It is a plain int, so CBase
// objects must stay on one thread, and an object leaked by one test makes the zero checks of later
// tests fail too.
int g_cLive = 0;

class CBase : public CComObjectRootEx<CComSingleThreadModel>, public IFoo, public IBar {
public:
    BEGIN_COM_MAP(CBase)
    COM_INTERFACE_ENTRY_IID(IID_IFoo, IFoo)
    COM_INTERFACE_ENTRY_IID(IID_IBar, IBar)
    END_COM_MAP()
    CBase() { ++g_cLive; }
    ~CBase() { --g_cLive; }
    STDMETHOD_(int, Foo)() override { return 1; }
    STDMETHOD_(int, Bar)() override { return 2; }
};

// Lists IQux, then IFoo through IQux, then the base's map: its own IFoo
// comes first although the base has one too.
class CDerived : public CBase, public IQux {
public:
    typedef CBase _Base;
    BEGIN_COM_MAP(CDerived)
    COM_INTERFACE_ENTRY_IID(IID_IQux, IQux)
    COM_INTERFACE_ENTRY2_IID(IID_IFoo, IFoo, IQux)
    COM_INTERFACE_ENTRY_CHAIN(_Base)
    END_COM_MAP()
    STDMETHOD_(int, Foo)() override { return 10; }
    STDMETHOD_(int, Qux)() override { return 3; }
};

class CFailing : public CBase {
public:
    // Runs after the constructor, when g_cLive has already gone up. The creator must delete the
    // object and hand this same code to the caller.
    HRESULT FinalConstruct() { return E_ACCESSDENIED; }
};

class CWidget : public CBase, public CComCoClass<CWidget, &CLSID_Widget> {
public:
    DECLARE_NO_REGISTRY()
};

class CLonely : public CBase {
public:
    // Supplies the _CreatorClass that CWidget gets from CComCoClass, in a form that refuses an
    // outer object even when IUnknown is asked for.
    DECLARE_NOT_AGGREGATABLE(CLonely)
};

// Not built on CBase, because that class counts references without interlocking and changes
// g_cLive, both unfit for several threads.
class CShared : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(CShared)
    COM_INTERFACE_ENTRY_IID(IID_IFoo, IFoo)
    END_COM_MAP()
    STDMETHOD_(int, Foo)() override { return 0; }
};

// An outer object that aggregates one inner object and answers
// IOuterOnly itself.
class COuter : public IOuterOnly {
public:
    // Its own two ids give the outer object's identity; the rest goes to the inner object. An
    // interface found there takes its reference on this object, because the inner object's
    // interfaces delegate AddRef back here.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOuterOnly)) {
            *ppv = static_cast<IOuterOnly*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_cRef; }
    // Nothing is deleted at zero: the tests keep outer objects on the stack and read or reset the
    // count directly.
    STDMETHOD_(ULONG, Release)() override { return --m_cRef; }
    ULONG m_cRef = 1;
    IUnknown* m_pInner = nullptr;
};

template <class I>
I* QI(IUnknown* p, REFIID iid) {
    // Starts as null so that a failed query that writes nothing still returns null. The caller
    // owns the reference taken. EXPECT is used because a gtest ASSERT cannot leave a function that
    // returns a value.
    I* pI = nullptr;
    EXPECT_EQ(p->QueryInterface(iid, reinterpret_cast<void**>(&pI)), S_OK);
    return pI;
}

TEST(ObjectModel, InterfaceMapAnswersInDeclaredOrderAndChains) {
    CComObject<CDerived>* p = nullptr;
    ASSERT_EQ(CComObject<CDerived>::CreateInstance(&p), S_OK);
    // CreateInstance hands out the object with a count of 0, so the test takes the first reference
    // itself. Without it, a query followed by its Release would delete the object.
    p->AddRef();
    IUnknown* pUnk = QI<IUnknown>(p->GetUnknown(), IID_IUnknown);
    // The first entry is the object's identity, whatever it is asked through.
    EXPECT_EQ(pUnk, static_cast<IUnknown*>(static_cast<IQux*>(p)));
    IBar* pBar = QI<IBar>(pUnk, IID_IBar);
    // This answer is not kept, yet its reference counts, which is why pUnk is released twice at
    // the end.
    EXPECT_EQ(QI<IUnknown>(pBar, IID_IUnknown), pUnk);
    EXPECT_EQ(pBar->Bar(), 2);
    IFoo* pFoo = QI<IFoo>(pBar, IID_IFoo);
    EXPECT_EQ(pFoo, static_cast<IFoo*>(static_cast<IQux*>(p)));
    void* pNone = reinterpret_cast<void*>(1);
    EXPECT_EQ(pUnk->QueryInterface(IID_IOuterOnly, &pNone), E_NOINTERFACE);
    EXPECT_EQ(pNone, nullptr);
    EXPECT_EQ(pUnk->QueryInterface(IID_IFoo, nullptr), E_POINTER);
    // Every successful answer took a reference.
    EXPECT_EQ(p->Release(), 4u);
    // The count had reached 5: one AddRef and four successful queries. The Release above left 4,
    // and the next four take it to 0 through different interfaces, which share one count.
    pFoo->Release();
    pUnk->Release();
    pUnk->Release();
    EXPECT_EQ(pBar->Release(), 0u);
    EXPECT_EQ(g_cLive, 0);
}

TEST(ObjectModel, FailedConstructionDestroysTheObject) {
    CComObject<CFailing>* p = reinterpret_cast<CComObject<CFailing>*>(1);
    EXPECT_EQ(CComObject<CFailing>::CreateInstance(&p), E_ACCESSDENIED);
    EXPECT_EQ(p, nullptr);
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ((CComCreator<CComObject<CFailing>>::CreateInstance(nullptr, IID_IUnknown,
                                                                  reinterpret_cast<void**>(&pUnk))),
              E_ACCESSDENIED);
    EXPECT_EQ(pUnk, nullptr);
    // A failed QueryInterface after construction also frees the object.
    EXPECT_EQ((CComCreator<CComObject<CBase>>::CreateInstance(nullptr, IID_IOuterOnly,
                                                               reinterpret_cast<void**>(&pUnk))),
              E_NOINTERFACE);
    // The three creations above ran the CBase constructor before they failed, so zero here proves
    // that their objects were destroyed.
    EXPECT_EQ(g_cLive, 0);
}

TEST(ObjectModel, AggregatedObjectDelegatesToItsOuterObject) {
    COuter outer;
    CComPolyObject<CBase>* pPoly = nullptr;
    ASSERT_EQ(CComPolyObject<CBase>::CreateInstance(&outer, &pPoly), S_OK);
    // Asking pPoly itself gives the inner object's own IUnknown, which counts on the inner object.
    // So the outer count is still 1 on the next line.
    ASSERT_EQ(pPoly->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer.m_pInner)), S_OK);
    EXPECT_EQ(outer.m_cRef, 1u);

    IFoo* pFoo = QI<IFoo>(&outer, IID_IFoo);
    EXPECT_EQ(outer.m_cRef, 2u);  // the inner object's interfaces count on the outer object
    // Through the inner interface the outer object's identity and interfaces are reached.
    EXPECT_EQ(QI<IUnknown>(pFoo, IID_IUnknown), static_cast<IUnknown*>(&outer));
    EXPECT_NE(QI<IOuterOnly>(pFoo, IID_IOuterOnly), nullptr);
    EXPECT_EQ(outer.m_cRef, 4u);
    // Drops the three references taken through QI in one step, 4 back to 1. They were counted on
    // outer alone, so the inner object still has its single reference.
    outer.m_cRef = 1;

    EXPECT_EQ(outer.m_pInner->Release(), 0u);
    EXPECT_EQ(g_cLive, 0);

    // Without an outer object the same class is a plain object.
    ASSERT_EQ(CComPolyObject<CBase>::CreateInstance(nullptr, &pPoly), S_OK);
    IFoo* pPlain = nullptr;
    ASSERT_EQ(pPoly->QueryInterface(IID_IFoo, reinterpret_cast<void**>(&pPlain)), S_OK);
    // With no outer object pPoly is its own identity. This query brings the count to 2, so both
    // releases can go through pPlain.
    EXPECT_EQ(QI<IUnknown>(pPlain, IID_IUnknown), static_cast<IUnknown*>(pPoly));
    pPlain->Release();
    EXPECT_EQ(pPlain->Release(), 0u);
    EXPECT_EQ(g_cLive, 0);
}

TEST(ObjectModel, OuterObjectsAreTakenOnlyWithIUnknown) {
    COuter outer;
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(CWidget::_CreatorClass::CreateInstance(&outer, IID_IFoo, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(CLonely::_CreatorClass::CreateInstance(&outer, IID_IUnknown, &pv), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CWidget::_CreatorClass::CreateInstance(&outer, IID_IUnknown, &pv), S_OK);
    static_cast<IUnknown*>(pv)->Release();
    ASSERT_EQ(CWidget::_CreatorClass::CreateInstance(nullptr, IID_IBar, &pv), S_OK);
    static_cast<IBar*>(pv)->Release();
    EXPECT_EQ(g_cLive, 0);
}

TEST(ObjectModel, MultiThreadedCountsStayExact) {
    CComObject<CShared>* p = nullptr;
    ASSERT_EQ(CComObject<CShared>::CreateInstance(&p), S_OK);
    // This reference keeps the count between 1 and 5 while the four threads run, so none of them
    // can delete the object.
    p->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([p] {
            for (int i = 0; i < 20000; ++i) {
                p->AddRef();
                p->Release();
            }
        });
    // The joins must come before the last Release, as the threads still use p. An exact count then
    // falls from 1 to 0.
    for (auto& t : threads) t.join();
    EXPECT_EQ(p->Release(), 0u);
}

// ---------------------------------------------------------------- module
class CTestModule : public CAtlDllModuleT<CTestModule> {};

BEGIN_OBJECT_MAP(g_rgObjects)
OBJECT_ENTRY_NON_CREATEABLE_EX(CLSID_Listed, CWidget)
OBJECT_ENTRY(CLSID_Widget, CWidget)
END_OBJECT_MAP()

TEST(Module, ClassFactoryAndLockCountFollowTheObjects) {
    CTestModule module;
    module.SetObjectMap(g_rgObjects);
    EXPECT_EQ(module.DllMain(DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.DllGetClassObject(CLSID_Listed, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(module.DllGetClassObject(CLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);

    IClassFactory* pCF = nullptr;
    ASSERT_EQ(module.DllGetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&pCF)), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);  // a caller holds the factory
    IClassFactory* pCF2 = nullptr;
    ASSERT_EQ(module.DllGetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&pCF2)), S_OK);
    EXPECT_EQ(pCF2, pCF);  // made once
    // Two outside references to the factory make one module lock, not two.
    EXPECT_EQ(module.GetLockCount(), 1);
    pCF2->Release();

    COuter outer;
    EXPECT_EQ(pCF->CreateInstance(&outer, IID_IFoo, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pCF->CreateInstance(nullptr, IID_IFoo, nullptr), E_POINTER);
    IFoo* pFoo = nullptr;
    ASSERT_EQ(pCF->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&pFoo)), S_OK);
    pCF->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);  // a live object
    pFoo->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

    ASSERT_EQ(module.DllGetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&pCF)), S_OK);
    EXPECT_EQ(pCF->LockServer(TRUE), S_OK);
    // The server lock belongs to the module, so it outlives this factory pointer and can be undone
    // through one fetched later.
    pCF->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(module.DllGetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&pCF)), S_OK);
    EXPECT_EQ(pCF->LockServer(FALSE), S_OK);
    pCF->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    EXPECT_EQ(g_cLive, 0);
}

TEST(Module, StringResourcesAreFoundById) {
    static const _ATL_STRINGRES_ENTRY kStrings[] = {{4711, u"Forty-seven eleven"}};
    // Constructing the table is what makes it searchable, as it is passed to nothing. Being
    // static, it stays valid after the test, and id 4711 stays taken for the rest of the run.
    static const CAtlStringTable s_table(kStrings, 1);
    EXPECT_TRUE(std::u16string(AtlFindStringResource(4711)) == u"Forty-seven eleven");
    EXPECT_EQ(AtlFindStringResource(4712), nullptr);
    OLECHAR buf[8];
    // Room for 8 includes the terminator, so 7 characters are copied and counted: "Forty-seven
    // eleven" becomes "Forty-s".
    EXPECT_EQ(AtlLoadString(4711, buf, 8), 7);
    EXPECT_TRUE(std::u16string(buf) == u"Forty-s");
    EXPECT_EQ(AtlLoadString(4712, buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
}


// ---------------------------------------------------------------- type library
DEFINE_GUID(LIBID_Test, 0x0C3F8A10, 0x1111, 0x4E2A, 0x9D, 0x7C, 0x5B, 0x1A, 0x2C, 0x3D, 0x4E, 0x07);

const COMRT_COCLASSDESC kCoClasses[] = {
    {&CLSID_Listed, u"CListed", nullptr, 0},
    {&CLSID_Widget, u"CWidget", u"A widget", TYPEFLAG_FCANCREATE},
};
const COMRT_TYPELIBDESC kTypeLib = {&LIBID_Test, u"TestLib", u"Test Library 1.0", 1, 0, 0x409, SYS_WIN64, 0,
                                    2, kCoClasses};

class CDescribed : public CBase, public IProvideClassInfoImpl<CDescribed, &CLSID_Widget, &LIBID_Test> {
public:
    typedef CBase _Base;
    BEGIN_COM_MAP(CDescribed)
    COM_INTERFACE_ENTRY_IID(IID_IProvideClassInfo, IProvideClassInfo)
    COM_INTERFACE_ENTRY_CHAIN(_Base)
    END_COM_MAP()
};

class TypeLibTest : public CTempRegistryTest {};

TEST_F(TypeLibTest, ClassInfoComesFromTheModulesTypeLibrary) {
    CComObject<CDescribed>* p = nullptr;
    ASSERT_EQ(CComObject<CDescribed>::CreateInstance(&p), S_OK);
    CComPtr<IProvideClassInfo> spInfo;
    ASSERT_EQ(p->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&spInfo)), S_OK);
    ITypeInfo* pTI = reinterpret_cast<ITypeInfo*>(1);
    // No module, no library.
    EXPECT_EQ(spInfo->GetClassInfo(&pTI), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(pTI, nullptr);
    {
        // The object was made before this module and is released after it, so neither step may
        // depend on one.
        CTestModule module;
        module.SetTypeLibDescription(&kTypeLib);
        module.m_libid = LIBID_Test;
        CComPtr<ITypeInfo> spTI;
        // The same call failed shortly before, so a failed lookup must not be remembered. spTI is
        // declared after module and is thus released first.
        ASSERT_EQ(spInfo->GetClassInfo(&spTI), S_OK);
        TYPEATTR* pAttr = nullptr;
        ASSERT_EQ(spTI->GetTypeAttr(&pAttr), S_OK);
        EXPECT_TRUE(IsEqualGUID(pAttr->guid, CLSID_Widget));
        EXPECT_EQ(pAttr->typekind, TKIND_COCLASS);
        spTI->ReleaseTypeAttr(pAttr);
        EXPECT_EQ(spInfo->GetClassInfo(nullptr), E_POINTER);

        // Registration writes the library's keys and unregistration takes them away.
        ASSERT_EQ(module.DllRegisterServer(TRUE), S_OK);
        EXPECT_TRUE(RegKeyExists(u"TypeLib\\{0C3F8A10-1111-4E2A-9D7C-5B1A2C3D4E07}"));
        ASSERT_EQ(module.DllUnregisterServer(TRUE), S_OK);
        EXPECT_FALSE(RegKeyExists(u"TypeLib\\{0C3F8A10-1111-4E2A-9D7C-5B1A2C3D4E07}"));
    }
    spInfo.Release();
    EXPECT_EQ(g_cLive, 0);
}

// ---------------------------------------------------------------- holders
TEST(Holders, ArrayGrowsByDoublingAndCopiesWhatItIsGiven) {
    CAtlArray<CComBSTR> a;
    EXPECT_EQ(a.GetCapacity(), 0u);
    CComBSTR text(u"value");
    std::vector<size_t> capacities;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.Add(text), static_cast<size_t>(i));
        capacities.push_back(a.GetCapacity());
    }
    // The array grows when it is full: the third add goes from 2 to 4, the fourth fits, the fifth
    // goes to 8.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
    EXPECT_NE(a[0].m_str, text.m_str);  // a copy, not the same string
    EXPECT_TRUE(a[4] == u"value");
    a.RemoveAt(0);
    EXPECT_EQ(a.GetCount(), 4u);
}

TEST(Holders, SmartPointerHoldsOneReference) {
    CComObject<CBase>* p = nullptr;
    ASSERT_EQ(CComObject<CBase>::CreateInstance(&p), S_OK);
    {
        // The count goes to 1 here and to 2 with sp2. The move keeps it at 2, spBar makes it 3,
        // and the failed query for spNone adds nothing. The last holder to go deletes the object,
        // so p must not be used after this block.
        CComPtr<IFoo> sp1(p);
        CComPtr<IFoo> sp2 = sp1;
        CComPtr<IFoo> sp3 = std::move(sp2);
        EXPECT_EQ(sp2.p, nullptr);
        CComQIPtr<IBar> spBar(sp1, IID_IBar);
        ASSERT_NE(spBar.p, nullptr);
        EXPECT_EQ(spBar->Bar(), 2);
        CComQIPtr<IOuterOnly> spNone(sp1, IID_IOuterOnly);
        EXPECT_EQ(spNone.p, nullptr);
        EXPECT_EQ(g_cLive, 1);
    }
    EXPECT_EQ(g_cLive, 0);
}

}  // namespace
