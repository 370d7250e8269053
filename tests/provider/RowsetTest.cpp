// RowsetTest.cpp - the query's rowset: its columns, GetData over the row
// blocks, bookmarks with and without DBPROP_BOOKMARKS, and rowsets that
// outlive each other.
#include "ProviderHarness.h"

#include <cstring>

namespace {

// Checks the rowset a query returns, over a document of three books whose years are typed as
// integers. Tests run a query through the fixture, describe a buffer layout with MakeBinding, turn
// it into an accessor, fetch row handles and compare the bytes GetData writes. Row handles come
// from AllRows, GetNextRows or a bookmark and go back through ReleaseRows. Buffers are often
// filled with a pattern first, so that a slot the provider wrote can be told from one it left
// alone.
const char kBooks[] =
    "<?xml version=\"1.0\"?>\n"
    "<shop xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n"
    "  <book id=\"b1\"><title>Dune</title><year dt:dt=\"int\">1965</year></book>\n"
    "  <book id=\"b2\"><title>Emma</title><year dt:dt=\"int\">1815</year></book>\n"
    "  <book id=\"b3\"><title>Ulysses</title><year dt:dt=\"int\">1922</year></book>\n"
    "</shop>\n";

// Every test starts with its own data source and session on the three books. The helpers use
// EXPECT, so they return even after a failure, and a test that depends on a result asserts it
// again.
class RowsetTest : public ProviderTest {
protected:
    void SetUp() override { Open(kBooks); }

    // The rowset of a query, for riid.
    CComPtr<IRowset> Query(const char16_t* pszText, bool bBookmarks = true) {
        CComPtr<ICommandText> spCommand = NewCommand(pszText);
        // By default the properties stay as they are and the rowset has a bookmark column. Turning
        // DBPROP_IRowsetLocate off is enough to lose it: WithoutBookmarksEveryBookmarkIsRefused
        // then finds DBPROP_BOOKMARKS false.
        if (!bBookmarks) {
            EXPECT_EQ(S_OK, SetCommandBool(spCommand, DBPROP_IRowsetLocate, false));
        }
        CComPtr<IRowset> spRowset;
        EXPECT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
        return spRowset;
    }

    // The handles of every row, in order.
    static std::vector<HROW> AllRows(IRowset* pRowset) {
        // Sixteen is more than any query here yields, so one call reaches the end and returns
        // DB_S_ENDOFROWSET rather than S_OK. Because phRows is not null, the provider fills this
        // array instead of allocating one. The resize then trims it, to 3 for the whole document,
        // and the caller releases the handles.
        std::vector<HROW> rows(16);
        HROW* phRows = rows.data();
        DBCOUNTITEM cObtained = 0;
        EXPECT_EQ(DB_S_ENDOFROWSET, pRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 16, &cObtained, &phRows));
        rows.resize(cObtained);
        return rows;
    }

    // Makes a row accessor on a rowset or, before execution, on a command. A failure is recorded
    // and leaves the null handle as the result.
    static HACCESSOR MakeAccessor(IUnknown* pUnk, const std::vector<DBBINDING>& bindings) {
        CComQIPtr<IAccessor> spAccessor(pUnk, IID_IAccessor);
        HACCESSOR hAccessor = DB_NULL_HACCESSOR;
        EXPECT_TRUE(spAccessor);
        if (spAccessor) {
            EXPECT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0,
                                                       &hAccessor, nullptr));
        }
        return hAccessor;
    }

    template <class V>
    static V At(const BYTE* pBuffer, DBBYTEOFFSET ob) {
        // Copying the bytes out avoids reading through a cast pointer, which would need the offset
        // to be aligned for V.
        V v;
        std::memcpy(&v, pBuffer + ob, sizeof(v));
        return v;
    }
};

