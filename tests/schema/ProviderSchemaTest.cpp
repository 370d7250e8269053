// ProviderSchemaTest.cpp - the TABLES, COLUMNS and PROVIDER_TYPES schema
// rowsets of the registered provider, asked for through IDBSchemaRowset of
// a session as a consumer does.
#include "SchemaConsumer.h"
#include "SchemaServers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// VT_EMPTY marks a restriction as not given, which holds a place in the array so that a later one
// can be set.
CComVariant Empty() { return CComVariant(); }
CComVariant Text(const char16_t* psz) { return CComVariant(psz); }
// VT_NULL is a value that was given, unlike Empty(). TABLES treats it as no filter, whereas
// COLUMNS accepts it as a present TABLE_NAME and then fails in the query instead of returning
// E_INVALIDARG.
CComVariant Null() {
    CComVariant v;
    v.vt = VT_NULL;
    return v;
}
// The type is set by hand so that the variant is exactly VT_UI2, the type that the DATA_TYPE
// column of PROVIDER_TYPES has.
CComVariant UI2(USHORT n) {
    CComVariant v;
    v.vt = VT_UI2;
    v.uiVal = n;
    return v;
}
CComVariant Bool(bool b) {
    CComVariant v;
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, so a C++ true, which converts to 1, must not be stored directly.
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// TABLE_NAME is the third restriction of both TABLES and COLUMNS, after catalog and schema, which
// are left empty here.
std::vector<CComVariant> TableName(const char16_t* psz) { return {Empty(), Empty(), Text(psz)}; }

// For requests that must succeed. The ASSERT macros need a function returning void, so a wrong
// code is recorded with EXPECT; tests that want an error call GetSchemaRowset themselves.
CSchemaRows Schema(IDBSchemaRowset* pSession, REFGUID guid, const std::vector<CComVariant>& restrictions) {
    CComPtr<IRowset> spRowset;
    EXPECT_EQ(S_OK, GetSchemaRowset(pSession, guid, restrictions, spRowset));
    return ReadAllRows(spRowset);
}

// ---------------------------------------------------------------- TABLES

TEST(TablesSchema, CustomersExampleWithNullCatalogAndSchema) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CSchemaRows rows = Schema(spSession, DBSCHEMA_TABLES, {});
    // The vectors are compared in order, so the root element's table must come before the table of
    // its children.
    EXPECT_EQ((Strings{"Customers", "Customer"}), TextColumn(rows, u"TABLE_NAME"));
    EXPECT_EQ((Strings{"Customers", "Customer"}), TextColumn(rows, u"DESCRIPTION"));
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Catalog and schema arrive as null, while TABLE_GUID and TABLE_PROPID below arrive with
        // status OK and a zero value. A consumer sees the two differently, so the status is
        // checked apart from the value.
        EXPECT_EQ(DBSTATUS_S_ISNULL, rows.At(i, u"TABLE_CATALOG").status);
        EXPECT_EQ(DBSTATUS_S_ISNULL, rows.At(i, u"TABLE_SCHEMA").status);
        EXPECT_EQ(DBSTATUS_S_OK, rows.At(i, u"TABLE_TYPE").status);
        EXPECT_EQ(u"TABLE", rows.At(i, u"TABLE_TYPE").Text());
        EXPECT_EQ(DBSTATUS_S_OK, rows.At(i, u"TABLE_GUID").status);
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, rows.At(i, u"TABLE_GUID").Guid()));
        EXPECT_EQ(DBSTATUS_S_OK, rows.At(i, u"TABLE_PROPID").status);
        EXPECT_EQ(0u, rows.At(i, u"TABLE_PROPID").UI4());
        // Just the status is checked; the date itself is not compared.
        EXPECT_EQ(DBSTATUS_S_OK, rows.At(i, u"DATE_CREATED").status);
    }
}

struct CTableNameCase {
    const char* pszCase;
    std::vector<CComVariant> restrictions;
    Strings expected;
};

// Has no state of its own: each case opens its own session and takes its restrictions from
// GetParam().
class TablesRestriction : public ::testing::TestWithParam<CTableNameCase> {};

TEST_P(TablesRestriction, FiltersByTableName) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CSchemaRows rows = Schema(spSession, DBSCHEMA_TABLES, GetParam().restrictions);
    EXPECT_EQ(GetParam().expected, TextColumn(rows, u"TABLE_NAME"));
}

