// ProviderObjectsTest.cpp - the data source, session and command templates
// and the schema rowset templates on the test provider.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Adds schema access to the shared fixture. Each test first calls MakeSource or MakeCommand, since
// the m_sp members it then uses come from that setup.
class ProviderObjectsTest : public CProviderTest {
protected:
    // Reads m_spSession, so MakeCommand has to run first. Each call takes a fresh reference, and a
    // chained call such as Schema()->GetRowset holds it until the end of the full expression.
    CComPtr<IDBSchemaRowset> Schema() {
        CComPtr<IDBSchemaRowset> sp;
        m_spSession->QueryInterface(IID_IDBSchemaRowset, reinterpret_cast<void**>(&sp));
        return sp;
    }
};

// Builds a DBID that borrows psz without copying it, so the string must outlive the DBID. The cast
// is needed because the structure declares a non-const name. A null psz gives an id of kind name
// that has no name, which the OpenRowset test uses.
DBID NameId(LPCOLESTR psz, DBKIND eKind = DBKIND_NAME) {
    DBID id = DB_NULLID;
    id.eKind = eKind;
    id.uName.pwszName = const_cast<LPOLESTR>(psz);
    return id;
}

// ---------------------------------------------------------------- data source
TEST_F(ProviderObjectsTest, SessionsNeedAnInitializedDataSourceAndAreCounted) {
    // This leaves the data source uninitialized: CreateSession answers E_UNEXPECTED until
    // Initialize is called below.
    MakeSource();
    CComPtr<IDBCreateSession> spCreate;
    ASSERT_EQ(m_spInit->QueryInterface(IID_IDBCreateSession, reinterpret_cast<void**>(&spCreate)), S_OK);
    // The value 1 is a marker and is never dereferenced. It lets the test see that a failing call
    // itself writes null to the out parameter.
    IUnknown* p = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(spCreate->CreateSession(nullptr, IID_IOpenRowset, &p), E_UNEXPECTED);
    EXPECT_EQ(p, nullptr);
    // The source is still uninitialized here, so E_INVALIDARG instead of E_UNEXPECTED shows that
    // the missing out pointer takes precedence over the state.
    EXPECT_EQ(spCreate->CreateSession(nullptr, IID_IOpenRowset, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_spInit->Initialize(), S_OK);
    // The outer argument merely has to be non-null. It is not a real COM object, so this works as
    // long as the call is refused before the outer is used.
    EXPECT_EQ(spCreate->CreateSession(reinterpret_cast<IUnknown*>(&spCreate), IID_IOpenRowset, &p),
              DB_E_NOAGGREGATION);

    CComPtr<IGetDataSource> spSession;
    // The cast is valid because the requested IID matches the smart pointer's interface type. The
    // same pairing has to hold wherever a typed pointer is passed as IUnknown**.
    ASSERT_EQ(spCreate->CreateSession(nullptr, IID_IGetDataSource, reinterpret_cast<IUnknown**>(&spSession)), S_OK);
    CComPtr<IUnknown> spDataSource, spSelf;
    ASSERT_EQ(spSession->GetDataSource(IID_IUnknown, &spDataSource), S_OK);
    // COM promises a stable pointer just for IID_IUnknown, so both sides are queried for that
    // interface before they are compared as identities.
    ASSERT_EQ(m_spInit->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spSelf)), S_OK);
    EXPECT_EQ(spDataSource.p, spSelf.p);
    EXPECT_EQ(spSession->GetDataSource(IID_IUnknown, nullptr), E_INVALIDARG);
    // The open session blocks Uninitialize. References to the data source itself, such as spCreate
    // and spDataSource, do not block it: they are still held when the second attempt succeeds.
    EXPECT_EQ(m_spInit->Uninitialize(), DB_E_OBJECTOPEN);
    spSession.Release();
    EXPECT_EQ(m_spInit->Uninitialize(), S_OK);

    // The source is uninitialized again at this point, so the class id has to be available without
    // a connection.
    CComPtr<IPersist> spPersist;
    ASSERT_EQ(m_spInit->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&spPersist)), S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(spPersist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_TestSource));
    // A null argument gives E_FAIL here, not the E_INVALIDARG that the session calls return.
    EXPECT_EQ(spPersist->GetClassID(nullptr), E_FAIL);
}

