// ColumnsRowset.h - the COLUMNS schema rowset.
//
// The rowset does not bind the table itself: it opens the table through
// the session's own IOpenRowset, which runs a query of all the table's
// columns that yields no rows, and turns that rowset's column information
// into rows. The columns reported are thus exactly those a query of the
// whole table returns, without the bookmark column.
//
// Turning column information into rows is part of the engine
// (binding/ColumnsRowset.cpp); the rowset object, which opens the table
// through its session, is part of the provider (provider/ColumnsRowset.cpp).
#pragma once

#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "provider/Properties.h"

class CXMLSession;

// Appends to rgRows one row for each column of rgInfo in order, except
// the bookmark column (DBCOLUMNFLAGS_ISBOOKMARK), with pszTable as its
// TABLE_NAME. E_OUTOFMEMORY when the rows cannot grow.
HRESULT AddColumnRows(LPCOLESTR pszTable, DBORDINAL cColumns, const DBCOLUMNINFO* rgInfo,
                      CAtlArray<CCOLUMNSRow>& rgRows);

class CXMLSessionColSchemaRowset
    : public CSchemaRowsetImpl<CXMLSessionColSchemaRowset, CCOLUMNSRow, CXMLSession> {
public:
    DECLARE_PROPSET_MAP(CXMLSessionColSchemaRowset, SchemaRowsetPropSetMap)

    // Fills the rowset with the columns of the table that the TABLE_NAME
    // restriction (the third) names; fewer than three restrictions give
    // E_INVALIDARG. A TABLE_NAME that is not a VT_BSTR counts as an empty
    // name. Failures of the session's OpenRowset (DB_E_NOTABLE for a table
    // the document lacks) are returned as they come.
    HRESULT Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions, const VARIANT* rgRestrictions);
};