// No restriction, VT_EMPTY, VT_NULL and an empty string all leave the list unfiltered. A name that
// is no table gives S_OK with no rows, even for Name, which is an element of the document but a
// column of Customer. The last argument turns pszCase into the test's name, so it must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Restrictions, TablesRestriction,
    ::testing::Values(CTableNameCase{"None", {}, {"Customers", "Customer"}},
                      CTableNameCase{"AllFourEmpty", {Empty(), Empty(), Empty(), Empty()}, {"Customers", "Customer"}},
                      CTableNameCase{"NullTableName", {Empty(), Empty(), Null()}, {"Customers", "Customer"}},
                      CTableNameCase{"ATable", TableName(u"Customer"), {"Customer"}},
                      CTableNameCase{"AValueElement", TableName(u"Name"), {}},
                      CTableNameCase{"AnAbsentName", TableName(u"Supplier"), {}},
                      CTableNameCase{"EmptyName", TableName(u""), {"Customers", "Customer"}}),
    [](const ::testing::TestParamInfo<CTableNameCase>& info) { return info.param.pszCase; });

TEST(TablesSchema, CommentAndInstructionAfterTheRootKeepTheRows) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("trailing.xml");
    ASSERT_TRUE(spSession);
    EXPECT_EQ((Strings{"Orders", "Order"}), TextColumn(Schema(spSession, DBSCHEMA_TABLES, {}), u"TABLE_NAME"));
}

TEST(TablesSchema, ElementNamedBookmarkIsATable) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("library.xml");
    ASSERT_TRUE(spSession);
    // Bookmark is a column of Book, as DataColumnNamedBookmarkIsListed shows, and adds no table of
    // its own.
    EXPECT_EQ((Strings{"Library", "Book"}), TextColumn(Schema(spSession, DBSCHEMA_TABLES, {}), u"TABLE_NAME"));
}

// A document that does not parse fails TABLES with the data source's code;
// PROVIDER_TYPES never needs the document.
TEST(TablesSchema, UnloadableDocumentFailsTablesButNotProviderTypes) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("broken.xml");
    // The session opens even over this document, so the parse error first shows when a schema
    // rowset needs the content.
    ASSERT_TRUE(spSession);
    CComPtr<IRowset> spRowset;
    EXPECT_TRUE(FAILED(GetSchemaRowset(spSession, DBSCHEMA_TABLES, {}, spRowset)));
    // A failed request leaves the pointer empty, which also lets the same variable receive the
    // next rowset.
    EXPECT_FALSE(spRowset);
    EXPECT_EQ(S_OK, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {}, spRowset));
    EXPECT_TRUE(ReadAllRows(spRowset).rows.empty());
}

// ---------------------------------------------------------------- COLUMNS

struct CColumnRow {
    const char16_t* pszName;
    // Counted from 1, because ordinal 0 belongs to the bookmark column that COLUMNS leaves out.
    // Flags and nullability have no field here; ExpectColumns takes them from the opened table.
    ULONG ulOrdinal;
    USHORT nType;
    ULONG ulMaxLength;
    USHORT nPrecision;
};

