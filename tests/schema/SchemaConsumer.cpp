// SchemaConsumer.cpp - the consumer side of the provider tests.
#include "SchemaConsumer.h"

#include "SchemaServers.h"

#include <gtest/gtest.h>
#include <tarnwell.h>

#include <support/Consumer.h>
#include <support/Props.h>

#include <cstring>

// Drives an OLE DB provider the way a client would and turns its answers into plain structs that
// tests can compare. Control runs from a session over a fixture, to a schema rowset requested from
// that session, to its column descriptions, which in turn shape the accessor used to copy out each
// row. Failures on the way are recorded as non-fatal test expectations, so execution goes on and
// callers can receive null pointers or partial results. The only state shared between calls is the
// COM objects passed along.
CComPtr<IDBSchemaRowset> OpenSchemaSession(const char* pszFixture, const CSourceOptions& options) {
    std::vector<DBPROP> props;
    if (options.lMaxStringLength) props.push_back(testsupport::PropI4(DBPROP_MAXSTRINGLENGTH, options.lMaxStringLength));
    if (options.bProtectMissingTables) props.push_back(testsupport::PropBool(DBPROP_PROTECTMISSINGTABLES, true));
    CComPtr<IDBInitialize> spInit;
    CComPtr<IUnknown> spSession;
    EXPECT_EQ(S_OK, testsupport::OpenDataSource(FixturePath(pszFixture), props, &spInit, &spSession));
    // Yields null when the session could not be opened or does not offer IDBSchemaRowset, and
    // GetSchemaRowset answers that null with E_POINTER.
    return CComQIPtr<IDBSchemaRowset>(spSession, IID_IDBSchemaRowset);
}

HRESULT GetSchemaRowset(IDBSchemaRowset* pSession, REFGUID guidSchema, const std::vector<CComVariant>& restrictions,
                        CComPtr<IRowset>& spResult) {
    // Cleared first so that no failure path leaves a rowset from an earlier call in the caller's
    // pointer.
    spResult.Release();
    if (pSession == nullptr) return E_POINTER;
    // Plain VARIANTs have no destructor, so each string is freed once, by the CComVariant that
    // owns it; restrictions must outlive the GetRowset call.
    std::vector<VARIANT> rg(restrictions.size());
    for (size_t i = 0; i < restrictions.size(); ++i) rg[i] = restrictions[i];  // borrowed, not owned
    CComPtr<IUnknown> spRowset;
    HRESULT hr = pSession->GetRowset(nullptr, guidSchema, static_cast<ULONG>(rg.size()), rg.empty() ? nullptr : rg.data(),
                                     IID_IRowset, 0, nullptr, &spRowset);
    if (SUCCEEDED(hr)) {
        EXPECT_TRUE(spRowset);
        spResult = CComQIPtr<IRowset>(spRowset, IID_IRowset);
    } else {
        EXPECT_FALSE(spRowset);
    }
    return hr;
}

std::vector<CColumnDesc> DescribeColumns(IUnknown* pRowset) {
    std::vector<CColumnDesc> columns;
    CComQIPtr<IColumnsInfo> spInfo(pRowset, IID_IColumnsInfo);
    EXPECT_TRUE(spInfo);
    // The expectation above only records the failure, so this return is what prevents a call
    // through null.
    if (!spInfo) return columns;
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    EXPECT_EQ(S_OK, spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings));
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        CColumnDesc d;
        d.name = rgInfo[i].pwszName ? rgInfo[i].pwszName : u"";
        d.iOrdinal = rgInfo[i].iOrdinal;
        d.dwFlags = rgInfo[i].dwFlags;
        d.ulColumnSize = rgInfo[i].ulColumnSize;
        d.wType = rgInfo[i].wType;
        d.bPrecision = rgInfo[i].bPrecision;
        d.bScale = rgInfo[i].bScale;
        d.eKind = rgInfo[i].columnid.eKind;
        // The column id is a union: uName.pwszName may be read only when eKind says the id is a
        // name.
        if (d.eKind == DBKIND_NAME && rgInfo[i].columnid.uName.pwszName) d.idName = rgInfo[i].columnid.uName.pwszName;
        columns.push_back(d);
    }
    ::CoTaskMemFree(rgInfo);
    ::CoTaskMemFree(pStrings);
    return columns;
}

std::u16string CCell::Text() const {
    if (bytes.empty()) return std::u16string();
    std::u16string s(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t));
    // Cuts at the first NUL, which drops the terminator ReadAllRows keeps: "Ab" arrives as 6
    // bytes, makes 3 units and returns 2. Without a NUL, find gives npos and the whole string
    // stays.
    return s.substr(0, s.find(u'\0'));
}

namespace {
template <typename T>
T Scalar(const std::vector<BYTE>& bytes) {
    T v{};
    // Too few bytes leave the value zero, so a null cell reads as 0 and only its status tells the
    // two apart.
    if (bytes.size() >= sizeof(T)) std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}
}  // namespace

