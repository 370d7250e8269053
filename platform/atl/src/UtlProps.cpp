// UtlProps.cpp - the property engine: current values, GetProperties,
// SetProperties with the setting and dependency rules, GetPropertyInfo.
#include <atlcom.h>
#include <atlprops.h>

#include <cstring>
#include <new>

namespace {

// Stands in when AtlFindStringResource returns null, so a supported record in GetPropertyInfoOfMap
// gets a description whenever the caller asked for a description buffer.
const OLECHAR kUnknownDescription[] = OLESTR("UNKNOWN");

// The group each DBPROPSET_*ALL GUID selects in GetPropertyInfo.
struct CGroupGuid {
    const GUID* pguid;
    DBPROPFLAGS dwGroup;
};
const CGroupGuid kGroupGuids[] = {
    {&DBPROPSET_COLUMNALL, DBPROPFLAGS_COLUMN},
    {&DBPROPSET_DATASOURCEALL, DBPROPFLAGS_DATASOURCE},
    {&DBPROPSET_DATASOURCEINFOALL, DBPROPFLAGS_DATASOURCEINFO},
    {&DBPROPSET_DBINITALL, DBPROPFLAGS_DBINIT},
    {&DBPROPSET_INDEXALL, DBPROPFLAGS_INDEX},
    {&DBPROPSET_ROWSETALL, DBPROPFLAGS_ROWSET},
    {&DBPROPSET_TABLEALL, DBPROPFLAGS_TABLE},
    {&DBPROPSET_SESSIONALL, DBPROPFLAGS_SESSION},
    {&DBPROPSET_TRUSTEEALL, DBPROPFLAGS_TRUSTEE},
    {&DBPROPSET_VIEWALL, DBPROPFLAGS_VIEW},
    {&DBPROPSET_STREAMALL, DBPROPFLAGS_STREAM},
};

// Returns 0 when the GUID is not one of the group selectors. GetPropertyInfoOfMap reads that 0 as
// "an ordinary property set GUID", so an entry in the table must have a nonzero group.
DBPROPFLAGS GroupOfAllGuid(REFGUID guid) {
    for (const CGroupGuid& g : kGroupGuids)
        if (IsEqualGUID(*g.pguid, guid)) return g.dwGroup;
    return 0;
}

// VARIANT_TRUE is -1, not 1, so a client that passes boolVal = 1 fails this test and SetOne
// answers DBPROPSTATUS_BADVALUE. Stored booleans are compared with VARIANT_TRUE exactly, which is
// why a loose "nonzero" value must not get in.
bool IsBoolValue(VARIANT_BOOL b) { return b == VARIANT_TRUE || b == VARIANT_FALSE; }

// Read-only properties accept a value equal to the current one: same type,
// integers and booleans by value, strings by exact comparison.
bool EqualValues(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I2:
        return a.iVal == b.iVal;
    case VT_I4:
        return a.lVal == b.lVal;
    case VT_UI4:
        return a.ulVal == b.ulVal;
    case VT_BOOL:
        return a.boolVal == b.boolVal;
    case VT_BSTR: {
        // SysStringLen gives 0 for a null BSTR, so a null and an empty string compare equal and
        // memcmp is not reached with a null pointer. Lengths come from the BSTR prefix, so
        // characters after an embedded null also count.
        UINT na = ::SysStringLen(a.bstrVal), nb = ::SysStringLen(b.bstrVal);
        return na == nb && (na == 0 || std::memcmp(a.bstrVal, b.bstrVal, na * sizeof(OLECHAR)) == 0);
    }
    default:
        return false;
    }
}

// The kind must be set after the memset, because an all-zero DBID has kind DBKIND_GUID_NAME. A
// zero GUID and a zero id with DBKIND_GUID_PROPID equal DB_NULLID, meaning the property applies to
// no particular column.
void ZeroDbid(DBID& id) {
    std::memset(&id, 0, sizeof(id));
    id.eKind = DBKIND_GUID_PROPID;
}

// Allocates with the COM task allocator, because the arrays are handed to a caller who releases
// them with CoTaskMemFree. Null means zero elements, a size that would overflow, or no memory, so
// a caller whose count may be 0 has to test the count too. The zero fill matters to the cleanup
// paths: an unfilled VARIANT reads as VT_EMPTY and an unfilled pointer as null, so a partly built
// array can be freed.
template <class E>
E* TaskAllocArray(size_t n) {
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(E)) return nullptr;
    void* pv = ::CoTaskMemAlloc(n * sizeof(E));
    if (pv) std::memset(pv, 0, n * sizeof(E));
    return static_cast<E*>(pv);
}

}  // namespace