// Each row of COLUMNS against the expected values and against the column
// information of the same table opened through IOpenRowset.
void ExpectColumns(IDBSchemaRowset* pSession, const char16_t* pszTable, const std::vector<CColumnRow>& expected) {
    // ExpectColumns returns void so that ASSERT can stop it, but such a stop ends this function
    // and not the calling test.
    CSchemaRows rows = Schema(pSession, DBSCHEMA_COLUMNS, TableName(pszTable));
    ASSERT_EQ(expected.size(), rows.rows.size());

    // The table is opened through the same session, so both descriptions come from one data source
    // with the same options, such as the string length.
    CComQIPtr<IOpenRowset> spOpen(pSession, IID_IOpenRowset);
    ASSERT_TRUE(spOpen);
    DBID table = {};
    table.eKind = DBKIND_NAME;
    table.uName.pwszName = const_cast<LPOLESTR>(pszTable);
    CComPtr<IUnknown> spTable;
    ASSERT_EQ(S_OK, spOpen->OpenRowset(nullptr, &table, nullptr, IID_IColumnsInfo, 0, nullptr, &spTable));
    std::vector<CColumnDesc> opened;
    // The opened table may describe a bookmark column that COLUMNS omits. Dropping it by flag
    // makes index i mean the same column on both sides, and keeps the data column of Book that is
    // merely named Bookmark.
    for (const CColumnDesc& d : DescribeColumns(spTable))
        if ((d.dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) == 0) opened.push_back(d);
    ASSERT_EQ(expected.size(), opened.size());

    for (size_t i = 0; i < expected.size(); ++i) {
        const CColumnRow& e = expected[i];
        SCOPED_TRACE(Narrow(e.pszName));
        EXPECT_EQ(pszTable, rows.At(i, u"TABLE_NAME").Text());
        EXPECT_EQ(e.pszName, rows.At(i, u"COLUMN_NAME").Text());
        EXPECT_EQ(e.pszName, rows.At(i, u"DESCRIPTION").Text());
        EXPECT_EQ(e.ulOrdinal, rows.At(i, u"ORDINAL_POSITION").UI4());
        EXPECT_EQ(e.nType, rows.At(i, u"DATA_TYPE").UI2());
        EXPECT_EQ(e.ulMaxLength, rows.At(i, u"CHARACTER_MAXIMUM_LENGTH").UI4());
        EXPECT_EQ(e.nPrecision, rows.At(i, u"NUMERIC_PRECISION").UI2());
        // 255 is expected for each column, the floating point ones included.
        EXPECT_EQ(255, rows.At(i, u"NUMERIC_SCALE").I2());
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, rows.At(i, u"COLUMN_GUID").Guid()));
        EXPECT_EQ(0u, rows.At(i, u"COLUMN_PROPID").UI4());

        // The second half compares the row with the opened table, which catches the two
        // descriptions drifting apart even where the expected list says nothing, as with the
        // flags.
        const CColumnDesc& d = opened[i];
        EXPECT_EQ(d.name, rows.At(i, u"COLUMN_NAME").Text());
        EXPECT_EQ(d.iOrdinal, rows.At(i, u"ORDINAL_POSITION").UI4());
        const ULONG ulFlags = rows.At(i, u"COLUMN_FLAGS").UI4();
        EXPECT_EQ(d.dwFlags, ulFlags);
        // IS_NULLABLE must agree with the flag in the same row, whichever value that is.
        EXPECT_EQ((ulFlags & DBCOLUMNFLAGS_ISNULLABLE) ? VARIANT_TRUE : VARIANT_FALSE,
                  rows.At(i, u"IS_NULLABLE").Bool());
        // Comparing two booleans checks both directions: rowid must have the flag and no other
        // column may have it.
        EXPECT_EQ(std::u16string(e.pszName) == u"rowid", (ulFlags & DBCOLUMNFLAGS_ISROWID) != 0);
        EXPECT_EQ(d.wType, rows.At(i, u"DATA_TYPE").UI2());
        EXPECT_EQ(d.ulColumnSize, rows.At(i, u"CHARACTER_MAXIMUM_LENGTH").UI4());
        EXPECT_EQ(d.bPrecision, rows.At(i, u"NUMERIC_PRECISION").UI2());
    }
}

TEST(ColumnsSchema, TypedTable) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("products.xml");
    ASSERT_TRUE(spSession);
    // The length column holds the size in bytes for fixed types: 2 for a VARIANT_BOOL, 6 for a
    // DBDATE made of three 16-bit fields. Strings and the date have no precision and show 255.
    ExpectColumns(spSession, u"Product",
                  {{u"rowid", 1, DBTYPE_STR, 120, 255},
                   {u"id", 2, DBTYPE_I4, 4, 10},
                   {u"kind", 3, DBTYPE_STR, 120, 255},
                   {u"Name", 4, DBTYPE_STR, 120, 255},
                   {u"Price", 5, DBTYPE_R8, 8, 19},
                   {u"InStock", 6, DBTYPE_BOOL, 2, 1},
                   {u"Added", 7, DBTYPE_DBDATE, 6, 255},
                   {u"Units", 8, DBTYPE_I8, 8, 24},
                   {u"Weight", 9, DBTYPE_R4, 4, 8}});
}

// String sizes follow "Max String Length", the rowid's too.
TEST(ColumnsSchema, UntypedTable) {
    CSourceOptions options;
    // Differs from the 120 that the tests with default options see, so a size that ignored the
    // option would fail.
    options.lMaxStringLength = 64;
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml", options);
    ASSERT_TRUE(spSession);
    ExpectColumns(spSession, u"Customer",
                  {{u"rowid", 1, DBTYPE_STR, 64, 255}, {u"id", 2, DBTYPE_STR, 64, 255}, {u"Name", 3, DBTYPE_STR, 64, 255}});
}

