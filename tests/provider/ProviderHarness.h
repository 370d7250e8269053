// ProviderHarness.h - the provider reached the way a consumer reaches it.
//
// Before any test runs, the XML parser, the conversion library and the
// provider register themselves into a temporary registry store. Each test
// then writes its fixture document into a temporary file, creates the data
// source by its ProgID, points "Location" at the file, initializes it and
// opens a session; everything after that goes through the OLE DB
// interfaces only.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>
#include <tarnwell.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One column as IColumnsInfo::GetColumnInfo reports it.
struct ColumnDesc {
    std::u16string name;
    DBORDINAL ordinal;
    DBCOLUMNFLAGS flags;
    DBLENGTH size;
    DBTYPE type;

    bool operator==(const ColumnDesc&) const = default;
};
void PrintTo(const ColumnDesc& c, std::ostream* os);

// A binding of one column of a row buffer: value at obValue, length and
// status after it.
DBBINDING MakeBinding(DBORDINAL iOrdinal, DBTYPE wType, DBLENGTH cbMaxLen, DBBYTEOFFSET obValue,
                      DBBYTEOFFSET obLength, DBBYTEOFFSET obStatus,
                      DBPART dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                      DBMEMOWNER dwMemOwner = DBMEMOWNER_CLIENTOWNED);

class ProviderTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Writes the document and opens a data source and a session on it.
    // Extra DBPROPSET_DBINIT properties are set before Initialize.
    void Open(const std::string& xml, const std::vector<DBPROP>& extraInit = {});

    // A new command of the session with the text set (DBGUID_DEFAULT).
    CComPtr<ICommandText> NewCommand(const char16_t* pszText = nullptr);

    // Executes pCommand for riid; the HRESULT of Execute.
    HRESULT Execute(ICommandText* pCommand, REFIID riid, IUnknown** ppRowset, DBROWCOUNT* pcRows = nullptr);

    // The columns a rowset (or anything with IColumnsInfo) reports.
    static std::vector<ColumnDesc> Columns(IUnknown* pUnk);

    // Every row of the rowset, every column except the bookmark read as
    // text through one DBTYPE_WSTR accessor.
    static std::vector<std::vector<std::u16string>> ReadAll(IUnknown* pRowset);

    // Sets one boolean rowset property on a command, required.
    static HRESULT SetCommandBool(ICommandText* pCommand, DBPROPID id, bool bValue, DBPROPSTATUS* pStatus = nullptr);

    // Reads one property value of a rowset through IRowsetInfo.
    static CComVariant RowsetProperty(IUnknown* pRowset, DBPROPID id);

    std::string m_strFile;
    CComPtr<IDBInitialize> m_spInitialize;
    CComPtr<IUnknown> m_spSession;
};

// A DBPROP of DBPROPSET_DBINIT for Open.
DBPROP MakeInitBool(DBPROPID id, bool bValue);
DBPROP MakeInitI4(DBPROPID id, LONG lValue);

// A table id of kind DBKIND_NAME.
DBID NameId(const char16_t* pszName);
