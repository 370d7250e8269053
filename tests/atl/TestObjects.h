// TestObjects.h - a small OLE DB provider built from the framework's
// templates for the tests only: data source, session, command, a rowset
// whose rows are made in memory from the command text, and two schema
// rowsets. Its property maps are the provider's own (Properties.h).
//
// The rowset's text is a row count ("3" makes rows 0, 1, 2); "fail" makes
// Execute fail. Row i holds the bookmark i, the value 10 * i and the name
// "row<i>".
#pragma once

#include <atldb.h>

#include <string>

#include "provider/Properties.h"

// {8E0D6A31-6B1F-4F55-9B8B-0C1D2E3F4A51}
DEFINE_GUID(CLSID_TestSource, 0x8E0D6A31, 0x6B1F, 0x4F55, 0x9B, 0x8B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51);

// Serves rows made in memory through a chain of COM objects: a source creates sessions, a session
// creates commands, schema rowsets and rowsets opened by table ID, and a command creates rowsets
// from its text. Both ways to a data rowset go through the framework's CreateRowset and rely on
// CTestRowset::Execute to turn the text into rows. Execute also settles whether the rowset has
// bookmarks, and GetColumnInfo shapes the column list by that flag, so the list reflects the
// property only after Execute has run. The schema rowsets fill their own row store from the
// restrictions the session says it supports.
class CTestSession;
class CTestCommand;

// Storage for one row; the column map ties each ordinal to a member, so a member's type and its
// map entry must change together.
struct CTestRow {
    DBROWCOUNT m_bookmark = 0;
    LONG m_lValue = 0;
    WCHAR m_szName[16] = {};

    // The bookmark entry must stay first, because CTestRowset::GetColumnInfo drops it by stepping
    // one element past the start.
    BEGIN_PROVIDER_COLUMN_MAP(CTestRow)
    PROVIDER_COLUMN_ENTRY_GN(u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK | DBCOLUMNFLAGS_ISFIXEDLENGTH, 8,
                             DBTYPE_BYTES, 255, 255, m_bookmark)
    PROVIDER_COLUMN_ENTRY_TYPE(u"value", 1, DBTYPE_I4, m_lValue)
    PROVIDER_COLUMN_ENTRY_WSTR(u"name", 2, m_szName)
    END_PROVIDER_COLUMN_MAP()
};

// ---------------------------------------------------------------- data source
class CTestSource : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CTestSource, &CLSID_TestSource>,
                    public IDBCreateSessionImpl<CTestSource, CTestSession>,
                    public IDBInitializeImpl<CTestSource>,
                    public IDBPropertiesImpl<CTestSource>,
                    public IPersistImpl<CTestSource>,
                    public IInternalConnectionImpl<CTestSource> {
public:
    DECLARE_PROPSET_MAP(CTestSource, DataSourcePropSetMap)
    BEGIN_COM_MAP(CTestSource)
    COM_INTERFACE_ENTRY_IID(IID_IDBCreateSession, IDBCreateSession)
    COM_INTERFACE_ENTRY_IID(IID_IDBInitialize, IDBInitialize)
    COM_INTERFACE_ENTRY_IID(IID_IDBProperties, IDBProperties)
    COM_INTERFACE_ENTRY_IID(IID_IPersist, IPersist)
    COM_INTERFACE_ENTRY_IID(IID_IInternalConnection, IInternalConnection)
    END_COM_MAP()
    HRESULT FinalConstruct() { return FInit(); }
};