TEST(ColumnsSchema, DataColumnNamedBookmarkIsListed) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("library.xml");
    ASSERT_TRUE(spSession);
    // Bookmark must keep ordinal 3; were it filtered out by name, the row count would be 3 instead
    // of 4 and ExpectColumns would stop there.
    ExpectColumns(spSession, u"Book",
                  {{u"rowid", 1, DBTYPE_STR, 120, 255},
                   {u"id", 2, DBTYPE_STR, 120, 255},
                   {u"Bookmark", 3, DBTYPE_STR, 120, 255},
                   {u"Title", 4, DBTYPE_STR, 120, 255}});
}

TEST(ColumnsSchema, TableNameIsRequired) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CComPtr<IRowset> spRowset;
    EXPECT_EQ(E_INVALIDARG, GetSchemaRowset(spSession, DBSCHEMA_COLUMNS, {}, spRowset));
    // Two restrictions end before the third position, so this is the same as giving no table name,
    // even though the array is not empty.
    EXPECT_EQ(E_INVALIDARG, GetSchemaRowset(spSession, DBSCHEMA_COLUMNS, {Empty(), Empty()}, spRowset));
}

TEST(ColumnsSchema, MissingTable) {
    {
        // The inner scope releases this session before the second one is opened with the other
        // option.
        CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
        ASSERT_TRUE(spSession);
        CComPtr<IRowset> spRowset;
        EXPECT_EQ(DB_E_NOTABLE, GetSchemaRowset(spSession, DBSCHEMA_COLUMNS, TableName(u"Supplier"), spRowset));
    }
    CSourceOptions options;
    // With this option a missing table turns from DB_E_NOTABLE into success: Schema expects S_OK,
    // and the rowset has no rows.
    options.bProtectMissingTables = true;
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml", options);
    ASSERT_TRUE(spSession);
    EXPECT_TRUE(Schema(spSession, DBSCHEMA_COLUMNS, TableName(u"Supplier")).rows.empty());
}

// An empty name, or a TABLE_NAME that is no string, names no table: the
// session's query refuses it, and its code comes back.
TEST(ColumnsSchema, EmptyTableNameFailsInTheSessionsQuery) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CComQIPtr<IOpenRowset> spOpen(spSession, IID_IOpenRowset);
    ASSERT_TRUE(spOpen);
    DBID table = {};
    table.eKind = DBKIND_NAME;
    table.uName.pwszName = const_cast<LPOLESTR>(u"");
    CComPtr<IUnknown> spTable;
    // The code is kept rather than written as a constant: the test requires that COLUMNS passes on
    // whatever OpenRowset returns for an empty name, not one particular value.
    const HRESULT hrOpen = spOpen->OpenRowset(nullptr, &table, nullptr, IID_IColumnsInfo, 0, nullptr, &spTable);
    // Without this check the comparisons below would also hold if opening and both schema requests
    // succeeded.
    EXPECT_TRUE(FAILED(hrOpen));

    CComPtr<IRowset> spRowset;
    EXPECT_EQ(hrOpen, GetSchemaRowset(spSession, DBSCHEMA_COLUMNS, TableName(u""), spRowset));
    // Null() counts as a given name, so it gets past the E_INVALIDARG check that Empty() fails in
    // TableNameIsRequired and ends with the same code as an empty string.
    EXPECT_EQ(hrOpen, GetSchemaRowset(spSession, DBSCHEMA_COLUMNS, {Empty(), Empty(), Null()}, spRowset));
}

// ---------------------------------------------------------------- PROVIDER_TYPES

