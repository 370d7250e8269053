// atlcom.h - the framework's object model: reference counting, interface
// maps, creation of plain and aggregated objects, the class factory, the
// DLL module with its object map, and the module's resources.
//
// A COM class is written as a plain class over CComObjectRootEx<Model> and
// its interface templates, with an interface map; it becomes creatable by
// wrapping it: CComObject<T> (plain), CComAggObject<T> (inside an outer
// object), CComPolyObject<T> (either). The wrapper supplies IUnknown, so the
// class itself never implements AddRef/Release/QueryInterface.
//
// Interface maps name interfaces by IID constants and are answered in the
// declared order; COM_INTERFACE_ENTRY_CHAIN continues into a base class's map
// at that position. The first entry answers IID_IUnknown and so must be a
// plain interface entry.
#pragma once

#include <atlbase.h>
#include <comrt.h>

#include <climits>
#include <new>
#include <utility>

class CAtlModule;
class CRegObject;
// The module of the shared object this framework is linked into; null when
// there is none (a test program), in which case objects take no module lock.
extern CAtlModule* _pAtlModule;

// ---------------------------------------------------------------- interface maps
// One entry of an interface map. A plain entry has an IID and a function that
// turns the object pointer into the interface pointer; a chain entry has only
// a function that continues the search in a base class's map.
struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    IUnknown* (*pfnGet)(void* pThis);
    HRESULT (*pfnChain)(void* pThis, REFIID iid, void** ppvObject);
};

#define BEGIN_COM_MAP(x)                                              \
public:                                                               \
    typedef x _ComMapClass;                                           \
    static const _ATL_INTMAP_ENTRY* _GetEntries() {                   \
        static const _ATL_INTMAP_ENTRY _entries[] = {

// The interface x of this class, answered for iid.
#define COM_INTERFACE_ENTRY_IID(iid, x)                                            \
    {&iid, [](void* p) -> IUnknown* { return static_cast<x*>(static_cast<_ComMapClass*>(p)); }, nullptr},

// Interface x reached through base x2, for a class that has x more than once.
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                        \
    {&iid, [](void* p) -> IUnknown* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(p))); }, \
     nullptr},

// Continues with the map of base class classname.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                    \
    {nullptr, nullptr, [](void* p, REFIID iid, void** ppv) -> HRESULT {                         \
         typedef typename classname::_ComMapClass _ChainClass;                                  \
         _ChainClass* pBase = static_cast<_ChainClass*>(static_cast<classname*>(static_cast<_ComMapClass*>(p))); \
         return CComObjectRootBase::InternalQueryInterface(pBase, classname::_GetEntries(), iid, ppv); \
     }},

#define END_COM_MAP()                                                                  \
    {nullptr, nullptr, nullptr}                                                        \
    }                                                                                  \
    ;                                                                                  \
    return _entries;                                                                   \
    }                                                                                  \
    IUnknown* GetUnknown() { return _GetEntries()[0].pfnGet(this); }                   \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                    \
        return CComObjectRootBase::InternalQueryInterface(this, _GetEntries(), iid, ppvObject); \
    }                                                                                  \
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override = 0;             \
    STDMETHOD_(ULONG, AddRef)() override = 0;                                          \
    STDMETHOD_(ULONG, Release)() override = 0;

// ---------------------------------------------------------------- object roots
struct _ATL_CATMAP_ENTRY {
    int iType;
    const GUID* pcatid;
};

class CComObjectRootBase {
public:
    CComObjectRootBase() : m_dwRef(0) {}

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}
    static void WINAPI ObjectMain(bool) {}
    static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }

    // Walks the map in order. IID_IUnknown is answered by the first entry.
    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                          void** ppvObject);

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) {
        return m_pOuterUnknown->QueryInterface(iid, ppvObject);
    }

    // The reference count of a plain object, or the controlling unknown of a
    // contained one.
    union {
        LONG m_dwRef;
        IUnknown* m_pOuterUnknown;
    };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    typedef ThreadModel _ThreadModel;
    typedef typename ThreadModel::AutoCriticalSection _CritSec;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

private:
    _CritSec m_critsec;
};

// Keeps an object from being destroyed by AddRef/Release pairs inside its
// own FinalConstruct.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                  \
    void InternalFinalConstructAddRef() { InternalAddRef(); } \
    void InternalFinalConstructRelease() { InternalRelease(); }

// Module lock helpers used by the object wrappers.
void AtlModuleLock();
void AtlModuleUnlock();

