// CommandTest.cpp - the command: its text and dialect, Execute, the
// open-rowset count, its properties, its column description, CanConvert and
// the stylesheet it hands out.
#include "ProviderHarness.h"

#include <tarnwell.h>

namespace {

// Three people whose years are not in document order, so filter results can be worked out by hand:
// born > 1900 gives Alan (1912) and Grace (1906) in that order, born < 1900 gives Ada, and born >
// 1910 gives Alan alone.
const char kPeople[] =
    "<?xml version=\"1.0\"?>\n"
    "<people>\n"
    "  <person name=\"Ada\" born=\"1815\"/>\n"
    "  <person name=\"Alan\" born=\"1912\"/>\n"
    "  <person name=\"Grace\" born=\"1906\"/>\n"
    "</people>\n";

// A controlling object that hands every interface but IUnknown to the
// object aggregated inside it.
class COuter : public IUnknown {
public:
    // IUnknown is answered with this object's own pointer, which gives the aggregate a single COM
    // identity. Other interfaces come from the inner object's own IUnknown, and until m_spInner is
    // filled the answer is E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            // The pointer handed out carries its own reference, so each successful query for
            // IUnknown has to be matched by a Release or the final count check fails.
            AddRef();
            return S_OK;
        }
        // Under COM's aggregation rules, an interface obtained this way counts its references on
        // the outer object, so m_cRef also tracks interfaces of the inner one.
        return m_spInner ? m_spInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // A plain increment, not an interlocked one, so the object suits use from a single thread.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // lives on the test's stack

    // Starts at 1 for the test's own hold on the object. A test that has given back everything it
    // took finds 1 here again.
    ULONG m_cRef = 1;
    // The inner object's own IUnknown, which controls its lifetime. It is released explicitly
    // before the counts are compared, so references the inner object takes on the outer one have
    // to be gone by then.
    CComPtr<IUnknown> m_spInner;
};

class CommandTest : public ProviderTest {
protected:
    void SetUp() override { Open(kPeople); }

    static std::u16string Text(ICommandText* pCommand, HRESULT* phr = nullptr, GUID* pguidDialect = nullptr) {
        // The value 1 is a marker that no call would return as a real string, so an untouched
        // output can be told from a written one. It must be neither read nor freed.
        LPOLESTR psz = reinterpret_cast<LPOLESTR>(1);
        // The dialect is passed in both directions: the caller puts in the dialect it expects and
        // finds the dialect of the stored text there afterwards.
        HRESULT hr = pCommand->GetCommandText(pguidDialect, &psz);
        if (phr) *phr = hr;
        std::u16string text = psz && psz != reinterpret_cast<LPOLESTR>(1) ? std::u16string(psz) : u"<none>";
        // CoTaskMemFree accepts null, so just the marker has to be kept away from it.
        if (psz != reinterpret_cast<LPOLESTR>(1)) ::CoTaskMemFree(psz);
        return text;
    }
};

