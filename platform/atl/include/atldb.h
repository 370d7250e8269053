// atldb.h - the provider framework: the OLE DB object templates.
//
// This is the one header the provider includes for the framework. It pulls
// in the holders (atlbase.h), the object model (atlcom.h) and the property
// engine, and declares the column description every rowset reports from.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>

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
