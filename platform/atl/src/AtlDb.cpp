// AtlDb.cpp - the parts of the OLE DB templates that do not depend on the
// provider's classes: accessor tables, column information, conversion,
// reading a data-source property and the standard schema restrictions.
#include <atldb.h>

#include <cstring>

namespace {

// Allocates from the COM task allocator, so a consumer can release the block with CoTaskMemFree.
// Null means either a count of zero or a failure, so callers test for zero before they call.
template <class E>
E* TaskAllocZeroed(size_t n) {
    // The division keeps n * sizeof(E) from wrapping round to a small size that the caller would
    // then write past.
    if (n == 0 || n > SIZE_MAX / sizeof(E)) return nullptr;
    void* pv = ::CoTaskMemAlloc(n * sizeof(E));
    if (pv) std::memset(pv, 0, n * sizeof(E));
    return static_cast<E*>(pv);
}

size_t WideLength(LPCOLESTR psz) { return psz ? static_cast<size_t>(::lstrlenW(psz)) : 0; }

// The kinds where uName holds pwszName. In the others the same union may hold a property id, so
// the pointer must not be read before this test.
bool HasName(DBKIND eKind) { return eKind == DBKIND_NAME || eKind == DBKIND_GUID_NAME || eKind == DBKIND_PGUID_NAME; }

// Copies bytes because the offset comes from a binding, and pData + ob need not be aligned for E.
template <class E>
void WriteAt(BYTE* pData, DBBYTEOFFSET ob, E value) {
    std::memcpy(pData + ob, &value, sizeof(E));
}

}  // namespace

// Copies what fits and terminates the result whenever cch is at least 1. With cch 4 and the source
// abcde the loop stops at n = 3, which leaves abc and the terminator. A null source gives an empty
// string.
void AtlCopyText(WCHAR* pszDest, size_t cch, LPCOLESTR pszSrc) {
    if (pszDest == nullptr || cch == 0) return;
    size_t n = 0;
    if (pszSrc)
        for (; n + 1 < cch && pszSrc[n]; ++n) pszDest[n] = pszSrc[n];
    pszDest[n] = 0;
}

// ---------------------------------------------------------------- data source
HRESULT AtlGetDataSourceProperty(IUnknown* pSession, REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pvValue) {
    if (pvValue == nullptr) return E_INVALIDARG;
    if (pSession == nullptr) return E_FAIL;
    CComPtr<IGetDataSource> spGetDataSource;
    HRESULT hr = pSession->QueryInterface(IID_IGetDataSource, reinterpret_cast<void**>(&spGetDataSource));
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spUnk;
    hr = spGetDataSource->GetDataSource(IID_IDBProperties, &spUnk);
    if (FAILED(hr)) return hr;
    // The cast needs no further query because GetDataSource was asked for IID_IDBProperties, so
    // the pointer held as IUnknown is that interface. spUnk keeps the reference while pProps is in
    // use.
    IDBProperties* pProps = static_cast<IDBProperties*>(spUnk.p);
    DBPROPID id = dwPropId;
    DBPROPIDSET idset;
    idset.rgPropertyIDs = &id;
    idset.cPropertyIDs = 1;
    idset.guidPropertySet = guidPropSet;
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    hr = pProps->GetProperties(1, &idset, &cSets, &rgSets);
    if (SUCCEEDED(hr)) {
        // A successful call may still carry a property that was not obtained, so its own dwStatus
        // decides. Anything but one set with one good property becomes DB_E_ERRORSOCCURRED.
        if (cSets == 1 && rgSets[0].cProperties == 1 && rgSets[0].rgProperties[0].dwStatus == DBPROPSTATUS_OK)
            hr = ::VariantCopy(pvValue, &rgSets[0].rgProperties[0].vValue);
        else
            hr = DB_E_ERRORSOCCURRED;
    }
    // Runs after a failed GetProperties too, since that may return sets describing the errors.
    AtlFreePropertySets(cSets, rgSets);
    return hr;
}