// ---------------------------------------------------------------- rowsets
class CTestRowset : public CRowsetImpl<CTestRowset, CTestRow, CTestCommand, CAtlArray<CTestRow>, CSimpleRow,
                                       IRowsetLocateImpl<CTestRowset, IRowsetLocate, CSimpleRow>> {
public:
    // Gives the base a name without commas, since the preprocessor would split the template
    // arguments if they were passed to the chain macro below. The arguments must match the base
    // class list exactly.
    typedef CRowsetImpl<CTestRowset, CTestRow, CTestCommand, CAtlArray<CTestRow>, CSimpleRow,
                        IRowsetLocateImpl<CTestRowset, IRowsetLocate, CSimpleRow>>
        _RowsetBase;
    BEGIN_COM_MAP(CTestRowset)
    COM_INTERFACE_ENTRY_IID(IID_IRowsetLocate, IRowsetLocate)
    COM_INTERFACE_ENTRY_CHAIN(_RowsetBase)
    END_COM_MAP()

    static ATLCOLUMNINFO* GetColumnInfo(CTestRowset* pv, DBORDINAL* pcCols) {
        // Starts from the full map of three columns; a null pv skips the test below and gets all
        // of them.
        ATLCOLUMNINFO* rgCols = CTestRow::GetColumnInfo(pv, pcCols);
        // Without bookmarks the rowset has no column 0.
        if (pv && !pv->m_bBookmarks) {
            // With bookmarks off, the count goes from 3 to 2 and the returned pointer starts at
            // "value". The map's array is left unchanged, so other rowsets still see all of it.
            --*pcCols;
            return rgCols + 1;
        }
        return rgCols;
    }

    HRESULT Execute(DBPARAMS*, DBROWCOUNT* pcRowsAffected) {
        // Counted before any check, so failing calls count too.
        ++s_cExecutes;
        std::u16string text(m_strCommandText.m_str ? m_strCommandText.m_str : u"");
        if (text == u"fail") return DB_E_ERRORSINCOMMAND;
        // A null command text was turned into an empty string above, so both end here.
        if (text.empty()) return DB_E_NOCOMMAND;
        CComVariant var;
        GetPropValue(&DBPROPSET_ROWSET, DBPROP_BOOKMARKS, &var);
        // Only a VT_BOOL holding exactly VARIANT_TRUE turns bookmarks on; a variant left empty, or
        // another nonzero boolVal, turns them off.
        m_bBookmarks = var.vt == VT_BOOL && var.boolVal == VARIANT_TRUE;
        size_t n = 0;
        // Builds the number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. The text must
        // consist of decimal digits; "0" gives a rowset without rows and still succeeds.
        for (char16_t c : text) n = n * 10 + static_cast<size_t>(c - u'0');
        try {
            for (size_t i = 0; i < n; ++i) {
                CTestRow row;
                row.m_bookmark = static_cast<DBROWCOUNT>(i);
                row.m_lValue = static_cast<LONG>(10 * i);
                // Only the last digit of i goes into the name, so names repeat every ten rows: row
                // 12 has the value 120 and the name "row2". The name is always four characters,
                // well within the 16 of m_szName.
                std::u16string name = u"row" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
                AtlCopyText(row.m_szName, 16, name.c_str());
                m_rgRowData.Add(row);
                // These entries count from 1 while m_bookmark counts from 0, so row 0 is entered
                // as 1.
                if (m_bBookmarks) m_rgRowData.m_rgBookmarks.Add(static_cast<DBROWCOUNT>(i + 1));
            }
            // Closes the list with one extra entry after the rows: three rows give 1, 2, 3,
            // 0x80000000, and zero rows give just this one.
            if (m_bBookmarks) m_rgRowData.m_rgBookmarks.Add(0x80000000);
        } catch (const CAtlException& e) {
            // Adding a row can throw when memory runs out; the exception becomes an HRESULT here
            // so that it doesn't cross the COM call.
            return e.m_hr;
        }
        if (pcRowsAffected) *pcRowsAffected = static_cast<DBROWCOUNT>(n);
        return S_OK;
    }

    CComBSTR m_strCommandText;
    // A record store instead of the plain array named in the base's arguments, because Execute
    // fills its m_rgBookmarks alongside the rows.
    CAtlRecordStore<CTestRow> m_rgRowData;
    bool m_bBookmarks = true;
    // Shared by all rowsets and never reset here, so a test should compare the count before and
    // after its own calls.
    static inline int s_cExecutes = 0;
};

// The TABLES schema rowset: one row per restriction value given as
// TABLE_NAME, or two rows without one; catalog and schema are NULL.
class CTestTablesRowset : public CSchemaRowsetImpl<CTestTablesRowset, CTABLESRow, CTestSession> {
public:
    DECLARE_PROPSET_MAP(CTestTablesRowset, SchemaRowsetPropSetMap)
    HRESULT Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions, const VARIANT* rgRestrictions) {
        try {
            // TABLE_NAME is the third restriction, index 2, so at least three must be passed. A
            // value that isn't a string, such as VT_EMPTY, counts as no restriction and gives the
            // two default rows.
            if (cRestrictions > 2 && rgRestrictions[2].vt == VT_BSTR) {
                AddRow(rgRestrictions[2].bstrVal);
            } else {
                AddRow(u"Customers");
                AddRow(u"Customer");
            }
        } catch (const CAtlException& e) {
            return e.m_hr;
        }
        if (pcRowsAffected) *pcRowsAffected = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
        return S_OK;
    }
    // Reports ordinals 1 and 2, catalog and schema, as NULL for every row, whatever their buffers
    // hold; the row itself is not looked at.
    DBSTATUS GetDBStatus(CSimpleRow*, ATLCOLUMNINFO* pColumn) {
        return (pColumn->iOrdinal == 1 || pColumn->iOrdinal == 2) ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK;
    }

private:
    // Uses the name for both the table and its description. A failure to add the row is thrown on
    // to Execute, which turns it into an HRESULT.
    void AddRow(LPCOLESTR pszName) {
        CTABLESRow row;
        AtlCopyText(row.m_szTable, 129, pszName);
        AtlCopyText(row.m_szType, 129, u"TABLE");
        AtlCopyText(row.m_szDesc, 129, pszName);
        m_rgRowData.Add(row);
    }
};

