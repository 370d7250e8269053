// atlprops.h - the property engine: property maps and the current values
// of one object's properties.
//
// A property map is an ordered list of property sets; a set has its GUID
// and its records in a fixed order, which is the order of enumeration. A
// map may chain the sets of another class's map; chained sets are there for
// property information only (the data source describes the session and
// rowset properties it does not carry itself).
//
// A map is written inside a class:
//
//   BEGIN_PROPSET_MAP(CMyCommand)
//       BEGIN_PROPERTY_SET(DBPROPSET_ROWSET)
//           PROPERTY_INFO_ENTRY_EX(IAccessor, VT_BOOL, DBPROPFLAGS_ROWSET | DBPROPFLAGS_READ,
//                                  VARIANT_TRUE, DBPROPOPTIONS_REQUIRED)
//       END_PROPERTY_SET(DBPROPSET_ROWSET)
//   END_PROPSET_MAP()
//
// or as a function at namespace scope (BEGIN_PROPSET_MAP_FUNCTION) that a
// class names with DECLARE_PROPSET_MAP. PROPERTY_INFO_ENTRY_EX(X, ...) uses
// the property id DBPROP_X and the description string IDS_DBPROP_X of the
// module's string table; PROPERTY_INFO_ENTRY_DESC names both explicitly.
//
// CUtlPropsBase holds an object's current values, made from the defaults of
// its class's map, and implements the standard GetProperties,
// SetProperties and GetPropertyInfo over them. Which property groups a call
// may read or set is the caller's to say (the data source allows different
// groups before and after initialization). Every call holds the object's
// property lock for its whole length, dependency rules included. Memory
// handed out comes from the COM task allocator.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>

#include <initializer_list>
#include <type_traits>
#include <vector>

// One property record: id, description string id, the only type its value
// may have, flags (group flag, DBPROPFLAGS_READ, DBPROPFLAGS_WRITE), the
// default (an integer or a wide string) and the options.
struct ATLPROPINFO {
    DBPROPID dwPropId;
    UINT ulIDS;
    VARTYPE VarType;
    DBPROPFLAGS dwFlags;
    LONG lDefault;
    LPCOLESTR szDefault;
    DBPROPOPTIONS dwOption;

    // Any integer or enumerator is an integer default; a literal 0 among them
    // must not be taken for a null string, whatever the width of LONG.
    template <class Integer,
              typename std::enable_if<std::is_integral<Integer>::value || std::is_enum<Integer>::value,
                                      int>::type = 0>
    ATLPROPINFO(DBPROPID id, UINT ids, VARTYPE vt, DBPROPFLAGS flags, Integer lValue,
                DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED)
        : dwPropId(id), ulIDS(ids), VarType(vt), dwFlags(flags), lDefault(static_cast<LONG>(lValue)),
          szDefault(nullptr), dwOption(options) {}
    ATLPROPINFO(DBPROPID id, UINT ids, VARTYPE vt, DBPROPFLAGS flags, LPCOLESTR szValue,
                DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED)
        : dwPropId(id), ulIDS(ids), VarType(vt), dwFlags(flags), lDefault(0), szDefault(szValue),
          dwOption(options) {}
};

class ATLPROPSETMAP;

// The set is there for property information only.
inline constexpr DWORD ATLPROPSET_INFOONLY = 0x1;

struct ATLPROPSET {
    const GUID* pguid;                      // null for a chain entry
    DWORD dwFlags;
    const ATLPROPSETMAP& (*pfnChain)();     // the chained map, for a chain entry
    std::vector<ATLPROPINFO> rgProps;
};

// A check of a value beyond its type, run before a writable property is
// stored; false refuses the value with DBPROPSTATUS_BADVALUE.
typedef bool (*ATLPROPVALIDATEFUNC)(REFGUID guidPropSet, DBPROPID dwPropId, const VARIANT& vValue);

// The group flags of DBPROPFLAGS; a set's group is that of its records.
inline constexpr DBPROPFLAGS ATLPROPFLAGS_GROUPMASK =
    DBPROPFLAGS_COLUMN | DBPROPFLAGS_DATASOURCE | DBPROPFLAGS_DATASOURCECREATE | DBPROPFLAGS_DATASOURCEINFO |
    DBPROPFLAGS_DBINIT | DBPROPFLAGS_INDEX | DBPROPFLAGS_ROWSET | DBPROPFLAGS_TABLE | DBPROPFLAGS_SESSION |
    DBPROPFLAGS_TRUSTEE | DBPROPFLAGS_VIEW | DBPROPFLAGS_STREAM;

