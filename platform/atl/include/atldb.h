// atldb.h - the provider framework: the OLE DB object templates.
//
// This is the one header the provider includes for the framework. It pulls
// in the holders (atlbase.h), the object model (atlcom.h) and the property
// engine (atlprops.h), and declares the templates the provider's data
// source, session, command, rowset and schema rowset classes are built
// from. Each template takes the provider's class as its first argument and
// reaches that class's members through it; the behaviour is the OLE DB
// standard's wherever the provider does not override a method.
//
// What a class supplies to the templates:
//   - every class: a property map (BEGIN_PROPSET_MAP or DECLARE_PROPSET_MAP)
//     and an interface map;
//   - a rowset: m_rgRowData, its row store (an IAtlRowStore: the row
//     count, the row a bookmark names, the value of a column of a row;
//     CAtlRecordStore keeps fixed records) and a column-information function
//         static ATLCOLUMNINFO* GetColumnInfo(T* pv, DBORDINAL* pcColumns);
//     rowsets made by a command or a session also m_strCommandText and
//     Execute;
//   - a session: a schema map (BEGIN_SCHEMA_MAP) and SetRestrictions.
//
// A rowset with a GetData of its own finds a row handle's row with FindRow
// (the handle of row i is i + 1), an accessor's bindings with FindAccessor
// and the conversion library in m_spConvert (null when it could not be
// created). Interface maps chain to a rowset base through a typedef, since
// a template name with commas cannot be a macro argument:
//     typedef CRowsetImpl<CMyRowset, CRow, CMyCommand, ...> _RowsetBase;
//     COM_INTERFACE_ENTRY_CHAIN(_RowsetBase)
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlprops.h>
#include <comrt.h>
#include <oledb.h>

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

// The framework's count of open children, not a public OLE DB interface: a
// session raises its data source's count when its site is set and lowers it
// when it goes away; a rowset does the same with the command that made it.
inline constexpr GUID IID_IInternalConnection = {
    0x5263B7E1, 0x8538, 0x4922, {0x9F, 0xA9, 0x18, 0x10, 0x89, 0x37, 0x47, 0x49}};
struct IInternalConnection : IUnknown {
    STDMETHOD(AddConnection)() PURE;
    STDMETHOD(ReleaseConnection)() PURE;
};

// The framework's description of one column of a rowset: the DBCOLUMNINFO
// fields followed by the column's offset inside the row record. Rowsets
// report their columns as an array of these; IColumnsInfo, IAccessor and
// GetData all work from it.
struct ATLCOLUMNINFO {
    LPOLESTR pwszName;
    ITypeInfo* pTypeInfo;
    DBORDINAL iOrdinal;
    DBCOLUMNFLAGS dwFlags;
    DBLENGTH ulColumnSize;
    DBTYPE wType;
    BYTE bPrecision;
    BYTE bScale;
    DBID columnid;
    DBBYTEOFFSET cbOffset;
};

// ---------------------------------------------------------------- row stores
// One value of one row as its row store hands it out. pData points at the
// value in the store's own memory and stays valid as long as the store
// holds the row, so a provider-owned pointer binding hands it out as it is.
struct ATLCOLUMNVALUE {
    const BYTE* pData = nullptr;
    DBLENGTH cbLength = 0;              // the value's bytes; text without its terminator
    DBSTATUS dbStatus = DBSTATUS_S_OK;  // DBSTATUS_S_OK or DBSTATUS_S_ISNULL
};

// The rows of a rowset as the rowset templates read them. Rows are numbered
// from 0 and do not change while the rowset serves them; how a store lays
// its values out is its own affair.
class IAtlRowStore {
public:
    virtual ~IAtlRowStore() = default;
    virtual DBCOUNTITEM GetRowCount() const = 0;
    // False when the rows carry no bookmarks: every bookmark is then refused.
    virtual bool HasBookmarks() const = 0;
    // The row that the value of a regular (8-byte) bookmark names; false
    // when it names none.
    virtual bool GetBookmarkRow(DBROWCOUNT iBookmark, DBCOUNTITEM* piRow) const = 0;
    // The value of column col in row iRow, which is below GetRowCount().
    virtual ATLCOLUMNVALUE GetValue(DBCOUNTITEM iRow, const ATLCOLUMNINFO& col) const = 0;
};

// The length of a value in a fixed record: a text up to its terminator
// inside the field, anything else the column size.
DBLENGTH AtlRecordValueLength(const ATLCOLUMNINFO& col, const BYTE* pValue);

// A row store of fixed records, one Record per row, with the fields at the
// columns' offsets. With bookmarks, entry b of m_rgBookmarks holds the
// 1-based number of the row that bookmark b names; an empty table means no
// bookmarks.
template <class Record>
class CAtlRecordStore : public CAtlArray<Record>, public IAtlRowStore {
public:
    DBCOUNTITEM GetRowCount() const override { return static_cast<DBCOUNTITEM>(this->GetCount()); }
    bool HasBookmarks() const override { return m_rgBookmarks.GetCount() != 0; }
    bool GetBookmarkRow(DBROWCOUNT iBookmark, DBCOUNTITEM* piRow) const override {
        if (iBookmark < 0 || static_cast<DBCOUNTITEM>(iBookmark) >= static_cast<DBCOUNTITEM>(m_rgBookmarks.GetCount()))
            return false;
        DBROWCOUNT nRow = m_rgBookmarks[static_cast<size_t>(iBookmark)];
        if (nRow < 1 || static_cast<DBCOUNTITEM>(nRow) > GetRowCount()) return false;
        *piRow = static_cast<DBCOUNTITEM>(nRow - 1);
        return true;
    }
    ATLCOLUMNVALUE GetValue(DBCOUNTITEM iRow, const ATLCOLUMNINFO& col) const override {
        const BYTE* p = reinterpret_cast<const BYTE*>(&(*this)[static_cast<size_t>(iRow)]) + col.cbOffset;
        return {p, AtlRecordValueLength(col, p), DBSTATUS_S_OK};
    }

    CAtlArray<DBROWCOUNT> m_rgBookmarks;
};

// ---------------------------------------------------------------- column maps
// Precision the column maps give a type: digits of the integer types, else
// 255 (none).
constexpr BYTE AtlDefaultPrecision(DBTYPE wType) {
    return (wType == DBTYPE_I2 || wType == DBTYPE_UI2) ? 5 : (wType == DBTYPE_I4 || wType == DBTYPE_UI4) ? 10 : 255;
}

// A column map inside a row record type describes the record's fields as
// the columns of a rowset, in ordinal order; names are wide literals.
#define BEGIN_PROVIDER_COLUMN_MAP(theClass)                          \
    typedef theClass _ColumnClass;                                   \
    static ATLCOLUMNINFO* GetColumnInfo(void*, DBORDINAL* pcInfo) {  \
        static ATLCOLUMNINFO _rgColumns[] = {
#define PROVIDER_COLUMN_ENTRY_GN(name, ordinal, flags, colSize, dbtype, precision, scale, member)             \
    {const_cast<LPOLESTR>(name), nullptr, ordinal, flags, colSize, dbtype, precision, scale,                  \
     {{GUID_NULL}, DBKIND_NAME, {const_cast<LPOLESTR>(name)}}, offsetof(_ColumnClass, member)},
// A text field: a WCHAR array; its column size is the array's size in bytes.
#define PROVIDER_COLUMN_ENTRY_WSTR(name, ordinal, member) \
    PROVIDER_COLUMN_ENTRY_GN(name, ordinal, 0, sizeof(_ColumnClass::member), DBTYPE_WSTR, 255, 255, member)
// A fixed-size field of type dbtype.
#define PROVIDER_COLUMN_ENTRY_TYPE(name, ordinal, dbtype, member)                                       \
    PROVIDER_COLUMN_ENTRY_GN(name, ordinal, DBCOLUMNFLAGS_ISFIXEDLENGTH, sizeof(_ColumnClass::member), \
                             dbtype, AtlDefaultPrecision(dbtype), 255, member)
#define END_PROVIDER_COLUMN_MAP()                                \
    }                                                            \
    ;                                                            \
    *pcInfo = sizeof(_rgColumns) / sizeof(_rgColumns[0]);        \
    return _rgColumns;                                           \
    }

// ---------------------------------------------------------------- schema row types
// The standard columns of the TABLES schema rowset. Text fields hold at
// most 128 characters and a terminator.
struct CTABLESRow {
    WCHAR m_szCatalog[129] = {};
    WCHAR m_szSchema[129] = {};
    WCHAR m_szTable[129] = {};
    WCHAR m_szType[129] = {};
    GUID m_guid = GUID_NULL;
    WCHAR m_szDesc[129] = {};
    ULONG m_ulPropId = 0;
    DATE m_dateCreated = 0;
    DATE m_dateModified = 0;

    BEGIN_PROVIDER_COLUMN_MAP(CTABLESRow)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_CATALOG"), 1, m_szCatalog)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_SCHEMA"), 2, m_szSchema)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_NAME"), 3, m_szTable)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_TYPE"), 4, m_szType)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("TABLE_GUID"), 5, DBTYPE_GUID, m_guid)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("DESCRIPTION"), 6, m_szDesc)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("TABLE_PROPID"), 7, DBTYPE_UI4, m_ulPropId)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("DATE_CREATED"), 8, DBTYPE_DATE, m_dateCreated)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("DATE_MODIFIED"), 9, DBTYPE_DATE, m_dateModified)
    END_PROVIDER_COLUMN_MAP()
};