// Defines no Execute of its own, so its rows are whatever the base class supplies.
class CTestTypesRowset : public CSchemaRowsetImpl<CTestTypesRowset, CPROVIDER_TYPERow, CTestSession> {
public:
    DECLARE_PROPSET_MAP(CTestTypesRowset, SchemaRowsetPropSetMap)
};

// ---------------------------------------------------------------- command
class CTestCommand : public CComObjectRootEx<CComSingleThreadModel>,
                     public IAccessorImpl<CTestCommand>,
                     public ICommandTextImpl<CTestCommand>,
                     public ICommandPropertiesImpl<CTestCommand>,
                     public IObjectWithSiteImpl<CTestCommand>,
                     public IConvertTypeImpl<CTestCommand>,
                     public IColumnsInfoImpl<CTestCommand>,
                     public IInternalCommandConnectionImpl<CTestCommand> {
public:
    DECLARE_PROPSET_MAP(CTestCommand, RowsetPropSetMap)
    BEGIN_COM_MAP(CTestCommand)
    COM_INTERFACE_ENTRY_IID(IID_IAccessor, IAccessor)
    COM_INTERFACE_ENTRY_IID(IID_ICommandText, ICommandText)
    COM_INTERFACE_ENTRY_IID(IID_ICommand, ICommand)
    COM_INTERFACE_ENTRY_IID(IID_ICommandProperties, ICommandProperties)
    COM_INTERFACE_ENTRY_IID(IID_IObjectWithSite, IObjectWithSite)
    COM_INTERFACE_ENTRY_IID(IID_IConvertType, IConvertType)
    COM_INTERFACE_ENTRY_IID(IID_IColumnsInfo, IColumnsInfo)
    COM_INTERFACE_ENTRY_IID(IID_IInternalConnection, IInternalConnection)
    END_COM_MAP()
    HRESULT FinalConstruct() { return FInit(); }

    STDMETHOD(Execute)(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                       IUnknown** ppRowset) override {
        // Never used as an object here: its type tells the CreateRowset template which rowset
        // class to create.
        CTestRowset* pRowset = nullptr;
        return CreateRowset(pUnkOuter, riid, pParams, pcRowsAffected, ppRowset, pRowset);
    }
};

// ---------------------------------------------------------------- session
class CTestSession : public CComObjectRootEx<CComSingleThreadModel>,
                     public IGetDataSourceImpl<CTestSession>,
                     public IOpenRowsetImpl<CTestSession>,
                     public ISessionPropertiesImpl<CTestSession>,
                     public IObjectWithSiteSessionImpl<CTestSession>,
                     public IDBSchemaRowsetImpl<CTestSession>,
                     public IDBCreateCommandImpl<CTestSession, CTestCommand> {
public:
    DECLARE_PROPSET_MAP(CTestSession, SessionPropSetMap)
    BEGIN_COM_MAP(CTestSession)
    COM_INTERFACE_ENTRY_IID(IID_IGetDataSource, IGetDataSource)
    COM_INTERFACE_ENTRY_IID(IID_IOpenRowset, IOpenRowset)
    COM_INTERFACE_ENTRY_IID(IID_ISessionProperties, ISessionProperties)
    COM_INTERFACE_ENTRY_IID(IID_IObjectWithSite, IObjectWithSite)
    COM_INTERFACE_ENTRY_IID(IID_IDBSchemaRowset, IDBSchemaRowset)
    COM_INTERFACE_ENTRY_IID(IID_IDBCreateCommand, IDBCreateCommand)
    END_COM_MAP()
    BEGIN_SCHEMA_MAP(CTestSession)
    SCHEMA_ENTRY(DBSCHEMA_TABLES, CTestTablesRowset)
    SCHEMA_ENTRY(DBSCHEMA_PROVIDER_TYPES, CTestTypesRowset)
    END_SCHEMA_MAP()
    HRESULT FinalConstruct() { return FInit(); }

    void SetRestrictions(ULONG cRestrictions, GUID* rguidSchema, ULONG* rgRestrictions) {
        // Each mask has one bit per restriction: 0x4 is bit 2, the TABLE_NAME index that
        // CTestTablesRowset::Execute reads. Other schemas get 0, meaning no restrictions are
        // supported. The two must change together.
        for (ULONG i = 0; i < cRestrictions; ++i)
            rgRestrictions[i] = IsEqualGUID(rguidSchema[i], DBSCHEMA_TABLES) ? 0x4 : 0;
    }

    // Opens the same rowset class as the command does, but with the table ID in place of a command
    // text, so a table named "3" is what yields three rows.
    STDMETHOD(OpenRowset)(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                          DBPROPSET rgPropertySets[], IUnknown** ppRowset) override {
        CTestRowset* pRowset = nullptr;
        return CreateRowset(pUnkOuter, pTableID, pIndexID, riid, cPropertySets, rgPropertySets, ppRowset, pRowset);
    }
};