class ATLPROPSETMAP {
public:
    // Chain entries are replaced by the chained map's sets, marked
    // information-only.
    ATLPROPSETMAP(std::initializer_list<ATLPROPSET> sets, ATLPROPVALIDATEFUNC pfnValidate = nullptr);

    size_t GetSetCount() const { return m_rgSets.size(); }
    const ATLPROPSET& GetSet(size_t i) const { return m_rgSets[i]; }
    // The group flag of set i (0 for an empty set).
    DBPROPFLAGS GetSetGroup(size_t i) const;
    bool IsInfoOnly(size_t i) const { return (m_rgSets[i].dwFlags & ATLPROPSET_INFOONLY) != 0; }
    // Index of the set with that GUID, or -1; information-only sets are
    // found only when bInfoOnly is true.
    long FindSet(REFGUID guid, bool bInfoOnly) const;
    // Index of the record with that id within set iSet, or -1.
    long FindProp(size_t iSet, DBPROPID dwPropId) const;

    ATLPROPVALIDATEFUNC m_pfnValidate;

private:
    std::vector<ATLPROPSET> m_rgSets;
};

#define BEGIN_PROPSET_MAP(Class)                         \
public:                                                  \
    typedef Class _PropClass;                            \
    static const ATLPROPSETMAP& GetPropSetMap() {        \
        static const ATLPROPSETMAP s_map{{
#define BEGIN_PROPSET_MAP_FUNCTION(fn) \
    const ATLPROPSETMAP& fn() {        \
        static const ATLPROPSETMAP s_map{{
#define BEGIN_PROPERTY_SET_EX(guid, flags) ATLPROPSET{&guid, flags, nullptr, {
#define BEGIN_PROPERTY_SET(guid) BEGIN_PROPERTY_SET_EX(guid, 0)
#define PROPERTY_INFO_ENTRY_EX(dwPropID, vt, dwFlags, value, options) \
    ATLPROPINFO(DBPROP_##dwPropID, IDS_DBPROP_##dwPropID, vt, dwFlags, value, options),
#define PROPERTY_INFO_ENTRY_DESC(dwPropID, ids, vt, dwFlags, value, options) \
    ATLPROPINFO(dwPropID, ids, vt, dwFlags, value, options),
#define END_PROPERTY_SET(guid) }},
#define CHAIN_PROPERTY_SET(ChainClass) ATLPROPSET{nullptr, ATLPROPSET_INFOONLY, &ChainClass::GetPropSetMap, {}},
#define CHAIN_PROPERTY_SET_FUNCTION(fn) ATLPROPSET{nullptr, ATLPROPSET_INFOONLY, &fn, {}},
#define END_PROPSET_MAP() \
    }};                   \
    return s_map;         \
    }
#define END_PROPSET_MAP_EX(pfnValidate) \
    }, pfnValidate};                    \
    return s_map;                       \
    }
// Names a map written with BEGIN_PROPSET_MAP_FUNCTION as the map of Class.
#define DECLARE_PROPSET_MAP(Class, fn)                                \
public:                                                               \
    typedef Class _PropClass;                                         \
    static const ATLPROPSETMAP& GetPropSetMap() { return fn(); }

// Counts of one SetProperties call.
struct ATLSETPROPRESULT {
    ULONG cSucceeded = 0;
    ULONG cRequiredFailed = 0;
    ULONG cOptionalFailed = 0;
};

// Every group: what a call may touch when the caller sets no limit.
inline constexpr DWORD ATLPROPGROUPS_ALL = 0xFFFFFFFF;

class CUtlPropsBase {
public:
    explicit CUtlPropsBase(const ATLPROPSETMAP& (*pfnGetMap)());
    CUtlPropsBase(const CUtlPropsBase&) = delete;
    CUtlPropsBase& operator=(const CUtlPropsBase&) = delete;
    ~CUtlPropsBase() = default;

    // The values are made from the defaults when the object is constructed;
    // FInit reports a failure of that (E_OUTOFMEMORY) and retries it.
    HRESULT FInit();
    const ATLPROPSETMAP& GetPropSetMapOf() const { return *m_pMap; }

    // The current value of one property, copied into *pvValue (cleared
    // first); E_FAIL when the object's map has no such property.
    HRESULT GetPropValue(const GUID* pguidPropSet, DBPROPID dwPropId, VARIANT* pvValue);
    // Stores a value without the setting rules (the framework's own use);
    // VT_EMPTY restores the default. E_FAIL for a property the map lacks,
    // DISP_E_TYPEMISMATCH for a value of another type.
    HRESULT SetPropValue(const GUID* pguidPropSet, DBPROPID dwPropId, const VARIANT* pvValue);
    // Takes over every current value of another object with the same map.
    HRESULT CopyPropsFrom(CUtlPropsBase& other);

    // GetProperties over the sets whose group is in dwReadable; other sets
    // are reported as not supported.
    HRESULT GetPropertiesImpl(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                              DBPROPSET** prgPropertySets, DWORD dwReadable = ATLPROPGROUPS_ALL);
    // Applies the setting rules to every property, writing each status
    // into the consumer's array. Sets of a group in dwFrozen get
    // DBPROPSTATUS_NOTSETTABLE for every property, sets of a group outside
    // dwSettable DBPROPSTATUS_NOTSUPPORTED.
    HRESULT SetPropertiesImpl(ULONG cPropertySets, DBPROPSET rgPropertySets[], DWORD dwSettable, DWORD dwFrozen,
                              ATLSETPROPRESULT* pResult);
    // The result of a SetProperties call: S_OK, DB_S_ERRORSOCCURRED when
    // some succeeded, DB_E_ERRORSOCCURRED when none did.
    HRESULT SetPropertiesForCall(ULONG cPropertySets, DBPROPSET rgPropertySets[],
                                 DWORD dwSettable = ATLPROPGROUPS_ALL, DWORD dwFrozen = 0);
    // The result when properties come with the creation of an object:
    // DB_E_ERRORSOCCURRED when a required property failed,
    // DB_S_ERRORSOCCURRED when only optional ones did.
    HRESULT SetPropertiesForCreation(ULONG cPropertySets, DBPROPSET rgPropertySets[]);
    // The properties an interface request implies at rowset creation
    // (IID_IRowsetLocate and the change, update, connection point and
    // scroll interfaces), set as required; other IIDs change nothing.
    HRESULT OnInterfaceRequested(REFIID riid);

    // GetPropertyInfo over the sets of map whose group is in dwGroups;
    // information-only sets too when bInfoOnly. The DBPROPSET_*ALL GUIDs
    // select every described set of their group.
    static HRESULT GetPropertyInfoOfMap(const ATLPROPSETMAP& map, ULONG cPropertyIDSets,
                                        const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                                        DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer,
                                        DWORD dwGroups, bool bInfoOnly);
    HRESULT GetPropertyInfoImpl(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets,
                                OLECHAR** ppDescBuffer, DWORD dwGroups = ATLPROPGROUPS_ALL, bool bInfoOnly = true);

protected:
    HRESULT InitValues();
    HRESULT MakeDefault(const ATLPROPINFO& info, VARIANT* pv) const;
    DBPROPSTATUS SetOne(size_t iSet, DBPROP& prop);
    void SetDependentBool(size_t iSet, DBPROPID dwPropId, VARIANT_BOOL b);
    void RunDependencyRules(size_t iSet, DBPROPID dwPropId, VARIANT_BOOL b);

    CComAutoCriticalSection m_csProps;
    const ATLPROPSETMAP* m_pMap = nullptr;
    std::vector<std::vector<CComVariant>> m_rgValues;  // per set of the map; empty for information-only sets
    HRESULT m_hrInit = S_OK;
};

// The current values of an object whose class's map is T's.
template <class T>
class CUtlProps : public CUtlPropsBase {
public:
    CUtlProps() : CUtlPropsBase(&T::GetPropSetMap) {}
};

// The property information a data source builds at Initialize: the whole
// map of T, chained sets included, guarded by its own lock.
template <class T>
class CUtlPropInfo {
public:
    HRESULT GetPropertyInfo(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                            DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer) {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        return CUtlPropsBase::GetPropertyInfoOfMap(T::GetPropSetMap(), cPropertyIDSets, rgPropertyIDSets,
                                                   pcPropertyInfoSets, prgPropertyInfoSets, ppDescBuffer,
                                                   ATLPROPGROUPS_ALL, true);
    }

private:
    CComAutoCriticalSection m_cs;
};

// Frees what GetProperties handed out.
void AtlFreePropertySets(ULONG cPropertySets, DBPROPSET* rgPropertySets);
// Frees what GetPropertyInfo handed out.
void AtlFreePropertyInfoSets(ULONG cPropertyInfoSets, DBPROPINFOSET* rgPropertyInfoSets, OLECHAR* pDescBuffer);