// ---------------------------------------------------------------- maps
ATLPROPSETMAP::ATLPROPSETMAP(std::initializer_list<ATLPROPSET> sets, ATLPROPVALIDATEFUNC pfnValidate)
    : m_pfnValidate(pfnValidate) {
    // A chain entry is replaced by the sets of the map it points to, so the finished list is flat
    // and a set index counts the chained sets as well. With one own set followed by a chain to a
    // map of three, the list has four sets, at indexes 0 to 3.
    for (const ATLPROPSET& set : sets) {
        if (set.pfnChain) {
            const ATLPROPSETMAP& chained = set.pfnChain();
            for (size_t i = 0; i < chained.GetSetCount(); ++i) {
                ATLPROPSET copy = chained.GetSet(i);
                // The flag goes on the copy, leaving the chained map itself unchanged. Chained
                // sets can then be described by GetPropertyInfo but hold no values here, since
                // InitValues and the value lookups skip them.
                copy.dwFlags |= ATLPROPSET_INFOONLY;
                m_rgSets.push_back(copy);
            }
        } else {
            m_rgSets.push_back(set);
        }
    }
}

// The group is read from the first property alone, so the properties of one set must share a
// group. An empty set yields 0, which matches no group mask and so is neither readable nor
// settable.
DBPROPFLAGS ATLPROPSETMAP::GetSetGroup(size_t i) const {
    const ATLPROPSET& set = m_rgSets[i];
    return set.rgProps.empty() ? 0 : (set.rgProps[0].dwFlags & ATLPROPFLAGS_GROUPMASK);
}

// Returns the index of the first match, or -1. Code that goes on to index m_rgValues must pass
// false for bInfoOnly, because an info-only set has an empty value row.
long ATLPROPSETMAP::FindSet(REFGUID guid, bool bInfoOnly) const {
    for (size_t i = 0; i < m_rgSets.size(); ++i) {
        if (!bInfoOnly && IsInfoOnly(i)) continue;
        if (IsEqualGUID(*m_rgSets[i].pguid, guid)) return static_cast<long>(i);
    }
    return -1;
}

// iSet is not range checked, so callers have to rule out a -1 from FindSet first. The index
// returned is valid both in rgProps and in the matching row of m_rgValues.
long ATLPROPSETMAP::FindProp(size_t iSet, DBPROPID dwPropId) const {
    const std::vector<ATLPROPINFO>& props = m_rgSets[iSet].rgProps;
    for (size_t i = 0; i < props.size(); ++i)
        if (props[i].dwPropId == dwPropId) return static_cast<long>(i);
    return -1;
}

// ---------------------------------------------------------------- values
CUtlPropsBase::CUtlPropsBase(const ATLPROPSETMAP& (*pfnGetMap)()) {
    try {
        m_pMap = &pfnGetMap();
    } catch (...) {
        m_pMap = nullptr;
        m_hrInit = E_OUTOFMEMORY;
        return;
    }
    m_hrInit = InitValues();
}

// Gives value initialization another try if it failed during construction, for example when a
// default string could not be allocated. A null map is not fetched again; that case keeps
// returning E_OUTOFMEMORY.
HRESULT CUtlPropsBase::FInit() {
    if (m_pMap == nullptr) return E_OUTOFMEMORY;
    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(m_hrInit)) m_hrInit = InitValues();
    return m_hrInit;
}

// Clears the target first, so pv must already be an initialized VARIANT and its old string is
// released. The type is written last: if SysAllocString fails, the target is still VT_EMPTY rather
// than a VT_BSTR without a string. A property of type VT_EMPTY stays cleared.
HRESULT CUtlPropsBase::MakeDefault(const ATLPROPINFO& info, VARIANT* pv) const {
    ::VariantClear(pv);
    switch (info.VarType) {
    case VT_EMPTY:
        return S_OK;
    case VT_BSTR:
        // A missing default becomes an allocated empty string, so a null result here can mean just
        // one thing, lack of memory.
        pv->bstrVal = ::SysAllocString(info.szDefault ? info.szDefault : OLESTR(""));
        if (pv->bstrVal == nullptr) return E_OUTOFMEMORY;
        break;
    case VT_BOOL:
        pv->boolVal = static_cast<VARIANT_BOOL>(info.lDefault);
        break;
    case VT_I2:
        pv->iVal = static_cast<SHORT>(info.lDefault);
        break;
    case VT_UI2:
        pv->uiVal = static_cast<USHORT>(info.lDefault);
        break;
    case VT_UI4:
        pv->ulVal = static_cast<ULONG>(info.lDefault);
        break;
    case VT_I8:
        pv->llVal = info.lDefault;
        break;
    default:
        pv->lVal = info.lDefault;
        break;
    }
    pv->vt = info.VarType;
    return S_OK;
}

