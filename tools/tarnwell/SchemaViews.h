// SchemaViews.h - the compact views of the TABLES, COLUMNS and
// PROVIDER_TYPES schema rowsets that tables, columns and types print.
//
// The schema rowsets carry many columns a reader rarely needs (catalogs,
// GUIDs, collations). By default the tool prints only what answers the
// question (which tables, which columns of what type); --full prints the
// rowset as the provider returns it.
#pragma once

#include "Values.h"

#include <iosfwd>
#include <map>
#include <string>

namespace tarnwell {

class DataSource;

// TABLES: one column, the table's name.
void ListTables(DataSource& source, const std::string* pName, bool bFull, RowSink& sink);

// COLUMNS: name, type, size, nullable and where the column comes from
// ("attribute", "element" or "row id"). The provider's COLUMNS rowset does
// not say whether a column is an attribute or a child element; the
// stylesheet of a query of the whole table does, and it is read through
// the command's explain interface (an empty "from" when that fails).
void DescribeColumns(DataSource& source, const std::string& table, bool bFull, RowSink& sink);

// PROVIDER_TYPES: name, type and size of each type; when the provider
// publishes no types, a line on err says so.
void ListTypes(DataSource& source, bool bFull, RowSink& sink, std::ostream& err);

// The standard name of an OLE DB type ("DBTYPE_WSTR"), with DBTYPE_BYREF,
// DBTYPE_ARRAY and DBTYPE_VECTOR as " | DBTYPE_BYREF" and so on; an unknown
// number as itself.
std::string DbTypeName(DBTYPE type);

// What each column of a query's stylesheet reads, by ordinal (1 for the
// first column): "attribute", "element" or "row id".
std::map<DBORDINAL, std::string> ColumnSourcesOfStylesheet(const std::string& stylesheet);

// The statement that selects every column of table, with the name quoted
// so that any name the dialect can hold is read as one name.
std::string SelectAllOf(const std::string& table);

}  // namespace tarnwell