// ---------------------------------------------------------------- command
TEST_F(ProviderObjectsTest, CommandTextAndDialect) {
    MakeCommand();
    // Both outputs start with non-null values, so the checks prove that GetCommandText resets them
    // even when there is no text to return.
    LPOLESTR psz = reinterpret_cast<LPOLESTR>(1);
    GUID guid = DBGUID_SQL;
    EXPECT_EQ(m_spCommand->GetCommandText(&guid, &psz), DB_E_NOCOMMAND);
    EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL));
    EXPECT_EQ(psz, nullptr);
    IUnknown* pRowset = nullptr;
    EXPECT_EQ(m_spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, &pRowset), DB_E_NOCOMMAND);

    // SQL is accepted because the data source reports some SQL support.
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_SQL, u"3"), S_OK);
    EXPECT_EQ(m_spCommand->SetCommandText(GUID_NULL, u"4"), DB_E_DIALECTNOTSUPPORTED);
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"2"), S_OK);
    // Asking for DBGUID_SQL while the text was stored under DBGUID_DEFAULT still returns the text.
    // The success code DB_S_DIALECTIGNORED reports the mismatch, and guid is overwritten with the
    // stored dialect.
    guid = DBGUID_SQL;
    ASSERT_EQ(m_spCommand->GetCommandText(&guid, &psz), DB_S_DIALECTIGNORED);
    EXPECT_TRUE(std::u16string(psz) == u"2");
    EXPECT_TRUE(IsEqualGUID(guid, DBGUID_DEFAULT));
    ::CoTaskMemFree(psz);
    // Without a dialect argument there is nothing to compare, so the result is plain S_OK. Each
    // returned string is a separate allocation that the caller frees.
    ASSERT_EQ(m_spCommand->GetCommandText(nullptr, &psz), S_OK);
    ::CoTaskMemFree(psz);
    EXPECT_EQ(m_spCommand->GetCommandText(nullptr, nullptr), E_INVALIDARG);
    // A null text leaves the command without text.
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, nullptr), S_OK);
    EXPECT_EQ(m_spCommand->GetCommandText(nullptr, &psz), DB_E_NOCOMMAND);
}