// ---------------------------------------------------------------- object wrappers
// Every wrapper is made the same way: allocated without throwing (a
// constructor that throws counts as a failed allocation), then
// FinalConstruct under a guard reference; a failure destroys it again.
template <class T, class... Args>
T* AtlNewObject(Args&&... args) {
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

template <class P>
HRESULT AtlFinalConstruct(P* p) {
    if (p == nullptr) return E_OUTOFMEMORY;
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) delete p;
    return hr;
}

// A plain object: its own reference count; holds a module lock while alive.
template <class Base>
class CComObject final : public Base {
public:
    typedef Base _BaseClass;
    explicit CComObject(void* = nullptr) { AtlModuleLock(); }
    ~CComObject() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
        AtlModuleUnlock();
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

    // Makes an object with a reference count of 0; the caller takes the
    // first reference (usually through QueryInterface).
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) {
        if (pp == nullptr) return E_POINTER;
        *pp = nullptr;
        CComObject<Base>* p = AtlNewObject<CComObject<Base>>();
        if (p) p->SetVoid(nullptr);
        HRESULT hr = AtlFinalConstruct(p);
        if (SUCCEEDED(hr)) *pp = p;
        return hr;
    }
};

// A plain object that holds no module lock (the module's own objects).
template <class Base>
class CComObjectNoLock final : public Base {
public:
    explicit CComObjectNoLock(void* = nullptr) {}
    ~CComObjectNoLock() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// A module-owned object (the cached class factory): the module's own
// reference takes no lock; while anyone else holds one, the module holds
// exactly one lock.
template <class Base>
class CComObjectCached final : public Base {
public:
    explicit CComObjectCached(void* = nullptr) {}
    ~CComObjectCached() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() override {
        m_csCached.Lock();
        ULONG l = this->InternalAddRef();
        if (l == 2) AtlModuleLock();
        m_csCached.Unlock();
        return l;
    }
    STDMETHOD_(ULONG, Release)() override {
        m_csCached.Lock();
        ULONG l = this->InternalRelease();
        if (l == 1) AtlModuleUnlock();
        m_csCached.Unlock();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

private:
    CComAutoCriticalSection m_csCached;
};

// The inner part of an aggregated object: every IUnknown call goes to the
// controlling unknown.
template <class Base>
class CComContainedObject : public Base {
public:
    typedef Base _BaseClass;
    explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
    STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->OuterQueryInterface(iid, ppvObject);
    }
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// Shared by CComAggObject and CComPolyObject: a non-delegating IUnknown with
// its own count around a contained object. The last Release deletes the
// object as the Derived it was made as; IUnknown has no virtual destructor.
template <class contained, class Derived>
class CComAggregateBase : public IUnknown,
                          public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    // A null pvOuter makes the object its own controlling unknown.
    explicit CComAggregateBase(void* pvOuter)
        : m_contained(pvOuter ? pvOuter : static_cast<IUnknown*>(this)) {
        AtlModuleLock();
    }
    ~CComAggregateBase() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        m_contained.FinalRelease();
        AtlModuleUnlock();
    }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void InternalFinalConstructAddRef() { this->InternalAddRef(); }
    void InternalFinalConstructRelease() { this->InternalRelease(); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete static_cast<Derived*>(this);
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }

    CComContainedObject<contained> m_contained;
};

// An object inside an outer object; pUnkOuter must not be null.
template <class contained>
class CComAggObject final : public CComAggregateBase<contained, CComAggObject<contained>> {
public:
    explicit CComAggObject(void* pv) : CComAggregateBase<contained, CComAggObject<contained>>(pv) {}
    static HRESULT WINAPI CreateInstance(IUnknown* pUnkOuter, CComAggObject<contained>** pp) {
        if (pp == nullptr) return E_POINTER;
        *pp = nullptr;
        if (pUnkOuter == nullptr) return E_INVALIDARG;
        CComAggObject<contained>* p = AtlNewObject<CComAggObject<contained>>(pUnkOuter);
        HRESULT hr = AtlFinalConstruct(p);
        if (SUCCEEDED(hr)) *pp = p;
        return hr;
    }
};

// An object that is plain without an outer object and aggregated with one;
// the contained part is m_contained either way.
template <class contained>
class CComPolyObject final : public CComAggregateBase<contained, CComPolyObject<contained>> {
public:
    explicit CComPolyObject(void* pv) : CComAggregateBase<contained, CComPolyObject<contained>>(pv) {}
    static HRESULT WINAPI CreateInstance(IUnknown* pUnkOuter, CComPolyObject<contained>** pp) {
        if (pp == nullptr) return E_POINTER;
        *pp = nullptr;
        CComPolyObject<contained>* p = AtlNewObject<CComPolyObject<contained>>(pUnkOuter);
        HRESULT hr = AtlFinalConstruct(p);
        if (SUCCEEDED(hr)) *pp = p;
        return hr;
    }
};