TEST_F(CommandTest, TextAndDialect) {
    CComPtr<ICommandText> spCommand = NewCommand();
    HRESULT hr;
    // No text yet: neither Execute nor GetCommandText has anything to work on.
    EXPECT_EQ(u"<none>", Text(spCommand, &hr));
    EXPECT_EQ(DB_E_NOCOMMAND, hr);
    CComPtr<IUnknown> spRowset;
    EXPECT_EQ(DB_E_NOCOMMAND, Execute(spCommand, IID_IRowset, &spRowset));

    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person"));
    // Asking for SQL when the text was set under DBGUID_DEFAULT still returns the text, but with
    // DB_S_DIALECTIGNORED, and the GUID is overwritten with the real dialect. Asking again with
    // the matching GUID gives a plain S_OK.
    GUID guid = DBGUID_SQL;
    EXPECT_EQ(u"SELECT name FROM person", Text(spCommand, &hr, &guid));
    EXPECT_EQ(DB_S_DIALECTIGNORED, hr);
    EXPECT_TRUE(IsEqualGUID(DBGUID_DEFAULT, guid));
    guid = DBGUID_DEFAULT;
    Text(spCommand, &hr, &guid);
    EXPECT_EQ(S_OK, hr);

    // GUID_NULL is no dialect; the old text stays.
    EXPECT_EQ(DB_E_DIALECTNOTSUPPORTED, spCommand->SetCommandText(GUID_NULL, u"SELECT born FROM person"));
    EXPECT_EQ(u"SELECT name FROM person", Text(spCommand));

    // SQL is accepted because the data source reports some SQL support.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_SQL, u"SELECT born FROM person"));
    // Starts from a value that differs from the expected one, so the comparison below passes only
    // if GetCommandText wrote the GUID.
    guid = GUID_NULL;
    EXPECT_EQ(u"SELECT born FROM person", Text(spCommand, &hr, &guid));
    EXPECT_TRUE(IsEqualGUID(DBGUID_SQL, guid));

    // A null text leaves the command without text.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, nullptr));
    Text(spCommand, &hr);
    EXPECT_EQ(DB_E_NOCOMMAND, hr);
    // The command has no text at this point, so E_INVALIDARG here also shows that the null output
    // pointer is checked before the missing text is reported.
    EXPECT_EQ(E_INVALIDARG, spCommand->GetCommandText(nullptr, nullptr));
}

TEST_F(CommandTest, ExecuteResults) {
    struct Case {
        const char* what;
        const char16_t* pszText;
        HRESULT hr;
        // The count Execute must write. Failing cases expect 0 rather than the starting -1, so the
        // count has to be set on failure too.
        DBROWCOUNT cRows;
    } cases[] = {
        {"a query", u"SELECT name FROM person WHERE born > 1900", S_OK, 2},
        {"blanks only", u"   ", DB_E_ERRORSINCOMMAND, 0},
        {"bad text", u"SELECT FROM WHERE", DB_E_ERRORSINCOMMAND, 0},
        {"an update", u"UPDATE person SET name = 'x'", DB_E_UNSUPPORTEDCONVERSION, 0},
        {"a missing table", u"SELECT * FROM robot", DB_E_NOTABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<ICommandText> spCommand = NewCommand(c.pszText);
        DBROWCOUNT cRows = -1;
        // A non-null start value makes the check on failing cases meaningful: Execute itself has
        // to set the pointer to null.
        IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.hr, spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, &pRowset));
        EXPECT_EQ(c.cRows, cRows);
        EXPECT_EQ(SUCCEEDED(c.hr), pRowset != nullptr);
        if (pRowset) pRowset->Release();
    }

    // IID_NULL runs nothing and touches nothing.
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT name FROM person");
    // 42 and the pointer value 1 must both survive the call, unlike in the cases above, where
    // Execute overwrites both outputs.
    DBROWCOUNT cRows = 42;
    IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(S_OK, spCommand->Execute(nullptr, IID_NULL, nullptr, &cRows, &pRowset));
    EXPECT_EQ(42, cRows);
    EXPECT_EQ(reinterpret_cast<IUnknown*>(1), pRowset);
    // The output pointer may be left out for IID_NULL alone; with a real interface requested, a
    // null one is an invalid argument.
    EXPECT_EQ(E_INVALIDARG, spCommand->Execute(nullptr, IID_IRowset, nullptr, nullptr, nullptr));
    // Any live IUnknown serves as the controlling object here, and the session is at hand. COM
    // allows an aggregated object to be requested only as IUnknown, so asking for IID_IRowset
    // together with an outer object is refused and the output is cleared.
    CComPtr<IUnknown> spOuter;
    m_spSession->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spOuter));
    EXPECT_EQ(DB_E_NOAGGREGATION, spCommand->Execute(spOuter, IID_IRowset, nullptr, nullptr, &pRowset));
    EXPECT_EQ(nullptr, pRowset);
    // Nothing is running at this point, and Cancel still reports success.
    EXPECT_EQ(S_OK, spCommand->Cancel());
}