// ---------------------------------------------------------------- columns
const ATLCOLUMNINFO* AtlFindColumn(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL iOrdinal) {
    for (DBORDINAL i = 0; rgCols && i < cCols; ++i)
        if (rgCols[i].iOrdinal == iOrdinal) return &rgCols[i];
    return nullptr;
}

// Two ids are equal when their kinds agree, with the pointer forms reduced to the plain ones, and
// the parts used by that kind are equal. A DBKIND_PGUID_NAME id therefore matches a
// DBKIND_GUID_NAME id with the same GUID and name. Names must agree in case.
bool AtlCompareDBIDs(const DBID& a, const DBID& b) {
    auto hasGuid = [](DBKIND k) { return k != DBKIND_NAME && k != DBKIND_PROPID; };
    auto guidOf = [](const DBID& id) -> const GUID* {
        if (id.eKind == DBKIND_PGUID_NAME || id.eKind == DBKIND_PGUID_PROPID) return id.uGuid.pguid;
        return &id.uGuid.guid;
    };
    auto plain = [](DBKIND k) {
        return k == DBKIND_PGUID_NAME ? DBKIND_GUID_NAME : k == DBKIND_PGUID_PROPID ? DBKIND_GUID_PROPID : k;
    };
    // From here on both ids are of the same family, so testing a.eKind alone is enough, although
    // the two may still differ in how they hold the GUID.
    if (plain(a.eKind) != plain(b.eKind)) return false;
    if (hasGuid(a.eKind)) {
        const GUID* pa = guidOf(a);
        const GUID* pb = guidOf(b);
        if (pa == nullptr || pb == nullptr || !IsEqualGUID(*pa, *pb)) return false;
    }
    if (HasName(a.eKind)) {
        LPCOLESTR na = a.uName.pwszName, nb = b.uName.pwszName;
        // Two missing names are equal, but a missing name and an empty string are not.
        if (na == nullptr || nb == nullptr) return na == nb;
        size_t la = WideLength(na), lb = WideLength(nb);
        return la == lb && std::memcmp(na, nb, la * sizeof(OLECHAR)) == 0;
    }
    if (a.eKind == DBKIND_GUID) return true;
    return a.uName.ulPropid == b.uName.ulPropid;
}

// Builds the two blocks the consumer gets: the array and one buffer for the strings it points
// into. Those are all it can free, so no name may have an allocation of its own.
HRESULT AtlGetColumnInfo(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo,
                         OLECHAR** ppStringsBuffer) {
    if (pcColumns) *pcColumns = 0;
    if (prgInfo) *prgInfo = nullptr;
    if (ppStringsBuffer) *ppStringsBuffer = nullptr;
    if (pcColumns == nullptr || prgInfo == nullptr || ppStringsBuffer == nullptr) return E_INVALIDARG;
    if (rgCols == nullptr || cCols == 0) return S_OK;

    // Every name once in one buffer; a column id that shares the column's
    // name points at the same copy.
    size_t cch = 0;
    for (DBORDINAL i = 0; i < cCols; ++i) {
        const ATLCOLUMNINFO& c = rgCols[i];
        if (c.pwszName) cch += WideLength(c.pwszName) + 1;
        // Must count exactly what the second loop copies. A column named ID whose id has its own
        // string Key takes 3 + 4 = 7 characters; with a shared pointer it takes 3.
        if (HasName(c.columnid.eKind) && c.columnid.uName.pwszName && c.columnid.uName.pwszName != c.pwszName)
            cch += WideLength(c.columnid.uName.pwszName) + 1;
    }
    DBCOLUMNINFO* rgInfo = TaskAllocZeroed<DBCOLUMNINFO>(cCols);
    if (rgInfo == nullptr) return E_OUTOFMEMORY;
    OLECHAR* pStrings = nullptr;
    if (cch) {
        pStrings = TaskAllocZeroed<OLECHAR>(cch);
        if (pStrings == nullptr) {
            ::CoTaskMemFree(rgInfo);
            return E_OUTOFMEMORY;
        }
    }
    OLECHAR* pNext = pStrings;
    // Appends a string with its terminator at pNext and returns where the copy starts. It checks
    // no bounds, because the first loop has counted these same strings.
    auto copyName = [&](LPCOLESTR psz) {
        size_t n = WideLength(psz);
        std::memcpy(pNext, psz, (n + 1) * sizeof(OLECHAR));
        OLECHAR* pCopy = pNext;
        pNext += n + 1;
        return pCopy;
    };
    for (DBORDINAL i = 0; i < cCols; ++i) {
        const ATLCOLUMNINFO& c = rgCols[i];
        DBCOLUMNINFO& info = rgInfo[i];
        info.pwszName = c.pwszName ? copyName(c.pwszName) : nullptr;
        info.pTypeInfo = nullptr;
        info.iOrdinal = c.iOrdinal;
        info.dwFlags = c.dwFlags;
        info.ulColumnSize = c.ulColumnSize;
        info.wType = c.wType;
        info.bPrecision = c.bPrecision;
        info.bScale = c.bScale;
        info.columnid = c.columnid;
        if (HasName(c.columnid.eKind) && c.columnid.uName.pwszName) {
            info.columnid.uName.pwszName =
                c.columnid.uName.pwszName == c.pwszName ? info.pwszName : copyName(c.columnid.uName.pwszName);
        }
    }
    *pcColumns = cCols;
    *prgInfo = rgInfo;
    *ppStringsBuffer = pStrings;
    return S_OK;
}

