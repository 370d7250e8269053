// TablesRowset.h - the TABLES schema rowset.
//
// A table is any element name whose first qualifying occurrence has
// attributes or element content; the rowset lists each such name once, in
// the order in which that occurrence comes in the document. The rowset
// walks the data source's document itself, from the document element on,
// depth first.
//
// The walk over the DOM is part of the engine (binding/TablesRowset.cpp);
// the rowset object, which reaches the document through its session, is
// part of the provider (provider/TablesRowset.cpp).
#pragma once

#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "provider/Properties.h"

struct IXMLDOMNode;
class CXMLSession;

// The walk: pStart, then each of its following siblings, each node before
// its children. Appends a row to rgRows for every table whose name equals
// pszFilter (every table when pszFilter is null or empty) and is not
// listed yet. A DOM call that fails (a name, a child, a sibling, an
// attribute map or its length) ends the walk with its HRESULT; the rows
// added before stay. E_OUTOFMEMORY when the rows cannot grow.
HRESULT AddTableRows(IXMLDOMNode* pStart, LPCOLESTR pszFilter, CAtlArray<CTABLESRow>& rgRows);

class CXMLSessionTRSchemaRowset
    : public CSchemaRowsetImpl<CXMLSessionTRSchemaRowset, CTABLESRow, CXMLSession> {
public:
    DECLARE_PROPSET_MAP(CXMLSessionTRSchemaRowset, SchemaRowsetPropSetMap)

    // Fills the rowset from the document of the site's data source: one
    // row per table, or only the table the TABLE_NAME restriction (the
    // third, when it is a VT_BSTR) names. *pcRowsAffected receives the
    // number of rows.
    HRESULT Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions, const VARIANT* rgRestrictions);

    // TABLE_CATALOG and TABLE_SCHEMA are NULL in every row.
    DBSTATUS GetDBStatus(CSimpleRow* pRow, ATLCOLUMNINFO* pColumn);
};