// The command text sets the number of rows: u"3" yields a row count of 3 and u"4" a count of 4.
// The test follows one command through refused, open and released rowsets.
TEST_F(ProviderObjectsTest, ExecuteMakesIndependentRowsetsAndCountsThem) {
    MakeCommand();
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"3"), S_OK);
    // IID_NULL runs nothing and touches nothing.
    DBROWCOUNT cRows = 77;
    IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
    // The counter is static and shared by the tests in the process, so it is compared with a
    // snapshot and not with a fixed number.
    const int cExecutes = CTestRowset::s_cExecutes;
    EXPECT_EQ(m_spCommand->Execute(nullptr, IID_NULL, nullptr, &cRows, &pRowset), S_OK);
    EXPECT_EQ(cRows, 77);
    EXPECT_EQ(pRowset, reinterpret_cast<IUnknown*>(1));
    EXPECT_EQ(CTestRowset::s_cExecutes, cExecutes);
    EXPECT_EQ(m_spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, nullptr), E_INVALIDARG);
    // The address of cRows merely serves as a non-null outer. The requested interface is not
    // IID_IUnknown, and the call is refused with DB_E_NOAGGREGATION.
    EXPECT_EQ(m_spCommand->Execute(reinterpret_cast<IUnknown*>(&cRows), IID_IRowset, nullptr, &cRows, &pRowset),
              DB_E_NOAGGREGATION);

    CComPtr<IRowset> spRowset;
    ASSERT_EQ(m_spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, reinterpret_cast<IUnknown**>(&spRowset)),
              S_OK);
    EXPECT_EQ(cRows, 3);
    // While a rowset of the command lives, text and properties stay.
    EXPECT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"4"), DB_E_OBJECTOPEN);
    EXPECT_EQ(SetOneProp(CommandProps().p, DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBool(false)).hr, DB_E_OBJECTOPEN);
    CComPtr<IRowsetInfo> spInfo;
    // A second interface on the same rowset keeps the object alive after spRowset is released. The
    // command therefore stays locked until spInfo, the last reference, goes as well.
    ASSERT_EQ(spRowset->QueryInterface(IID_IRowsetInfo, reinterpret_cast<void**>(&spInfo)), S_OK);
    spRowset.Release();
    EXPECT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"4"), DB_E_OBJECTOPEN);
    // Release also sets the smart pointer to null. The operator& of CComPtr expects that before
    // spInfo is reused as an out parameter below.
    spInfo.Release();
    EXPECT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"4"), S_OK);
    // The change succeeds now that no rowset is open. The next Execute has to carry this value
    // into the new rowset, where it is read back through IRowsetInfo.
    ASSERT_EQ(SetOneProp(CommandProps().p, DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBool(false)).hr, S_OK);

    // The rowset keeps the values the command had at Execute.
    ASSERT_EQ(m_spCommand->Execute(nullptr, IID_IRowsetInfo, nullptr, &cRows, reinterpret_cast<IUnknown**>(&spInfo)),
              S_OK);
    EXPECT_EQ(cRows, 4);
    EXPECT_EQ(GetOneProp(spInfo.p, DBPROPSET_ROWSET, DBPROP_CANHOLDROWS).value.boolVal, VARIANT_FALSE);
    spInfo.Release();
    // Setting the property again succeeds because the second rowset is gone too, so the open count
    // has returned to zero a second time.
    ASSERT_EQ(SetOneProp(CommandProps().p, DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBool(true)).hr, S_OK);
}

// The text u"fail" makes execution fail after a rowset object has been created. The preset 77 and
// marker pointer must be replaced by 0 and null, and the command must be free to take new text.
TEST_F(ProviderObjectsTest, FailedExecuteLeavesNoRowset) {
    MakeCommand();
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"fail"), S_OK);
    DBROWCOUNT cRows = 77;
    IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(m_spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, &pRowset), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(pRowset, nullptr);
    EXPECT_EQ(cRows, 0);
    // The discarded rowset no longer counts as open.
    EXPECT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"1"), S_OK);
}

TEST_F(ProviderObjectsTest, AggregatedRowsetAnswersThroughItsOuterObject) {
    MakeCommand();
    ASSERT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"2"), S_OK);
    // A minimal outer object for aggregation. It lives on the stack, so Release just counts and
    // never deletes. It answers IID_IUnknown itself, which makes it the identity of the whole
    // aggregate.
    struct COuter : IUnknown {
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
            if (IsEqualIID(riid, IID_IUnknown)) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            // Everything except IID_IUnknown goes to the inner object. m_pInner must be filled by
            // Execute before such a query arrives.
            return m_pInner->QueryInterface(riid, ppv);
        }
        STDMETHOD_(ULONG, AddRef)() override { return ++m_cRef; }
        STDMETHOD_(ULONG, Release)() override { return --m_cRef; }
        ULONG m_cRef = 1;
        IUnknown* m_pInner = nullptr;
    } outer;
    // An outer object is accepted together with IID_IUnknown. The pointer returned is the inner
    // object's own IUnknown, which the outer keeps to control the inner object's lifetime.
    ASSERT_EQ(m_spCommand->Execute(&outer, IID_IUnknown, nullptr, nullptr, &outer.m_pInner), S_OK);
    IRowset* pRowset = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IRowset, reinterpret_cast<void**>(&pRowset)), S_OK);
    IUnknown* pIdentity = nullptr;
    // Querying an inner interface for IUnknown has to lead back to the outer object. Returning the
    // inner one would give the aggregate two identities.
    ASSERT_EQ(pRowset->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)), S_OK);
    EXPECT_EQ(pIdentity, static_cast<IUnknown*>(&outer));
    DBCOUNTITEM c = 0;
    HROW* rg = nullptr;
    // Five rows are requested and two exist, so the call returns the success code DB_S_ENDOFROWSET
    // with c equal to 2. Because rg starts as null, the provider allocates the handle array and
    // the caller frees it after ReleaseRows.
    EXPECT_EQ(pRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 5, &c, &rg), DB_S_ENDOFROWSET);
    EXPECT_EQ(c, 2u);
    pRowset->ReleaseRows(c, rg, nullptr, nullptr, nullptr);
    ::CoTaskMemFree(rg);
    // References taken through pRowset and pIdentity count on the outer object. The inner object
    // holds the single reference from Execute, so one Release brings it to zero and unlocks the
    // command text.
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
    EXPECT_EQ(m_spCommand->SetCommandText(DBGUID_DEFAULT, u"1"), S_OK);
}