// The standard columns of the COLUMNS schema rowset.
struct CCOLUMNSRow {
    WCHAR m_szTableCatalog[129] = {};
    WCHAR m_szTableSchema[129] = {};
    WCHAR m_szTableName[129] = {};
    WCHAR m_szColumnName[129] = {};
    GUID m_guidColumn = GUID_NULL;
    ULONG m_ulColumnPropID = 0;
    ULONG m_ulOrdinalPosition = 0;
    VARIANT_BOOL m_bColumnHasDefault = VARIANT_FALSE;
    WCHAR m_szColumnDefault[129] = {};
    ULONG m_ulColumnFlags = 0;
    VARIANT_BOOL m_bIsNullable = VARIANT_FALSE;
    USHORT m_nDataType = 0;
    GUID m_guidType = GUID_NULL;
    ULONG m_ulCharMaxLength = 0;
    ULONG m_ulCharOctetLength = 0;
    USHORT m_nNumericPrecision = 0;
    SHORT m_nNumericScale = 0;
    ULONG m_ulDateTimePrecision = 0;
    WCHAR m_szCharSetCatalog[129] = {};
    WCHAR m_szCharSetSchema[129] = {};
    WCHAR m_szCharSetName[129] = {};
    WCHAR m_szCollationCatalog[129] = {};
    WCHAR m_szCollationSchema[129] = {};
    WCHAR m_szCollationName[129] = {};
    WCHAR m_szDomainCatalog[129] = {};
    WCHAR m_szDomainSchema[129] = {};
    WCHAR m_szDomainName[129] = {};
    WCHAR m_szDescription[129] = {};

    BEGIN_PROVIDER_COLUMN_MAP(CCOLUMNSRow)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_CATALOG"), 1, m_szTableCatalog)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_SCHEMA"), 2, m_szTableSchema)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TABLE_NAME"), 3, m_szTableName)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("COLUMN_NAME"), 4, m_szColumnName)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("COLUMN_GUID"), 5, DBTYPE_GUID, m_guidColumn)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("COLUMN_PROPID"), 6, DBTYPE_UI4, m_ulColumnPropID)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("ORDINAL_POSITION"), 7, DBTYPE_UI4, m_ulOrdinalPosition)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("COLUMN_HASDEFAULT"), 8, DBTYPE_BOOL, m_bColumnHasDefault)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("COLUMN_DEFAULT"), 9, m_szColumnDefault)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("COLUMN_FLAGS"), 10, DBTYPE_UI4, m_ulColumnFlags)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("IS_NULLABLE"), 11, DBTYPE_BOOL, m_bIsNullable)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("DATA_TYPE"), 12, DBTYPE_UI2, m_nDataType)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("TYPE_GUID"), 13, DBTYPE_GUID, m_guidType)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("CHARACTER_MAXIMUM_LENGTH"), 14, DBTYPE_UI4, m_ulCharMaxLength)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("CHARACTER_OCTET_LENGTH"), 15, DBTYPE_UI4, m_ulCharOctetLength)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("NUMERIC_PRECISION"), 16, DBTYPE_UI2, m_nNumericPrecision)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("NUMERIC_SCALE"), 17, DBTYPE_I2, m_nNumericScale)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("DATETIME_PRECISION"), 18, DBTYPE_UI4, m_ulDateTimePrecision)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("CHARACTER_SET_CATALOG"), 19, m_szCharSetCatalog)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("CHARACTER_SET_SCHEMA"), 20, m_szCharSetSchema)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("CHARACTER_SET_NAME"), 21, m_szCharSetName)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("COLLATION_CATALOG"), 22, m_szCollationCatalog)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("COLLATION_SCHEMA"), 23, m_szCollationSchema)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("COLLATION_NAME"), 24, m_szCollationName)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("DOMAIN_CATALOG"), 25, m_szDomainCatalog)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("DOMAIN_SCHEMA"), 26, m_szDomainSchema)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("DOMAIN_NAME"), 27, m_szDomainName)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("DESCRIPTION"), 28, m_szDescription)
    END_PROVIDER_COLUMN_MAP()
};

// The standard columns of the PROVIDER_TYPES schema rowset.
struct CPROVIDER_TYPERow {
    WCHAR m_szName[129] = {};
    USHORT m_nType = 0;
    ULONG m_ulSize = 0;
    WCHAR m_szPrefix[129] = {};
    WCHAR m_szSuffix[129] = {};
    WCHAR m_szCreateParams[129] = {};
    VARIANT_BOOL m_bIsNullable = VARIANT_FALSE;
    VARIANT_BOOL m_bCaseSensitive = VARIANT_FALSE;
    ULONG m_bSearchable = 0;
    VARIANT_BOOL m_bUnsignedAttribute = VARIANT_FALSE;
    VARIANT_BOOL m_bFixedPrecScale = VARIANT_FALSE;
    VARIANT_BOOL m_bAutoUniqueValue = VARIANT_FALSE;
    WCHAR m_szLocalTypeName[129] = {};
    SHORT m_nMinScale = 0;
    SHORT m_nMaxScale = 0;
    GUID m_guidType = GUID_NULL;
    WCHAR m_szTypeLib[129] = {};
    WCHAR m_szVersion[129] = {};
    VARIANT_BOOL m_bIsLong = VARIANT_FALSE;
    VARIANT_BOOL m_bBestMatch = VARIANT_FALSE;
    VARIANT_BOOL m_bIsFixedLength = VARIANT_FALSE;

    BEGIN_PROVIDER_COLUMN_MAP(CPROVIDER_TYPERow)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TYPE_NAME"), 1, m_szName)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("DATA_TYPE"), 2, DBTYPE_UI2, m_nType)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("COLUMN_SIZE"), 3, DBTYPE_UI4, m_ulSize)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("LITERAL_PREFIX"), 4, m_szPrefix)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("LITERAL_SUFFIX"), 5, m_szSuffix)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("CREATE_PARAMS"), 6, m_szCreateParams)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("IS_NULLABLE"), 7, DBTYPE_BOOL, m_bIsNullable)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("CASE_SENSITIVE"), 8, DBTYPE_BOOL, m_bCaseSensitive)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("SEARCHABLE"), 9, DBTYPE_UI4, m_bSearchable)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("UNSIGNED_ATTRIBUTE"), 10, DBTYPE_BOOL, m_bUnsignedAttribute)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("FIXED_PREC_SCALE"), 11, DBTYPE_BOOL, m_bFixedPrecScale)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("AUTO_UNIQUE_VALUE"), 12, DBTYPE_BOOL, m_bAutoUniqueValue)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("LOCAL_TYPE_NAME"), 13, m_szLocalTypeName)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("MINIMUM_SCALE"), 14, DBTYPE_I2, m_nMinScale)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("MAXIMUM_SCALE"), 15, DBTYPE_I2, m_nMaxScale)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("GUID"), 16, DBTYPE_GUID, m_guidType)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("TYPELIB"), 17, m_szTypeLib)
    PROVIDER_COLUMN_ENTRY_WSTR(OLESTR("VERSION"), 18, m_szVersion)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("IS_LONG"), 19, DBTYPE_BOOL, m_bIsLong)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("BEST_MATCH"), 20, DBTYPE_BOOL, m_bBestMatch)
    PROVIDER_COLUMN_ENTRY_TYPE(OLESTR("IS_FIXEDLENGTH"), 21, DBTYPE_BOOL, m_bIsFixedLength)
    END_PROVIDER_COLUMN_MAP()
};

// ---------------------------------------------------------------- helpers
// Copies a text into a fixed field of cch characters, cutting it to cch - 1
// characters and terminating it.
void AtlCopyText(WCHAR* pszDest, size_t cch, LPCOLESTR pszSrc);

// Reads one data-source property through a session: the session's
// IGetDataSource, the data source's IDBProperties, GetProperties. S_OK only
// when the property was there.
HRESULT AtlGetDataSourceProperty(IUnknown* pSession, REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pvValue);

// IColumnsInfo over a column list: one DBCOLUMNINFO array and one strings
// buffer, both from the task allocator.
HRESULT AtlGetColumnInfo(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo,
                         OLECHAR** ppStringsBuffer);
HRESULT AtlMapColumnIDs(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL cColumnIDs, const DBID rgColumnIDs[],
                        DBORDINAL rgColumns[]);
bool AtlCompareDBIDs(const DBID& a, const DBID& b);
const ATLCOLUMNINFO* AtlFindColumn(const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, DBORDINAL iOrdinal);

// The conversion library, told consumer version 2.00; null when it cannot
// be created.
HRESULT AtlCreateDataConvert(IDataConvert** ppConvert);

// IConvertType::CanConvert: the flag checks, then for column conversions
// the conversion library (rowsets) or the data source (commands).
HRESULT AtlCanConvert(IDataConvert* pConvert, DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS dwConvertFlags,
                      bool bIsCommand, IUnknown* pCommandSession);

// Writes one binding of one column's value as a row store gave it: value
// through the conversion library, length and status as the binding asks.
// Returns the status; *phrOutOfMemory (when given) becomes E_OUTOFMEMORY
// when the conversion library ran out of memory, which is the call's
// failure, not the value's.
DBSTATUS AtlGetColumnData(IDataConvert* pConvert, const ATLCOLUMNINFO& col, const ATLCOLUMNVALUE& value,
                          const DBBINDING& binding, BYTE* pData, HRESULT* phrOutOfMemory = nullptr);

// Restriction count and types of the standard schemas (TABLES, COLUMNS,
// PROVIDER_TYPES); false for any other schema.
bool AtlGetSchemaRestrictionTypes(REFGUID guidSchema, ULONG* pcMax, const VARTYPE** prgTypes);