// Returns the ordinals in the order of the requested ids. When two columns have equal ids, the
// first one in the table wins.
HRESULT AtlMapColumnIDs(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL cColumnIDs, const DBID rgColumnIDs[],
                        DBORDINAL rgColumns[]) {
    if (rgColumns == nullptr || (cColumnIDs != 0 && rgColumnIDs == nullptr)) return E_INVALIDARG;
    DBORDINAL cErrors = 0;
    for (DBORDINAL i = 0; i < cColumnIDs; ++i) {
        rgColumns[i] = DB_INVALIDCOLUMN;
        for (DBORDINAL j = 0; rgCols && j < cCols; ++j) {
            if (AtlCompareDBIDs(rgCols[j].columnid, rgColumnIDs[i])) {
                rgColumns[i] = rgCols[j].iOrdinal;
                break;
            }
        }
        if (rgColumns[i] == DB_INVALIDCOLUMN) ++cErrors;
    }
    // An empty request also ends here with S_OK. With 3 ids, 1 unknown gives DB_S_ERRORSOCCURRED,
    // while 3 unknown give DB_E_ERRORSOCCURRED.
    if (cErrors == 0) return S_OK;
    return cErrors < cColumnIDs ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

// ---------------------------------------------------------------- conversion
HRESULT AtlCreateDataConvert(IDataConvert** ppConvert) {
    if (ppConvert == nullptr) return E_POINTER;
    *ppConvert = nullptr;
    // Held locally until the version has been set, so a failure on the way releases the library
    // object and leaves *ppConvert null.
    CComPtr<IDataConvert> spConvert;
    HRESULT hr = ::CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                                    reinterpret_cast<void**>(&spConvert));
    if (FAILED(hr)) return hr;
    CComPtr<IDCInfo> spInfo;
    if (SUCCEEDED(spConvert->QueryInterface(IID_IDCInfo, reinterpret_cast<void**>(&spInfo)))) {
        // This provider is an OLE DB 2.00 consumer of the library.
        DCINFO info;
        info.eInfoType = DCINFOTYPE_VERSION;
        ::VariantInit(&info.vData);
        info.vData.vt = VT_UI4;
        info.vData.ulVal = 0x0200;
        hr = spInfo->SetInfo(1, &info);
        if (FAILED(hr)) return hr;
    }
    *ppConvert = spConvert.Detach();
    return S_OK;
}

