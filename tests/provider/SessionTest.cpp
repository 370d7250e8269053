// SessionTest.cpp - the session: opening tables by id, the schema rowsets'
// restriction checks and list, its data source and the open-session count.
#include "ProviderHarness.h"

namespace {

// The document holds two item elements, so the tests that expect an empty rowset would notice if
// rows were handed out.
const char kShop[] =
    "<?xml version=\"1.0\"?>\n"
    "<shop>\n"
    "  <item sku=\"A1\"><name>Hammer</name></item>\n"
    "  <item sku=\"B2\"><name>Kite</name></item>\n"
    "</shop>\n";

// Each test starts with kShop already open. A test that needs other initialization properties has
// to call TearDown and then Open again.
class SessionTest : public ProviderTest {
protected:
    void SetUp() override { Open(kShop); }

    // Opens with no outer object and no property sets. Tests of those two arguments call
    // IOpenRowset directly.
    HRESULT OpenTable(DBID* pTableID, DBID* pIndexID, REFIID riid, IUnknown** ppRowset) {
        CComQIPtr<IOpenRowset> spOpen(m_spSession, IID_IOpenRowset);
        EXPECT_TRUE(spOpen);
        // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that
        // returns a value, so the null pointer is turned away here.
        if (!spOpen) return E_NOINTERFACE;
        return spOpen->OpenRowset(nullptr, pTableID, pIndexID, riid, 0, nullptr, ppRowset);
    }

