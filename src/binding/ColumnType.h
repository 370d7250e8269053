// ColumnType.h - the type tables behind GetSchemaColumnType and GetNodeDataType.
//
// Kept apart from the DOM walk so that the COLUMNS schema rowset and the
// tests can read the same tables.
#pragma once

#include "query/XMLQuery.h"

// The kind for an XSD type name: the first of the table's parts that the
// name contains, case-sensitively; Untyped for an empty or unknown name.
CXMLQuery::XMLTypeKind SchemaTypeKindFromName(const OLECHAR* pszName, unsigned int cchName);

// The kind for an XDR data-type name: equal to one of the table's names,
// ignoring case; Untyped otherwise.
CXMLQuery::XMLTypeKind DataTypeKindFromName(const OLECHAR* pszName, unsigned int cchName);

// GetSchemaColumnType, then GetNodeDataType when it gives no kind, in one
// call; bDeclared tells whether the document declares a type for pNode at
// all, one of a name these tables do not know included.
CXMLQuery::XMLTypeKind DeclaredTypeKind(IXMLDOMNode* pNode, bool& bDeclared);

// Fills wType, ulColumnSize, bPrecision and bScale for the kind; string
// and untyped columns are lMaxStringLength bytes wide.
void SetColumnType(ATLCOLUMNINFO& info, CXMLQuery::XMLTypeKind eKind, LONG lMaxStringLength);
// The type fields of a catalogue entry or computed column, as SetColumnType
// fills them.
void SetBoundType(CBoundColumn& column, CXMLQuery::XMLTypeKind eKind, LONG lMaxStringLength);