TEST_F(ProviderObjectsTest, CommandColumnsAndConversionsNeedTheRowset) {
    MakeCommand();
    CComPtr<IColumnsInfo> spColumns;
    ASSERT_EQ(m_spCommand->QueryInterface(IID_IColumnsInfo, reinterpret_cast<void**>(&spColumns)), S_OK);
    DBORDINAL c = 9;
    DBCOLUMNINFO* rg = nullptr;
    OLECHAR* pStrings = nullptr;
    // No text is set and no rowset exists, yet the call succeeds. It replaces the preset 9 with
    // zero columns and returns a null array, so there is nothing to free.
    EXPECT_EQ(spColumns->GetColumnInfo(&c, &rg, &pStrings), S_OK);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(rg, nullptr);
    CComPtr<IConvertType> spConvert;
    ASSERT_EQ(m_spCommand->QueryInterface(IID_IConvertType, reinterpret_cast<void**>(&spConvert)), S_OK);
    // The data source does not convert on commands.
    EXPECT_EQ(spConvert->CanConvert(DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_COLUMN), DB_E_BADCONVERTFLAG);
    // The parameter flag is refused with the same code as the column flag.
    EXPECT_EQ(spConvert->CanConvert(DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_PARAMETER), DB_E_BADCONVERTFLAG);
    CComPtr<IUnknown> spSession;
    // The command must hand back the very session that made it, so both pointers are fetched as
    // IUnknown and compared as identities.
    EXPECT_EQ(m_spCommand->GetDBSession(IID_IUnknown, &spSession), S_OK);
    CComPtr<IUnknown> spSessionSelf;
    m_spSession->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spSessionSelf));
    EXPECT_EQ(spSession.p, spSessionSelf.p);
    // Cancelling while nothing runs counts as success.
    EXPECT_EQ(m_spCommand->Cancel(), S_OK);
}