// ---------------------------------------------------------------- creators
typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);

// Makes a T1 around pv (the outer object, or for a class factory its
// creator function), runs FinalConstruct and asks it for riid. The object is
// destroyed again on any failure.
template <class T1>
class CComCreator {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        T1* p = AtlNewObject<T1>(pv);
        if (p) p->SetVoid(pv);
        HRESULT hr = AtlFinalConstruct(p);
        if (FAILED(hr)) return hr;
        hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete p;
        return hr;
    }
};

// T1 without an outer object, T2 with one; an outer object is accepted only
// together with IID_IUnknown.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (pv == nullptr) return T1::CreateInstance(nullptr, riid, ppv);
        if (!IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return T2::CreateInstance(pv, riid, ppv);
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

#define DECLARE_AGGREGATABLE(x) \
public:                         \
    typedef CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>> _CreatorClass;
#define DECLARE_NOT_AGGREGATABLE(x) \
public:                             \
    typedef CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>> _CreatorClass;
#define DECLARE_ONLY_AGGREGATABLE(x) \
public:                              \
    typedef CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>> _CreatorClass;
#define DECLARE_POLY_AGGREGATABLE(x) \
public:                              \
    typedef CComCreator2<CComCreator<CComPolyObject<x>>, CComCreator<CComPolyObject<x>>> _CreatorClass;

// ---------------------------------------------------------------- class factory
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY_IID(IID_IClassFactory, IClassFactory)
    END_COM_MAP()

    // An outer object is accepted only together with IID_IUnknown.
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
        if (ppvObj == nullptr) return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        if (m_pfnCreateInstance == nullptr) return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    STDMETHOD(LockServer)(BOOL fLock) override {
        if (fLock) AtlModuleLock();
        else AtlModuleUnlock();
        return S_OK;
    }
    // The creator handed over by CComCreator is the class's creator function.
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY_EX(cf) \
public:                             \
    typedef CComCreator<CComObjectCached<cf>> _ClassFactoryCreatorClass;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)

// A creatable class: its CLSID, an aggregatable creator and the standard
// class factory.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)
    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCOLESTR WINAPI GetObjectDescription() { return nullptr; }
};

// ---------------------------------------------------------------- registry entries of classes
// Replacement pairs handed to the registry script engine.
struct _ATL_REGMAP_ENTRY {
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

#define DECLARE_NO_REGISTRY() \
    static HRESULT WINAPI UpdateRegistry(BOOL) { return S_OK; }
#define DECLARE_REGISTRY_RESOURCEID(x)                                 \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {             \
        return AtlModuleUpdateRegistryFromResource(x, bRegister, nullptr); \
    }

HRESULT AtlModuleUpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries);

// ---------------------------------------------------------------- object map
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;  // the class factory's creator; null: not creatable
    _ATL_CREATORFUNC* pfnCreateInstance;  // the class's own creator
    IUnknown* pCF;                        // the cached class factory, made at first request
    const _ATL_CATMAP_ENTRY* (*pfnGetCategoryMap)();
    void(WINAPI* pfnObjectMain)(bool bStarting);
};

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                                                                     \
    {&clsid, class ::UpdateRegistry, class ::_ClassFactoryCreatorClass::CreateInstance,               \
     class ::_CreatorClass::CreateInstance, nullptr, class ::GetCategoryMap, class ::ObjectMain},
// Listed for its CLSID and its registry entries only: no class object.
#define OBJECT_ENTRY_NON_CREATEABLE_EX(clsid, class) \
    {&clsid, class ::UpdateRegistry, nullptr, nullptr, nullptr, class ::GetCategoryMap, class ::ObjectMain},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---------------------------------------------------------------- resources
// The module's resources. There is no resource section here, so a module
// registers its string table, its registry scripts and its type library
// description with the framework (usually from static objects), and the
// framework looks them up by id.
struct _ATL_STRINGRES_ENTRY {
    UINT nID;
    LPCOLESTR psz;
};

void AtlAddStringResources(const _ATL_STRINGRES_ENTRY* pEntries, size_t cEntries);
// The string of nID, or null when the module has none.
LPCOLESTR AtlFindStringResource(UINT nID);
// LoadString semantics: copies at most cchBufferMax - 1 characters and a
// terminator, returns the number copied; 0 when the string is missing.
int AtlLoadString(UINT nID, LPOLESTR lpBuffer, int cchBufferMax);