TEST_F(CommandTest, TextAndPropertiesStayWhileARowsetLives) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT name FROM person WHERE born < 1900");
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
    // An open rowset locks both the text and the properties of its command, which is why other
    // tests release their rowset before they change either.
    EXPECT_EQ(DB_E_OBJECTOPEN, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT born FROM person"));
    EXPECT_EQ(DB_E_OBJECTOPEN, SetCommandBool(spCommand, DBPROP_CANHOLDROWS, false));
    // A second rowset alongside, then both go.
    CComPtr<IRowset> spSecond;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spSecond)));
    // The command has to count its rowsets, not just note that one exists: with two open and one
    // released, the text must still be locked.
    spRowset.Release();
    EXPECT_EQ(DB_E_OBJECTOPEN, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT born FROM person"));
    // A rowset whose query failed never counted.
    spSecond.Release();
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT * FROM robot"));
    // Release has cleared spRowset, so it can take a new result. Had the failed execution been
    // counted as an open rowset, the two calls below would return DB_E_OBJECTOPEN.
    EXPECT_EQ(DB_E_NOTABLE, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
    EXPECT_EQ(S_OK, SetCommandBool(spCommand, DBPROP_CANHOLDROWS, false));
    EXPECT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT born FROM person"));
}

TEST_F(CommandTest, EachExecutionTakesTheCurrentTextAndProperties) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT name FROM person WHERE born < 1900");
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Ada"}}), ReadAll(spRowset));
    // Nothing has been set on the command yet, so this is the default: bookmarks are on.
    EXPECT_EQ(VARIANT_TRUE, RowsetProperty(spRowset, DBPROP_BOOKMARKS).boolVal);
    // Must come before the property and the text are changed, as both are refused while a rowset
    // is open.
    spRowset.Release();

    // Turning off this one property also turns off DBPROP_BOOKMARKS and DBPROP_CANSCROLLBACKWARDS
    // on the next rowset, as the checks at the end show.
    ASSERT_EQ(S_OK, SetCommandBool(spCommand, DBPROP_IRowsetLocate, false));
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person WHERE born > 1900"));
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Alan"}, {u"Grace"}}), ReadAll(spRowset));
    EXPECT_EQ(VARIANT_FALSE, RowsetProperty(spRowset, DBPROP_BOOKMARKS).boolVal);
    EXPECT_EQ(VARIANT_FALSE, RowsetProperty(spRowset, DBPROP_CANSCROLLBACKWARDS).boolVal);
}

TEST_F(CommandTest, AggregatedCommandAndRowset) {
    CComQIPtr<IDBCreateCommand> spCreate(m_spSession, IID_IDBCreateCommand);
    COuter outerCommand;
    // An aggregated object has to be created as IID_IUnknown, because the outer object needs the
    // inner one's own IUnknown to forward queries to.
    ASSERT_EQ(S_OK, spCreate->CreateCommand(&outerCommand, IID_IUnknown, &outerCommand.m_spInner));
    CComPtr<ICommandText> spCommand;
    // The query goes through COuter to the inner command, and the interface that comes back holds
    // its reference on outerCommand.
    ASSERT_EQ(S_OK, outerCommand.QueryInterface(IID_ICommandText, reinterpret_cast<void**>(&spCommand)));
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person WHERE born > 1910"));
    // The inner command's interfaces answer for the outer object.
    CComPtr<IUnknown> spIdentity;
    ASSERT_EQ(S_OK, spCommand->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spIdentity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outerCommand), spIdentity.p);
    // This pointer is the outer object itself and holds a reference on it, which would otherwise
    // show up in the final count.
    spIdentity.Release();

    // The rowset reaches the data source through the aggregated command,
    // and can itself be aggregated.
    COuter outerRowset;
    ASSERT_EQ(S_OK, spCommand->Execute(&outerRowset, IID_IUnknown, nullptr, nullptr, &outerRowset.m_spInner));
    // ReadAll is given the outer object, so it reaches the rowset's interfaces through COuter's
    // forwarding. Of the three people only Alan, born 1912, passes born > 1910.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Alan"}}), ReadAll(&outerRowset));
    // The objects go in dependency order: first the rowset, which uses the command, then the
    // command's interface, then the inner command itself.
    outerRowset.m_spInner.Release();
    spCommand.Release();
    outerCommand.m_spInner.Release();
    // A count above 1 would mean that a reference was leaked on the outer object, a count below 1
    // that one was released too often.
    EXPECT_EQ(1u, outerCommand.m_cRef);
    EXPECT_EQ(1u, outerRowset.m_cRef);
}