    // Expected columns of the table item, in rowset order. The bookmark has to stay first:
    // OpenRowsetInterfacesAndArguments drops it with begin() + 1 to get the list without
    // bookmarks.
    static const std::vector<ColumnDesc>& ItemColumns() {
        static const std::vector<ColumnDesc> s_columns = {
            {u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK, 8, DBTYPE_BYTES},
            {u"rowid", 1, DBCOLUMNFLAGS_ISROWID, 120, DBTYPE_STR},
            {u"sku", 2, DBCOLUMNFLAGS_WRITE, 120, DBTYPE_STR},
            {u"name", 3, DBCOLUMNFLAGS_WRITE, 120, DBTYPE_STR},
        };
        return s_columns;
    }
};

// Opening by id yields a rowset that has the table's columns but no rows. The failing cases tell
// apart an id that is absent, one whose name is null and one whose name is empty.
TEST_F(SessionTest, OpenRowsetByTableId) {
    // No element has a name with a blank or a comma in it, so such a name
    // is a missing table. Written without quotes, either would open the
    // table item.
    struct Case {
        const char* what;
        // False passes a null table id, whatever the next two fields hold.
        bool bTable;
        DBKIND eTableKind;
        const char16_t* pszTable;
        bool bIndex;
        // A null here with bIndex true is an index id without a name, which gives DB_E_NOTABLE.
        // With bIndex false there is no index id, and if the table id is absent too the result is
        // E_INVALIDARG.
        const char16_t* pszIndex;
        HRESULT hr;
    } cases[] = {
        {"a table by name", true, DBKIND_NAME, u"item", false, nullptr, S_OK},
        {"a name with a blank", true, DBKIND_NAME, u"item name", false, nullptr, DB_E_NOTABLE},
        {"a name with a comma", true, DBKIND_NAME, u"item,shop", false, nullptr, DB_E_NOTABLE},
        {"a keyword", true, DBKIND_NAME, u"WHERE", false, nullptr, DB_E_NOTABLE},
        {"a name with a double quote", true, DBKIND_NAME, u"it\"em", false, nullptr, DB_E_NOTABLE},
        {"a null name", true, DBKIND_NAME, nullptr, false, nullptr, DB_E_NOTABLE},
        {"a null GUID name", true, DBKIND_GUID_NAME, nullptr, false, nullptr, DB_E_NOTABLE},
        {"an empty name", true, DBKIND_NAME, u"", false, nullptr, DB_E_ERRORSOCCURRED},
        {"a GUID and name", true, DBKIND_GUID_NAME, u"item", false, nullptr, DB_E_NOCOMMAND},
        {"an index only", false, DBKIND_NAME, nullptr, true, u"item", DB_E_NOCOMMAND},
        {"an index with a null name", false, DBKIND_NAME, nullptr, true, nullptr, DB_E_NOTABLE},
        {"neither", false, DBKIND_NAME, nullptr, false, nullptr, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBID table = NameId(c.pszTable);
        // The kind is replaced after NameId has set the name, so the DBKIND_GUID_NAME cases run
        // with the same name pointer as the DBKIND_NAME ones.
        table.eKind = c.eTableKind;
        DBID index = NameId(c.pszIndex);
        // A new pointer for each case, so the check for null after a failure cannot see the rowset
        // of an earlier case.
        CComPtr<IRowset> spRowset;
        HRESULT hr = OpenTable(c.bTable ? &table : nullptr, c.bIndex ? &index : nullptr, IID_IRowset,
                               reinterpret_cast<IUnknown**>(&spRowset));
        EXPECT_EQ(c.hr, hr);
        if (c.hr != S_OK) {
            EXPECT_FALSE(spRowset);
            continue;
        }
        ASSERT_TRUE(spRowset);
        // The table's columns and not one row.
        EXPECT_EQ(ItemColumns(), Columns(spRowset));
        EXPECT_TRUE(ReadAll(spRowset).empty());
    }
}

TEST_F(SessionTest, OpenRowsetOfAMissingTableWhenProtected) {
    // SetUp has opened kShop without the property, so that session is closed first. The framework
    // calls TearDown again after the test, for the second Open.
    TearDown();
    Open(kShop, {MakeInitBool(DBPROP_PROTECTMISSINGTABLES, true)});  // "Protect Missing Tables"
    // Exactly one table of that name, which contributes nothing; a name no
    // element can carry, too.
    for (const char16_t* pszName : {u"SELECT", u"item name", u"item|//shop"}) {
        DBID table = NameId(pszName);
        CComPtr<IRowset> spRowset;
        ASSERT_EQ(S_OK, OpenTable(&table, nullptr, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
        // Without the property, "item name" gives DB_E_NOTABLE in OpenRowsetByTableId. With it the
        // open succeeds, and the bookmark is the only column left.
        EXPECT_EQ((std::vector<ColumnDesc>{{u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK, 8, DBTYPE_BYTES}}),
                  Columns(spRowset));
        EXPECT_TRUE(ReadAll(spRowset).empty());
    }
}

TEST_F(SessionTest, OpenRowsetInterfacesAndArguments) {
    DBID table = NameId(u"item");
    CComQIPtr<IOpenRowset> spOpen(m_spSession, IID_IOpenRowset);
    ASSERT_TRUE(spOpen);

    // A pointer that is not null and is never followed. Finding null afterwards shows that the
    // failed call cleared its output.
    IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
    // The query runs, then there is no interface to hand out.
    EXPECT_EQ(E_NOINTERFACE, spOpen->OpenRowset(nullptr, &table, nullptr, IID_NULL, 0, nullptr, &pRowset));
    EXPECT_EQ(nullptr, pRowset);
    // A real interface that the rowset cannot offer gives DB_E_ERRORSOCCURRED, unlike IID_NULL
    // above, which gives E_NOINTERFACE.
    EXPECT_EQ(DB_E_ERRORSOCCURRED,
              spOpen->OpenRowset(nullptr, &table, nullptr, IID_IRowsetScroll, 0, nullptr, &pRowset));
    EXPECT_EQ(nullptr, pRowset);
    // A table that is missing fails even when nobody wants the rowset.
    DBID missing = NameId(u"nothing");
    EXPECT_EQ(DB_E_NOTABLE, spOpen->OpenRowset(nullptr, &missing, nullptr, IID_IRowset, 0, nullptr, nullptr));
    EXPECT_EQ(S_OK, spOpen->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 0, nullptr, nullptr));

    // Any outer object that is not null will do to ask for aggregation; the session's own IUnknown
    // is at hand.
    CComPtr<IUnknown> spOuter;
    ASSERT_EQ(S_OK, spOpen->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spOuter)));
    EXPECT_EQ(DB_E_NOAGGREGATION, spOpen->OpenRowset(spOuter, &table, nullptr, IID_IRowset, 0, nullptr, &pRowset));
    // One property set is announced but the array is null.
    EXPECT_EQ(E_INVALIDARG, spOpen->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 1, nullptr, &pRowset));

    // Bookmarks off through the rowset properties: no bookmark column.
    DBPROP prop = MakeInitBool(DBPROP_IRowsetLocate, false);
    DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, spOpen->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 1, &set,
                                       reinterpret_cast<IUnknown**>(&spRowset)));
    EXPECT_EQ(std::vector<ColumnDesc>(ItemColumns().begin() + 1, ItemColumns().end()), Columns(spRowset));
}