// Bookmarks are the zero-based row number as eight bytes, so the three rows give 0, 1 and 2.
// BookmarksNameTheirRows builds its own bookmarks on this form.
TEST_F(RowsetTest, BookmarkColumnComesFirstAndHoldsTheRowNumber) {
    CComPtr<IRowset> spRowset = Query(u"SELECT title, year FROM book");
    ASSERT_TRUE(spRowset);
    const std::vector<ColumnDesc> expected = {
        {u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK, 8, DBTYPE_BYTES},
        {u"title", 1, DBCOLUMNFLAGS_WRITE, 120, DBTYPE_STR},
        {u"year", 2, DBCOLUMNFLAGS_WRITE, 4, DBTYPE_I4},
    };
    EXPECT_EQ(expected, Columns(spRowset));

    // The value takes bytes 0 to 7, its length 8 to 15 and the status starts at 16, which fits the
    // 24-byte buffer.
    HACCESSOR hAccessor = MakeAccessor(spRowset, {MakeBinding(0, DBTYPE_BYTES, 8, 0, 8, 16)});
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(3u, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        BYTE buffer[24] = {};
        ASSERT_EQ(S_OK, spRowset->GetData(rows[i], hAccessor, buffer));
        EXPECT_EQ(static_cast<int64_t>(i), At<int64_t>(buffer, 0)) << "row " << i;
        EXPECT_EQ(8u, At<DBLENGTH>(buffer, 8));
        EXPECT_EQ(DBSTATUS_S_OK, At<DBSTATUS>(buffer, 16));
    }
    spRowset->ReleaseRows(rows.size(), rows.data(), nullptr, nullptr, nullptr);
}

// Runs one GetData per case on the first row, Dune of 1965, and compares the status, the length
// and, where it is bound, the value.
TEST_F(RowsetTest, ValuesConvertToTheBindingsTypes) {
    // Text and integer columns, each read as wide text and as its own type.
    CComPtr<IRowset> spRowset = Query(u"SELECT title, year FROM book");
    ASSERT_TRUE(spRowset);
    // All cases put the value at 0, the length at 64 and the status at 72, so they share one
    // buffer shape. Lengths count bytes without the terminator: "Dune" is 8 as wide text and 4 as
    // the column's own narrow text. In the cut case 6 bytes hold "D", "u" and the terminator,
    // while the length stays 8.
    struct Case {
        const char* what;
        DBBINDING binding;
        HRESULT hr;
        DBSTATUS status;
        DBLENGTH length;
        std::u16string text;  // for DBTYPE_WSTR
        LONG lValue;          // for DBTYPE_I4
    } cases[] = {
        {"text as WSTR", MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72), S_OK, DBSTATUS_S_OK, 8, u"Dune", 0},
        // Room for two characters and the terminator: the length is the
        // whole text's, the status says it was cut.
        {"text as WSTR, cut", MakeBinding(1, DBTYPE_WSTR, 6, 0, 64, 72), S_OK, DBSTATUS_S_TRUNCATED, 8, u"Du", 0},
        {"integer as WSTR", MakeBinding(2, DBTYPE_WSTR, 64, 0, 64, 72), S_OK, DBSTATUS_S_OK, 8, u"1965", 0},
        {"integer as I4", MakeBinding(2, DBTYPE_I4, 4, 0, 64, 72), S_OK, DBSTATUS_S_OK, 4, u"", 1965},
        // Provider-owned memory means nothing for a plain type: the value is copied.
        {"integer as provider-owned I4",
         MakeBinding(2, DBTYPE_I4, 4, 0, 64, 72, DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                     DBMEMOWNER_PROVIDEROWNED),
         S_OK, DBSTATUS_S_OK, 4, u"", 1965},
        // Without the value the length is the source's: the text's bytes.
        {"text length only", MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72, DBPART_LENGTH | DBPART_STATUS), S_OK,
         DBSTATUS_S_OK, 4, u"", 0},
    };
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(3u, rows.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HACCESSOR hAccessor = MakeAccessor(spRowset, {c.binding});
        BYTE buffer[80];
        // The fill shows which bytes GetData wrote; the case without a value part relies on
        // finding it still in the first byte.
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(c.hr, spRowset->GetData(rows[0], hAccessor, buffer));
        EXPECT_EQ(c.status, At<DBSTATUS>(buffer, 72));
        EXPECT_EQ(c.length, At<DBLENGTH>(buffer, 64));
        if (c.binding.dwPart & DBPART_VALUE) {
            if (c.binding.wType == DBTYPE_WSTR) {
                EXPECT_EQ(c.text, std::u16string(reinterpret_cast<const char16_t*>(buffer)));
            } else {
                EXPECT_EQ(c.lValue, At<LONG>(buffer, 0));
            }
        } else {
            EXPECT_EQ(0xCC, buffer[0]) << "the value slot is left alone";
        }
        // Each case makes its own accessor and gives it back before the next one.
        CComQIPtr<IAccessor>(spRowset, IID_IAccessor)->ReleaseAccessor(hAccessor, nullptr);
    }
    spRowset->ReleaseRows(rows.size(), rows.data(), nullptr, nullptr, nullptr);
}