TEST_F(CommandTest, RequestedInterfaces) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT name FROM person");
    // Bookmarks off on the command; asking for IRowsetLocate turns them on
    // for this rowset.
    ASSERT_EQ(S_OK, SetCommandBool(spCommand, DBPROP_IRowsetLocate, false));
    CComPtr<IRowsetLocate> spLocate;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowsetLocate, reinterpret_cast<IUnknown**>(&spLocate)));
    std::vector<ColumnDesc> columns = Columns(spLocate);
    // The bookmark column comes in addition to the selected one, so a query for name alone
    // describes two columns.
    ASSERT_EQ(2u, columns.size());
    // The bookmark has ordinal 0 and is 8 bytes wide, so data columns are numbered from 1.
    EXPECT_EQ((ColumnDesc{u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK, 8, DBTYPE_BYTES}), columns[0]);
    spLocate.Release();

    // Unlike IRowsetLocate, these interfaces are not switched on by asking for them: the execution
    // fails and leaves a null pointer.
    for (const IID* piid : {&IID_IRowsetScroll, &IID_IRowsetChange, &IID_IRowsetUpdate}) {
        IUnknown* pRowset = reinterpret_cast<IUnknown*>(1);
        DBROWCOUNT cRows = 7;
        EXPECT_EQ(DB_E_ERRORSOCCURRED, spCommand->Execute(nullptr, *piid, nullptr, &cRows, &pRowset));
        EXPECT_EQ(nullptr, pRowset);
    }
    // None of those refused rowsets is left open.
    EXPECT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT born FROM person"));

    // The command's own interfaces, and the provider's private one.
    for (const IID* piid : {&IID_IAccessor, &IID_ICommandText, &IID_ICommand, &IID_ICommandProperties,
                            &IID_IObjectWithSite, &IID_IConvertType, &IID_IColumnsInfo, &IID_IXMLCommandExplain}) {
        CComPtr<IUnknown> sp;
        EXPECT_EQ(S_OK, spCommand->QueryInterface(*piid, reinterpret_cast<void**>(&sp)));
    }
    CComPtr<IUnknown> spNone;
    // Rowset interfaces belong to the object Execute returns, so the command itself must not claim
    // them.
    EXPECT_EQ(E_NOINTERFACE, spCommand->QueryInterface(IID_IRowset, reinterpret_cast<void**>(&spNone)));
}