HRESULT CUtlPropsBase::InitValues() {
    try {
        // The table has one row per set in the map, info-only sets included, and their rows stay
        // empty. This keeps m_rgValues[iSet][iProp] in step with GetSet(iSet).rgProps[iProp],
        // which the rest of the class relies on.
        std::vector<std::vector<CComVariant>> values(m_pMap->GetSetCount());
        for (size_t iSet = 0; iSet < m_pMap->GetSetCount(); ++iSet) {
            if (m_pMap->IsInfoOnly(iSet)) continue;
            const std::vector<ATLPROPINFO>& props = m_pMap->GetSet(iSet).rgProps;
            values[iSet].resize(props.size());
            for (size_t i = 0; i < props.size(); ++i) {
                HRESULT hr = MakeDefault(props[i], &values[iSet][i]);
                if (FAILED(hr)) return hr;
            }
        }
        // Values are built aside and swapped in at the end, so a failure part way leaves
        // m_rgValues as it was.
        m_rgValues.swap(values);
        return S_OK;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// pvValue must be initialized, since its old content is cleared before the copy. It is left alone
// when the set or property is not found, or when initialization has failed.
HRESULT CUtlPropsBase::GetPropValue(const GUID* pguidPropSet, DBPROPID dwPropId, VARIANT* pvValue) {
    if (pguidPropSet == nullptr || pvValue == nullptr) return E_INVALIDARG;
    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(m_hrInit)) return m_hrInit;
    long iSet = m_pMap->FindSet(*pguidPropSet, false);
    long iProp = iSet < 0 ? -1 : m_pMap->FindProp(iSet, dwPropId);
    if (iProp < 0) return E_FAIL;
    ::VariantClear(pvValue);
    return AtlVariantCopy(pvValue, &m_rgValues[iSet][iProp]);
}

// A direct store for the provider's own use: it checks the type but skips the write flag, the
// map's validator and the dependency rules that SetOne applies. Setting DBPROP_IRowsetLocate this
// way therefore does not turn on DBPROP_BOOKMARKS. VT_EMPTY restores the default, as it does in
// SetOne.
HRESULT CUtlPropsBase::SetPropValue(const GUID* pguidPropSet, DBPROPID dwPropId, const VARIANT* pvValue) {
    if (pguidPropSet == nullptr || pvValue == nullptr) return E_INVALIDARG;
    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(m_hrInit)) return m_hrInit;
    long iSet = m_pMap->FindSet(*pguidPropSet, false);
    long iProp = iSet < 0 ? -1 : m_pMap->FindProp(iSet, dwPropId);
    if (iProp < 0) return E_FAIL;
    const ATLPROPINFO& info = m_pMap->GetSet(iSet).rgProps[iProp];
    if (pvValue->vt == VT_EMPTY) return MakeDefault(info, &m_rgValues[iSet][iProp]);
    if (pvValue->vt != info.VarType) return DISP_E_TYPEMISMATCH;
    return AtlVariantCopy(&m_rgValues[iSet][iProp], pvValue);
}