// Covers bindings where the buffer receives a pointer rather than the characters, and who owns the
// memory behind it.
TEST_F(RowsetTest, ProviderOwnedPointerBindings) {
    CComPtr<IRowset> spRowset = Query(u"SELECT title FROM book");
    ASSERT_TRUE(spRowset);
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(3u, rows.size());

    // A provider-owned pointer of the column's own type points at the value
    // in the rowset's own row, which stays valid while the rowset lives.
    HACCESSOR hOwn = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_STR | DBTYPE_BYREF, 0, 0, 8, 16,
                                                         DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                                                         DBMEMOWNER_PROVIDEROWNED)});
    BYTE buffer[24] = {};
    ASSERT_EQ(S_OK, spRowset->GetData(rows[2], hOwn, buffer));
    // The slot holds an address, so it is read as a pointer first and the text is compared through
    // it.
    const char* pszTitle = At<const char*>(buffer, 0);
    ASSERT_NE(nullptr, pszTitle);
    EXPECT_STREQ("Ulysses", pszTitle);
    EXPECT_EQ(7u, At<DBLENGTH>(buffer, 8));
    EXPECT_EQ(DBSTATUS_S_OK, At<DBSTATUS>(buffer, 16));
    BYTE again[24] = {};
    ASSERT_EQ(S_OK, spRowset->GetData(rows[2], hOwn, again));
    // Equal addresses, not merely equal text, show that no new copy is made for each call.
    EXPECT_EQ(pszTitle, At<const char*>(again, 0)) << "the same copy every time";

    // In another type there is no copy of the provider's to point at.
    HACCESSOR hOther = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_WSTR | DBTYPE_BYREF, 0, 0, 8, 16,
                                                           DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                                                           DBMEMOWNER_PROVIDEROWNED)});
    // With the fill in place, a null pointer afterwards proves that the failed call cleared the
    // slot. A consumer that ignores the error then finds null and not a stale address.
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(DB_E_UNSUPPORTEDCONVERSION, spRowset->GetData(rows[0], hOther, buffer));
    EXPECT_EQ(nullptr, At<const void*>(buffer, 0));
    EXPECT_EQ(DBSTATUS_E_CANTCONVERTVALUE, At<DBSTATUS>(buffer, 16));

    // A BSTR is a pointer without the BYREF flag, and provider-owned it is refused in the same
    // way, since the column holds narrow text.
    HACCESSOR hBstr = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_BSTR, 0, 0, 8, 16,
                                                          DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                                                          DBMEMOWNER_PROVIDEROWNED)});
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(DB_E_UNSUPPORTEDCONVERSION, spRowset->GetData(rows[0], hBstr, buffer));
    EXPECT_EQ(nullptr, At<const void*>(buffer, 0));

    // A client-owned pointer gets a copy of its own, which the consumer frees.
    HACCESSOR hClient = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_WSTR | DBTYPE_BYREF, 0, 0, 8, 16)});
    ASSERT_EQ(S_OK, spRowset->GetData(rows[1], hClient, buffer));
    char16_t* pszCopy = At<char16_t*>(buffer, 0);
    ASSERT_NE(nullptr, pszCopy);
    EXPECT_EQ(u"Emma", std::u16string(pszCopy));
    ::CoTaskMemFree(pszCopy);

    spRowset->ReleaseRows(rows.size(), rows.data(), nullptr, nullptr, nullptr);
}