ULONG CCell::UI4() const { return Scalar<ULONG>(bytes); }
USHORT CCell::UI2() const { return Scalar<USHORT>(bytes); }
SHORT CCell::I2() const { return Scalar<SHORT>(bytes); }
VARIANT_BOOL CCell::Bool() const { return Scalar<VARIANT_BOOL>(bytes); }
GUID CCell::Guid() const { return Scalar<GUID>(bytes); }

const CCell& CSchemaRows::At(size_t iRow, const char16_t* pszColumn) const {
    // Static because At returns a reference; its default status is DBSTATUS_E_UNAVAILABLE and it
    // holds no bytes.
    static const CCell s_missing;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == pszColumn && iRow < rows.size()) return rows[iRow][i];
    ADD_FAILURE() << "no column " << Narrow(pszColumn) << " or row " << iRow;
    return s_missing;
}

CSchemaRows ReadAllRows(IRowset* pRowset) {
    CSchemaRows result;
    if (pRowset == nullptr) return result;
    result.columns = DescribeColumns(pRowset);

    // Every column with its own type: status, length, then the value,
    // each column in a slot of its own.
    constexpr DBLENGTH kSlot = 512;
    std::vector<DBBINDING> bindings;
    for (size_t i = 0; i < result.columns.size(); ++i) {
        DBBINDING b = {};
        b.iOrdinal = result.columns[i].iOrdinal;
        // Column 2, for example, has its status at 1024, its length at 1032 and its value at 1040,
        // with 496 bytes of room before the next slot.
        b.obStatus = i * kSlot;
        b.obLength = i * kSlot + 8;
        b.obValue = i * kSlot + 16;
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.eParamIO = DBPARAMIO_NOTPARAM;
        b.cbMaxLen = kSlot - 16;
        b.wType = result.columns[i].wType;
        bindings.push_back(b);
    }
    CComQIPtr<IAccessor> spAccessor(pRowset, IID_IAccessor);
    EXPECT_TRUE(spAccessor);
    if (!spAccessor) return result;
    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    std::vector<DBBINDSTATUS> statuses(bindings.size());
    EXPECT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(),
                                               bindings.size() * kSlot, &hAccessor, statuses.data()));

    // The extra byte keeps the buffer non-empty even when there are no columns.
    std::vector<BYTE> buffer(bindings.size() * kSlot + 1);
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW hRow = DB_NULL_HROW;
        // Pointing phRow at a local makes the provider fill that handle instead of allocating an
        // array that would have to be freed.
        HROW* phRow = &hRow;
        HRESULT hr = pRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &phRow);
        if (hr == DB_S_ENDOFROWSET && cObtained == 0) break;
        EXPECT_EQ(S_OK, hr);
        if (FAILED(hr) || cObtained != 1) break;
        // Refilled for each row so that values of the previous row cannot pass for new ones.
        std::fill(buffer.begin(), buffer.end(), BYTE(0xCD));
        HRESULT hrData = pRowset->GetData(hRow, hAccessor, buffer.data());
        EXPECT_TRUE(SUCCEEDED(hrData));
        std::vector<CCell> row;
        for (size_t i = 0; i < bindings.size(); ++i) {
            CCell cell;
            std::memcpy(&cell.status, &buffer[bindings[i].obStatus], sizeof(DBSTATUS));
            DBLENGTH cb = 0;
            std::memcpy(&cb, &buffer[bindings[i].obLength], sizeof(DBLENGTH));
            if (cell.status == DBSTATUS_S_OK) {
                // The reported length leaves out the terminator, so one more character is taken,
                // capped at the slot's 496 bytes.
                if (result.columns[i].wType == DBTYPE_WSTR) cb = std::min<DBLENGTH>(cb + sizeof(char16_t), kSlot - 16);
                cell.bytes.assign(&buffer[bindings[i].obValue], &buffer[bindings[i].obValue] + std::min(cb, kSlot - 16));
            }
            row.push_back(std::move(cell));
        }
        result.rows.push_back(std::move(row));
        // Released before the next fetch, since a rowset may refuse to fetch more while earlier
        // rows are still held.
        EXPECT_EQ(S_OK, pRowset->ReleaseRows(1, &hRow, nullptr, nullptr, nullptr));
    }
    spAccessor->ReleaseAccessor(hAccessor, nullptr);
    return result;
}

// A cell without a value gives an empty string, so positions still match row numbers.
std::vector<std::string> TextColumn(const CSchemaRows& rows, const char16_t* pszColumn) {
    std::vector<std::string> values;
    for (size_t i = 0; i < rows.rows.size(); ++i) values.push_back(Narrow(rows.At(i, pszColumn).Text().c_str()));
    return values;
}