// ---------------------------------------------------------------- OpenRowset
TEST_F(ProviderObjectsTest, OpenRowsetAppliesPropertiesAndTheTableId) {
    MakeCommand();
    // The table name plays the part of the command text: a table called u"3" opens a rowset with
    // three rows.
    DBID table = NameId(u"3");
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 0, nullptr,
                                      reinterpret_cast<IUnknown**>(&spRowset)),
              S_OK);
    DBCOUNTITEM c = 0;
    HROW* rg = nullptr;
    EXPECT_EQ(spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 9, &c, &rg), DB_S_ENDOFROWSET);
    EXPECT_EQ(c, 3u);
    spRowset->ReleaseRows(c, rg, nullptr, nullptr, nullptr);
    ::CoTaskMemFree(rg);
    // The smart pointer must be empty before its address is passed to OpenRowset again further
    // down.
    spRowset.Release();

    IUnknown* p = reinterpret_cast<IUnknown*>(1);
    // The kind says that a name is present but the pointer is null, which gives DB_E_NOTABLE.
    // Passing no DBID at all gives E_INVALIDARG.
    DBID nullName = NameId(nullptr);
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &nullName, nullptr, IID_IRowset, 0, nullptr, &p), DB_E_NOTABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, nullptr, nullptr, IID_IRowset, 0, nullptr, &p), E_INVALIDARG);
    EXPECT_EQ(m_spSession->OpenRowset(reinterpret_cast<IUnknown*>(&c), &table, nullptr, IID_IRowset, 0, nullptr, &p),
              DB_E_NOAGGREGATION);
    // One property set is announced but the array pointer is null, so the count and the pointer
    // contradict each other.
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 1, nullptr, &p), E_INVALIDARG);
    const int cExecutes = CTestRowset::s_cExecutes;
    // IID_NULL behaves differently from Execute on a command, which runs nothing and returns S_OK.
    // Here the query runs, and then the interface request fails.
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_NULL, 0, nullptr, &p), E_NOINTERFACE);
    EXPECT_EQ(CTestRowset::s_cExecutes, cExecutes + 1);  // the query ran first

    // Optional properties that fail are reported with the rowset; required ones end the call.
    std::vector<DBPROP> props{MakeProp(DBPROP_CANHOLDROWS, VBool(false)),
                              MakeProp(DBPROP_IRowset, VBool(false), DBPROPOPTIONS_OPTIONAL)};
    // The set points into the vector's storage, so props must not grow while set is in use. It
    // also means that statuses written by the provider and later edits to props are seen on both
    // sides.
    DBPROPSET set = {props.data(), 2, DBPROPSET_ROWSET};
    ASSERT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowsetInfo, 1, &set,
                                      reinterpret_cast<IUnknown**>(&spRowset)),
              DB_S_ERRORSOCCURRED);
    EXPECT_EQ(props[1].dwStatus, DBPROPSTATUS_NOTSET);
    CComPtr<IRowsetInfo> spInfo;
    ASSERT_EQ(spRowset->QueryInterface(IID_IRowsetInfo, reinterpret_cast<void**>(&spInfo)), S_OK);
    // The optional failure of the second property did not undo the first one, which took effect in
    // the rowset.
    EXPECT_EQ(GetOneProp(spInfo.p, DBPROPSET_ROWSET, DBPROP_CANHOLDROWS).value.boolVal, VARIANT_FALSE);
    // Without an out pointer the rowset is dropped and the property result stays.
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 1, &set, nullptr), DB_S_ERRORSOCCURRED);
    // The same property now ends the call. Its status changes from NOTSET to NOTSETTABLE, and no
    // rowset is returned.
    props[1].dwOptions = DBPROPOPTIONS_REQUIRED;
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowset, 1, &set, &p), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(props[1].dwStatus, DBPROPSTATUS_NOTSETTABLE);
    EXPECT_EQ(p, nullptr);
    // Asking for an interface the rowset does not offer is reported as a failed property, not as
    // the E_NOINTERFACE that IID_NULL gives.
    EXPECT_EQ(m_spSession->OpenRowset(nullptr, &table, nullptr, IID_IRowsetScroll, 0, nullptr, &p),
              DB_E_ERRORSOCCURRED);
    ClearProps(props);
}

// ---------------------------------------------------------------- schema rowsets
TEST_F(ProviderObjectsTest, GetSchemasListsTheMapWithRestrictionMasks) {
    MakeCommand();
    ULONG c = 9;
    GUID* rg = nullptr;
    ULONG* rgMasks = nullptr;
    ASSERT_EQ(Schema()->GetSchemas(&c, &rg, &rgMasks), S_OK);
    ASSERT_EQ(c, 2u);
    EXPECT_TRUE(IsEqualGUID(rg[0], DBSCHEMA_TABLES));
    EXPECT_TRUE(IsEqualGUID(rg[1], DBSCHEMA_PROVIDER_TYPES));
    // Bit n of a mask stands for restriction n + 1. The value 4 is bit 2, so TABLES supports just
    // its third restriction, TABLE_NAME. Zero means that PROVIDER_TYPES supports none.
    EXPECT_EQ(rgMasks[0], 4u);
    EXPECT_EQ(rgMasks[1], 0u);
    ::CoTaskMemFree(rg);
    ::CoTaskMemFree(rgMasks);
    // The mask array is optional, but the count is not. When the count is missing, rg is still set
    // to null, which replaces the stale pointer left after the free.
    ASSERT_EQ(Schema()->GetSchemas(&c, &rg, nullptr), S_OK);
    ::CoTaskMemFree(rg);
    EXPECT_EQ(Schema()->GetSchemas(nullptr, &rg, nullptr), E_INVALIDARG);
    EXPECT_EQ(rg, nullptr);
}