TEST(ProviderTypesSchema, TwentyOneColumnsAndNoRows) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {}, spRowset));

    struct CExpected {
        const char16_t* pszName;
        DBTYPE wType;
        DBLENGTH ulSize;
    };
    // For the fixed types the size is that of the value in bytes, for example 16 for a GUID. The
    // order matters, since each entry is matched to a column by index.
    const CExpected rgExpected[] = {
        {u"TYPE_NAME", DBTYPE_WSTR, 258},      {u"DATA_TYPE", DBTYPE_UI2, 2},
        {u"COLUMN_SIZE", DBTYPE_UI4, 4},       {u"LITERAL_PREFIX", DBTYPE_WSTR, 258},
        {u"LITERAL_SUFFIX", DBTYPE_WSTR, 258}, {u"CREATE_PARAMS", DBTYPE_WSTR, 258},
        {u"IS_NULLABLE", DBTYPE_BOOL, 2},      {u"CASE_SENSITIVE", DBTYPE_BOOL, 2},
        {u"SEARCHABLE", DBTYPE_UI4, 4},        {u"UNSIGNED_ATTRIBUTE", DBTYPE_BOOL, 2},
        {u"FIXED_PREC_SCALE", DBTYPE_BOOL, 2}, {u"AUTO_UNIQUE_VALUE", DBTYPE_BOOL, 2},
        {u"LOCAL_TYPE_NAME", DBTYPE_WSTR, 258}, {u"MINIMUM_SCALE", DBTYPE_I2, 2},
        {u"MAXIMUM_SCALE", DBTYPE_I2, 2},      {u"GUID", DBTYPE_GUID, 16},
        {u"TYPELIB", DBTYPE_WSTR, 258},        {u"VERSION", DBTYPE_WSTR, 258},
        {u"IS_LONG", DBTYPE_BOOL, 2},          {u"BEST_MATCH", DBTYPE_BOOL, 2},
        {u"IS_FIXEDLENGTH", DBTYPE_BOOL, 2},
    };
    std::vector<CColumnDesc> columns = DescribeColumns(spRowset);
    ASSERT_EQ(std::size(rgExpected), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const CExpected& e = rgExpected[i];
        const CColumnDesc& d = columns[i];
        SCOPED_TRACE(Narrow(e.pszName));
        EXPECT_EQ(e.pszName, d.name);
        // The first column has ordinal 1, so there is no bookmark column at 0.
        EXPECT_EQ(i + 1, d.iOrdinal);
        EXPECT_EQ(e.wType, d.wType);
        EXPECT_EQ(e.ulSize, d.ulColumnSize);
        // An exact comparison: strings have no flags at all, and the others have the fixed length
        // flag alone, so no column is marked nullable.
        EXPECT_EQ(e.wType == DBTYPE_WSTR ? 0u : DBCOLUMNFLAGS_ISFIXEDLENGTH, d.dwFlags);
        // Precision counts decimal digits: 5 for 16-bit integers (65535) and 10 for DBTYPE_UI4
        // (4294967295). Booleans, strings and the GUID have none and show 255.
        const BYTE bPrecision = (e.wType == DBTYPE_UI2 || e.wType == DBTYPE_I2) ? 5 : e.wType == DBTYPE_UI4 ? 10 : 255;
        EXPECT_EQ(bPrecision, d.bPrecision);
        EXPECT_EQ(255, d.bScale);
        EXPECT_EQ(DBKIND_NAME, d.eKind);
        EXPECT_EQ(e.pszName, d.idName);
    }

    // Starts at 1 so that the 0 expected below proves that the call wrote the count.
    DBCOUNTITEM cObtained = 1;
    // A null pointer asks the rowset to allocate the handle array, which the caller then frees
    // with CoTaskMemFree; freeing null does nothing.
    HROW* rghRows = nullptr;
    // DB_S_ENDOFROWSET is a success code, so a test with FAILED would not notice the end; the
    // exact value is compared.
    EXPECT_EQ(DB_S_ENDOFROWSET, spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &rghRows));
    EXPECT_EQ(0u, cObtained);
    ::CoTaskMemFree(rghRows);
}

TEST(ProviderTypesSchema, RestrictionsAreRefused) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CComPtr<IRowset> spRowset;
    // PROVIDER_TYPES has two restrictions, DATA_TYPE and BEST_MATCH. Up to two empty ones pass, a
    // third is refused even when empty, and any value is refused though its type fits its
    // position.
    EXPECT_EQ(S_OK, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {Empty(), Empty()}, spRowset));
    EXPECT_EQ(E_INVALIDARG, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {Empty(), Empty(), Empty()}, spRowset));
    EXPECT_EQ(E_INVALIDARG, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {UI2(DBTYPE_I4)}, spRowset));
    EXPECT_EQ(E_INVALIDARG, GetSchemaRowset(spSession, DBSCHEMA_PROVIDER_TYPES, {Empty(), Bool(true)}, spRowset));
}

// ---------------------------------------------------------------- all three

struct CSchemaCase {
    const char* pszCase;
    // Points to one of the DBSCHEMA constants, which outlive the test cases.
    const GUID* pguid;
    std::vector<CComVariant> restrictions;
};

// Runs the same checks on each of the three rowsets, so an interface or property added to just one
// of them shows up here.
class SchemaRowsetObject : public ::testing::TestWithParam<CSchemaCase> {};

