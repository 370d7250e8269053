// XMLSession.h - the OLE DB session.
//
// The data source makes sessions (CreateXMLSession) and is each session's
// site, counting it as open until it goes away. A session opens a table of
// the document as a rowset by running a statement of its own, makes
// commands, answers the TABLES, COLUMNS and PROVIDER_TYPES schema rowsets
// and hands out its data source. It keeps nothing of its own beyond its
// site and its property values.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "binding/ColumnsRowset.h"
#include "binding/TablesRowset.h"
#include "provider/Properties.h"
#include "provider/ProviderTypesRowset.h"
#include "provider/XMLCommand.h"

class CXMLSession : public CComObjectRootEx<CComSingleThreadModel>,
                    public IGetDataSourceImpl<CXMLSession>,
                    public IOpenRowsetImpl<CXMLSession>,
                    public ISessionPropertiesImpl<CXMLSession>,
                    public IObjectWithSiteSessionImpl<CXMLSession>,
                    public IDBSchemaRowsetImpl<CXMLSession>,
                    public IDBCreateCommandImpl<CXMLSession, CXMLCommand> {
public:
    DECLARE_PROPSET_MAP(CXMLSession, SessionPropSetMap)

    BEGIN_COM_MAP(CXMLSession)
    COM_INTERFACE_ENTRY_IID(IID_IGetDataSource, IGetDataSource)
    COM_INTERFACE_ENTRY_IID(IID_IOpenRowset, IOpenRowset)
    COM_INTERFACE_ENTRY_IID(IID_ISessionProperties, ISessionProperties)
    COM_INTERFACE_ENTRY_IID(IID_IObjectWithSite, IObjectWithSite)
    COM_INTERFACE_ENTRY_IID(IID_IDBSchemaRowset, IDBSchemaRowset)
    COM_INTERFACE_ENTRY_IID(IID_IDBCreateCommand, IDBCreateCommand)
    END_COM_MAP()

    // The schemas in the order GetSchemas reports them.
    BEGIN_SCHEMA_MAP(CXMLSession)
    SCHEMA_ENTRY(DBSCHEMA_TABLES, CXMLSessionTRSchemaRowset)
    SCHEMA_ENTRY(DBSCHEMA_COLUMNS, CXMLSessionColSchemaRowset)
    SCHEMA_ENTRY(DBSCHEMA_PROVIDER_TYPES, CXMLSessionPTSchemaRowset)
    END_SCHEMA_MAP()

    HRESULT FinalConstruct() { return FInit(); }

    // The restrictions each schema supports: only TABLE_NAME (the third)
    // for TABLES and COLUMNS, none for PROVIDER_TYPES.
    void SetRestrictions(ULONG cRestrictions, GUID* rguidSchema, ULONG* rgRestrictions);

    // IOpenRowset: the table's columns and no rows, through the query of
    // CXMLRowset::GetCommandFromID.
    STDMETHOD(OpenRowset)(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                          DBPROPSET rgPropertySets[], IUnknown** ppRowset) override;
};

// Makes a session (aggregated when pUnkOuter is given, which then requires
// IID_IUnknown) with pDataSource as its site, and asks it for riid.
HRESULT CreateXMLSession(IUnknown* pUnkOuter, IUnknown* pDataSource, REFIID riid, void** ppv);