TEST_F(ProviderObjectsTest, GetRowsetChecksRestrictionsAgainstTheSchema) {
    MakeCommand();
    // The variants are retagged by hand below. A SHORT constructs a VT_I2, and VT_UI2 shares its
    // storage in the union, so changing vt is enough to make it unsigned.
    CComVariant empty, null, name(u"Orders"), dataType(static_cast<SHORT>(3));
    null.vt = VT_NULL;
    dataType.vt = VT_UI2;
    // Position selects the restriction, and an empty variant means that it is not given. With mask
    // 4, {empty, empty, name} fills the supported third slot and passes, while {name} fills the
    // first slot and fails. Trailing empties are accepted up to the schema's own number of
    // restrictions: four for TABLES and two for PROVIDER_TYPES.
    struct {
        const char* what;
        const GUID* pguid;
        std::vector<CComVariant> restrictions;
        HRESULT hr;
    } cases[] = {
        {"no restrictions", &DBSCHEMA_TABLES, {}, S_OK},
        {"TABLE_NAME", &DBSCHEMA_TABLES, {empty, empty, name}, S_OK},
        {"VT_NULL TABLE_NAME", &DBSCHEMA_TABLES, {empty, empty, null}, S_OK},
        {"TABLE_CATALOG is not supported", &DBSCHEMA_TABLES, {name}, E_INVALIDARG},
        {"VT_NULL counts as given", &DBSCHEMA_TABLES, {null}, E_INVALIDARG},
        {"wrong type", &DBSCHEMA_TABLES, {empty, empty, dataType}, E_INVALIDARG},
        {"too many", &DBSCHEMA_TABLES, {empty, empty, empty, empty, empty}, E_INVALIDARG},
        {"four empty", &DBSCHEMA_TABLES, {empty, empty, empty, empty}, S_OK},
        {"PROVIDER_TYPES, two empty", &DBSCHEMA_PROVIDER_TYPES, {empty, empty}, S_OK},
        {"PROVIDER_TYPES, DATA_TYPE", &DBSCHEMA_PROVIDER_TYPES, {dataType}, E_INVALIDARG},
        {"PROVIDER_TYPES, three", &DBSCHEMA_PROVIDER_TYPES, {empty, empty, empty}, E_INVALIDARG},
        {"schema not in the map", &DBSCHEMA_COLUMNS, {}, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // The marker is set afresh for each case, so a refused call has to write the null itself.
        IUnknown* p = reinterpret_cast<IUnknown*>(1);
        HRESULT hr = Schema()->GetRowset(nullptr, *c.pguid, static_cast<ULONG>(c.restrictions.size()),
                                         c.restrictions.empty() ? nullptr : c.restrictions.data(), IID_IRowset, 0,
                                         nullptr, &p);
        EXPECT_EQ(hr, c.hr) << c.what;
        // p is a raw pointer, so a rowset returned by a passing case must be released here.
        if (SUCCEEDED(hr)) p->Release();
        else EXPECT_EQ(p, nullptr) << c.what;
    }
    IUnknown* p = nullptr;
    // A count of one with no array is refused, whereas a count of zero with a null array is the
    // normal unrestricted call.
    EXPECT_EQ(Schema()->GetRowset(nullptr, DBSCHEMA_TABLES, 1, nullptr, IID_IRowset, 0, nullptr, &p), E_INVALIDARG);
    EXPECT_EQ(Schema()->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0, nullptr, nullptr),
              E_INVALIDARG);
    // As with OpenRowset, IID_NULL ends in E_NOINTERFACE instead of the silent success that a
    // command's Execute gives.
    EXPECT_EQ(Schema()->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_NULL, 0, nullptr, &p), E_NOINTERFACE);
    EXPECT_EQ(Schema()->GetRowset(reinterpret_cast<IUnknown*>(&p), DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0,
                                  nullptr, &p),
              DB_E_NOAGGREGATION);
}