// Of the restrictions tried, only the third, TABLE_NAME, may carry a value, and it must be a
// string. The others have to be VT_EMPTY; VT_NULL counts as a value. Trailing empty ones are
// accepted up to a limit: four pass and five fail for TABLES, two pass and three fail for
// PROVIDER_TYPES.
TEST_F(SessionTest, GetRowsetChecksRestrictions) {
    CComQIPtr<IDBSchemaRowset> spSchema(m_spSession, IID_IDBSchemaRowset);
    ASSERT_TRUE(spSchema);
    const GUID kUnknownSchema = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        const GUID* pguid;
        // The position in the list is the restriction's position, and the length is the count
        // passed. {VT_EMPTY, VT_EMPTY, VT_BSTR} is three restrictions with only TABLE_NAME given.
        std::vector<VARTYPE> types;  // VT_BSTR restrictions hold "item"
        HRESULT hr;
    } cases[] = {
        {"TABLES without restrictions", &DBSCHEMA_TABLES, {}, S_OK},
        {"TABLES by TABLE_NAME", &DBSCHEMA_TABLES, {VT_EMPTY, VT_EMPTY, VT_BSTR}, S_OK},
        {"TABLES by TABLE_CATALOG", &DBSCHEMA_TABLES, {VT_BSTR}, E_INVALIDARG},
        {"TABLES with a NULL catalog", &DBSCHEMA_TABLES, {VT_NULL}, E_INVALIDARG},
        {"TABLES with an integer name", &DBSCHEMA_TABLES, {VT_EMPTY, VT_EMPTY, VT_I4}, E_INVALIDARG},
        {"TABLES with five restrictions", &DBSCHEMA_TABLES, {VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY},
         E_INVALIDARG},
        {"TABLES with four empty restrictions", &DBSCHEMA_TABLES, {VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY}, S_OK},
        {"COLUMNS by TABLE_NAME", &DBSCHEMA_COLUMNS, {VT_EMPTY, VT_EMPTY, VT_BSTR}, S_OK},
        {"COLUMNS by COLUMN_NAME", &DBSCHEMA_COLUMNS, {VT_EMPTY, VT_EMPTY, VT_BSTR, VT_BSTR}, E_INVALIDARG},
        {"PROVIDER_TYPES without restrictions", &DBSCHEMA_PROVIDER_TYPES, {}, S_OK},
        {"PROVIDER_TYPES with two empty restrictions", &DBSCHEMA_PROVIDER_TYPES, {VT_EMPTY, VT_EMPTY}, S_OK},
        {"PROVIDER_TYPES with three restrictions", &DBSCHEMA_PROVIDER_TYPES, {VT_EMPTY, VT_EMPTY, VT_EMPTY},
         E_INVALIDARG},
        {"PROVIDER_TYPES by DATA_TYPE", &DBSCHEMA_PROVIDER_TYPES, {VT_UI2}, E_INVALIDARG},
        {"a schema of no one", &kUnknownSchema, {}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CComVariant> restrictions(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            if (c.types[i] == VT_BSTR) {
                restrictions[i] = CComVariant(u"item");
            } else {
                // Setting the type by hand is enough because VT_EMPTY, VT_NULL, VT_I4 and VT_UI2
                // own no memory. The zero below gives the integer types a defined value.
                restrictions[i].vt = c.types[i];
                restrictions[i].lVal = 0;
            }
        }
        CComPtr<IRowset> spRowset;
        // With no restrictions the array is passed as an explicit null, since data() of an empty
        // vector need not be null.
        EXPECT_EQ(c.hr, spSchema->GetRowset(nullptr, *c.pguid, static_cast<ULONG>(restrictions.size()),
                                            restrictions.empty() ? nullptr : restrictions.data(), IID_IRowset, 0,
                                            nullptr, reinterpret_cast<IUnknown**>(&spRowset)));
        EXPECT_EQ(SUCCEEDED(c.hr), spRowset != nullptr);
    }

    IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
    // Left without a value on purpose: it is passed with a count of 0, so the call has no reason
    // to read it.
    VARIANT none[1];
    EXPECT_EQ(E_INVALIDARG,
              spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0, nullptr, nullptr));
    // One restriction is announced without an array.
    EXPECT_EQ(E_INVALIDARG,
              spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 1, nullptr, IID_IRowset, 0, nullptr, &pRowset));
    EXPECT_EQ(nullptr, pRowset);
    EXPECT_EQ(E_INVALIDARG, spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 0, none, IID_IRowset, 1, nullptr, &pRowset));
}