TEST_F(CommandTest, ColumnsAreKnownOnlyToTheRowset) {
    CComPtr<ICommandText> spCommand = NewCommand();
    CComQIPtr<IColumnsInfo> spInfo(spCommand, IID_IColumnsInfo);
    ASSERT_TRUE(spInfo);
    // The starting values 5 and 1 are wrong on purpose: the checks for zero and null after the
    // successful call below then prove that all three outputs were written.
    DBORDINAL cColumns = 5;
    DBCOLUMNINFO* rgInfo = reinterpret_cast<DBCOLUMNINFO*>(1);
    OLECHAR* pStrings = reinterpret_cast<OLECHAR*>(1);
    EXPECT_EQ(DB_E_NOCOMMAND, spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings));
    DBID id = NameId(u"name");
    DBORDINAL ordinal = 5;
    EXPECT_EQ(DB_E_NOCOMMAND, spInfo->MapColumnIDs(1, &id, &ordinal));

    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person"));
    EXPECT_EQ(S_OK, spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings));
    EXPECT_EQ(0u, cColumns);
    EXPECT_EQ(nullptr, rgInfo);
    EXPECT_EQ(nullptr, pStrings);
    EXPECT_EQ(E_INVALIDARG, spInfo->GetColumnInfo(&cColumns, nullptr, &pStrings));
    // Having text is not enough for the command to know its columns. The one id fails to map, its
    // slot is set to DB_INVALIDCOLUMN, and since no id was mapped the call as a whole is an error.
    EXPECT_EQ(DB_E_ERRORSOCCURRED, spInfo->MapColumnIDs(1, &id, &ordinal));
    EXPECT_EQ(DB_INVALIDCOLUMN, ordinal);
    // With a count of zero there is nothing to read, so a null id array is accepted; with a count
    // of one, the next line, it is not.
    EXPECT_EQ(S_OK, spInfo->MapColumnIDs(0, nullptr, &ordinal));
    EXPECT_EQ(E_INVALIDARG, spInfo->MapColumnIDs(1, nullptr, &ordinal));
    EXPECT_EQ(E_INVALIDARG, spInfo->MapColumnIDs(1, &id, nullptr));

    // The rowset maps the same id.
    CComPtr<IColumnsInfo> spRowsetInfo;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IColumnsInfo, reinterpret_cast<IUnknown**>(&spRowsetInfo)));
    EXPECT_EQ(S_OK, spRowsetInfo->MapColumnIDs(1, &id, &ordinal));
    // The same DBID that the command could not map is column 1 here, the first ordinal after the
    // bookmark's 0.
    EXPECT_EQ(1u, ordinal);
}

TEST_F(CommandTest, CanConvertOnTheCommandAndOnItsRowset) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT name FROM person");
    CComQIPtr<IConvertType> spConvert(spCommand, IID_IConvertType);
    ASSERT_TRUE(spConvert);
    struct Case {
        const char* what;
        DBTYPE wFrom, wTo;
        DBCONVERTFLAGS dwFlags;
        // Each case is put to both objects. DBCONVERTFLAGS_COLUMN is 0, so a case with only
        // DBCONVERTFLAGS_ISLONG is a column conversion too, which the command refuses; the rowset
        // accepts it for text but not for the fixed-length I4. For bytes from a variant the
        // command answers DB_E_BADTYPE, so the type is judged before the column refusal.
        HRESULT hrCommand, hrRowset;
    } cases[] = {
        // The command has no column conversions of its own to offer.
        {"column I4 to WSTR", DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_COLUMN, DB_E_BADCONVERTFLAG, S_OK},
        {"parameter", DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_PARAMETER, DB_E_BADCONVERTFLAG, DB_E_BADCONVERTFLAG},
        {"unknown flag", DBTYPE_I4, DBTYPE_WSTR, 0x10, DB_E_BADCONVERTFLAG, DB_E_BADCONVERTFLAG},
        {"bytes from a variant", DBTYPE_BYTES, DBTYPE_WSTR, DBCONVERTFLAGS_FROMVARIANT, DB_E_BADTYPE, DB_E_BADTYPE},
        {"long integer", DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_ISLONG, DB_E_BADCONVERTFLAG, DB_E_BADCONVERTFLAG},
        {"long text", DBTYPE_STR, DBTYPE_WSTR, DBCONVERTFLAGS_ISLONG, DB_E_BADCONVERTFLAG, S_OK},
    };
    CComPtr<IConvertType> spRowsetConvert;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IConvertType, reinterpret_cast<IUnknown**>(&spRowsetConvert)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.hrCommand, spConvert->CanConvert(c.wFrom, c.wTo, c.dwFlags));
        EXPECT_EQ(c.hrRowset, spRowsetConvert->CanConvert(c.wFrom, c.wTo, c.dwFlags));
    }
}