// Follows a restriction value into the row data: the name passed as the third restriction comes
// back in column 3, while column 1 is reported as null.
TEST_F(ProviderObjectsTest, SchemaRowsetServesItsRowsWithNullStatuses) {
    MakeCommand();
    // The first two elements stay VT_EMPTY, so they count as not given and pass the mask check.
    CComVariant restrictions[3];
    restrictions[2] = CComVariant(u"Orders");
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(Schema()->GetRowset(nullptr, DBSCHEMA_TABLES, 3, restrictions, IID_IRowset, 0, nullptr,
                                  reinterpret_cast<IUnknown**>(&spRowset)),
              S_OK);
    CComPtr<IAccessor> spAccessor;
    ASSERT_EQ(spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)), S_OK);
    DBBINDING b[2] = {};
    // Each binding takes a block at 100 * i, with the value at +0, the length at +80 and the
    // status at +88. For i = 1 these are 100, 180 and 188, so the last status ends at byte 192 and
    // fits in the 200-byte buffer. cbMaxLen is 80 so that a string cannot run into its own length
    // field.
    for (int i = 0; i < 2; ++i) {
        b[i].iOrdinal = i == 0 ? 1 : 3;
        b[i].obValue = 100 * i;
        b[i].obLength = 100 * i + 80;
        b[i].obStatus = 100 * i + 88;
        b[i].dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b[i].wType = DBTYPE_WSTR;
        b[i].cbMaxLen = 80;
    }
    HACCESSOR h = 0;
    ASSERT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 2, b, 0, &h, nullptr), S_OK);
    DBCOUNTITEM c = 0;
    HROW* rg = nullptr;
    ASSERT_EQ(spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 5, &c, &rg), DB_S_ENDOFROWSET);
    ASSERT_EQ(c, 1u);
    BYTE data[200] = {};
    ASSERT_EQ(spRowset->GetData(rg[0], h, data), S_OK);
    DBSTATUS status;
    DBLENGTH len;
    // The offsets point into a plain byte array, so memcpy is used to avoid relying on its
    // alignment. A null column reports its state through the status and a length of zero, and its
    // value bytes carry no meaning.
    std::memcpy(&status, data + 88, sizeof(status));
    std::memcpy(&len, data + 80, sizeof(len));
    EXPECT_EQ(status, DBSTATUS_S_ISNULL);
    EXPECT_EQ(len, 0u);
    std::memcpy(&status, data + 188, sizeof(status));
    EXPECT_EQ(status, DBSTATUS_S_OK);
    // The comparison reads up to the terminator, which GetData writes for DBTYPE_WSTR within
    // cbMaxLen.
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(data + 100)) == u"Orders");
    spRowset->ReleaseRows(c, rg, nullptr, nullptr, nullptr);
    ::CoTaskMemFree(rg);

    // A schema rowset has no bookmarks and no IRowsetLocate.
    void* pv = nullptr;
    EXPECT_EQ(spRowset->QueryInterface(IID_IRowsetLocate, &pv), E_NOINTERFACE);
}