TEST_F(SessionTest, GetRowsetDispatchesToTheSchemaRowsets) {
    CComQIPtr<IDBSchemaRowset> spSchema(m_spSession, IID_IDBSchemaRowset);
    ASSERT_TRUE(spSchema);
    CComPtr<IRowset> spTables, spColumns, spTypes;
    ASSERT_EQ(S_OK, spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0, nullptr,
                                        reinterpret_cast<IUnknown**>(&spTables)));
    // ASSERT, because the next line indexes into the list.
    ASSERT_EQ(9u, Columns(spTables).size());
    // These rowsets have no bookmark in front, so entry 2 is the third schema column, the same
    // position TABLE_NAME has among the restrictions. COLUMN_NAME is entry 3 below for the same
    // reason.
    EXPECT_EQ(u"TABLE_NAME", Columns(spTables)[2].name);

    // The first two stay VT_EMPTY, so only the table name restricts the rowset.
    CComVariant restrictions[3];
    restrictions[2] = CComVariant(u"item");
    ASSERT_EQ(S_OK, spSchema->GetRowset(nullptr, DBSCHEMA_COLUMNS, 3, restrictions, IID_IRowset, 0, nullptr,
                                        reinterpret_cast<IUnknown**>(&spColumns)));
    EXPECT_EQ(u"COLUMN_NAME", Columns(spColumns)[3].name);

    ASSERT_EQ(S_OK, spSchema->GetRowset(nullptr, DBSCHEMA_PROVIDER_TYPES, 0, nullptr, IID_IRowset, 0, nullptr,
                                        reinterpret_cast<IUnknown**>(&spTypes)));
    // The rowset has its full set of columns although it lists no types.
    EXPECT_EQ(21u, Columns(spTypes).size());
    EXPECT_TRUE(ReadAll(spTypes).empty());
}

TEST_F(SessionTest, GetSchemasListsTheThreeSchemas) {
    CComQIPtr<IDBSchemaRowset> spSchema(m_spSession, IID_IDBSchemaRowset);
    ASSERT_TRUE(spSchema);
    // A start value other than the expected count, so the check shows that the call wrote it.
    ULONG cSchemas = 99;
    GUID* rgSchemas = nullptr;
    ULONG* rgMasks = nullptr;
    // Both arrays are allocated by the provider and belong to the caller, who releases them with
    // CoTaskMemFree.
    ASSERT_EQ(S_OK, spSchema->GetSchemas(&cSchemas, &rgSchemas, &rgMasks));
    ASSERT_EQ(3u, cSchemas);
    EXPECT_TRUE(IsEqualGUID(DBSCHEMA_TABLES, rgSchemas[0]));
    EXPECT_TRUE(IsEqualGUID(DBSCHEMA_COLUMNS, rgSchemas[1]));
    EXPECT_TRUE(IsEqualGUID(DBSCHEMA_PROVIDER_TYPES, rgSchemas[2]));
    // Bit n stands for restriction n counted from zero, so 4 is 1 << 2, the third one, TABLE_NAME.
    // This must agree with what GetRowset accepts; PROVIDER_TYPES takes no restriction value and
    // has mask 0.
    EXPECT_EQ(4u, rgMasks[0]);
    EXPECT_EQ(4u, rgMasks[1]);
    EXPECT_EQ(0u, rgMasks[2]);
    ::CoTaskMemFree(rgSchemas);
    ::CoTaskMemFree(rgMasks);

    // The masks are optional; the list is not.
    rgSchemas = nullptr;
    ASSERT_EQ(S_OK, spSchema->GetSchemas(&cSchemas, &rgSchemas, nullptr));
    EXPECT_EQ(3u, cSchemas);
    ::CoTaskMemFree(rgSchemas);
    // When one required output is missing, the other must still be reset: the count to 0 here, the
    // list to null below.
    cSchemas = 99;
    EXPECT_EQ(E_INVALIDARG, spSchema->GetSchemas(&cSchemas, nullptr, nullptr));
    EXPECT_EQ(0u, cSchemas);
    rgSchemas = reinterpret_cast<GUID*>(1);
    EXPECT_EQ(E_INVALIDARG, spSchema->GetSchemas(nullptr, &rgSchemas, nullptr));
    EXPECT_EQ(nullptr, rgSchemas);
}