TEST_F(CommandTest, StylesheetOfTheLastExecution) {
    CComPtr<ICommandText> spCommand = NewCommand();
    CComQIPtr<IXMLCommandExplain> spExplain(spCommand, IID_IXMLCommandExplain);
    ASSERT_TRUE(spExplain);
    BSTR bstr = reinterpret_cast<BSTR>(1);
    // The command has no text yet, so the null argument is reported ahead of DB_E_NOCOMMAND.
    EXPECT_EQ(E_INVALIDARG, spExplain->GetStylesheet(nullptr));
    EXPECT_EQ(DB_E_NOCOMMAND, spExplain->GetStylesheet(&bstr));
    EXPECT_EQ(nullptr, bstr);

    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person WHERE born > 1900"));
    // Having text is not enough: the stylesheet exists only after a successful execution, and
    // until then the answer is DB_E_NOTPREPARED.
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetStylesheet(&bstr));
    {
        // The inner scope releases the rowset before the stylesheet is read.
        CComPtr<IUnknown> spRowset;
        ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
    }
    // The rowset is gone; the command still has the text it ran.
    CComBSTR bstrFirst;
    ASSERT_EQ(S_OK, spExplain->GetStylesheet(&bstrFirst));
    std::u16string first(bstrFirst.m_str, bstrFirst.Length());
    EXPECT_NE(std::u16string::npos, first.find(u"xsl:stylesheet"));
    // The constant from the WHERE clause appears in the stylesheet, which ties it to this query
    // and not just to any stylesheet.
    EXPECT_NE(std::u16string::npos, first.find(u"1900"));

    // A failed execution of new text leaves nothing behind.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM robot"));
    CComPtr<IUnknown> spRowset;
    // The earlier execution succeeded, so a command that kept its old result would still hand out
    // the first stylesheet below.
    EXPECT_EQ(DB_E_NOTABLE, Execute(spCommand, IID_IRowset, &spRowset));
    bstr = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetStylesheet(&bstr));
    EXPECT_EQ(nullptr, bstr);

    // Another query, another stylesheet.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT born FROM person"));
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
    CComBSTR bstrSecond;
    // The rowset is still open here, so the stylesheet can be read during its lifetime as well as
    // after it.
    ASSERT_EQ(S_OK, spExplain->GetStylesheet(&bstrSecond));
    EXPECT_NE(first, std::u16string(bstrSecond.m_str, bstrSecond.Length()));
}

// The plan of the last execution: what binding made of the statement, kept
// and forgotten as the stylesheet is.
TEST_F(CommandTest, PlanOfTheLastExecution) {
    CComPtr<ICommandText> spCommand = NewCommand();
    CComQIPtr<IXMLCommandExplain> spExplain(spCommand, IID_IXMLCommandExplain);
    ASSERT_TRUE(spExplain);
    BSTR bstr = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_INVALIDARG, spExplain->GetPlan(nullptr));
    EXPECT_EQ(DB_E_NOCOMMAND, spExplain->GetPlan(&bstr));
    EXPECT_EQ(nullptr, bstr);
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person WHERE born > 1900 ORDER BY name"));
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetPlan(&bstr));
    {
        CComPtr<IUnknown> spRowset;
        ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
    }
    CComBSTR bstrPlan;
    ASSERT_EQ(S_OK, spExplain->GetPlan(&bstrPlan));
    const std::u16string plan(bstrPlan.m_str, bstrPlan.Length());
    // Each expected text starts and ends with a line break, so it matches a whole line and not
    // part of a longer one. The order of the lines is not checked.
    for (const char16_t* pszLine : {u"\ntable person nested \".\"\n", u"\noutput 0 person.@name\n",
                                    u"\nwhere (> person.@born 1900)\n", u"\nsort person.@name text ascending\n"})
        EXPECT_NE(std::u16string::npos, plan.find(pszLine)) << std::string(plan.begin(), plan.end());

    // Setting new text is enough to forget the plan; no execution takes place before the check
    // below.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person"));
    bstr = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetPlan(&bstr));
    EXPECT_EQ(nullptr, bstr);
}