HRESULT CUtlPropsBase::CopyPropsFrom(CUtlPropsBase& other) {
    // Copying from itself is a no-op, settled before the same critical section would be taken
    // twice.
    if (&other == this) return S_OK;
    CComCritSecLock<CComAutoCriticalSection> lockOther(other.m_csProps);
    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(other.m_hrInit)) return other.m_hrInit;
    if (m_pMap == nullptr) return E_OUTOFMEMORY;
    try {
        std::vector<std::vector<CComVariant>> values;
        // The same map object means the same row and column layout, so the table can be copied
        // whole. This path does not need this object's own values, so it also works after its
        // InitValues has failed.
        if (other.m_pMap == m_pMap) {
            values = other.m_rgValues;
        } else {
            // Another map: take the values of the properties both maps have.
            if (FAILED(m_hrInit)) return m_hrInit;
            // Starts from the current values, so a property the other map lacks, or holds with a
            // different type, keeps what it has here. Matching is by set GUID and property id
            // because indexes differ between maps.
            values = m_rgValues;
            for (size_t iSet = 0; iSet < m_pMap->GetSetCount(); ++iSet) {
                if (m_pMap->IsInfoOnly(iSet)) continue;
                long iOther = other.m_pMap->FindSet(*m_pMap->GetSet(iSet).pguid, false);
                if (iOther < 0) continue;
                const std::vector<ATLPROPINFO>& props = m_pMap->GetSet(iSet).rgProps;
                for (size_t i = 0; i < props.size(); ++i) {
                    long iProp = other.m_pMap->FindProp(iOther, props[i].dwPropId);
                    if (iProp >= 0 && other.m_rgValues[iOther][iProp].vt == props[i].VarType)
                        values[iSet][i] = other.m_rgValues[iOther][iProp];
                }
            }
        }
        // Reached once the whole copy has succeeded, so a failed copy changes nothing. Setting
        // m_hrInit to S_OK makes the object usable even if its own initialization had failed
        // earlier.
        m_rgValues.swap(values);
        m_hrInit = S_OK;
        return S_OK;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------- GetProperties
void AtlFreePropertySets(ULONG cPropertySets, DBPROPSET* rgPropertySets) {
    if (rgPropertySets == nullptr) return;
    for (ULONG i = 0; i < cPropertySets; ++i) {
        DBPROPSET& set = rgPropertySets[i];
        for (ULONG j = 0; set.rgProperties && j < set.cProperties; ++j) ::VariantClear(&set.rgProperties[j].vValue);
        ::CoTaskMemFree(set.rgProperties);
    }
    ::CoTaskMemFree(rgPropertySets);
}

HRESULT CUtlPropsBase::GetPropertiesImpl(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                         ULONG* pcPropertySets, DBPROPSET** prgPropertySets, DWORD dwReadable) {
    // The outputs are reset before the arguments are checked, so a caller that gets an error sees
    // a count of 0 and a null array, not stale values.
    if (pcPropertySets) *pcPropertySets = 0;
    if (prgPropertySets) *prgPropertySets = nullptr;
    if (pcPropertySets == nullptr || prgPropertySets == nullptr) return E_INVALIDARG;
    if (cPropertyIDSets != 0 && rgPropertyIDSets == nullptr) return E_INVALIDARG;
    for (ULONG i = 0; i < cPropertyIDSets; ++i)
        if (rgPropertyIDSets[i].cPropertyIDs != 0 && rgPropertyIDSets[i].rgPropertyIDs == nullptr)
            return E_INVALIDARG;

    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(m_hrInit)) return m_hrInit;

    // What to answer: one entry per returned set.
    struct CRequest {
        long iSet;
        GUID guid;
        ULONG cIDs;
        const DBPROPID* rgIDs;
    };
    // A set outside the readable groups is treated as if it were unknown. Properties asked for in
    // it come back as DBPROPSTATUS_NOTSUPPORTED instead of failing the whole call.
    auto readableSet = [&](REFGUID guid) -> long {
        long iSet = m_pMap->FindSet(guid, false);
        if (iSet >= 0 && (m_pMap->GetSetGroup(iSet) & dwReadable) == 0) iSet = -1;
        return iSet;
    };
    std::vector<CRequest> requests;
    try {
        // With no request the answer covers the readable sets of the map, and unreadable ones are
        // left out silently. With a request each entry gets exactly one returned set in the same
        // order, even when it is unknown, so the caller can match them by index.
        if (cPropertyIDSets == 0) {
            for (size_t iSet = 0; iSet < m_pMap->GetSetCount(); ++iSet) {
                if (m_pMap->IsInfoOnly(iSet) || (m_pMap->GetSetGroup(iSet) & dwReadable) == 0) continue;
                requests.push_back({static_cast<long>(iSet), *m_pMap->GetSet(iSet).pguid, 0, nullptr});
            }
        } else {
            for (ULONG i = 0; i < cPropertyIDSets; ++i) {
                const DBPROPIDSET& idset = rgPropertyIDSets[i];
                requests.push_back(
                    {readableSet(idset.guidPropertySet), idset.guidPropertySet, idset.cPropertyIDs, idset.rgPropertyIDs});
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (requests.empty()) return S_OK;

    DBPROPSET* rgSets = TaskAllocArray<DBPROPSET>(requests.size());
    if (rgSets == nullptr) return E_OUTOFMEMORY;
    ULONG cSucceeded = 0, cFailed = 0;
    for (size_t r = 0; r < requests.size(); ++r) {
        const CRequest& req = requests[r];
        DBPROPSET& out = rgSets[r];
        out.guidPropertySet = req.guid;
        // Listed ids decide the size even for an unknown set: two ids give two entries marked
        // unsupported and cFailed grows by 2. An unknown set asked for as a whole has nothing to
        // list, so it comes back with cProperties 0 and adds 1.
        size_t cProps = req.cIDs ? req.cIDs : (req.iSet >= 0 ? m_pMap->GetSet(req.iSet).rgProps.size() : 0);
        if (cProps == 0) {
            // A whole set that is not there.
            if (req.iSet < 0) ++cFailed;
            continue;
        }
        out.rgProperties = TaskAllocArray<DBPROP>(cProps);
        if (out.rgProperties == nullptr) {
            // Set r has no property array yet, so freeing the r sets before it, plus the outer
            // array, covers everything allocated.
            AtlFreePropertySets(static_cast<ULONG>(r), rgSets);
            return E_OUTOFMEMORY;
        }
        out.cProperties = static_cast<ULONG>(cProps);
        for (size_t i = 0; i < cProps; ++i) {
            DBPROP& prop = out.rgProperties[i];
            ::VariantInit(&prop.vValue);
            ZeroDbid(prop.colid);
            long iProp;
            if (req.cIDs) {
                prop.dwPropertyID = req.rgIDs[i];
                iProp = req.iSet >= 0 ? m_pMap->FindProp(req.iSet, prop.dwPropertyID) : -1;
            } else {
                iProp = static_cast<long>(i);
                prop.dwPropertyID = m_pMap->GetSet(req.iSet).rgProps[i].dwPropId;
            }
            if (iProp < 0) {
                prop.dwOptions = DBPROPOPTIONS_REQUIRED;
                prop.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
                ++cFailed;
                continue;
            }
            prop.dwOptions = m_pMap->GetSet(req.iSet).rgProps[iProp].dwOption;
            prop.dwStatus = DBPROPSTATUS_OK;
            if (FAILED(AtlVariantCopy(&prop.vValue, &m_rgValues[req.iSet][iProp]))) {
                // Set r is now partly filled, so it is included by passing r + 1. Its entries
                // after i are still zeroed and clear as VT_EMPTY.
                AtlFreePropertySets(static_cast<ULONG>(r + 1), rgSets);
                return E_OUTOFMEMORY;
            }
            ++cSucceeded;
        }
    }
    *pcPropertySets = static_cast<ULONG>(requests.size());
    *prgPropertySets = rgSets;
    // The arrays are handed over even when errors are reported, so the caller has to free them for
    // DB_E_ERRORSOCCURRED too. For three ids with one unknown, cSucceeded is 2 and cFailed is 1,
    // giving DB_S_ERRORSOCCURRED.
    if (cFailed == 0) return S_OK;
    return cSucceeded ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

// ---------------------------------------------------------------- SetProperties
void CUtlPropsBase::SetDependentBool(size_t iSet, DBPROPID dwPropId, VARIANT_BOOL b) {
    long iProp = m_pMap->FindProp(iSet, dwPropId);
    if (iProp < 0 || m_pMap->GetSet(iSet).rgProps[iProp].VarType != VT_BOOL) return;
    VARIANT& v = m_rgValues[iSet][iProp];
    ::VariantClear(&v);
    v.vt = VT_BOOL;
    v.boolVal = b;
}

// The rowset properties that follow from one stored value.
void CUtlPropsBase::RunDependencyRules(size_t iSet, DBPROPID dwPropId, VARIANT_BOOL b) {
    // Turning on DBPROP_IRowsetLocate also turns on DBPROP_BOOKMARKS and
    // DBPROP_CANSCROLLBACKWARDS. Turning off DBPROP_LITERALBOOKMARKS turns off DBPROP_BOOKMARKS,
    // and then DBPROP_IRowsetLocate as well, because locating rows depends on bookmarks.
    if (dwPropId == DBPROP_IRowsetLocate || dwPropId == DBPROP_LITERALBOOKMARKS ||
        dwPropId == DBPROP_ORDEREDBOOKMARKS) {
        SetDependentBool(iSet, DBPROP_BOOKMARKS, b);
        if (b == VARIANT_FALSE) SetDependentBool(iSet, DBPROP_IRowsetLocate, VARIANT_FALSE);
    }
    if (dwPropId == DBPROP_IRowsetLocate) SetDependentBool(iSet, DBPROP_CANSCROLLBACKWARDS, b);
}

// Decides the status of one property and stores its value if accepted. The caller holds the lock
// and has already checked that the set may be set. The tests run before the store, so a rejected
// property leaves its current value and the dependent ones unchanged.
DBPROPSTATUS CUtlPropsBase::SetOne(size_t iSet, DBPROP& prop) {
    long iProp = m_pMap->FindProp(iSet, prop.dwPropertyID);
    if (iProp < 0) return DBPROPSTATUS_NOTSUPPORTED;
    if (prop.dwOptions != DBPROPOPTIONS_REQUIRED && prop.dwOptions != DBPROPOPTIONS_OPTIONAL)
        return DBPROPSTATUS_BADOPTION;
    const ATLPROPINFO& info = m_pMap->GetSet(iSet).rgProps[iProp];
    VARIANT& current = m_rgValues[iSet][iProp];
    const VARIANT& value = prop.vValue;

    // Asking a read-only property for the value it already has counts as success, so a client may
    // state a requirement that is already met. Otherwise an optional request gets
    // DBPROPSTATUS_NOTSET and a required one DBPROPSTATUS_NOTSETTABLE.
    if ((info.dwFlags & DBPROPFLAGS_WRITE) == 0) {
        if (value.vt == VT_EMPTY || EqualValues(value, current)) return DBPROPSTATUS_OK;
        return prop.dwOptions == DBPROPOPTIONS_OPTIONAL ? DBPROPSTATUS_NOTSET : DBPROPSTATUS_NOTSETTABLE;
    }
    if (value.vt == VT_EMPTY) {
        // No property status stands for lack of memory, so it is thrown and SetPropertiesImpl
        // turns it into the HRESULT of the whole call.
        if (FAILED(MakeDefault(info, &current))) AtlThrow(E_OUTOFMEMORY);
        return DBPROPSTATUS_OK;
    }
    if (value.vt != info.VarType) return DBPROPSTATUS_BADVALUE;
    if (value.vt == VT_BOOL && !IsBoolValue(value.boolVal)) return DBPROPSTATUS_BADVALUE;
    const GUID& guidSet = *m_pMap->GetSet(iSet).pguid;
    // The validator runs with m_csProps held, after the type check, so it can rely on value.vt
    // matching the map's declared type.
    if (m_pMap->m_pfnValidate && !m_pMap->m_pfnValidate(guidSet, prop.dwPropertyID, value))
        return DBPROPSTATUS_BADVALUE;

    const bool bRowset = IsEqualGUID(guidSet, DBPROPSET_ROWSET);
    if (bRowset && prop.dwPropertyID == DBPROP_BOOKMARKS && value.boolVal == VARIANT_FALSE) {
        // Bookmarks cannot go while IRowsetLocate needs them.
        long iLocate = m_pMap->FindProp(iSet, DBPROP_IRowsetLocate);
        if (iLocate >= 0) {
            const VARIANT& locate = m_rgValues[iSet][iLocate];
            if (locate.vt == VT_BOOL && locate.boolVal == VARIANT_TRUE) return DBPROPSTATUS_CONFLICTING;
        }
    }
    // The store comes before the dependency rules, so a copy that fails throws before they change
    // anything else.
    if (FAILED(AtlVariantCopy(&current, &value))) AtlThrow(E_OUTOFMEMORY);
    if (bRowset && value.vt == VT_BOOL) RunDependencyRules(iSet, prop.dwPropertyID, value.boolVal);
    return DBPROPSTATUS_OK;
}

// Applies properties one by one, writes a status into each and counts the outcomes; the two
// callers turn those counts into different return codes. Nothing is rolled back: if one property
// fails or an exception ends the loop, the values stored before it remain.
HRESULT CUtlPropsBase::SetPropertiesImpl(ULONG cPropertySets, DBPROPSET rgPropertySets[], DWORD dwSettable,
                                         DWORD dwFrozen, ATLSETPROPRESULT* pResult) {
    ATLSETPROPRESULT result;
    if (pResult) *pResult = result;
    if (cPropertySets != 0 && rgPropertySets == nullptr) return E_INVALIDARG;
    for (ULONG i = 0; i < cPropertySets; ++i)
        if (rgPropertySets[i].cProperties != 0 && rgPropertySets[i].rgProperties == nullptr) return E_INVALIDARG;

    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    if (FAILED(m_hrInit)) return m_hrInit;
    try {
        for (ULONG i = 0; i < cPropertySets; ++i) {
            DBPROPSET& set = rgPropertySets[i];
            long iSet = m_pMap->FindSet(set.guidPropertySet, false);
            DBPROPFLAGS dwGroup = iSet >= 0 ? m_pMap->GetSetGroup(iSet) : 0;
            const bool bFrozen = iSet >= 0 && (dwGroup & dwFrozen) != 0;
            const bool bSettable = iSet >= 0 && (dwGroup & dwSettable) != 0;
            // Array order matters, since each property sees the effects of the earlier ones. With
            // DBPROP_IRowsetLocate on, sending it as false and then DBPROP_BOOKMARKS as false
            // succeeds for both; in the reverse order DBPROP_BOOKMARKS is first reported as
            // conflicting.
            for (ULONG j = 0; j < set.cProperties; ++j) {
                DBPROP& prop = set.rgProperties[j];
                // Frozen is tested first, so a group present in both masks is reported as not
                // settable rather than being changed.
                if (bFrozen) prop.dwStatus = DBPROPSTATUS_NOTSETTABLE;
                else if (!bSettable) prop.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
                else prop.dwStatus = SetOne(static_cast<size_t>(iSet), prop);

                if (prop.dwStatus == DBPROPSTATUS_OK) ++result.cSucceeded;
                else if (prop.dwStatus == DBPROPSTATUS_BADOPTION || prop.dwOptions != DBPROPOPTIONS_OPTIONAL)
                    ++result.cRequiredFailed;
                else ++result.cOptionalFailed;
            }
        }
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
    if (pResult) *pResult = result;
    return S_OK;
}

// Required and optional failures weigh the same here; what matters is whether anything succeeded.
// One success and two failures give DB_S_ERRORSOCCURRED, three failures give DB_E_ERRORSOCCURRED,
// and an empty request gives S_OK.
HRESULT CUtlPropsBase::SetPropertiesForCall(ULONG cPropertySets, DBPROPSET rgPropertySets[], DWORD dwSettable,
                                            DWORD dwFrozen) {
    ATLSETPROPRESULT result;
    HRESULT hr = SetPropertiesImpl(cPropertySets, rgPropertySets, dwSettable, dwFrozen, &result);
    if (FAILED(hr)) return hr;
    if (result.cRequiredFailed + result.cOptionalFailed == 0) return S_OK;
    return result.cSucceeded ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

// Here a single required failure fails the call, even if other properties succeeded, while
// optional failures lead at most to DB_S_ERRORSOCCURRED. No group is frozen and the groups in
// ATLPROPGROUPS_ALL can be set.
HRESULT CUtlPropsBase::SetPropertiesForCreation(ULONG cPropertySets, DBPROPSET rgPropertySets[]) {
    ATLSETPROPRESULT result;
    HRESULT hr = SetPropertiesImpl(cPropertySets, rgPropertySets, ATLPROPGROUPS_ALL, 0, &result);
    if (FAILED(hr)) return hr;
    if (result.cRequiredFailed) return DB_E_ERRORSOCCURRED;
    return result.cOptionalFailed ? DB_S_ERRORSOCCURRED : S_OK;
}

// Treats a request for one of these interfaces as a required request to turn on its rowset
// property, so the dependency rules run too: asking for IRowsetLocate also enables bookmarks. A
// map that lacks the property or refuses it yields DB_E_ERRORSOCCURRED. An interface outside the
// table needs no property and gives S_OK.
HRESULT CUtlPropsBase::OnInterfaceRequested(REFIID riid) {
    struct CIidProp {
        const IID* piid;
        DBPROPID dwPropId;
    };
    static const CIidProp kIidProps[] = {
        {&IID_IRowsetLocate, DBPROP_IRowsetLocate},
        {&IID_IRowsetChange, DBPROP_IRowsetChange},
        {&IID_IRowsetUpdate, DBPROP_IRowsetUpdate},
        {&IID_IConnectionPointContainer, DBPROP_IConnectionPointContainer},
        {&IID_IRowsetScroll, DBPROP_IRowsetScroll},
    };
    for (const CIidProp& p : kIidProps) {
        if (!IsEqualIID(*p.piid, riid)) continue;
        DBPROP prop;
        std::memset(&prop, 0, sizeof(prop));
        prop.dwPropertyID = p.dwPropId;
        prop.dwOptions = DBPROPOPTIONS_REQUIRED;
        ZeroDbid(prop.colid);
        prop.vValue.vt = VT_BOOL;
        prop.vValue.boolVal = VARIANT_TRUE;
        DBPROPSET set;
        set.rgProperties = &prop;
        set.cProperties = 1;
        set.guidPropertySet = DBPROPSET_ROWSET;
        return SetPropertiesForCreation(1, &set);
    }
    return S_OK;
}

// ---------------------------------------------------------------- GetPropertyInfo
void AtlFreePropertyInfoSets(ULONG cPropertyInfoSets, DBPROPINFOSET* rgPropertyInfoSets, OLECHAR* pDescBuffer) {
    if (rgPropertyInfoSets) {
        for (ULONG i = 0; i < cPropertyInfoSets; ++i) {
            DBPROPINFOSET& set = rgPropertyInfoSets[i];
            for (ULONG j = 0; set.rgPropertyInfos && j < set.cPropertyInfos; ++j)
                ::VariantClear(&set.rgPropertyInfos[j].vValues);
            ::CoTaskMemFree(set.rgPropertyInfos);
        }
        ::CoTaskMemFree(rgPropertyInfoSets);
    }
    ::CoTaskMemFree(pDescBuffer);
}

// Works in two passes over a request list: the first measures the descriptions, the second fills
// the records and copies the text. It reads the map and not the current values, so it needs no
// initialized value table.
HRESULT CUtlPropsBase::GetPropertyInfoOfMap(const ATLPROPSETMAP& map, ULONG cPropertyIDSets,
                                            const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                                            DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer,
                                            DWORD dwGroups, bool bInfoOnly) {
    if (pcPropertyInfoSets) *pcPropertyInfoSets = 0;
    if (prgPropertyInfoSets) *prgPropertyInfoSets = nullptr;
    if (ppDescBuffer) *ppDescBuffer = nullptr;
    if (pcPropertyInfoSets == nullptr || prgPropertyInfoSets == nullptr) return E_INVALIDARG;
    if (cPropertyIDSets != 0 && rgPropertyIDSets == nullptr) return E_INVALIDARG;
    for (ULONG i = 0; i < cPropertyIDSets; ++i)
        if (rgPropertyIDSets[i].cPropertyIDs != 0 && rgPropertyIDSets[i].rgPropertyIDs == nullptr)
            return E_INVALIDARG;

    // Combines the group filter with the choice to include info-only sets. A set that fails it is
    // answered like an unknown one when it is asked for by GUID.
    auto described = [&](size_t iSet) {
        return (map.GetSetGroup(iSet) & dwGroups) != 0 && (bInfoOnly || !map.IsInfoOnly(iSet));
    };
    struct CRequest {
        long iSet;
        GUID guid;
        ULONG cIDs;
        const DBPROPID* rgIDs;
    };
    std::vector<CRequest> requests;
    try {
        if (cPropertyIDSets == 0) {
            for (size_t iSet = 0; iSet < map.GetSetCount(); ++iSet)
                if (described(iSet)) requests.push_back({static_cast<long>(iSet), *map.GetSet(iSet).pguid, 0, nullptr});
        } else {
            for (ULONG i = 0; i < cPropertyIDSets; ++i) {
                const DBPROPIDSET& idset = rgPropertyIDSets[i];
                DBPROPFLAGS dwAll = GroupOfAllGuid(idset.guidPropertySet);
                // A group GUID expands into one result per matching set, so more sets may be
                // returned than were requested, and property ids listed with it are ignored. If
                // nothing matches, one empty result carrying the group GUID is added and later
                // counts as unsupported.
                if (dwAll) {
                    bool bAny = false;
                    for (size_t iSet = 0; iSet < map.GetSetCount(); ++iSet) {
                        if (!described(iSet) || (map.GetSetGroup(iSet) & dwAll) == 0) continue;
                        requests.push_back({static_cast<long>(iSet), *map.GetSet(iSet).pguid, 0, nullptr});
                        bAny = true;
                    }
                    if (!bAny) requests.push_back({-1, idset.guidPropertySet, 0, nullptr});
                    continue;
                }
                long iSet = map.FindSet(idset.guidPropertySet, true);
                if (iSet >= 0 && !described(iSet)) iSet = -1;
                requests.push_back({iSet, idset.guidPropertySet, idset.cPropertyIDs, idset.rgPropertyIDs});
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (requests.empty()) return S_OK;

    auto description = [](const ATLPROPINFO& info) {
        LPCOLESTR psz = AtlFindStringResource(info.ulIDS);
        return psz ? psz : kUnknownDescription;
    };
    // Both passes find a record through this lambda, so the measured length and the copied text
    // cover the same properties. Null means an unknown set or id; for a whole set, i is the
    // position in the map.
    auto recordOf = [&](const CRequest& req, size_t i) -> const ATLPROPINFO* {
        if (req.iSet < 0) return nullptr;
        const std::vector<ATLPROPINFO>& props = map.GetSet(req.iSet).rgProps;
        if (req.cIDs == 0) return &props[i];
        long iProp = map.FindProp(req.iSet, req.rgIDs[i]);
        return iProp < 0 ? nullptr : &props[iProp];
    };
    auto countOf = [&](const CRequest& req) -> size_t {
        return req.cIDs ? req.cIDs : (req.iSet >= 0 ? map.GetSet(req.iSet).rgProps.size() : 0);
    };

    // One buffer holds every description, each with its terminator.
    size_t cchDesc = 0;
    // Each description takes its length plus one for the terminator: "AB" and "CDE" need 3 + 4 = 7
    // characters. A property listed twice is counted twice, since each record gets its own copy.
    if (ppDescBuffer) {
        for (const CRequest& req : requests)
            for (size_t i = 0; i < countOf(req); ++i)
                if (const ATLPROPINFO* p = recordOf(req, i)) cchDesc += ::lstrlenW(description(*p)) + 1;
    }
    OLECHAR* pDesc = TaskAllocArray<OLECHAR>(cchDesc);
    // A zero length also gives a null pointer, which is normal when no buffer was wanted or
    // nothing is supported, so null is an error only if cchDesc is nonzero.
    if (cchDesc && pDesc == nullptr) return E_OUTOFMEMORY;
    DBPROPINFOSET* rgSets = TaskAllocArray<DBPROPINFOSET>(requests.size());
    if (rgSets == nullptr) {
        ::CoTaskMemFree(pDesc);
        return E_OUTOFMEMORY;
    }

    OLECHAR* pNext = pDesc;
    ULONG cSupported = 0, cUnsupported = 0;
    for (size_t r = 0; r < requests.size(); ++r) {
        const CRequest& req = requests[r];
        DBPROPINFOSET& out = rgSets[r];
        out.guidPropertySet = req.guid;
        size_t cInfos = countOf(req);
        if (cInfos == 0) {
            if (req.iSet < 0) ++cUnsupported;
            continue;
        }
        out.rgPropertyInfos = TaskAllocArray<DBPROPINFO>(cInfos);
        if (out.rgPropertyInfos == nullptr) {
            AtlFreePropertyInfoSets(static_cast<ULONG>(r), rgSets, pDesc);
            return E_OUTOFMEMORY;
        }
        out.cPropertyInfos = static_cast<ULONG>(cInfos);
        for (size_t i = 0; i < cInfos; ++i) {
            DBPROPINFO& info = out.rgPropertyInfos[i];
            ::VariantInit(&info.vValues);
            const ATLPROPINFO* p = recordOf(req, i);
            if (p == nullptr) {
                // Reading rgIDs here is valid because a null record implies listed ids: an unknown
                // set without ids has a count of 0 and was skipped above.
                info.dwPropertyID = req.rgIDs[i];
                info.dwFlags = DBPROPFLAGS_NOTSUPPORTED;
                info.vtType = VT_EMPTY;
                ++cUnsupported;
                continue;
            }
            info.dwPropertyID = p->dwPropId;
            info.dwFlags = p->dwFlags;
            info.vtType = p->VarType;
            // pNext is null when the caller passed no ppDescBuffer, and pwszDescription then keeps
            // its zero-filled null. Otherwise it moves past each terminator to the start of the
            // next string.
            if (pNext) {
                LPCOLESTR psz = description(*p);
                int n = ::lstrlenW(psz);
                std::memcpy(pNext, psz, (n + 1) * sizeof(OLECHAR));
                info.pwszDescription = pNext;
                pNext += n + 1;
            }
            ++cSupported;
        }
    }
    *pcPropertyInfoSets = static_cast<ULONG>(requests.size());
    *prgPropertyInfoSets = rgSets;
    if (ppDescBuffer) *ppDescBuffer = pDesc;
    if (cUnsupported == 0) return S_OK;
    return cSupported ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

HRESULT CUtlPropsBase::GetPropertyInfoImpl(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                           ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets,
                                           OLECHAR** ppDescBuffer, DWORD dwGroups, bool bInfoOnly) {
    CComCritSecLock<CComAutoCriticalSection> lock(m_csProps);
    // The map function resets the outputs itself, but it cannot be called without a map, so this
    // path has to do it. m_hrInit is deliberately not consulted, because descriptions remain
    // available when the value table could not be built.
    if (m_pMap == nullptr) {
        if (pcPropertyInfoSets) *pcPropertyInfoSets = 0;
        if (prgPropertyInfoSets) *prgPropertyInfoSets = nullptr;
        if (ppDescBuffer) *ppDescBuffer = nullptr;
        return E_OUTOFMEMORY;
    }
    return GetPropertyInfoOfMap(*m_pMap, cPropertyIDSets, rgPropertyIDSets, pcPropertyInfoSets,
                                prgPropertyInfoSets, ppDescBuffer, dwGroups, bInfoOnly);
}