// The order of the tests decides which error a call with several faults gets: the flag kind first,
// then the source type, then parameters and the command property. The library is asked last.
HRESULT AtlCanConvert(IDataConvert* pConvert, DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS dwConvertFlags,
                      bool bIsCommand, IUnknown* pCommandSession) {
    // Strips the modifier bits, which may be combined with either kind. What is left must be
    // exactly the column or the parameter value, so an unknown bit fails the test below.
    const DBCONVERTFLAGS dwKind =
        dwConvertFlags & ~(DBCONVERTFLAGS_ISLONG | DBCONVERTFLAGS_ISFIXEDLENGTH | DBCONVERTFLAGS_FROMVARIANT);
    if (dwKind != DBCONVERTFLAGS_COLUMN && dwKind != DBCONVERTFLAGS_PARAMETER) return DB_E_BADCONVERTFLAG;
    if (dwConvertFlags & DBCONVERTFLAGS_FROMVARIANT) {
        // Types that a VARIANT cannot hold.
        if ((wFromType >= DBTYPE_BYTES && wFromType <= DBTYPE_HCHAPTER) || wFromType == DBTYPE_PROPVARIANT ||
            wFromType == DBTYPE_VARNUMERIC)
            return DB_E_BADTYPE;
    }
    if (dwConvertFlags & DBCONVERTFLAGS_ISLONG) {
        // Drops the BYREF, ARRAY and VECTOR bits, since the base type tells whether long data is
        // possible. DBTYPE_BYREF | DBTYPE_WSTR passes as DBTYPE_WSTR.
        DBTYPE wBase = wFromType & 0x0FFF;
        if (wBase != DBTYPE_BYTES && wBase != DBTYPE_STR && wBase != DBTYPE_WSTR && wBase != DBTYPE_VARNUMERIC)
            return DB_E_BADCONVERTFLAG;
    }
    // No parameters anywhere.
    if (dwKind == DBCONVERTFLAGS_PARAMETER) return DB_E_BADCONVERTFLAG;
    if (bIsCommand) {
        // A command converts columns only where its data source says so.
        CComVariant var;
        HRESULT hr = AtlGetDataSourceProperty(pCommandSession, DBPROPSET_DATASOURCEINFO,
                                              DBPROP_ROWSETCONVERSIONSONCOMMAND, &var);
        if (FAILED(hr) || var.vt != VT_BOOL || var.boolVal != VARIANT_TRUE) return DB_E_BADCONVERTFLAG;
    }
    if (pConvert == nullptr) return E_FAIL;
    HRESULT hr = pConvert->CanConvert(wFromType, wToType);
    // A type pair that the library rejects as invalid is reported as a conversion that is not
    // available, not as a failed call.
    return hr == E_INVALIDARG ? S_FALSE : hr;
}

// Finds how many bytes of a field hold its value. Text ends at the first terminator or at the end
// of the field, and ulColumnSize is taken as bytes. A wide field of 10 bytes that holds ab gives 4
// with two-byte characters. Other types fill the field.
DBLENGTH AtlRecordValueLength(const ATLCOLUMNINFO& col, const BYTE* pValue) {
    if (col.wType == DBTYPE_WSTR) {
        const DBLENGTH cchMax = col.ulColumnSize / sizeof(WCHAR);
        DBLENGTH n = 0;
        WCHAR ch;
        while (n < cchMax && (std::memcpy(&ch, pValue + n * sizeof(WCHAR), sizeof(WCHAR)), ch != 0)) ++n;
        return n * sizeof(WCHAR);
    }
    if (col.wType == DBTYPE_STR) {
        DBLENGTH n = 0;
        while (n < col.ulColumnSize && pValue[n] != 0) ++n;
        return n;
    }
    return col.ulColumnSize;
}

