// SchemaConsumer.h - what the provider tests do as a consumer: a data
// source of the registered provider over a fixture, its session, a schema
// rowset, and every value of every row read back through one accessor.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>

#include <string>
#include <vector>

struct CSourceOptions {
    LONG lMaxStringLength = 0;          // 0: the property keeps its default
    bool bProtectMissingTables = false;
};

// A session of an initialized data source over the fixture; fails the
// current test when any step fails.
CComPtr<IDBSchemaRowset> OpenSchemaSession(const char* pszFixture, const CSourceOptions& options = {});

// GetRowset with the given restrictions (VT_EMPTY where a test leaves one
// out), asking for IRowset.
HRESULT GetSchemaRowset(IDBSchemaRowset* pSession, REFGUID guidSchema, const std::vector<CComVariant>& restrictions,
                        CComPtr<IRowset>& spRowset);

// One column as IColumnsInfo reports it.
struct CColumnDesc {
    std::u16string name;
    DBORDINAL iOrdinal = 0;
    DBCOLUMNFLAGS dwFlags = 0;
    DBLENGTH ulColumnSize = 0;
    DBTYPE wType = 0;
    BYTE bPrecision = 0;
    BYTE bScale = 0;
    DBKIND eKind = 0;
    std::u16string idName;  // the column id's name for DBKIND_NAME
};

std::vector<CColumnDesc> DescribeColumns(IUnknown* pRowset);

// One value read with the column's own type.
struct CCell {
    DBSTATUS status = DBSTATUS_E_UNAVAILABLE;
    std::vector<BYTE> bytes;

    std::u16string Text() const;  // a DBTYPE_WSTR value
    ULONG UI4() const;
    USHORT UI2() const;
    SHORT I2() const;
    VARIANT_BOOL Bool() const;
    GUID Guid() const;
};

struct CSchemaRows {
    std::vector<CColumnDesc> columns;
    std::vector<std::vector<CCell>> rows;
    // The value of the named column in row iRow.
    const CCell& At(size_t iRow, const char16_t* pszColumn) const;
};

// Reads every row of the rowset, fetching one row at a time.
CSchemaRows ReadAllRows(IRowset* pRowset);

// The values of one text column, row by row.
std::vector<std::string> TextColumn(const CSchemaRows& rows, const char16_t* pszColumn);