void AtlAddRegistryResource(UINT nID, LPCOLESTR pszScript);
LPCOLESTR AtlFindRegistryResource(UINT nID);

// Registers a string table with the framework when constructed.
class CAtlStringTable {
public:
    CAtlStringTable(const _ATL_STRINGRES_ENTRY* pEntries, size_t cEntries) {
        AtlAddStringResources(pEntries, cEntries);
    }
};

// Registers one registry script when constructed.
class CAtlRegistryResource {
public:
    CAtlRegistryResource(UINT nID, LPCOLESTR pszScript) { AtlAddRegistryResource(nID, pszScript); }
};

// ---------------------------------------------------------------- module
// The module: lock count, the object map, registration and the class
// factories. One per shared object; it sets _pAtlModule when constructed.
class CAtlModule {
public:
    CAtlModule();
    virtual ~CAtlModule();
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    virtual LONG Lock() { return ::InterlockedIncrement(&m_nLockCnt); }
    virtual LONG Unlock() { return ::InterlockedDecrement(&m_nLockCnt); }
    LONG GetLockCount() { return __atomic_load_n(&m_nLockCnt, __ATOMIC_SEQ_CST); }

    // Replacements every script of this module gets besides the standard
    // ones ("APPID" for a module that declares one).
    virtual HRESULT AddCommonRGSReplacements(CRegObject* pRegistrar) { return S_OK; }

    // Runs a registry script of the module's resources, or one given as
    // text, with the standard replacements ("Module", "Module_Raw",
    // "MODULEGUID", "MODULETYPE"), the module's own and pMapEntries.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries = nullptr);
    HRESULT UpdateRegistryFromScript(LPCOLESTR pszScript, BOOL bRegister,
                                     const _ATL_REGMAP_ENTRY* pMapEntries = nullptr);

    // The full path of the shared object this module is part of.
    HRESULT GetModulePath(CComBSTR& bstrPath);

    // The module's type library: its description (set by the module) and
    // the library built from it, loaded once.
    void SetTypeLibDescription(const COMRT_TYPELIBDESC* pDesc) { m_pTypeLibDesc = pDesc; }
    const COMRT_TYPELIBDESC* GetTypeLibDescription() const { return m_pTypeLibDesc; }
    HRESULT GetTypeLib(REFGUID libid, WORD wMajor, WORD wMinor, ITypeLib** pptlib);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

    LONG m_nLockCnt = 0;
    bool m_bInitFailed = false;  // the module's critical section could not be made
    GUID m_libid = GUID_NULL;
    CComCriticalSection m_csObjMap;

protected:
    const COMRT_TYPELIBDESC* m_pTypeLibDesc = nullptr;
    ITypeLib* m_pTypeLib = nullptr;
};

#define DECLARE_LIBID(libid) \
    static const GUID& GetLibraryId() { return libid; }

// The module's AppID: its registry script and the "APPID" replacement.
#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid)                                 \
    static LPCOLESTR GetAppId() { return appid; }                                       \
    static HRESULT WINAPI UpdateRegistryAppId(BOOL bRegister) {                         \
        _ATL_REGMAP_ENTRY aMapEntries[] = {{OLESTR("APPID"), GetAppId()}, {nullptr, nullptr}}; \
        return AtlModuleUpdateRegistryFromResource(resid, bRegister, aMapEntries);       \
    }

template <class T>
class CAtlModuleT : public CAtlModule {
public:
    CAtlModuleT() {
        if constexpr (requires { T::GetLibraryId(); }) m_libid = T::GetLibraryId();
    }
    HRESULT AddCommonRGSReplacements(CRegObject* pRegistrar) override;
    static HRESULT WINAPI UpdateRegistryAppId(BOOL) { return S_OK; }
    HRESULT RegisterAppId() { return T::UpdateRegistryAppId(TRUE); }
    HRESULT UnregisterAppId() { return T::UpdateRegistryAppId(FALSE); }
};

// The module of an in-process server: the DLL entry points over an object map.
template <class T>
class CAtlDllModuleT : public CAtlModuleT<T> {
public:
    ~CAtlDllModuleT() { Term(); }

    // The object map the entry points work on, in registration order.
    void SetObjectMap(_ATL_OBJMAP_ENTRY* pObjMap) { m_pObjMap = pObjMap; }
    _ATL_OBJMAP_ENTRY* GetObjectMap() const { return m_pObjMap; }