// Moves one value into the consumer's buffer as the binding asks. Value, length and status lie at
// separate offsets, and only the parts named in dwPart are written. The status is returned even
// when it is not bound.
DBSTATUS AtlGetColumnData(IDataConvert* pConvert, const ATLCOLUMNINFO& col, const ATLCOLUMNVALUE& value,
                          const DBBINDING& b, BYTE* pData, HRESULT* phrOutOfMemory) {
    DBSTATUS dbs = DBSTATUS_S_OK;
    DBLENGTH cbLength = 0;
    // A null leaves the value part of the buffer untouched; the consumer learns of it from the
    // status.
    if (value.dbStatus == DBSTATUS_S_ISNULL) {
        dbs = DBSTATUS_S_ISNULL;
    } else {
        BYTE* pSrc = const_cast<BYTE*>(value.pData);
        const DBLENGTH cbSrc = value.cbLength;
        cbLength = cbSrc;
        if (b.dwPart & DBPART_VALUE) {
            BYTE* pDst = pData + b.obValue;
            const DBTYPE wDst = b.wType;
            // A provider-owned BYREF binding of the column's own type gets a pointer to the column
            // data itself. The consumer must not free it, and it is good only while that data
            // stays in place.
            if (b.dwMemOwner == DBMEMOWNER_PROVIDEROWNED && (wDst & DBTYPE_BYREF) &&
                (wDst & ~DBTYPE_BYREF) == col.wType) {
                // The provider's own copy of the value.
                WriteAt<void*>(pData, b.obValue, pSrc);
            } else if (pConvert) {
                // The library sets cbLength and dbs as well as the value, and both are then used
                // for the length and status parts below.
                HRESULT hr = pConvert->DataConvert(col.wType, wDst, cbSrc, &cbLength, pSrc, pDst, b.cbMaxLen,
                                                   DBSTATUS_S_OK, &dbs, b.bPrecision, b.bScale,
                                                   DBDATACONVERT_DEFAULT);
                // A failure that set no status of its own must not reach the consumer as
                // DBSTATUS_S_OK.
                if (FAILED(hr) && dbs == DBSTATUS_S_OK) dbs = DBSTATUS_E_CANTCONVERTVALUE;
                if (hr == E_OUTOFMEMORY && phrOutOfMemory) *phrOutOfMemory = hr;
            } else if (wDst == col.wType && wDst == DBTYPE_WSTR) {
                // Without the library only a value of the column's own type is copied.
                DBLENGTH cchRoom = b.cbMaxLen / sizeof(WCHAR);
                DBLENGTH cch = cbSrc / sizeof(WCHAR);
                // Not even the terminator fits, so nothing is written. The test also keeps cchRoom
                // - 1 below from wrapping.
                if (cchRoom == 0) {
                    dbs = DBSTATUS_S_TRUNCATED;
                } else {
                    // One place is kept for the terminator. With two-byte characters, cbMaxLen 8
                    // and a source of 10 bytes, cchRoom is 4, cch is 5 and n is 3. The status is
                    // then truncated, while cbLength stays 10, the full size of the source.
                    DBLENGTH n = cch < cchRoom - 1 ? cch : cchRoom - 1;
                    std::memcpy(pDst, pSrc, n * sizeof(WCHAR));
                    std::memset(pDst + n * sizeof(WCHAR), 0, sizeof(WCHAR));
                    if (n < cch) dbs = DBSTATUS_S_TRUNCATED;
                }
            } else if (wDst == col.wType && (wDst == DBTYPE_STR || wDst == DBTYPE_BYTES)) {
                const bool bText = wDst == DBTYPE_STR;
                // Text gives up one byte to the terminator, bytes do not. With cbMaxLen 4 and 4
                // source bytes, DBTYPE_STR copies 3 and reports truncation, whereas DBTYPE_BYTES
                // copies all 4.
                DBLENGTH cbRoom = bText ? (b.cbMaxLen ? b.cbMaxLen - 1 : 0) : b.cbMaxLen;
                DBLENGTH n = cbSrc < cbRoom ? cbSrc : cbRoom;
                std::memcpy(pDst, pSrc, n);
                if (bText && b.cbMaxLen) pDst[n] = 0;
                if (n < cbSrc || (bText && b.cbMaxLen == 0)) dbs = DBSTATUS_S_TRUNCATED;
            } else if (wDst == col.wType && (wDst & (DBTYPE_BYREF | DBTYPE_ARRAY | DBTYPE_VECTOR)) == 0) {
                std::memcpy(pDst, pSrc, cbSrc);
            } else {
                dbs = DBSTATUS_E_CANTCONVERTVALUE;
                cbLength = 0;
            }
        }
    }
    if (b.dwPart & DBPART_LENGTH) WriteAt<DBLENGTH>(pData, b.obLength, dbs == DBSTATUS_S_ISNULL ? 0 : cbLength);
    if (b.dwPart & DBPART_STATUS) WriteAt<DBSTATUS>(pData, b.obStatus, dbs);
    return dbs;
}