// Each call gets one bad argument and keeps the others good, so the HRESULT can be put down to
// that argument.
TEST_F(RowsetTest, GetDataRefusesBadArguments) {
    CComPtr<IRowset> spRowset = Query(u"SELECT title FROM book");
    ASSERT_TRUE(spRowset);
    HACCESSOR hAccessor = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72)});
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(3u, rows.size());
    // The third row is released ahead of time to obtain a handle that was once good. That leaves
    // two rows for the release at the end.
    HROW hReleased = rows[2];
    ASSERT_EQ(S_OK, spRowset->ReleaseRows(1, &hReleased, nullptr, nullptr, nullptr));
    BYTE buffer[80];
    EXPECT_EQ(DB_E_BADROWHANDLE, spRowset->GetData(DB_NULL_HROW, hAccessor, buffer));
    EXPECT_EQ(E_INVALIDARG, spRowset->GetData(rows[0], hAccessor, nullptr));
    EXPECT_EQ(DB_E_BADROWHANDLE, spRowset->GetData(hReleased, hAccessor, buffer));
    EXPECT_EQ(DB_E_BADACCESSORHANDLE, spRowset->GetData(rows[0], hAccessor + 100, buffer));
    spRowset->ReleaseRows(2, rows.data(), nullptr, nullptr, nullptr);
}

TEST_F(RowsetTest, CommandAccessorsReachTheRowset) {
    // An accessor made on the command before execution: the rowset has its
    // first column but not its fifth. The first binding is written before
    // the missing ordinal stops the call.
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT title FROM book");
    HACCESSOR hGood = MakeAccessor(spCommand, {MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72)});
    // The command accepts ordinal 5 because it has not been executed, and the ordinal is checked
    // in GetData instead. The second binding uses bytes 80 onwards, clear of the first, so the
    // test can tell which of the two was written.
    HACCESSOR hBad = MakeAccessor(spCommand, {MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72),
                                              MakeBinding(5, DBTYPE_WSTR, 64, 80, 144, 152)});
    ASSERT_NE(DB_NULL_HACCESSOR, hBad);
    CComPtr<IRowset> spRowset;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spRowset)));
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(3u, rows.size());

    BYTE buffer[160] = {};
    EXPECT_EQ(S_OK, spRowset->GetData(rows[1], hGood, buffer));
    EXPECT_EQ(u"Emma", std::u16string(reinterpret_cast<const char16_t*>(buffer)));

    // Clearing the buffer removes "Emma" from the call before, so "Dune" can come from the failing
    // call alone and byte 80 stays 0 unless the second binding is written.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(DB_E_BADORDINAL, spRowset->GetData(rows[0], hBad, buffer));
    EXPECT_EQ(u"Dune", std::u16string(reinterpret_cast<const char16_t*>(buffer)));
    EXPECT_EQ(0, buffer[80]);

    // The rowset's own accessors check ordinals when they are made.
    CComQIPtr<IAccessor> spAccessor(spRowset, IID_IAccessor);
    DBBINDING missing = MakeBinding(5, DBTYPE_WSTR, 64, 0, 64, 72);
    HACCESSOR hRefused = DB_NULL_HACCESSOR;
    DBBINDSTATUS status = DBBINDSTATUS_OK;
    // The call reports that some binding failed, and the status array says which one and why.
    EXPECT_EQ(DB_E_ERRORSOCCURRED, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &missing, 0, &hRefused, &status));
    EXPECT_EQ(DBBINDSTATUS_BADORDINAL, status);
    spRowset->ReleaseRows(rows.size(), rows.data(), nullptr, nullptr, nullptr);
}