// ---------------------------------------------------------------- data source
inline constexpr DWORD DSF_MASK_INIT = 0xFFFFF00F;
inline constexpr DWORD DSF_PERSIST_DIRTY = 0x00000001;
inline constexpr DWORD DSF_INITIALIZED = 0x00000010;

// Initialize builds the property information and sets DSF_INITIALIZED;
// Uninitialize refuses with DB_E_OBJECTOPEN while sessions are open.
template <class T>
class IDBInitializeImpl : public IDBInitialize {
public:
    ~IDBInitializeImpl() { delete m_pCUtlPropInfo; }

    STDMETHOD(Initialize)() override {
        if (m_dwStatus & DSF_INITIALIZED) return DB_E_ALREADYINITIALIZED;
        CUtlPropInfo<T>* pInfo = new (std::nothrow) CUtlPropInfo<T>();
        if (pInfo == nullptr) return E_OUTOFMEMORY;
        delete m_pCUtlPropInfo;
        m_pCUtlPropInfo = pInfo;
        m_dwStatus |= DSF_INITIALIZED;
        return S_OK;
    }
    STDMETHOD(Uninitialize)() override {
        T* pT = static_cast<T*>(this);
        if constexpr (requires { pT->m_cSessionsOpen; }) {
            if (pT->m_cSessionsOpen != 0) return DB_E_OBJECTOPEN;
        }
        if ((m_dwStatus & DSF_INITIALIZED) == 0) return S_OK;
        delete m_pCUtlPropInfo;
        m_pCUtlPropInfo = nullptr;
        m_dwStatus &= DSF_MASK_INIT & ~DSF_INITIALIZED;
        return S_OK;
    }

    DWORD m_dwStatus = 0;
    CUtlPropInfo<T>* m_pCUtlPropInfo = nullptr;
};

// The data source's IDBProperties: before initialization only the DBINIT
// group can be read, set or described; after it every set of the map can be
// read, DBINIT is frozen (DBPROPSTATUS_NOTSETTABLE) and GetPropertyInfo
// describes the whole map, chained sets included.
template <class T>
class IDBPropertiesImpl : public IDBProperties, public CUtlProps<T> {
public:
    STDMETHOD(GetProperties)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                             DBPROPSET** prgPropertySets) override {
        DWORD dwReadable = IsInitialized() ? DWORD(ATLPROPGROUPS_ALL) : DWORD(DBPROPFLAGS_DBINIT);
        return this->GetPropertiesImpl(cPropertyIDSets, rgPropertyIDSets, pcPropertySets, prgPropertySets,
                                       dwReadable);
    }
    STDMETHOD(GetPropertyInfo)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                               ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets,
                               OLECHAR** ppDescBuffer) override {
        T* pT = static_cast<T*>(this);
        if (IsInitialized() && pT->m_pCUtlPropInfo)
            return pT->m_pCUtlPropInfo->GetPropertyInfo(cPropertyIDSets, rgPropertyIDSets, pcPropertyInfoSets,
                                                         prgPropertyInfoSets, ppDescBuffer);
        return this->GetPropertyInfoImpl(cPropertyIDSets, rgPropertyIDSets, pcPropertyInfoSets, prgPropertyInfoSets,
                                         ppDescBuffer, DBPROPFLAGS_DBINIT, false);
    }
    STDMETHOD(SetProperties)(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override {
        if (IsInitialized())
            return this->SetPropertiesForCall(cPropertySets, rgPropertySets, ATLPROPGROUPS_ALL & ~DBPROPFLAGS_DBINIT,
                                              DBPROPFLAGS_DBINIT);
        return this->SetPropertiesForCall(cPropertySets, rgPropertySets, DBPROPFLAGS_DBINIT, 0);
    }

private:
    bool IsInitialized() { return (static_cast<T*>(this)->m_dwStatus & DSF_INITIALIZED) != 0; }
};

// Counts the open children (sessions of a data source).
template <class T>
class IInternalConnectionImpl : public IInternalConnection {
public:
    STDMETHOD(AddConnection)() override {
        ++m_cSessionsOpen;
        return S_OK;
    }
    STDMETHOD(ReleaseConnection)() override {
        --m_cSessionsOpen;
        return S_OK;
    }
    LONG m_cSessionsOpen = 0;
};

template <class T>
class IPersistImpl : public IPersist {
public:
    STDMETHOD(GetClassID)(CLSID* pClassID) override {
        if (pClassID == nullptr) return E_FAIL;
        *pClassID = T::GetObjectCLSID();
        return S_OK;
    }
};

// Makes a session (plain or aggregated) with this data source as its site.
template <class T, class SessionObj>
class IDBCreateSessionImpl : public IDBCreateSession {
public:
    STDMETHOD(CreateSession)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) override {
        if (ppDBSession == nullptr) return E_INVALIDARG;
        *ppDBSession = nullptr;
        T* pT = static_cast<T*>(this);
        if ((pT->m_dwStatus & DSF_INITIALIZED) == 0) return E_UNEXPECTED;
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
        CComPolyObject<SessionObj>* pSession = nullptr;
        HRESULT hr = CComPolyObject<SessionObj>::CreateInstance(pUnkOuter, &pSession);
        if (FAILED(hr)) return hr;
        CComPtr<IUnknown> spHold;
        pSession->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
        hr = pSession->m_contained.SetSite(pT->GetUnknown());
        if (FAILED(hr)) return hr;
        return pSession->QueryInterface(riid, reinterpret_cast<void**>(ppDBSession));
    }
};

// ---------------------------------------------------------------- session
template <class T>
class IGetDataSourceImpl : public IGetDataSource {
public:
    STDMETHOD(GetDataSource)(REFIID riid, IUnknown** ppDataSource) override {
        if (ppDataSource == nullptr) return E_INVALIDARG;
        *ppDataSource = nullptr;
        T* pT = static_cast<T*>(this);
        if (!pT->m_spUnkSite) return E_FAIL;
        return pT->m_spUnkSite->QueryInterface(riid, reinterpret_cast<void**>(ppDataSource));
    }
};

// The session's site is its data source, which counts it as open from
// SetSite until the session goes away.
template <class T>
class IObjectWithSiteSessionImpl : public IObjectWithSiteImpl<T> {
public:
    ~IObjectWithSiteSessionImpl() { ReleaseSiteConnection(); }
    STDMETHOD(SetSite)(IUnknown* pUnkSite) override {
        ReleaseSiteConnection();
        this->m_spUnkSite = pUnkSite;
        if (pUnkSite == nullptr) return S_OK;
        CComPtr<IInternalConnection> spConn;
        HRESULT hr = pUnkSite->QueryInterface(IID_IInternalConnection, reinterpret_cast<void**>(&spConn));
        if (FAILED(hr)) return hr;
        hr = spConn->AddConnection();
        if (SUCCEEDED(hr)) m_spConnection = spConn;
        return hr;
    }

private:
    void ReleaseSiteConnection() {
        if (m_spConnection) {
            m_spConnection->ReleaseConnection();
            m_spConnection.Release();
        }
    }
    CComPtr<IInternalConnection> m_spConnection;
};

template <class T, class PropClass = T>
class ISessionPropertiesImpl : public ISessionProperties, public CUtlProps<PropClass> {
public:
    STDMETHOD(GetProperties)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                             DBPROPSET** prgPropertySets) override {
        return this->GetPropertiesImpl(cPropertyIDSets, rgPropertyIDSets, pcPropertySets, prgPropertySets);
    }
    STDMETHOD(SetProperties)(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override {
        return this->SetPropertiesForCall(cPropertySets, rgPropertySets);
    }
};

// Makes a command (plain or aggregated) with this session as its site.
template <class T, class CommandClass>
class IDBCreateCommandImpl : public IDBCreateCommand {
public:
    STDMETHOD(CreateCommand)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) override {
        if (ppCommand == nullptr) return E_INVALIDARG;
        *ppCommand = nullptr;
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
        CComPolyObject<CommandClass>* pCommand = nullptr;
        HRESULT hr = CComPolyObject<CommandClass>::CreateInstance(pUnkOuter, &pCommand);
        if (FAILED(hr)) return hr;
        CComPtr<IUnknown> spHold;
        pCommand->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
        hr = pCommand->m_contained.SetSite(static_cast<T*>(this)->GetUnknown());
        if (FAILED(hr)) return hr;
        return pCommand->QueryInterface(riid, reinterpret_cast<void**>(ppCommand));
    }
};

// ---------------------------------------------------------------- accessors
// One accessor: its flags, its own copy of the bindings and its count.
struct ATLBINDINGS {
    DBACCESSORFLAGS dwAccessorFlags = 0;
    DBCOUNTITEM cBindings = 0;
    DBBINDING* pBindings = nullptr;
    DBREFCOUNT dwRef = 0;

    ATLBINDINGS() = default;
    ATLBINDINGS(const ATLBINDINGS&) = delete;
    ATLBINDINGS& operator=(const ATLBINDINGS&) = delete;
    ~ATLBINDINGS();
    // Replaces the bindings by copies (DBOBJECT records included).
    HRESULT SetBindings(DBCOUNTITEM c, const DBBINDING* rg);
};

// The accessor table of a command or a rowset. Handles are small numbers;
// accessors copied from a command keep the command's handle values.
class IAccessorImplBase {
public:
    // The accessor of hAccessor, or null.
    ATLBINDINGS* FindAccessor(HACCESSOR hAccessor);
    // Adds an accessor with a count of 1 under a new handle (hAccessor 0)
    // or under the given one.
    HRESULT AddAccessor(DBACCESSORFLAGS dwFlags, DBCOUNTITEM cBindings, const DBBINDING* rgBindings,
                        HACCESSOR hAccessor, HACCESSOR* phAccessor);
    // Copies every accessor of other under the same handle values.
    HRESULT CopyAccessorsFrom(IAccessorImplBase& other);