// The names an execution left out, and when there are none to hand out.
TEST_F(CommandTest, DroppedNamesOfTheLastExecution) {
    CComPtr<ICommandText> spCommand = NewCommand();
    CComQIPtr<IXMLCommandExplain> spExplain(spCommand, IID_IXMLCommandExplain);
    ASSERT_TRUE(spExplain);
    BSTR bstr = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_INVALIDARG, spExplain->GetDroppedNames(nullptr));
    EXPECT_EQ(DB_E_NOCOMMAND, spExplain->GetDroppedNames(&bstr));
    EXPECT_EQ(nullptr, bstr);

    // Two names are unknown, nmae in the select list and year in the sort. The statement still
    // runs with born alone and without a sort, so the rows keep document order: 1815, 1912, 1906.
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT nmae, born FROM person ORDER BY year"));
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetDroppedNames(&bstr));
    CComPtr<IUnknown> spRowset;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
    // The result is the designed one: the unknown names are left out.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"1815"}, {u"1912"}, {u"1906"}}), ReadAll(spRowset));
    CComBSTR bstrDropped;
    ASSERT_EQ(S_OK, spExplain->GetDroppedNames(&bstrDropped));
    // One line for each dropped name, with tabs between the clause, the name, the table and the
    // columns that table does have. The columns are separated by blanks and include rowid, which
    // is not an attribute in the document.
    EXPECT_EQ(u"select\tnmae\tperson\trowid name born\norder by\tyear\tperson\trowid name born\n",
              std::u16string(bstrDropped.m_str, bstrDropped.Length()));

    // Nothing left out: an empty text and S_FALSE.
    spRowset.Release();
    ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, u"SELECT name FROM person"));
    EXPECT_EQ(DB_E_NOTPREPARED, spExplain->GetDroppedNames(&bstr));
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
    CComBSTR bstrNone;
    EXPECT_EQ(S_FALSE, spExplain->GetDroppedNames(&bstrNone));
    // A null BSTR also has length 0, so the pointer is checked first to show that a real, empty
    // string was returned.
    ASSERT_TRUE(bstrNone.m_str);
    EXPECT_EQ(0u, bstrNone.Length());
}

// "Column Scan Rows" decides which elements a table's columns come from:
// part1_code first occurs on the third entry.
TEST_F(ProviderTest, ColumnScanRowsReachesTheCatalogue) {
    const char kEntries[] =
        "<iso_639_3_entries>"
        "<iso_639_3_entry id='aaa' name='Ghotuo'/><iso_639_3_entry id='aab' name='Alumu-Tesu'/>"
        "<iso_639_3_entry id='aar' part1_code='aa' name='Afar'/></iso_639_3_entries>";
    struct {
        // Limits of 1 and 2 stop before the third entry and miss part1_code; 3 reaches it. 0 finds
        // it as well, so it does not mean that no entries are scanned.
        LONG lScan;
        std::vector<std::u16string> names;
        std::vector<std::vector<std::u16string>> rows;
    } cases[] = {
        {1, {u"id"}, {{u"aaa"}, {u"aab"}, {u"aar"}}},
        {2, {u"id"}, {{u"aaa"}, {u"aab"}, {u"aar"}}},
        {3, {u"id", u"part1_code"}, {{u"aaa", u""}, {u"aab", u""}, {u"aar", u"aa"}}},
        {0, {u"id", u"part1_code"}, {{u"aaa", u""}, {u"aab", u""}, {u"aar", u"aa"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lScan);
        // The limit is given when the source is opened, so each case needs a fresh one. The
        // command and rowset are declared inside the loop, so those of the previous case are
        // already released here.
        TearDown();
        Open(kEntries, {MakeInitI4(1009, c.lScan)});
        // The query names part1_code in every case. Where the scan missed it, the name is left out
        // and the execution still succeeds with id alone.
        CComPtr<ICommandText> spCommand = NewCommand(u"SELECT id, part1_code FROM iso_639_3_entry");
        CComPtr<IUnknown> spRowset;
        ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, &spRowset));
        std::vector<std::u16string> names;
        // The bookmark column is skipped, so the comparison covers just the columns the query
        // selected.
        for (const ColumnDesc& column : Columns(spRowset))
            if (!(column.flags & DBCOLUMNFLAGS_ISBOOKMARK)) names.push_back(column.name);
        EXPECT_EQ(c.names, names);
        EXPECT_EQ(c.rows, ReadAll(spRowset));
    }
}

}  // namespace