// Builds bookmarks by hand from row numbers, fetches rows by them, and compares two of them.
TEST_F(RowsetTest, BookmarksNameTheirRows) {
    CComPtr<IRowset> spRowset = Query(u"SELECT title FROM book");
    CComQIPtr<IRowsetLocate> spLocate(spRowset, IID_IRowsetLocate);
    ASSERT_TRUE(spLocate);
    // Asking for row 2 before row 0 shows that the handles come back in the order of the bookmarks
    // and not in that of the rowset.
    const int64_t rgMarks[] = {2, 0};
    const BYTE* rgpMarks[] = {reinterpret_cast<const BYTE*>(&rgMarks[0]), reinterpret_cast<const BYTE*>(&rgMarks[1])};
    const DBBKMARK rgcbMarks[] = {8, 8};

    HROW rghRows[2] = {};
    DBROWSTATUS rgStatus[2] = {};
    ASSERT_EQ(S_OK, spLocate->GetRowsByBookmark(DB_NULL_HCHAPTER, 2, rgcbMarks, rgpMarks, rghRows, rgStatus));
    HACCESSOR hAccessor = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_WSTR, 64, 0, 64, 72)});
    BYTE buffer[80];
    ASSERT_EQ(S_OK, spLocate->GetData(rghRows[0], hAccessor, buffer));
    EXPECT_EQ(u"Ulysses", std::u16string(reinterpret_cast<const char16_t*>(buffer)));
    ASSERT_EQ(S_OK, spLocate->GetData(rghRows[1], hAccessor, buffer));
    EXPECT_EQ(u"Dune", std::u16string(reinterpret_cast<const char16_t*>(buffer)));
    spLocate->ReleaseRows(2, rghRows, nullptr, nullptr, nullptr);

    DBCOMPARE comparison = DBCOMPARE_NOTCOMPARABLE;
    // Row 0 is passed first and row 2 second, so the first sorts before the second and the answer
    // is DBCOMPARE_LT.
    ASSERT_EQ(S_OK, spLocate->Compare(DB_NULL_HCHAPTER, 8, rgpMarks[1], 8, rgpMarks[0], &comparison));
    EXPECT_EQ(DBCOMPARE_LT, comparison);

    // The bookmark past the last row is refused.
    const int64_t past = 3;
    const BYTE* pPast = reinterpret_cast<const BYTE*>(&past);
    HROW hRow = DB_NULL_HROW;
    DBROWSTATUS status = DBROWSTATUS_S_OK;
    DBBKMARK cb = 8;
    // With three rows the last bookmark is 2, so 3 is the first invalid one. It is the sole
    // bookmark asked for, so no row is obtained and the whole call fails.
    EXPECT_EQ(DB_E_ERRORSOCCURRED, spLocate->GetRowsByBookmark(DB_NULL_HCHAPTER, 1, &cb, &pPast, &hRow, &status));
    EXPECT_EQ(DBROWSTATUS_E_INVALID, status);
}