    // The standard checks of CreateAccessor. rgCols is null for a command,
    // whose columns are not known; then ordinals are not checked. A
    // conversion the library refuses is DBBINDSTATUS_UNSUPPORTEDCONVERSION.
    static HRESULT ValidateBindings(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                    const DBBINDING rgBindings[], DBBINDSTATUS rgStatus[],
                                    const ATLCOLUMNINFO* rgCols, DBORDINAL cCols, IDataConvert* pConvert);

    HRESULT AddRefAccessorImpl(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount);
    HRESULT ReleaseAccessorImpl(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount);
    HRESULT GetBindingsImpl(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                            DBBINDING** prgBindings);

    std::map<HACCESSOR, std::unique_ptr<ATLBINDINGS>> m_rgBindings;
    HACCESSOR m_hNextAccessor = 1;
};

template <class T>
class IAccessorImpl : public IAccessor, public IAccessorImplBase {
public:
    STDMETHOD(AddRefAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override {
        return AddRefAccessorImpl(hAccessor, pcRefCount);
    }
    STDMETHOD(CreateAccessor)(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                              DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) override {
        if (phAccessor == nullptr) return E_INVALIDARG;
        *phAccessor = DB_NULL_HACCESSOR;
        if (cBindings != 0 && rgBindings == nullptr) return E_INVALIDARG;
        T* pT = static_cast<T*>(this);
        const ATLCOLUMNINFO* rgCols = nullptr;
        DBORDINAL cCols = 0;
        IDataConvert* pConvert = nullptr;
        if constexpr (!std::is_base_of_v<ICommand, T>) {
            // A rowset checks ordinals against its columns.
            rgCols = T::GetColumnInfo(pT, &cCols);
            if (rgCols == nullptr) {
                static const ATLCOLUMNINFO s_none = {};
                rgCols = &s_none;
                cCols = 0;
            }
        }
        if constexpr (requires { pT->m_spConvert; }) pConvert = pT->m_spConvert;
        HRESULT hr = ValidateBindings(dwAccessorFlags, cBindings, rgBindings, rgStatus, rgCols, cCols, pConvert);
        if (FAILED(hr)) return hr;
        return AddAccessor(dwAccessorFlags, cBindings, rgBindings, 0, phAccessor);
    }
    STDMETHOD(GetBindings)(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                           DBBINDING** prgBindings) override {
        return GetBindingsImpl(hAccessor, pdwAccessorFlags, pcBindings, prgBindings);
    }
    STDMETHOD(ReleaseAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override {
        return ReleaseAccessorImpl(hAccessor, pcRefCount);
    }
};

// ---------------------------------------------------------------- conversion and columns
// The conversion library of a command or a rowset, made with the object.
// Where no library is registered the object copies only values of a
// column's own type. A library that could not be made for want of memory
// is another matter: the object's FinalConstruct fails with
// ConvertResult(), E_OUTOFMEMORY, instead of making an object whose
// conversions would all fail.
class CConvertHelper {
public:
    CConvertHelper() { m_hrConvert = AtlCreateDataConvert(&m_spConvert); }
    HRESULT ConvertResult() const { return m_hrConvert == E_OUTOFMEMORY ? m_hrConvert : S_OK; }
    CComPtr<IDataConvert> m_spConvert;

private:
    HRESULT m_hrConvert = S_OK;
};

template <class T>
class IConvertTypeImpl : public IConvertType, public CConvertHelper {
public:
    STDMETHOD(CanConvert)(DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS dwConvertFlags) override {
        constexpr bool bIsCommand = std::is_base_of_v<ICommand, T>;
        IUnknown* pSession = nullptr;
        if constexpr (bIsCommand) pSession = static_cast<T*>(this)->m_spUnkSite;
        return AtlCanConvert(m_spConvert, wFromType, wToType, dwConvertFlags, bIsCommand, pSession);
    }
};

// Reports the columns of T's column-information function; a class without
// one has no columns.
template <class T>
class IColumnsInfoImpl : public IColumnsInfo {
public:
    STDMETHOD(GetColumnInfo)(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) override {
        DBORDINAL cCols = 0;
        const ATLCOLUMNINFO* rgCols = Columns(&cCols);
        return AtlGetColumnInfo(rgCols, cCols, pcColumns, prgInfo, ppStringsBuffer);
    }
    STDMETHOD(MapColumnIDs)(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) override {
        DBORDINAL cCols = 0;
        const ATLCOLUMNINFO* rgCols = Columns(&cCols);
        return AtlMapColumnIDs(rgCols, cCols, cColumnIDs, rgColumnIDs, rgColumns);
    }

private:
    const ATLCOLUMNINFO* Columns(DBORDINAL* pcCols) {
        T* pT = static_cast<T*>(this);
        *pcCols = 0;
        if constexpr (requires(T* p, DBORDINAL* pc) { T::GetColumnInfo(p, pc); }) return T::GetColumnInfo(pT, pcCols);
        return nullptr;
    }
};

// ---------------------------------------------------------------- command
// Counts the rowsets a command has made and that are still alive.
template <class T>
class IInternalCommandConnectionImpl : public IInternalConnection {
public:
    STDMETHOD(AddConnection)() override {
        ++m_cRowsetsOpen;
        return S_OK;
    }
    STDMETHOD(ReleaseConnection)() override {
        --m_cRowsetsOpen;
        return S_OK;
    }
    LONG m_cRowsetsOpen = 0;
};

template <class T, class CommandBase = ICommand>
class ICommandImpl : public CommandBase {
public:
    STDMETHOD(Cancel)() override { return S_OK; }
    STDMETHOD(GetDBSession)(REFIID riid, IUnknown** ppSession) override {
        if (ppSession == nullptr) return E_INVALIDARG;
        *ppSession = nullptr;
        T* pT = static_cast<T*>(this);
        if (!pT->m_spUnkSite) return S_FALSE;
        return pT->m_spUnkSite->QueryInterface(riid, reinterpret_cast<void**>(ppSession));
    }

    // The rowset of one execution: a new RowsetClass (aggregated when
    // pUnkOuter is given) with a copy of the command's properties, the
    // command as its site, the command text and every accessor; then the
    // rowset's Execute, then riid. pRowsetObj receives the rowset (valid
    // while *ppRowset is held).
    template <class RowsetClass>
    HRESULT CreateRowset(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                         IUnknown** ppRowset, RowsetClass*& pRowsetObj) {
        T* pT = static_cast<T*>(this);
        pRowsetObj = nullptr;
        if (pT->m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
        if (IsEqualIID(riid, IID_NULL)) return S_OK;
        if (ppRowset == nullptr) return E_INVALIDARG;
        *ppRowset = nullptr;
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;

        CComPolyObject<RowsetClass>* pPoly = nullptr;
        HRESULT hr = CComPolyObject<RowsetClass>::CreateInstance(pUnkOuter, &pPoly);
        if (FAILED(hr)) return hr;
        CComPtr<IUnknown> spHold;
        pPoly->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
        RowsetClass* pRowset = &pPoly->m_contained;

        hr = static_cast<CUtlPropsBase*>(pRowset)->CopyPropsFrom(*static_cast<CUtlPropsBase*>(pT));
        if (SUCCEEDED(hr)) hr = pRowset->SetSite(pT->GetUnknown());
        if (SUCCEEDED(hr)) {
            try {
                pRowset->m_strCommandText = pT->m_strCommandText;
            } catch (const CAtlException& e) {
                hr = e.m_hr;
            }
        }
        if (SUCCEEDED(hr)) hr = static_cast<CUtlPropsBase*>(pRowset)->OnInterfaceRequested(riid);
        if (SUCCEEDED(hr))
            hr = static_cast<IAccessorImplBase*>(pRowset)->CopyAccessorsFrom(*static_cast<IAccessorImplBase*>(pT));
        if (FAILED(hr)) return hr;

        hr = pRowset->Execute(pParams, pcRowsAffected);
        if (FAILED(hr)) {
            if (pcRowsAffected) *pcRowsAffected = 0;
            return hr;
        }
        HRESULT hrQI = pPoly->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
        if (FAILED(hrQI)) return hrQI;
        pRowsetObj = pRowset;
        return hr;
    }
};

// The command text and its dialect.
template <class T>
class ICommandTextImpl : public ICommandImpl<T, ICommandText> {
public:
    STDMETHOD(GetCommandText)(GUID* pguidDialect, LPOLESTR* ppwszCommand) override {
        GUID guidAsked = GUID_NULL;
        if (pguidDialect) {
            guidAsked = *pguidDialect;
            *pguidDialect = GUID_NULL;
        }
        if (ppwszCommand == nullptr) return E_INVALIDARG;
        *ppwszCommand = nullptr;
        UINT cch = m_strCommandText.Length();
        if (cch == 0) return DB_E_NOCOMMAND;
        LPOLESTR psz = static_cast<LPOLESTR>(::CoTaskMemAlloc((static_cast<size_t>(cch) + 1) * sizeof(OLECHAR)));
        if (psz == nullptr) return E_OUTOFMEMORY;
        for (UINT i = 0; i < cch; ++i) psz[i] = m_strCommandText.m_str[i];
        psz[cch] = 0;
        *ppwszCommand = psz;
        if (pguidDialect == nullptr) return S_OK;
        *pguidDialect = m_guidDialect;
        return IsEqualGUID(guidAsked, m_guidDialect) ? S_OK : DB_S_DIALECTIGNORED;
    }
    STDMETHOD(SetCommandText)(REFGUID rguidDialect, LPCOLESTR pwszCommand) override {
        T* pT = static_cast<T*>(this);
        if constexpr (requires { pT->m_cRowsetsOpen; }) {
            if (pT->m_cRowsetsOpen > 0) return DB_E_OBJECTOPEN;
        }
        if (IsEqualGUID(rguidDialect, DBGUID_SQL)) {
            // SQL is accepted only where the data source supports some.
            CComVariant var;
            HRESULT hr = AtlGetDataSourceProperty(pT->m_spUnkSite, DBPROPSET_DATASOURCEINFO, DBPROP_SQLSUPPORT, &var);
            if (FAILED(hr) || var.vt != VT_I4 || var.lVal == DBPROPVAL_SQL_NONE) return DB_E_DIALECTNOTSUPPORTED;
        } else if (IsEqualGUID(rguidDialect, GUID_NULL)) {
            return DB_E_DIALECTNOTSUPPORTED;
        }
        try {
            CComBSTR text(pwszCommand);
            m_strCommandText = std::move(text);
        } catch (const CAtlException& e) {
            return e.m_hr;
        }
        m_guidDialect = rguidDialect;
        return S_OK;
    }

    CComBSTR m_strCommandText;
    GUID m_guidDialect = DBGUID_DEFAULT;
};

// The command's rowset properties; refused while a rowset of the command
// is open.
template <class T, class PropClass = T>
class ICommandPropertiesImpl : public ICommandProperties, public CUtlProps<PropClass> {
public:
    STDMETHOD(GetProperties)(const ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                             ULONG* pcPropertySets, DBPROPSET** prgPropertySets) override {
        return this->GetPropertiesImpl(cPropertyIDSets, rgPropertyIDSets, pcPropertySets, prgPropertySets);
    }
    STDMETHOD(SetProperties)(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override {
        T* pT = static_cast<T*>(this);
        if constexpr (requires { pT->m_cRowsetsOpen; }) {
            if (pT->m_cRowsetsOpen > 0) return DB_E_OBJECTOPEN;
        }
        return this->SetPropertiesForCall(cPropertySets, rgPropertySets);
    }
};

// ---------------------------------------------------------------- rows
// A row handle: the row's index in the rowset, a reference count and a
// status.
class CSimpleRow {
public:
    typedef DBCOUNTITEM KeyType;
    explicit CSimpleRow(DBCOUNTITEM iRowsetCur) : m_iRowset(iRowsetCur) {}
    DBREFCOUNT AddRefRow() { return ++m_dwRef; }
    DBREFCOUNT ReleaseRow() { return --m_dwRef; }
    HRESULT Compare(CSimpleRow* pRow) { return m_iRowset == pRow->m_iRowset ? S_OK : S_FALSE; }

    DBREFCOUNT m_dwRef = 0;
    DBCOUNTITEM m_iRowset;
    DBPENDINGSTATUS m_status = 0;
};

// IRowset over the row store T::m_rgRowData: fetching with the next fetch
// position, reference-counted row handles (the value of a row's handle is
// its index plus one) and the generic GetData over the store's values of
// T's columns.
template <class T, class RowsetInterface = IRowset, class RowClass = CSimpleRow>
class IRowsetImpl : public RowsetInterface {
public:
    STDMETHOD(AddRefRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                          DBROWSTATUS rgRowStatus[]) override {
        return RefRows(cRows, rghRows, rgRefCounts, rgRowStatus, true);
    }
    STDMETHOD(ReleaseRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS[], DBREFCOUNT rgRefCounts[],
                           DBROWSTATUS rgRowStatus[]) override {
        return RefRows(cRows, rghRows, rgRefCounts, rgRowStatus, false);
    }

    STDMETHOD(GetData)(HROW hRow, HACCESSOR hAccessor, void* pData) override {
        T* pT = static_cast<T*>(this);
        if (hRow == DB_NULL_HROW) return DB_E_BADROWHANDLE;
        RowClass* pRow = FindRow(hRow);
        if (pRow == nullptr) return DB_E_BADROWHANDLE;
        if (pRow->m_iRowset >= RowCount() || (pRow->m_status & DBPENDINGSTATUS_INVALIDROW)) return DB_E_DELETEDROW;
        ATLBINDINGS* pBinding = pT->FindAccessor(hAccessor);
        if (pBinding == nullptr) return DB_E_BADACCESSORHANDLE;
        if (pData == nullptr && pBinding->cBindings != 0) return E_INVALIDARG;
        DBORDINAL cCols = 0;
        ATLCOLUMNINFO* rgCols = T::GetColumnInfo(pT, &cCols);
        const IAtlRowStore& rows = pT->m_rgRowData;
        IDataConvert* pConvert = nullptr;
        if constexpr (requires { pT->m_spConvert; }) pConvert = pT->m_spConvert;
        DBCOUNTITEM cErrors = 0;
        for (DBCOUNTITEM i = 0; i < pBinding->cBindings; ++i) {
            const DBBINDING& b = pBinding->pBindings[i];
            ATLCOLUMNINFO* pCol = const_cast<ATLCOLUMNINFO*>(AtlFindColumn(rgCols, cCols, b.iOrdinal));
            if (pCol == nullptr) return DB_E_BADORDINAL;
            // The store's NULL stands; a value it holds may still read as
            // NULL by the class's rule.
            ATLCOLUMNVALUE value = rows.GetValue(pRow->m_iRowset, *pCol);
            if (value.dbStatus == DBSTATUS_S_OK) value.dbStatus = pT->GetDBStatus(pRow, pCol);
            HRESULT hrOutOfMemory = S_OK;
            DBSTATUS dbs = AtlGetColumnData(pConvert, *pCol, value, b, static_cast<BYTE*>(pData), &hrOutOfMemory);
            if (FAILED(hrOutOfMemory)) return hrOutOfMemory;
            if (dbs != DBSTATUS_S_OK && dbs != DBSTATUS_S_ISNULL && dbs != DBSTATUS_S_TRUNCATED &&
                dbs != DBSTATUS_S_DEFAULT)
                ++cErrors;
        }
        if (cErrors == 0) return S_OK;
        return cErrors < pBinding->cBindings ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
    }

    STDMETHOD(GetNextRows)(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows,
                           DBCOUNTITEM* pcRowsObtained, HROW** prghRows) override {
        if (pcRowsObtained) *pcRowsObtained = 0;
        if (pcRowsObtained == nullptr || prghRows == nullptr) return E_INVALIDARG;
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        if (cRows == 0) return S_OK;
        if (lRowsOffset < 0 && !m_bCanScrollBack) return DB_E_CANTSCROLLBACKWARDS;
        if (cRows < 0 && !m_bCanFetchBack) return DB_E_CANTFETCHBACKWARDS;
        if (!m_bCanHoldRows && !m_rgRowHandles.empty()) return DB_E_ROWSNOTRELEASED;

        const DBROWOFFSET cRowsInSet = static_cast<DBROWOFFSET>(RowCount());
        DBROWOFFSET iPos = m_iRowset;
        // At the start, a step back begins at the end of the rowset.
        if (m_bReset && (lRowsOffset < 0 || (lRowsOffset == 0 && cRows < 0))) iPos = cRowsInSet;
        if ((lRowsOffset > 0 && lRowsOffset > cRowsInSet - iPos) || (lRowsOffset < 0 && lRowsOffset < -iPos))
            return DB_S_ENDOFROWSET;
        iPos += lRowsOffset;

        const DBCOUNTITEM cWanted = cRows > 0 ? static_cast<DBCOUNTITEM>(cRows) : DBCOUNTITEM(0) - DBCOUNTITEM(cRows);
        const DBCOUNTITEM cAvail = static_cast<DBCOUNTITEM>(cRows > 0 ? cRowsInSet - iPos : iPos);
        const DBCOUNTITEM cFetch = cWanted < cAvail ? cWanted : cAvail;
        if (cFetch == 0) {
            m_iRowset = iPos;
            m_bReset = false;
            return DB_S_ENDOFROWSET;
        }
        HRESULT hr = FetchRows(cRows > 0 ? iPos : iPos - 1, cRows > 0, cFetch, prghRows);
        if (FAILED(hr)) return hr;
        m_iRowset = cRows > 0 ? iPos + static_cast<DBROWOFFSET>(cFetch) : iPos - static_cast<DBROWOFFSET>(cFetch);
        m_bReset = false;
        *pcRowsObtained = cFetch;
        return cFetch < cWanted ? DB_S_ENDOFROWSET : S_OK;
    }

    STDMETHOD(RestartPosition)(HCHAPTER hReserved) override {
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        if (!m_bCanHoldRows && !m_rgRowHandles.empty()) return DB_E_ROWSNOTRELEASED;
        m_iRowset = 0;
        m_bReset = true;
        return S_OK;
    }

    // The row of a handle, or null.
    RowClass* FindRow(HROW hRow) {
        auto it = m_rgRowHandles.find(hRow);
        return it == m_rgRowHandles.end() ? nullptr : it->second.get();
    }
    DBCOUNTITEM RowCount() { return static_cast<T*>(this)->m_rgRowData.GetRowCount(); }

    // A handle for row iRow with one more reference (made when there is
    // none yet).
    HRESULT RefRow(DBCOUNTITEM iRow, HROW* phRow) {
        HROW hRow = static_cast<HROW>(iRow + 1);
        RowClass* pRow = FindRow(hRow);
        if (pRow == nullptr) {
            try {
                auto pNew = std::make_unique<RowClass>(iRow);
                pRow = pNew.get();
                m_rgRowHandles.emplace(hRow, std::move(pNew));
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        pRow->AddRefRow();
        *phRow = hRow;
        return S_OK;
    }
    // Gives back one reference of a handle; the handle goes with the last.
    void UnrefRow(HROW hRow) {
        auto it = m_rgRowHandles.find(hRow);
        if (it != m_rgRowHandles.end() && it->second->ReleaseRow() == 0) m_rgRowHandles.erase(it);
    }

    // cFetch rows from iFirst onwards (or backwards) into *prghRows, which
    // is allocated for the consumer when it is null. All or nothing.
    HRESULT FetchRows(DBROWOFFSET iFirst, bool bForward, DBCOUNTITEM cFetch, HROW** prghRows) {
        HROW* rgRows = *prghRows;
        bool bAllocated = false;
        if (rgRows == nullptr) {
            rgRows = static_cast<HROW*>(::CoTaskMemAlloc(cFetch * sizeof(HROW)));
            if (rgRows == nullptr) return E_OUTOFMEMORY;
            bAllocated = true;
        }
        for (DBCOUNTITEM k = 0; k < cFetch; ++k) {
            DBROWOFFSET iRow = bForward ? iFirst + static_cast<DBROWOFFSET>(k) : iFirst - static_cast<DBROWOFFSET>(k);
            HRESULT hr = RefRow(static_cast<DBCOUNTITEM>(iRow), &rgRows[k]);
            if (FAILED(hr)) {
                for (DBCOUNTITEM j = 0; j < k; ++j) UnrefRow(rgRows[j]);
                if (bAllocated) ::CoTaskMemFree(rgRows);
                return hr;
            }
        }
        *prghRows = rgRows;
        return S_OK;
    }

    std::map<HROW, std::unique_ptr<RowClass>> m_rgRowHandles;
    DBROWOFFSET m_iRowset = 0;  // the next fetch position
    bool m_bReset = true;       // at the start: nothing fetched since creation or RestartPosition
    bool m_bCanScrollBack = false;
    bool m_bCanFetchBack = false;
    bool m_bCanHoldRows = true;

private:
    HRESULT RefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[],
                    bool bAddRef) {
        if (cRows == 0) return S_OK;
        if (rghRows == nullptr) return E_INVALIDARG;
        DBCOUNTITEM cErrors = 0;
        for (DBCOUNTITEM i = 0; i < cRows; ++i) {
            auto it = m_rgRowHandles.find(rghRows[i]);
            DBREFCOUNT cRef = 0;
            DBROWSTATUS status = DBROWSTATUS_S_OK;
            if (it == m_rgRowHandles.end()) {
                status = DBROWSTATUS_E_INVALID;
                ++cErrors;
            } else if (bAddRef) {
                cRef = it->second->AddRefRow();
            } else {
                cRef = it->second->ReleaseRow();
                if (cRef == 0) m_rgRowHandles.erase(it);
            }
            if (rgRefCounts) rgRefCounts[i] = cRef;
            if (rgRowStatus) rgRowStatus[i] = status;
        }
        if (cErrors == 0) return S_OK;
        return cErrors < cRows ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
    }
};

// IRowsetLocate over the bookmarks of T's row store: an 8-byte bookmark
// names the row the store says it names. DBBMK_FIRST and DBBMK_LAST name
// the first and last rows. With a store without bookmarks every bookmark is
// refused with DB_E_BADBOOKMARK.
template <class T, class RowsetInterface = IRowsetLocate, class RowClass = CSimpleRow>
class IRowsetLocateImpl : public IRowsetImpl<T, RowsetInterface, RowClass> {
public:
    STDMETHOD(Compare)(HCHAPTER hReserved, DBBKMARK cbBookmark1, const BYTE* pBookmark1, DBBKMARK cbBookmark2,
                       const BYTE* pBookmark2, DBCOMPARE* pComparison) override {
        if (pComparison == nullptr) return E_INVALIDARG;
        if (cbBookmark1 == 0 || pBookmark1 == nullptr || cbBookmark2 == 0 || pBookmark2 == nullptr) return E_INVALIDARG;
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        if (!HasBookmarks()) return DB_E_BADBOOKMARK;
        const bool bStd1 = cbBookmark1 == 1, bStd2 = cbBookmark2 == 1;
        if ((bStd1 && !IsStandardBookmark(*pBookmark1)) || (bStd2 && !IsStandardBookmark(*pBookmark2)))
            return DB_E_BADBOOKMARK;
        DBCOUNTITEM iRow1 = 0, iRow2 = 0;
        if ((!bStd1 && !RowOfBookmark(cbBookmark1, pBookmark1, &iRow1)) ||
            (!bStd2 && !RowOfBookmark(cbBookmark2, pBookmark2, &iRow2)))
            return DB_E_BADBOOKMARK;
        if (bStd1 || bStd2) {
            *pComparison = (bStd1 && bStd2 && *pBookmark1 == *pBookmark2) ? DBCOMPARE_EQ : DBCOMPARE_NE;
            return S_OK;
        }
        *pComparison = iRow1 < iRow2 ? DBCOMPARE_LT : iRow1 == iRow2 ? DBCOMPARE_EQ : DBCOMPARE_GT;
        return S_OK;
    }

    // Rows from the bookmarked row plus lRowsOffset, forwards or backwards;
    // the next fetch position of GetNextRows does not move.
    STDMETHOD(GetRowsAt)(HWATCHREGION, HCHAPTER hReserved2, DBBKMARK cbBookmark, const BYTE* pBookmark,
                         DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                         HROW** prghRows) override {
        if (pcRowsObtained) *pcRowsObtained = 0;
        if (pcRowsObtained == nullptr || prghRows == nullptr) return E_INVALIDARG;
        if (cbBookmark == 0 || pBookmark == nullptr) return E_INVALIDARG;
        if (hReserved2 != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        if (!HasBookmarks()) return DB_E_BADBOOKMARK;
        const DBROWOFFSET cRowsInSet = static_cast<DBROWOFFSET>(this->RowCount());
        DBROWOFFSET iStart;
        if (cbBookmark == 1) {
            if (*pBookmark == DBBMK_FIRST) iStart = 0;
            else if (*pBookmark == DBBMK_LAST) iStart = cRowsInSet - 1;
            else return DB_E_BADBOOKMARK;
        } else {
            DBCOUNTITEM iRow;
            if (!RowOfBookmark(cbBookmark, pBookmark, &iRow)) return DB_E_BADBOOKMARK;
            iStart = static_cast<DBROWOFFSET>(iRow);
        }
        if (cRows == 0) return S_OK;
        if (lRowsOffset < 0 && !this->m_bCanScrollBack) return DB_E_CANTSCROLLBACKWARDS;
        if (cRows < 0 && !this->m_bCanFetchBack) return DB_E_CANTFETCHBACKWARDS;
        if (!this->m_bCanHoldRows && !this->m_rgRowHandles.empty()) return DB_E_ROWSNOTRELEASED;
        if (cRowsInSet == 0) return DB_S_ENDOFROWSET;
        if ((lRowsOffset > 0 && lRowsOffset >= cRowsInSet - iStart) || (lRowsOffset < 0 && lRowsOffset < -iStart))
            return DB_S_ENDOFROWSET;
        iStart += lRowsOffset;
        const DBCOUNTITEM cWanted = cRows > 0 ? static_cast<DBCOUNTITEM>(cRows) : DBCOUNTITEM(0) - DBCOUNTITEM(cRows);
        const DBCOUNTITEM cAvail = static_cast<DBCOUNTITEM>(cRows > 0 ? cRowsInSet - iStart : iStart + 1);
        const DBCOUNTITEM cFetch = cWanted < cAvail ? cWanted : cAvail;
        HRESULT hr = this->FetchRows(iStart, cRows > 0, cFetch, prghRows);
        if (FAILED(hr)) return hr;
        *pcRowsObtained = cFetch;
        return cFetch < cWanted ? DB_S_ENDOFROWSET : S_OK;
    }

    STDMETHOD(GetRowsByBookmark)(HCHAPTER hReserved, DBCOUNTITEM cRows, const DBBKMARK rgcbBookmarks[],
                                 const BYTE* rgpBookmarks[], HROW rghRows[], DBROWSTATUS rgRowStatus[]) override {
        if (cRows == 0) return S_OK;
        if (rgcbBookmarks == nullptr || rgpBookmarks == nullptr || rghRows == nullptr) return E_INVALIDARG;
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        DBCOUNTITEM cErrors = 0;
        for (DBCOUNTITEM i = 0; i < cRows; ++i) {
            DBCOUNTITEM iRow;
            DBROWSTATUS status = DBROWSTATUS_S_OK;
            rghRows[i] = DB_NULL_HROW;
            if (!HasBookmarks() || !RowOfBookmark(rgcbBookmarks[i], rgpBookmarks[i], &iRow)) {
                status = DBROWSTATUS_E_INVALID;
            } else if (FAILED(this->RefRow(iRow, &rghRows[i]))) {
                status = DBROWSTATUS_E_OUTOFMEMORY;
            }
            if (status != DBROWSTATUS_S_OK) ++cErrors;
            if (rgRowStatus) rgRowStatus[i] = status;
        }
        if (cErrors == 0) return S_OK;
        return cErrors < cRows ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
    }

    STDMETHOD(Hash)(HCHAPTER hReserved, DBBKMARK cBookmarks, const DBBKMARK rgcbBookmarks[],
                    const BYTE* rgpBookmarks[], DBHASHVALUE rgHashedValues[], DBROWSTATUS rgBookmarkStatus[]) override {
        if (cBookmarks == 0) return S_OK;
        if (rgcbBookmarks == nullptr || rgpBookmarks == nullptr || rgHashedValues == nullptr) return E_INVALIDARG;
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        DBBKMARK cErrors = 0;
        for (DBBKMARK i = 0; i < cBookmarks; ++i) {
            DBCOUNTITEM iRow;
            DBROWSTATUS status = DBROWSTATUS_S_OK;
            rgHashedValues[i] = 0;
            if (!HasBookmarks() || !RowOfBookmark(rgcbBookmarks[i], rgpBookmarks[i], &iRow)) {
                status = DBROWSTATUS_E_INVALID;
                ++cErrors;
            } else {
                rgHashedValues[i] = static_cast<DBHASHVALUE>(iRow);
            }
            if (rgBookmarkStatus) rgBookmarkStatus[i] = status;
        }
        if (cErrors == 0) return S_OK;
        return cErrors < cBookmarks ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
    }

    bool HasBookmarks() { return static_cast<T*>(this)->m_rgRowData.HasBookmarks(); }
    static bool IsStandardBookmark(BYTE b) { return b == DBBMK_FIRST || b == DBBMK_LAST; }

    // The row a regular (8-byte) bookmark names.
    bool RowOfBookmark(DBBKMARK cbBookmark, const BYTE* pBookmark, DBCOUNTITEM* piRow) {
        if (cbBookmark != sizeof(DBROWCOUNT) || pBookmark == nullptr) return false;
        DBROWCOUNT b;
        std::memcpy(&b, pBookmark, sizeof(b));
        DBCOUNTITEM iRow = 0;
        if (!static_cast<T*>(this)->m_rgRowData.GetBookmarkRow(b, &iRow) || iRow >= this->RowCount()) return false;
        *piRow = iRow;
        return true;
    }
};

template <class T, class RowClass = CSimpleRow>
class IRowsetIdentityImpl : public IRowsetIdentity {
public:
    STDMETHOD(IsSameRow)(HROW hThisRow, HROW hThatRow) override {
        T* pT = static_cast<T*>(this);
        RowClass* pThis = pT->FindRow(hThisRow);
        RowClass* pThat = pT->FindRow(hThatRow);
        if (pThis == nullptr || pThat == nullptr) return DB_E_BADROWHANDLE;
        if ((pThis->m_status & DBPENDINGSTATUS_INVALIDROW) || (pThat->m_status & DBPENDINGSTATUS_INVALIDROW))
            return DB_E_DELETEDROW;
        return pThis->Compare(pThat);
    }
};

template <class T, class PropClass = T>
class IRowsetInfoImpl : public IRowsetInfo, public CUtlProps<PropClass> {
public:
    STDMETHOD(GetProperties)(const ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                             ULONG* pcPropertySets, DBPROPSET** prgPropertySets) override {
        return this->GetPropertiesImpl(cPropertyIDSets, rgPropertyIDSets, pcPropertySets, prgPropertySets);
    }
    // A bookmark column refers to the rowset itself.
    STDMETHOD(GetReferencedRowset)(DBORDINAL iOrdinal, REFIID riid, IUnknown** ppReferencedRowset) override {
        if (ppReferencedRowset == nullptr) return E_INVALIDARG;
        *ppReferencedRowset = nullptr;
        T* pT = static_cast<T*>(this);
        DBORDINAL cCols = 0;
        const ATLCOLUMNINFO* rgCols = T::GetColumnInfo(pT, &cCols);
        const ATLCOLUMNINFO* pCol = AtlFindColumn(rgCols, cCols, iOrdinal);
        if (pCol == nullptr) return DB_E_BADORDINAL;
        if ((pCol->dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) == 0) return DB_E_NOTAREFERENCECOLUMN;
        return pT->QueryInterface(riid, reinterpret_cast<void**>(ppReferencedRowset));
    }
    // The object that made the rowset (its site).
    STDMETHOD(GetSpecification)(REFIID riid, IUnknown** ppSpecification) override {
        if (ppSpecification == nullptr) return E_INVALIDARG;
        *ppSpecification = nullptr;
        T* pT = static_cast<T*>(this);
        if (!pT->m_spUnkSite) return S_FALSE;
        return pT->m_spUnkSite->QueryInterface(riid, reinterpret_cast<void**>(ppSpecification));
    }
};

// The rowset's site: its command or session. Setting it reads the
// fetching properties once and, where the site counts its rowsets
// (IInternalConnection), registers the rowset there until it goes away.
template <class T>
class IRowsetCreatorImpl : public IObjectWithSiteImpl<T> {
public:
    ~IRowsetCreatorImpl() { ReleaseCreatorConnection(); }
    STDMETHOD(SetSite)(IUnknown* pCreator) override {
        ReleaseCreatorConnection();
        this->m_spUnkSite = pCreator;
        T* pT = static_cast<T*>(this);
        pT->m_bCanScrollBack = ReadBool(DBPROP_CANSCROLLBACKWARDS, false);
        pT->m_bCanFetchBack = ReadBool(DBPROP_CANFETCHBACKWARDS, false);
        pT->m_bCanHoldRows = ReadBool(DBPROP_CANHOLDROWS, true);
        if (pCreator) {
            CComPtr<IInternalConnection> spConn;
            if (SUCCEEDED(pCreator->QueryInterface(IID_IInternalConnection, reinterpret_cast<void**>(&spConn))) &&
                SUCCEEDED(spConn->AddConnection()))
                m_spConnection = spConn;
        }
        return S_OK;
    }

private:
    bool ReadBool(DBPROPID dwPropId, bool bDefault) {
        CComVariant var;
        if (FAILED(static_cast<T*>(this)->GetPropValue(&DBPROPSET_ROWSET, dwPropId, &var)) || var.vt != VT_BOOL)
            return bDefault;
        return var.boolVal == VARIANT_TRUE;
    }
    void ReleaseCreatorConnection() {
        if (m_spConnection) {
            m_spConnection->ReleaseConnection();
            m_spConnection.Release();
        }
    }
    CComPtr<IInternalConnection> m_spConnection;
};

// ---------------------------------------------------------------- rowset
// The rowset: rows from the row store T::m_rgRowData, columns from
// T::GetColumnInfo, properties from PropClass's map, by default the map of
// the creator (the command), which need not be complete here.
template <class T, class Storage, class CreatorClass, class ArrayType = CAtlArray<Storage>,
          class RowClass = CSimpleRow, class RowsetInterface = IRowsetImpl<T, IRowset, RowClass>,
          class PropClass = CreatorClass>
class CRowsetImpl : public CComObjectRootEx<CComSingleThreadModel>,
                    public IAccessorImpl<T>,
                    public IRowsetIdentityImpl<T, RowClass>,
                    public IRowsetCreatorImpl<T>,
                    public RowsetInterface,
                    public IRowsetInfoImpl<T, PropClass>,
                    public IColumnsInfoImpl<T>,
                    public IConvertTypeImpl<T> {
public:
    typedef Storage _RowsetStorage;
    typedef ArrayType _RowsetArrayType;
    typedef CreatorClass _RowsetCreatorClass;
    typedef RowClass _RowClass;

    BEGIN_COM_MAP(CRowsetImpl)
    COM_INTERFACE_ENTRY_IID(IID_IRowsetInfo, IRowsetInfo)
    COM_INTERFACE_ENTRY_IID(IID_IAccessor, IAccessor)
    COM_INTERFACE_ENTRY_IID(IID_IObjectWithSite, IObjectWithSite)
    COM_INTERFACE_ENTRY_IID(IID_IColumnsInfo, IColumnsInfo)
    COM_INTERFACE_ENTRY_IID(IID_IConvertType, IConvertType)
    COM_INTERFACE_ENTRY_IID(IID_IRowsetIdentity, IRowsetIdentity)
    COM_INTERFACE_ENTRY_IID(IID_IRowset, IRowset)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        HRESULT hr = this->ConvertResult();
        return FAILED(hr) ? hr : this->FInit();
    }

    // The status of every value of a row; a class overrides it for
    // columns that hold NULL.
    DBSTATUS GetDBStatus(RowClass*, ATLCOLUMNINFO*) { return DBSTATUS_S_OK; }

    // The text a session's OpenRowset hands the rowset: by default the
    // table's name. A class with its own statement rule hides this.
    HRESULT GetCommandFromID(DBID* pTableID, DBID* pIndexID) {
        if (pTableID == nullptr && pIndexID == nullptr) return E_INVALIDARG;
        if (pTableID && pTableID->eKind == DBKIND_NAME) {
            if (pTableID->uName.pwszName == nullptr) return DB_E_NOTABLE;
            try {
                static_cast<T*>(this)->m_strCommandText = pTableID->uName.pwszName;
            } catch (const CAtlException& e) {
                return e.m_hr;
            }
        }
        return S_OK;
    }
};

// A session's OpenRowset: a rowset (plain or aggregated) with the
// consumer's rowset properties, the session as its site, its text from
// GetCommandFromID, then one Execute.
template <class SessionClass>
class IOpenRowsetImpl : public IOpenRowset {
public:
    template <class RowsetClass>
    HRESULT CreateRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                         DBPROPSET rgPropertySets[], IUnknown** ppRowset, RowsetClass*& pRowsetObj) {
        pRowsetObj = nullptr;
        if (ppRowset) *ppRowset = nullptr;
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;

        CComPolyObject<RowsetClass>* pPoly = nullptr;
        HRESULT hr = CComPolyObject<RowsetClass>::CreateInstance(pUnkOuter, &pPoly);
        if (FAILED(hr)) return hr;
        CComPtr<IUnknown> spHold;
        pPoly->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
        RowsetClass* pRowset = &pPoly->m_contained;

        if (cPropertySets != 0 && rgPropertySets == nullptr) return E_INVALIDARG;
        for (ULONG i = 0; i < cPropertySets; ++i)
            if (rgPropertySets[i].cProperties != 0 && rgPropertySets[i].rgProperties == nullptr) return E_INVALIDARG;
        HRESULT hrProps = static_cast<CUtlPropsBase*>(pRowset)->SetPropertiesForCreation(cPropertySets, rgPropertySets);
        if (FAILED(hrProps)) return hrProps;

        hr = pRowset->SetSite(static_cast<SessionClass*>(this)->GetUnknown());
        if (FAILED(hr)) return hr;
        if (pTableID && (pTableID->eKind == DBKIND_NAME || pTableID->eKind == DBKIND_GUID_NAME ||
                         pTableID->eKind == DBKIND_PGUID_NAME) &&
            pTableID->uName.pwszName == nullptr)
            return DB_E_NOTABLE;
        hr = pRowset->GetCommandFromID(pTableID, pIndexID);
        if (FAILED(hr)) return hr;
        hr = static_cast<CUtlPropsBase*>(pRowset)->OnInterfaceRequested(riid);
        if (FAILED(hr)) return hr;

        DBROWCOUNT cRowsAffected = 0;
        hr = pRowset->Execute(nullptr, &cRowsAffected);
        if (FAILED(hr)) return hr;
        if (IsEqualIID(riid, IID_NULL)) return E_NOINTERFACE;
        if (ppRowset == nullptr) return hrProps;
        HRESULT hrQI = pPoly->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
        if (FAILED(hrQI)) return hrQI;
        pRowsetObj = pRowset;
        return hrProps == DB_S_ERRORSOCCURRED ? hrProps : hr;
    }
};

// ---------------------------------------------------------------- schema rowsets
// A schema rowset: records of RowType in its own m_rgRowData, columns from
// RowType's column map, properties from T's own map, and the session as
// its site. Execute adds the rows.
template <class T, class RowType, class SessionClass>
class CSchemaRowsetImpl
    : public CRowsetImpl<T, RowType, SessionClass, CAtlArray<RowType>, CSimpleRow, IRowsetImpl<T, IRowset, CSimpleRow>, T> {
public:
    typedef SessionClass _SessionClass;

    static ATLCOLUMNINFO* GetColumnInfo(T* pv, DBORDINAL* pcCols) { return RowType::GetColumnInfo(pv, pcCols); }

    HRESULT Execute(DBROWCOUNT* pcRowsAffected, ULONG, const VARIANT*) {
        if (pcRowsAffected) *pcRowsAffected = 0;
        return S_OK;
    }

    CAtlRecordStore<RowType> m_rgRowData;
};

template <class SessionClass>
struct ATL_SCHEMA_ENTRY {
    const GUID* pguid;
    HRESULT (*pfnCreate)(SessionClass* pSession, IUnknown* pUnkOuter, ULONG cRestrictions,
                         const VARIANT rgRestrictions[], REFIID riid, ULONG cPropertySets,
                         DBPROPSET rgPropertySets[], IUnknown** ppRowset);
};

// Makes one schema rowset for GetRowset: the properties, the session as
// site, riid, then Execute with the restrictions.
template <class SessionClass, class RowsetClass>
HRESULT AtlCreateSchemaRowset(SessionClass* pSession, IUnknown* pUnkOuter, ULONG cRestrictions,
                              const VARIANT rgRestrictions[], REFIID riid, ULONG cPropertySets,
                              DBPROPSET rgPropertySets[], IUnknown** ppRowset) {
    CComPolyObject<RowsetClass>* pPoly = nullptr;
    HRESULT hr = CComPolyObject<RowsetClass>::CreateInstance(pUnkOuter, &pPoly);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spHold;
    pPoly->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
    RowsetClass* pRowset = &pPoly->m_contained;
    HRESULT hrProps = static_cast<CUtlPropsBase*>(pRowset)->SetPropertiesForCreation(cPropertySets, rgPropertySets);
    if (FAILED(hrProps)) return hrProps;
    hr = pRowset->SetSite(pSession->GetUnknown());
    if (FAILED(hr)) return hr;
    if (IsEqualIID(riid, IID_NULL)) return E_NOINTERFACE;
    hr = pPoly->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
    if (FAILED(hr)) return hr;
    DBROWCOUNT cRowsAffected = 0;
    hr = pRowset->Execute(&cRowsAffected, cRestrictions, rgRestrictions);
    if (FAILED(hr)) {
        (*ppRowset)->Release();
        *ppRowset = nullptr;
        return hr;
    }
    return hrProps == DB_S_ERRORSOCCURRED ? hrProps : S_OK;
}

#define BEGIN_SCHEMA_MAP(SessionClass)                                                         \
    typedef SessionClass _SchemaSessionClass;                                                  \
    static const ATL_SCHEMA_ENTRY<SessionClass>* _GetSchemaMap(ULONG* pcSchemas) {             \
        static const ATL_SCHEMA_ENTRY<SessionClass> _rgSchemas[] = {
#define SCHEMA_ENTRY(guid, rowsetClass) {&guid, &AtlCreateSchemaRowset<_SchemaSessionClass, rowsetClass>},
#define END_SCHEMA_MAP()                                           \
    }                                                              \
    ;                                                              \
    *pcSchemas = sizeof(_rgSchemas) / sizeof(_rgSchemas[0]);       \
    return _rgSchemas;                                             \
    }

// IDBSchemaRowset over the session's schema map. The session says which
// restrictions it supports with SetRestrictions (bit n of a schema's mask
// stands for restriction n + 1); the default supports none.
template <class SessionClass>
class IDBSchemaRowsetImpl : public IDBSchemaRowset {
public:
    void SetRestrictions(ULONG cRestrictions, GUID*, ULONG* rgRestrictions) {
        for (ULONG i = 0; i < cRestrictions; ++i) rgRestrictions[i] = 0;
    }

    STDMETHOD(GetRowset)(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions,
                         const VARIANT rgRestrictions[], REFIID riid, ULONG cPropertySets,
                         DBPROPSET rgPropertySets[], IUnknown** ppRowset) override {
        if (ppRowset) *ppRowset = nullptr;
        if (ppRowset == nullptr || (cRestrictions != 0 && rgRestrictions == nullptr) ||
            (cPropertySets != 0 && rgPropertySets == nullptr))
            return E_INVALIDARG;
        for (ULONG i = 0; i < cPropertySets; ++i)
            if (rgPropertySets[i].cProperties != 0 && rgPropertySets[i].rgProperties == nullptr) return E_INVALIDARG;
        SessionClass* pT = static_cast<SessionClass*>(this);
        ULONG cSchemas = 0;
        const ATL_SCHEMA_ENTRY<SessionClass>* rgSchemas = SessionClass::_GetSchemaMap(&cSchemas);
        const ATL_SCHEMA_ENTRY<SessionClass>* pEntry = nullptr;
        for (ULONG i = 0; i < cSchemas; ++i)
            if (IsEqualGUID(*rgSchemas[i].pguid, rguidSchema)) pEntry = &rgSchemas[i];
        if (pEntry == nullptr) return E_INVALIDARG;

        GUID guid = rguidSchema;
        ULONG ulMask = 0;
        pT->SetRestrictions(1, &guid, &ulMask);
        ULONG cMax = 0;
        const VARTYPE* rgTypes = nullptr;
        const bool bKnown = AtlGetSchemaRestrictionTypes(rguidSchema, &cMax, &rgTypes);
        if (bKnown && cRestrictions > cMax) return E_INVALIDARG;
        for (ULONG i = 0; i < cRestrictions; ++i) {
            VARTYPE vt = rgRestrictions[i].vt;
            if (vt == VT_EMPTY) continue;
            if (bKnown && vt != VT_NULL && vt != rgTypes[i]) return E_INVALIDARG;
            if (i >= 32 || (ulMask & (1u << i)) == 0) return E_INVALIDARG;
        }
        if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
        return pEntry->pfnCreate(pT, pUnkOuter, cRestrictions, rgRestrictions, riid, cPropertySets, rgPropertySets,
                                 ppRowset);
    }

    STDMETHOD(GetSchemas)(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) override {
        if (pcSchemas) *pcSchemas = 0;
        if (prgSchemas) *prgSchemas = nullptr;
        if (prgRestrictionSupport) *prgRestrictionSupport = nullptr;
        if (pcSchemas == nullptr || prgSchemas == nullptr) return E_INVALIDARG;
        SessionClass* pT = static_cast<SessionClass*>(this);
        ULONG cSchemas = 0;
        const ATL_SCHEMA_ENTRY<SessionClass>* rgSchemas = SessionClass::_GetSchemaMap(&cSchemas);
        if (cSchemas == 0) return S_OK;
        GUID* rgGuids = static_cast<GUID*>(::CoTaskMemAlloc(cSchemas * sizeof(GUID)));
        if (rgGuids == nullptr) return E_OUTOFMEMORY;
        for (ULONG i = 0; i < cSchemas; ++i) rgGuids[i] = *rgSchemas[i].pguid;
        if (prgRestrictionSupport) {
            ULONG* rgMasks = static_cast<ULONG*>(::CoTaskMemAlloc(cSchemas * sizeof(ULONG)));
            if (rgMasks == nullptr) {
                ::CoTaskMemFree(rgGuids);
                return E_OUTOFMEMORY;
            }
            for (ULONG i = 0; i < cSchemas; ++i) rgMasks[i] = 0;
            pT->SetRestrictions(cSchemas, rgGuids, rgMasks);
            *prgRestrictionSupport = rgMasks;
        }
        *prgSchemas = rgGuids;
        *pcSchemas = cSchemas;
        return S_OK;
    }
};
