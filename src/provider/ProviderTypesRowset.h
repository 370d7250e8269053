// ProviderTypesRowset.h - the PROVIDER_TYPES schema rowset.
//
// The provider publishes no list of data types: the type of each query
// column is settled per column from the document, and reported by the
// query's rowset and the COLUMNS schema rowset. This rowset therefore has
// the standard columns of PROVIDER_TYPES and no rows, and never touches
// the document, so it answers even when the data source's file cannot be
// loaded.
#pragma once

#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "provider/Properties.h"

class CXMLSession;

class CXMLSessionPTSchemaRowset
    : public CSchemaRowsetImpl<CXMLSessionPTSchemaRowset, CPROVIDER_TYPERow, CXMLSession> {
public:
    DECLARE_PROPSET_MAP(CXMLSessionPTSchemaRowset, SchemaRowsetPropSetMap)

    // Adds no rows: *pcRowsAffected receives 0. The restrictions, refused
    // by the session unless empty, are not looked at.
    HRESULT Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions, const VARIANT* rgRestrictions);
};