// Without bookmarks the column list starts at ordinal 1, and the four IRowsetLocate calls that
// take a bookmark fail with DB_E_BADBOOKMARK.
TEST_F(RowsetTest, WithoutBookmarksEveryBookmarkIsRefused) {
    CComPtr<IRowset> spRowset = Query(u"SELECT title FROM book", false);
    ASSERT_TRUE(spRowset);
    EXPECT_EQ((std::vector<ColumnDesc>{{u"title", 1, DBCOLUMNFLAGS_WRITE, 120, DBTYPE_STR}}), Columns(spRowset));
    EXPECT_EQ(VARIANT_FALSE, RowsetProperty(spRowset, DBPROP_BOOKMARKS).boolVal);

    // The interface stays; every bookmark, the standard ones included, is refused.
    CComQIPtr<IRowsetLocate> spLocate(spRowset, IID_IRowsetLocate);
    ASSERT_TRUE(spLocate);
    // This value would name the first row if bookmarks were on, so the refusals come from the
    // property and not from a bad number.
    const int64_t mark = 0;
    const BYTE* pMark = reinterpret_cast<const BYTE*>(&mark);
    // The standard bookmarks are a single byte, which is why GetRowsAt is given a length of 1.
    const BYTE first = DBBMK_FIRST;
    const BYTE* pFirst = &first;
    DBBKMARK cbMark = 8;
    DBCOMPARE comparison;
    EXPECT_EQ(DB_E_BADBOOKMARK, spLocate->Compare(DB_NULL_HCHAPTER, 8, pMark, 8, pMark, &comparison));
    // The count starts at 5, and the row handle below at 7, so that the zero count and the null
    // handle checked afterwards must have been written by the refused calls.
    DBCOUNTITEM cObtained = 5;
    HROW* phRows = nullptr;
    EXPECT_EQ(DB_E_BADBOOKMARK, spLocate->GetRowsAt(0, DB_NULL_HCHAPTER, 1, pFirst, 0, 1, &cObtained, &phRows));
    EXPECT_EQ(0u, cObtained);
    HROW hRow = 7;
    DBROWSTATUS rowStatus = DBROWSTATUS_S_OK;
    EXPECT_EQ(DB_E_BADBOOKMARK, spLocate->GetRowsByBookmark(DB_NULL_HCHAPTER, 1, &cbMark, &pMark, &hRow, &rowStatus));
    EXPECT_EQ(DB_NULL_HROW, hRow);
    EXPECT_EQ(DBROWSTATUS_E_INVALID, rowStatus);
    DBHASHVALUE hash = 9;
    // The status is set back to OK, because the call before left it invalid and the check after
    // Hash would pass without Hash writing anything.
    rowStatus = DBROWSTATUS_S_OK;
    EXPECT_EQ(DB_E_BADBOOKMARK, spLocate->Hash(DB_NULL_HCHAPTER, 1, &cbMark, &pMark, &hash, &rowStatus));
    EXPECT_EQ(DBROWSTATUS_E_INVALID, rowStatus);

    // Fetching is untouched.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Dune"}, {u"Emma"}, {u"Ulysses"}}), ReadAll(spRowset));
}

// Executes one command twice and checks that the two rowsets share neither their fetch position
// nor their lifetime.
TEST_F(RowsetTest, RowsetsOfOneCommandAreIndependent) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT title FROM book WHERE year > 1900");
    CComPtr<IRowset> spFirst, spSecond;
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spFirst)));
    ASSERT_EQ(S_OK, Execute(spCommand, IID_IRowset, reinterpret_cast<IUnknown**>(&spSecond)));
    ASSERT_NE(spFirst.p, spSecond.p);

    // The condition keeps 1965 and 1922 and drops Emma of 1815.
    const std::vector<std::vector<std::u16string>> expected = {{u"Dune"}, {u"Ulysses"}};
    // Fetching from one moves nothing in the other.
    HROW hRow[1];
    HROW* phRows = hRow;
    DBCOUNTITEM cObtained = 0;
    // One row is asked for and one is there, so this returns S_OK and not DB_S_ENDOFROWSET. It
    // moves the first rowset past Dune while the second is still at its start.
    ASSERT_EQ(S_OK, spFirst->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &phRows));
    EXPECT_EQ(expected, ReadAll(spSecond));
    // The row goes back before the restart, since OLE DB lets a provider refuse RestartPosition
    // while rows are held. Without the restart ReadAll would begin at Ulysses.
    spFirst->ReleaseRows(1, hRow, nullptr, nullptr, nullptr);
    ASSERT_EQ(S_OK, spFirst->RestartPosition(DB_NULL_HCHAPTER));

    // Releasing one leaves the other's rows intact.
    spSecond.Release();
    EXPECT_EQ(expected, ReadAll(spFirst));
}

}  // namespace