    // Releases the cached class factories (the DLL is going away).
    void Term() {
        for (_ATL_OBJMAP_ENTRY* p = m_pObjMap; p && p->pclsid; ++p) {
            if (p->pCF) {
                IUnknown* pCF = p->pCF;
                p->pCF = nullptr;
                pCF->Release();
            }
        }
    }

    BOOL WINAPI DllMain(DWORD dwReason, LPVOID) {
        if (dwReason == DLL_PROCESS_ATTACH && this->m_bInitFailed) return FALSE;
        return TRUE;
    }
    HRESULT DllCanUnloadNow() { return this->GetLockCount() == 0 ? S_OK : S_FALSE; }

    // The cached class factory of a creatable class of the map, made once
    // under the module's lock; CLASS_E_CLASSNOTAVAILABLE for anything else.
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (this->m_bInitFailed) return E_UNEXPECTED;
        for (_ATL_OBJMAP_ENTRY* p = m_pObjMap; p && p->pclsid; ++p) {
            if (p->pfnGetClassObject == nullptr || !IsEqualCLSID(*p->pclsid, rclsid)) continue;
            CComCritSecLock<CComCriticalSection> lock(this->m_csObjMap);
            if (p->pCF == nullptr) {
                HRESULT hr = p->pfnGetClassObject(reinterpret_cast<void*>(p->pfnCreateInstance), IID_IUnknown,
                                                  reinterpret_cast<void**>(&p->pCF));
                if (FAILED(hr)) return hr;
            }
            return p->pCF->QueryInterface(riid, ppv);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    // AppID script, then each entry's registry script, then the type library.
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) {
        T* pT = static_cast<T*>(this);
        HRESULT hr = pT->RegisterAppId();
        for (_ATL_OBJMAP_ENTRY* p = m_pObjMap; SUCCEEDED(hr) && p && p->pclsid; ++p) {
            if (p->pfnUpdateRegistry) hr = p->pfnUpdateRegistry(TRUE);
        }
        if (SUCCEEDED(hr) && bRegTypeLib) hr = this->RegisterTypeLib();
        return hr;
    }
    // The same pieces backwards.
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) {
        T* pT = static_cast<T*>(this);
        HRESULT hr = S_OK;
        for (_ATL_OBJMAP_ENTRY* p = m_pObjMap; SUCCEEDED(hr) && p && p->pclsid; ++p) {
            if (p->pfnUpdateRegistry) hr = p->pfnUpdateRegistry(FALSE);
        }
        if (SUCCEEDED(hr) && bUnRegTypeLib) hr = this->UnRegisterTypeLib();
        if (SUCCEEDED(hr)) hr = pT->UnregisterAppId();
        return hr;
    }

protected:
    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
};

// ---------------------------------------------------------------- common interface templates
// Keeps the site it is given; GetSite asks the site for an interface.
template <class T>
class IObjectWithSiteImpl : public IObjectWithSite {
public:
    STDMETHOD(SetSite)(IUnknown* pUnkSite) override {
        m_spUnkSite = pUnkSite;
        return S_OK;
    }
    STDMETHOD(GetSite)(REFIID riid, void** ppvSite) override {
        if (ppvSite == nullptr) return E_POINTER;
        *ppvSite = nullptr;
        if (!m_spUnkSite) return E_FAIL;
        return m_spUnkSite->QueryInterface(riid, ppvSite);
    }

    CComPtr<IUnknown> m_spUnkSite;
};

// The class's coclass description from the module's type library.
template <class T, const CLSID* pcoclsid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0>
class IProvideClassInfoImpl : public IProvideClassInfo {
public:
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override {
        if (ppTI == nullptr) return E_POINTER;
        *ppTI = nullptr;
        if (_pAtlModule == nullptr) return TYPE_E_LIBNOTREGISTERED;
        CComPtr<ITypeLib> spLib;
        HRESULT hr = _pAtlModule->GetTypeLib(*plibid, wMajor, wMinor, &spLib);
        if (FAILED(hr)) return hr;
        return spLib->GetTypeInfoOfGuid(*pcoclsid, ppTI);
    }
};

#include <atlreg.h>

template <class T>
HRESULT CAtlModuleT<T>::AddCommonRGSReplacements(CRegObject* pRegistrar) {
    if constexpr (requires { T::GetAppId(); }) return pRegistrar->AddReplacement(OLESTR("APPID"), T::GetAppId());
    return S_OK;
}