// Plain IRowset fetching without bookmarks, and the schema rowsets' own
// property list with its defaults.
TEST_P(SchemaRowsetObject, InterfacesAndProperties) {
    CComPtr<IDBSchemaRowset> spSession = OpenSchemaSession("customers.xml");
    ASSERT_TRUE(spSession);
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, GetSchemaRowset(spSession, *GetParam().pguid, GetParam().restrictions, spRowset));

    const IID* rgPresent[] = {&IID_IRowsetInfo, &IID_IAccessor,   &IID_IObjectWithSite, &IID_IColumnsInfo,
                              &IID_IConvertType, &IID_IRowsetIdentity, &IID_IRowset};
    for (const IID* piid : rgPresent) {
        // Declared inside the loop so that each reference is released before the next query;
        // taking the address of a CComPtr requires it to be empty.
        CComPtr<IUnknown> sp;
        EXPECT_EQ(S_OK, spRowset->QueryInterface(*piid, reinterpret_cast<void**>(&sp)));
    }
    CComPtr<IUnknown> spLocate;
    // IRowsetLocate is the interface for fetching by bookmark, so its absence tells a consumer
    // that these rowsets offer none.
    EXPECT_EQ(E_NOINTERFACE, spRowset->QueryInterface(IID_IRowsetLocate, reinterpret_cast<void**>(&spLocate)));

    CComQIPtr<IRowsetInfo> spInfo(spRowset, IID_IRowsetInfo);
    ASSERT_TRUE(spInfo);
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    // Zero property id sets ask for the supported properties without naming any. The sets, their
    // property arrays and the values come back owned by the caller.
    ASSERT_EQ(S_OK, spInfo->GetProperties(0, nullptr, &cSets, &rgSets));
    ASSERT_EQ(1u, cSets);
    EXPECT_TRUE(IsEqualGUID(DBPROPSET_ROWSET, rgSets[0].guidPropertySet));
    const DBPROPID rgIds[] = {DBPROP_IAccessor,         DBPROP_IColumnsInfo,   DBPROP_IConvertType,
                              DBPROP_IRowset,           DBPROP_IRowsetIdentity, DBPROP_IRowsetInfo,
                              DBPROP_CANFETCHBACKWARDS, DBPROP_CANHOLDROWS,    DBPROP_CANSCROLLBACKWARDS,
                              DBPROP_MAXOPENROWS,       DBPROP_MAXROWS};
    // Fatal, because the loop reads rgProperties by the index of rgIds; the comparison therefore
    // also fixes the order in which the properties are returned.
    ASSERT_EQ(std::size(rgIds), rgSets[0].cProperties);
    for (size_t i = 0; i < std::size(rgIds); ++i) {
        const DBPROP& prop = rgSets[0].rgProperties[i];
        SCOPED_TRACE(rgIds[i]);
        EXPECT_EQ(rgIds[i], prop.dwPropertyID);
        // The two row limits are integers whose 0 means no limit; the other nine properties are
        // booleans and all true.
        if (rgIds[i] == DBPROP_MAXOPENROWS || rgIds[i] == DBPROP_MAXROWS) {
            EXPECT_EQ(VT_I4, prop.vValue.vt);
            EXPECT_EQ(0, prop.vValue.lVal);
        } else {
            EXPECT_EQ(VT_BOOL, prop.vValue.vt);
            EXPECT_EQ(VARIANT_TRUE, prop.vValue.boolVal);
        }
    }
    // Freed from the inside out: each variant is cleared, then its set's property array is freed,
    // and the array of sets comes last because it holds the pointers to the others.
    for (ULONG s = 0; s < cSets; ++s) {
        for (ULONG p = 0; p < rgSets[s].cProperties; ++p) ::VariantClear(&rgSets[s].rgProperties[p].vValue);
        ::CoTaskMemFree(rgSets[s].rgProperties);
    }
    ::CoTaskMemFree(rgSets);
}

// Columns is the one case with a restriction, since COLUMNS without a table name returns
// E_INVALIDARG and would never reach the checks.
INSTANTIATE_TEST_SUITE_P(Schemas, SchemaRowsetObject,
                         ::testing::Values(CSchemaCase{"Tables", &DBSCHEMA_TABLES, {}},
                                           CSchemaCase{"Columns", &DBSCHEMA_COLUMNS, TableName(u"Customer")},
                                           CSchemaCase{"ProviderTypes", &DBSCHEMA_PROVIDER_TYPES, {}}),
                         [](const ::testing::TestParamInfo<CSchemaCase>& info) { return info.param.pszCase; });

}  // namespace