// ---------------------------------------------------------------- schemas
bool AtlGetSchemaRestrictionTypes(REFGUID guidSchema, ULONG* pcMax, const VARTYPE** prgTypes) {
    // Static because the caller receives a pointer into these arrays. Their sizes must match the
    // CRESTRICTIONS constants returned with them, or a caller that walks *pcMax entries reads past
    // the end.
    static const VARTYPE kTables[] = {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR};
    static const VARTYPE kColumns[] = {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR};
    static const VARTYPE kProviderTypes[] = {VT_UI2, VT_BOOL};
    if (IsEqualGUID(guidSchema, DBSCHEMA_TABLES)) {
        *pcMax = CRESTRICTIONS_DBSCHEMA_TABLES;
        *prgTypes = kTables;
    } else if (IsEqualGUID(guidSchema, DBSCHEMA_COLUMNS)) {
        *pcMax = CRESTRICTIONS_DBSCHEMA_COLUMNS;
        *prgTypes = kColumns;
    } else if (IsEqualGUID(guidSchema, DBSCHEMA_PROVIDER_TYPES)) {
        *pcMax = CRESTRICTIONS_DBSCHEMA_PROVIDER_TYPES;
        *prgTypes = kProviderTypes;
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- accessors
ATLBINDINGS::~ATLBINDINGS() {
    // SetBindings allocated each DBOBJECT separately. Deleting the array does not reach them, so
    // they go first.
    for (DBCOUNTITEM i = 0; pBindings && i < cBindings; ++i) delete pBindings[i].pObject;
    delete[] pBindings;
}

// Replaces the bindings with a copy of rg that has its own DBOBJECT records. The new array is
// complete before the old one is freed, so running out of memory leaves the present bindings as
// they were. A count of 0 clears them.
HRESULT ATLBINDINGS::SetBindings(DBCOUNTITEM c, const DBBINDING* rg) {
    DBBINDING* pNew = nullptr;
    if (c) {
        pNew = new (std::nothrow) DBBINDING[c];
        if (pNew == nullptr) return E_OUTOFMEMORY;
        for (DBCOUNTITEM i = 0; i < c; ++i) {
            pNew[i] = rg[i];
            // The struct copy brought the caller's pointers along. Both are cleared in the whole
            // array before the first DBOBJECT is allocated, so the cleanup below cannot delete a
            // record of the caller.
            pNew[i].pBindExt = nullptr;
            pNew[i].pObject = nullptr;
        }
        for (DBCOUNTITEM i = 0; i < c; ++i) {
            if (rg[i].pObject == nullptr) continue;
            pNew[i].pObject = new (std::nothrow) DBOBJECT(*rg[i].pObject);
            if (pNew[i].pObject == nullptr) {
                for (DBCOUNTITEM j = 0; j < i; ++j) delete pNew[j].pObject;
                delete[] pNew;
                return E_OUTOFMEMORY;
            }
        }
    }
    for (DBCOUNTITEM i = 0; pBindings && i < cBindings; ++i) delete pBindings[i].pObject;
    delete[] pBindings;
    pBindings = pNew;
    cBindings = c;
    return S_OK;
}

ATLBINDINGS* IAccessorImplBase::FindAccessor(HACCESSOR hAccessor) {
    auto it = m_rgBindings.find(hAccessor);
    return it == m_rgBindings.end() ? nullptr : it->second.get();
}

// Stores a copy of the bindings under a handle with a reference count of 1. A zero hAccessor asks
// for the next number; any other value is used as given, which CopyAccessorsFrom needs to keep
// handles the same.
HRESULT IAccessorImplBase::AddAccessor(DBACCESSORFLAGS dwFlags, DBCOUNTITEM cBindings, const DBBINDING* rgBindings,
                                       HACCESSOR hAccessor, HACCESSOR* phAccessor) {
    if (phAccessor) *phAccessor = DB_NULL_HACCESSOR;
    std::unique_ptr<ATLBINDINGS> pNew(new (std::nothrow) ATLBINDINGS);
    if (!pNew) return E_OUTOFMEMORY;
    HRESULT hr = pNew->SetBindings(cBindings, rgBindings);
    if (FAILED(hr)) return hr;
    pNew->dwAccessorFlags = dwFlags;
    pNew->dwRef = 1;
    HACCESSOR h = hAccessor ? hAccessor : m_hNextAccessor;
    if (m_rgBindings.count(h)) return E_FAIL;
    try {
        m_rgBindings.emplace(h, std::move(pNew));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // Keeps the counter above the stored handles. If it stood at 3 and handle 7 is copied in, the
    // next new handle is 8, so new and copied handles do not collide.
    if (h >= m_hNextAccessor) m_hNextAccessor = h + 1;
    if (phAccessor) *phAccessor = h;
    return S_OK;
}

// Gives this object its own accessors under the same handles, so a handle obtained from other
// works here too. Copies start with count 1 whatever the count in other. A failure stops the loop
// and leaves the copies made so far.
HRESULT IAccessorImplBase::CopyAccessorsFrom(IAccessorImplBase& other) {
    for (auto& entry : other.m_rgBindings) {
        const ATLBINDINGS& b = *entry.second;
        HRESULT hr = AddAccessor(b.dwAccessorFlags, b.cBindings, b.pBindings, entry.first, nullptr);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Checks the flags for the whole call, then the bindings one by one. A bad binding does not end
// the loop, so rgStatus, if given, is filled for all of them.
HRESULT IAccessorImplBase::ValidateBindings(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                            const DBBINDING rgBindings[], DBBINDSTATUS rgStatus[],
                                            const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, IDataConvert* pConvert) {
    const DBACCESSORFLAGS dwValid =
        DBACCESSOR_PASSBYREF | DBACCESSOR_ROWDATA | DBACCESSOR_PARAMETERDATA | DBACCESSOR_OPTIMIZED | DBACCESSOR_INHERITED;
    if (dwAccessorFlags & ~dwValid) return DB_E_BADACCESSORFLAGS;
    if ((dwAccessorFlags & (DBACCESSOR_ROWDATA | DBACCESSOR_PARAMETERDATA)) == 0) return DB_E_BADACCESSORFLAGS;
    // There are no parameters, and values are not passed by reference.
    if (dwAccessorFlags & DBACCESSOR_PARAMETERDATA) return DB_E_BADACCESSORFLAGS;
    if (dwAccessorFlags & DBACCESSOR_PASSBYREF) return DB_E_BYREFACCESSORNOTSUPPORTED;
    if (cBindings == 0) return DB_E_NULLACCESSORNOTSUPPORTED;

    DBCOUNTITEM cErrors = 0;
    for (DBCOUNTITEM i = 0; i < cBindings; ++i) {
        const DBBINDING& b = rgBindings[i];
        DBBINDSTATUS status = DBBINDSTATUS_OK;
        // Splits the type into modifiers and base type. At most one modifier may be set:
        // DBTYPE_BYREF alone passes, DBTYPE_BYREF | DBTYPE_ARRAY does not.
        const DBTYPE wModifiers = b.wType & (DBTYPE_BYREF | DBTYPE_ARRAY | DBTYPE_VECTOR);
        const DBTYPE wBase = b.wType & ~(DBTYPE_BYREF | DBTYPE_ARRAY | DBTYPE_VECTOR);
        if (b.dwPart == 0 || (b.dwPart & ~(DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS)) != 0)
            status = DBBINDSTATUS_BADBINDINFO;
        else if (wBase == DBTYPE_EMPTY || wBase == DBTYPE_NULL || (b.wType & DBTYPE_RESERVED) ||
                 (wModifiers != 0 && wModifiers != DBTYPE_BYREF && wModifiers != DBTYPE_ARRAY &&
                  wModifiers != DBTYPE_VECTOR))
            status = DBBINDSTATUS_BADBINDINFO;
        else if (b.dwMemOwner != DBMEMOWNER_CLIENTOWNED && b.dwMemOwner != DBMEMOWNER_PROVIDEROWNED)
            status = DBBINDSTATUS_BADBINDINFO;
        else if (rgCols) {
            // Reached only when a column table was passed and the binding is sound in itself.
            // Without a table neither the ordinal nor the conversion is checked.
            const ATLCOLUMNINFO* pCol = AtlFindColumn(rgCols, cCols, b.iOrdinal);
            if (pCol == nullptr) {
                status = DBBINDSTATUS_BADORDINAL;
            } else if (pConvert && (b.wType & ~DBTYPE_BYREF) != pCol->wType &&
                       pConvert->CanConvert(pCol->wType, b.wType & ~DBTYPE_BYREF) != S_OK) {
                // BYREF is left out of the comparison because it changes how the value is
                // delivered, not what it is converted to. S_FALSE from the library counts as
                // unsupported too.
                status = DBBINDSTATUS_UNSUPPORTEDCONVERSION;
            }
        }
        if (status != DBBINDSTATUS_OK) ++cErrors;
        if (rgStatus) rgStatus[i] = status;
    }
    return cErrors ? DB_E_ERRORSOCCURRED : S_OK;
}

HRESULT IAccessorImplBase::AddRefAccessorImpl(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
    if (pcRefCount) *pcRefCount = 0;
    ATLBINDINGS* p = FindAccessor(hAccessor);
    if (p == nullptr) return DB_E_BADACCESSORHANDLE;
    ++p->dwRef;
    if (pcRefCount) *pcRefCount = p->dwRef;
    return S_OK;
}

HRESULT IAccessorImplBase::ReleaseAccessorImpl(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
    if (pcRefCount) *pcRefCount = 0;
    auto it = m_rgBindings.find(hAccessor);
    if (it == m_rgBindings.end()) return DB_E_BADACCESSORHANDLE;
    // The count is taken out before the erase, because erasing destroys the bindings that hold it.
    DBREFCOUNT cRef = --it->second->dwRef;
    if (cRef == 0) m_rgBindings.erase(it);
    if (pcRefCount) *pcRefCount = cRef;
    return S_OK;
}

// Hands out a copy in task memory that the consumer owns. The results are assigned only at the
// end, so a failure leaves the cleared values set at the start.
HRESULT IAccessorImplBase::GetBindingsImpl(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags,
                                           DBCOUNTITEM* pcBindings, DBBINDING** prgBindings) {
    if (pdwAccessorFlags) *pdwAccessorFlags = DBACCESSOR_INVALID;
    if (pcBindings) *pcBindings = 0;
    if (prgBindings) *prgBindings = nullptr;
    if (pdwAccessorFlags == nullptr || pcBindings == nullptr || prgBindings == nullptr) return E_INVALIDARG;
    ATLBINDINGS* p = FindAccessor(hAccessor);
    if (p == nullptr) return DB_E_BADACCESSORHANDLE;
    DBBINDING* rg = nullptr;
    if (p->cBindings) {
        rg = TaskAllocZeroed<DBBINDING>(p->cBindings);
        if (rg == nullptr) return E_OUTOFMEMORY;
        for (DBCOUNTITEM i = 0; i < p->cBindings; ++i) {
            rg[i] = p->pBindings[i];
            // Clears the pointer to this object's own DBOBJECT in all entries first, so the
            // cleanup below frees only blocks allocated here.
            rg[i].pObject = nullptr;
        }
        // The consumer frees the DBOBJECT records too.
        for (DBCOUNTITEM i = 0; i < p->cBindings; ++i) {
            if (p->pBindings[i].pObject == nullptr) continue;
            rg[i].pObject = static_cast<DBOBJECT*>(::CoTaskMemAlloc(sizeof(DBOBJECT)));
            if (rg[i].pObject == nullptr) {
                for (DBCOUNTITEM j = 0; j < i; ++j) ::CoTaskMemFree(rg[j].pObject);
                ::CoTaskMemFree(rg);
                return E_OUTOFMEMORY;
            }
            *rg[i].pObject = *p->pBindings[i].pObject;
        }
    }
    *pdwAccessorFlags = p->dwAccessorFlags;
    *pcBindings = p->cBindings;
    *prgBindings = rg;
    return S_OK;
}