TEST_F(SessionTest, InterfacesAndDataSource) {
    for (const IID* piid : {&IID_IGetDataSource, &IID_IOpenRowset, &IID_ISessionProperties, &IID_IObjectWithSite,
                            &IID_IDBSchemaRowset, &IID_IDBCreateCommand}) {
        CComPtr<IUnknown> sp;
        EXPECT_EQ(S_OK, m_spSession->QueryInterface(*piid, reinterpret_cast<void**>(&sp)));
    }
    CComPtr<IUnknown> spNone;
    // IDBInitialize belongs to the data source, so the session must not answer to it.
    EXPECT_EQ(E_NOINTERFACE, m_spSession->QueryInterface(IID_IDBInitialize, reinterpret_cast<void**>(&spNone)));

    CComQIPtr<IGetDataSource> spGet(m_spSession, IID_IGetDataSource);
    CComPtr<IUnknown> spDataSource;
    ASSERT_EQ(S_OK, spGet->GetDataSource(IID_IUnknown, &spDataSource));
    CComPtr<IUnknown> spExpected;
    // COM guarantees one pointer per object only for IUnknown, so both sides are asked for that
    // interface before they are compared.
    m_spInitialize->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spExpected));
    EXPECT_EQ(spExpected.p, spDataSource.p);
    EXPECT_EQ(E_INVALIDARG, spGet->GetDataSource(IID_IUnknown, nullptr));
    CComPtr<IUnknown> spMissing;
    EXPECT_EQ(E_NOINTERFACE, spGet->GetDataSource(IID_IRowset, &spMissing));
}

TEST_F(SessionTest, DataSourceCountsItsOpenSessions) {
    // While a session lives, the data source cannot be uninitialized.
    EXPECT_EQ(DB_E_OBJECTOPEN, m_spInitialize->Uninitialize());
    CComPtr<IUnknown> spSecond;
    CComQIPtr<IDBCreateSession> spCreate(m_spInitialize, IID_IDBCreateSession);
    ASSERT_EQ(S_OK, spCreate->CreateSession(nullptr, IID_IUnknown, &spSecond));
    // One of two sessions goes. The second alone must still block Uninitialize, which a plain open
    // flag cleared by the first release would miss.
    m_spSession.Release();
    EXPECT_EQ(DB_E_OBJECTOPEN, m_spInitialize->Uninitialize());
    // A command keeps its session alive.
    CComQIPtr<IDBCreateCommand> spCreateCommand(spSecond, IID_IDBCreateCommand);
    CComPtr<IUnknown> spCommand;
    ASSERT_EQ(S_OK, spCreateCommand->CreateCommand(nullptr, IID_IUnknown, &spCommand));
    // This pointer is a reference to the session as well. It has to go along with spSecond, so
    // that the command is the only thing left holding the session.
    spCreateCommand.Release();
    spSecond.Release();
    EXPECT_EQ(DB_E_OBJECTOPEN, m_spInitialize->Uninitialize());
    // The last reference to the command takes the session with it, and the open count reaches
    // zero. TearDown later finds m_spSession empty and the data source already uninitialized.
    spCommand.Release();
    EXPECT_EQ(S_OK, m_spInitialize->Uninitialize());
}

TEST_F(SessionTest, CreateCommandArgumentsAndAggregation) {
    CComQIPtr<IDBCreateCommand> spCreate(m_spSession, IID_IDBCreateCommand);
    ASSERT_TRUE(spCreate);
    EXPECT_EQ(E_INVALIDARG, spCreate->CreateCommand(nullptr, IID_ICommand, nullptr));
    CComPtr<IUnknown> spOuter;
    // Serves twice: as the outer object that is refused, and as the session's identity for the
    // comparison with GetDBSession at the end.
    m_spSession->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spOuter));
    IUnknown* pCommand = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(DB_E_NOAGGREGATION, spCreate->CreateCommand(spOuter, IID_ICommand, &pCommand));
    EXPECT_EQ(nullptr, pCommand);

    // The command hands out its session.
    CComPtr<ICommand> spCommand;
    ASSERT_EQ(S_OK, spCreate->CreateCommand(nullptr, IID_ICommand, reinterpret_cast<IUnknown**>(&spCommand)));
    CComPtr<IUnknown> spSession;
    ASSERT_EQ(S_OK, spCommand->GetDBSession(IID_IUnknown, &spSession));
    EXPECT_EQ(spOuter.p, spSession.p);
    EXPECT_EQ(E_INVALIDARG, spCommand->GetDBSession(IID_IUnknown, nullptr));
}

}  // namespace