// Asks for IColumnsInfo as the rowset's first interface, compares the column metadata with a fixed
// table, and then reaches IRowset on the same object to look at the rows.
TEST_F(ProviderObjectsTest, ProviderTypesRowHasTheStandardColumns) {
    MakeCommand();
    CComPtr<IColumnsInfo> spColumns;
    ASSERT_EQ(Schema()->GetRowset(nullptr, DBSCHEMA_PROVIDER_TYPES, 0, nullptr, IID_IColumnsInfo, 0, nullptr,
                                  reinterpret_cast<IUnknown**>(&spColumns)),
              S_OK);
    DBORDINAL c = 0;
    DBCOLUMNINFO* rg = nullptr;
    OLECHAR* pStrings = nullptr;
    ASSERT_EQ(spColumns->GetColumnInfo(&c, &rg, &pStrings), S_OK);
    // Sizes of WSTR columns are in characters, and those of the fixed types in bytes. Precision is
    // the greatest number of decimal digits: 5 for 2-byte integers and 10 for UI4, as in
    // 4294967295. The value 255 marks types without a precision.
    struct {
        LPCOLESTR name;
        DBTYPE type;
        DBLENGTH size;
        bool fixed;
        BYTE precision;
    } expected[] = {
        {u"TYPE_NAME", DBTYPE_WSTR, 258, false, 255},      {u"DATA_TYPE", DBTYPE_UI2, 2, true, 5},
        {u"COLUMN_SIZE", DBTYPE_UI4, 4, true, 10},         {u"LITERAL_PREFIX", DBTYPE_WSTR, 258, false, 255},
        {u"LITERAL_SUFFIX", DBTYPE_WSTR, 258, false, 255}, {u"CREATE_PARAMS", DBTYPE_WSTR, 258, false, 255},
        {u"IS_NULLABLE", DBTYPE_BOOL, 2, true, 255},       {u"CASE_SENSITIVE", DBTYPE_BOOL, 2, true, 255},
        {u"SEARCHABLE", DBTYPE_UI4, 4, true, 10},          {u"UNSIGNED_ATTRIBUTE", DBTYPE_BOOL, 2, true, 255},
        {u"FIXED_PREC_SCALE", DBTYPE_BOOL, 2, true, 255},  {u"AUTO_UNIQUE_VALUE", DBTYPE_BOOL, 2, true, 255},
        {u"LOCAL_TYPE_NAME", DBTYPE_WSTR, 258, false, 255}, {u"MINIMUM_SCALE", DBTYPE_I2, 2, true, 5},
        {u"MAXIMUM_SCALE", DBTYPE_I2, 2, true, 5},         {u"GUID", DBTYPE_GUID, 16, true, 255},
        {u"TYPELIB", DBTYPE_WSTR, 258, false, 255},        {u"VERSION", DBTYPE_WSTR, 258, false, 255},
        {u"IS_LONG", DBTYPE_BOOL, 2, true, 255},           {u"BEST_MATCH", DBTYPE_BOOL, 2, true, 255},
        {u"IS_FIXEDLENGTH", DBTYPE_BOOL, 2, true, 255},
    };
    // This must stop the test on a mismatch, because the loop uses c to index the expected table.
    ASSERT_EQ(c, 21u);
    for (DBORDINAL i = 0; i < c; ++i) {
        SCOPED_TRACE(i + 1);
        // The names point into the pStrings buffer, so it can be freed only after the loop.
        EXPECT_TRUE(std::u16string(rg[i].pwszName) == expected[i].name);
        // Ordinals start at 1 for the first element, which fits a rowset without a bookmark column
        // at ordinal 0.
        EXPECT_EQ(rg[i].iOrdinal, i + 1);
        EXPECT_EQ(rg[i].wType, expected[i].type);
        EXPECT_EQ(rg[i].ulColumnSize, expected[i].size);
        EXPECT_EQ(rg[i].dwFlags, expected[i].fixed ? DBCOLUMNFLAGS_ISFIXEDLENGTH : 0u);
        EXPECT_EQ(rg[i].bPrecision, expected[i].precision);
        EXPECT_EQ(rg[i].bScale, 255);
    }
    ::CoTaskMemFree(rg);
    ::CoTaskMemFree(pStrings);
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(spColumns->QueryInterface(IID_IRowset, reinterpret_cast<void**>(&spRowset)), S_OK);
    DBCOUNTITEM cRows = 9;
    HROW* rgRows = nullptr;
    // The schema has columns but no rows, so even a request for a single row reports the end of
    // the rowset and turns the preset 9 into 0.
    EXPECT_EQ(spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cRows, &rgRows), DB_S_ENDOFROWSET);
    EXPECT_EQ(cRows, 0u);
}

}  // namespace