namespace {

// The columns of aggregates and expressions as the consumer sees them, and
// their NULLs through a copying and a provider-owned binding.
TEST_F(RowsetTest, AggregateAndExpressionColumnsAndTheirNulls) {
    // No year is above 3000, so the aggregates run over nothing and still give one row, with a
    // count of 0 and a null MIN and MAX. Bookmarks are off, so the columns start at ordinal 1.
    CComPtr<IRowset> spRowset = Query(
        u"SELECT COUNT(*) AS n, SUM(year), MIN(year), MAX(title), COUNT(*) + 1 AS next FROM book WHERE year > 3000", false);
    ASSERT_TRUE(spRowset);
    const DBCOLUMNFLAGS fNull = DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    // An aggregate without an alias is named after its function. MIN and MAX keep the type of
    // their column, SUM is a double, and COUNT is an eight-byte integer until the addition turns
    // it into a double. Even COUNT is reported as nullable, and no column carries the write flag
    // that plain columns have.
    EXPECT_EQ((std::vector<ColumnDesc>{{u"n", 1, fNull, 8, DBTYPE_I8},
                                       {u"SUM", 2, fNull, 8, DBTYPE_R8},
                                       {u"MIN", 3, fNull, 4, DBTYPE_I4},
                                       {u"MAX", 4, fNull, 120, DBTYPE_STR},
                                       {u"next", 5, fNull, 8, DBTYPE_R8}}),
              Columns(spRowset));
    std::vector<HROW> rows = AllRows(spRowset);
    ASSERT_EQ(1u, rows.size()) << "one row over no rows";

    // The count has its value, length and status at 0, 8 and 16, and the minimum at 24, 32 and 40,
    // so both fit in 48 bytes. One call covers a real zero and a null, which the status alone
    // tells apart.
    HACCESSOR hCopy = MakeAccessor(spRowset, {MakeBinding(1, DBTYPE_I8, 8, 0, 8, 16), MakeBinding(3, DBTYPE_I4, 4, 24, 32, 40)});
    BYTE buffer[48] = {};
    ASSERT_EQ(S_OK, spRowset->GetData(rows[0], hCopy, buffer));
    EXPECT_EQ(0, At<int64_t>(buffer, 0));
    EXPECT_EQ(DBSTATUS_S_OK, At<DBSTATUS>(buffer, 16));
    EXPECT_EQ(DBSTATUS_S_ISNULL, At<DBSTATUS>(buffer, 40));
    EXPECT_EQ(0u, At<DBLENGTH>(buffer, 32));

    HACCESSOR hOwn = MakeAccessor(spRowset, {MakeBinding(4, DBTYPE_STR | DBTYPE_BYREF, 0, 0, 8, 16,
                                                         DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                                                         DBMEMOWNER_PROVIDEROWNED)});
    // The fill replaces the zeros from before, so the null pointer and zero length have to be
    // written by the provider. Unlike the refused conversions, a null value succeeds with S_OK,
    // and the status carries the news.
    std::memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(S_OK, spRowset->GetData(rows[0], hOwn, buffer));
    EXPECT_EQ(nullptr, At<const char*>(buffer, 0));
    EXPECT_EQ(0u, At<DBLENGTH>(buffer, 8));
    EXPECT_EQ(DBSTATUS_S_ISNULL, At<DBSTATUS>(buffer, 16));
    spRowset->ReleaseRows(rows.size(), rows.data(), nullptr, nullptr, nullptr);
}

}  // namespace
