// RowsetTest.cpp - the rowset templates on a small in-memory rowset:
// fetching and row handles, accessors, GetData, column information,
// IRowsetInfo, IRowsetIdentity and the bookmark functions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"

#include <support/Props.h>

namespace {

// SetUp makes only the command. Each test calls Open when it is ready, so that it can first set
// properties or create accessors on the command, and then works through m_spRowset.
class RowsetTest : public CProviderTest {
protected:
    void SetUp() override { MakeCommand(); }

    // A rowset of five rows, made after the given command properties and
    // asked for IRowset (asking for IRowsetLocate would turn bookmarks on).
    void Open(std::vector<DBPROP> props = {}, LPCOLESTR pszText = u"5") {
        // With no properties SetProps is skipped and the command keeps its defaults. After the
        // call the test still owns the property values and clears them.
        if (!props.empty()) {
            ASSERT_EQ(SetProps(CommandProps().p, DBPROPSET_ROWSET, props), S_OK);
            ClearProps(props);
        }
        // The command text is the number of rows: "5" makes rows 0 to 4 and "0" an empty rowset.
        CComPtr<IRowset> spRowset;
        ASSERT_EQ(Execute(pszText, IID_IRowset, &spRowset.p), S_OK);
        // IRowsetLocate is offered whether bookmarks are on or not.
        ASSERT_EQ(spRowset->QueryInterface(IID_IRowsetLocate, reinterpret_cast<void**>(&m_spRowset)), S_OK);
    }

    // Row numbers (0-based) of the handles of one fetch.
    std::vector<int> Rows(DBCOUNTITEM c, const HROW* rg) {
        // The handles of this rowset are the row number plus one, so handle 1 is row 0 and no row
        // gets the null handle. A change to how handles are made would have to be followed here.
        std::vector<int> v;
        for (DBCOUNTITEM i = 0; i < c; ++i) v.push_back(static_cast<int>(rg[i]) - 1);
        return v;
    }

    struct CFetch {
        HRESULT hr;
        std::vector<int> rows;
    };
    // GetNextRows into a provider-allocated array, released at once.
    CFetch Next(DBROWOFFSET lOffset, DBROWCOUNT cRows) {
        CFetch f;
        // Starts at a wrong count so that GetNextRows has to set it, to zero as well when it
        // fails. Rows would otherwise read 99 handles from a null array.
        DBCOUNTITEM cObtained = 99;
        HROW* rgRows = nullptr;
        f.hr = m_spRowset->GetNextRows(DB_NULL_HCHAPTER, lOffset, cRows, &cObtained, &rgRows);
        // The handles are turned into row numbers before the array that holds them is freed.
        f.rows = Rows(cObtained, rgRows);
        if (cObtained) m_spRowset->ReleaseRows(cObtained, rgRows, nullptr, nullptr, nullptr);
        if (rgRows) ::CoTaskMemFree(rgRows);
        // Without rows there must be no array either, or a consumer that goes by the count would
        // leak it.
        if (cObtained == 0) {
            EXPECT_EQ(rgRows, nullptr);
        }
        return f;
    }

    // Returns the handle of an accessor for row data. With a failing hrExpected only the refusal
    // is checked, and the result is of no use to the caller.
    HACCESSOR MakeAccessor(std::vector<DBBINDING> bindings, HRESULT hrExpected = S_OK) {
        CComPtr<IAccessor> spAccessor;
        m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor));
        HACCESSOR h = 77;
        EXPECT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &h, nullptr),
                  hrExpected);
        return h;
    }

    CComPtr<IRowsetLocate> m_spRowset;
};

// Puts the length 64 bytes and the status 72 bytes after the value: obValue 100 gives 164 and 172.
// Bindings that share a buffer must be spaced so that these parts do not overlap, which is why the
// tests put full bindings 100 apart.
DBBINDING Binding(DBORDINAL iOrdinal, DBTYPE wType, DBBYTEOFFSET obValue, DBLENGTH cbMaxLen,
                  DBPART dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS) {
    return testsupport::MakeBinding(iOrdinal, wType, cbMaxLen, obValue, obValue + 64, obValue + 72, dwPart);
}

// ---------------------------------------------------------------- fetching
TEST_F(RowsetTest, GetNextRowsMovesTheNextFetchPositionBothWays) {
    Open();
    // The steps are one sequence on one rowset. Each begins where the one before left the
    // position, unless bRestart is set, so a step put in between changes what the later ones must
    // expect.
    struct CStep {
        bool bRestart;
        DBROWOFFSET lOffset;
        DBROWCOUNT cRows;
        HRESULT hr;
        std::vector<int> rows;
    };
    // Think of the position as the number of rows before it. The offset is added first, then rows
    // are read from there: after the end (5), a count of -2 gives rows 4 and 3 and leaves 3; a
    // count of 1 gives row 3 and leaves 4; offset -2 leads to 2 and gives row 2; offset 1 then
    // leads from 3 to 4. After a restart a negative offset counts from the end, so -2 starts at 5
    // - 2 = 3 and -6 falls before the first row.
    const CStep steps[] = {
        {false, 0, 2, S_OK, {0, 1}},
        {false, 0, 2, S_OK, {2, 3}},
        {false, 0, 2, DB_S_ENDOFROWSET, {4}},
        {false, 0, 1, DB_S_ENDOFROWSET, {}},
        // Backwards from the end, then forwards again over the last row fetched.
        {false, 0, -2, S_OK, {4, 3}},
        {false, 0, 1, S_OK, {3}},
        {false, -2, 1, S_OK, {2}},
        {false, 1, 1, S_OK, {4}},
        {false, 1, 1, DB_S_ENDOFROWSET, {}},
        // At the start a step back begins at the end.
        {true, 0, -1, S_OK, {4}},
        {true, -2, 2, S_OK, {3, 4}},
        {true, 0, 10, DB_S_ENDOFROWSET, {0, 1, 2, 3, 4}},
        {true, 0, -10, DB_S_ENDOFROWSET, {4, 3, 2, 1, 0}},
        {true, 6, 1, DB_S_ENDOFROWSET, {}},
        {true, 5, -1, S_OK, {4}},
        {true, -6, 1, DB_S_ENDOFROWSET, {}},
        {true, 0, 0, S_OK, {}},
        {false, 3, 1, S_OK, {3}},
    };
    int i = 0;
    for (const CStep& s : steps) {
        // All steps share the same checks, so the step number is what tells a failing one apart.
        SCOPED_TRACE(::testing::Message() << "step " << i++);
        if (s.bRestart) {
            ASSERT_EQ(m_spRowset->RestartPosition(DB_NULL_HCHAPTER), S_OK);
        }
        CFetch f = Next(s.lOffset, s.cRows);
        EXPECT_EQ(f.hr, s.hr);
        EXPECT_EQ(f.rows, s.rows);
    }
}

TEST_F(RowsetTest, FetchingBackwardsNeedsItsProperties) {
    Open({MakeProp(DBPROP_CANFETCHBACKWARDS, VBool(false)), MakeProp(DBPROP_IRowsetLocate, VBool(false))});
    // IRowsetLocate off took scrolling backwards with it.
    EXPECT_EQ(Next(0, -1).hr, DB_E_CANTFETCHBACKWARDS);
    EXPECT_EQ(Next(-1, 1).hr, DB_E_CANTSCROLLBACKWARDS);
    // Forward skipping needs neither property. Getting row 1 also shows that the two refused calls
    // left the position at the start.
    EXPECT_EQ(Next(1, 1).rows, std::vector<int>{1});
}

TEST_F(RowsetTest, EmptyRowsetEndsAtOnce) {
    Open({}, u"0");
    CFetch f = Next(0, 3);
    EXPECT_EQ(f.hr, DB_S_ENDOFROWSET);
    EXPECT_TRUE(f.rows.empty());
    // A step back from the start begins at the end, which in an empty rowset is the same place, so
    // there is still nothing to fetch.
    EXPECT_EQ(Next(0, -1).hr, DB_S_ENDOFROWSET);
}

TEST_F(RowsetTest, GetNextRowsChecksItsArguments) {
    Open();
    // Not zero, so that the check below can tell that the count is cleared even when the call is
    // refused for its missing array.
    DBCOUNTITEM c = 5;
    HROW* rg = nullptr;
    EXPECT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, nullptr, &rg), E_INVALIDARG);
    EXPECT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, nullptr), E_INVALIDARG);
    EXPECT_EQ(c, 0u);
    // The rowset has no chapters, so any handle but the null chapter is bad.
    EXPECT_EQ(m_spRowset->GetNextRows(5, 0, 1, &c, &rg), DB_E_BADCHAPTER);
}

TEST_F(RowsetTest, RowHandlesAreCountedAndReleasedWithStatuses) {
    Open();
    // The consumer's own array is filled.
    HROW rgMine[2] = {};
    // The pointer is not null, so the rows go into rgMine. The check on prg below makes sure that
    // it was not replaced by an allocated array.
    HROW* prg = rgMine;
    DBCOUNTITEM c = 0;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 2, &c, &prg), S_OK);
    EXPECT_EQ(prg, rgMine);
    // Allowed while two rows are held, because this rowset can hold rows.
    // RowsMustBeReleasedWhenTheRowsetCannotHoldThem shows the opposite.
    ASSERT_EQ(m_spRowset->RestartPosition(DB_NULL_HCHAPTER), S_OK);
    HROW hAgain = 0;
    HROW* pAgain = &hAgain;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, &pAgain), S_OK);
    EXPECT_EQ(hAgain, rgMine[0]);  // the same row, the same handle

    DBREFCOUNT rgRef[3];
    DBROWSTATUS rgStatus[3];
    EXPECT_EQ(m_spRowset->AddRefRows(1, &hAgain, rgRef, rgStatus), S_OK);
    // Row 0 has been fetched twice and given one AddRefRows, which makes three references on a
    // single handle.
    EXPECT_EQ(rgRef[0], 3u);
    HROW rgRelease[3] = {rgMine[0], rgMine[1], 999};
    // One bad handle among good ones does not stop the others: row 0 goes from 3 to 2, row 1 from
    // 1 to 0, and only 999 is marked invalid. The result is the partial success code, while a call
    // in which no handle is good gives DB_E_ERRORSOCCURRED.
    EXPECT_EQ(m_spRowset->ReleaseRows(3, rgRelease, nullptr, rgRef, rgStatus), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(rgRef[0], 2u);
    EXPECT_EQ(rgRef[1], 0u);
    EXPECT_EQ(rgStatus[0], DBROWSTATUS_S_OK);
    EXPECT_EQ(rgStatus[1], DBROWSTATUS_S_OK);
    EXPECT_EQ(rgStatus[2], DBROWSTATUS_E_INVALID);
    // Row 1 is gone: releasing it again is an error for every row.
    EXPECT_EQ(m_spRowset->ReleaseRows(1, &rgMine[1], nullptr, rgRef, rgStatus), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(rgStatus[0], DBROWSTATUS_E_INVALID);
    // Counts and statuses are optional, so null arrays must not change the result.
    EXPECT_EQ(m_spRowset->AddRefRows(1, &rgMine[1], nullptr, nullptr), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(m_spRowset->ReleaseRows(1, &hAgain, nullptr, rgRef, nullptr), S_OK);
    EXPECT_EQ(rgRef[0], 1u);
    EXPECT_EQ(m_spRowset->ReleaseRows(1, &hAgain, nullptr, rgRef, nullptr), S_OK);
    EXPECT_EQ(rgRef[0], 0u);
    // With a count of zero the missing array does not matter. With a count of one, as in the next
    // line, it is an argument error.
    EXPECT_EQ(m_spRowset->ReleaseRows(0, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(m_spRowset->ReleaseRows(1, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(RowsetTest, RowsMustBeReleasedWhenTheRowsetCannotHoldThem) {
    Open({MakeProp(DBPROP_CANHOLDROWS, VBool(false))});
    DBCOUNTITEM c = 0;
    HROW h = 0;
    HROW* ph = &h;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, &ph), S_OK);
    EXPECT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, &ph), DB_E_ROWSNOTRELEASED);
    EXPECT_EQ(m_spRowset->RestartPosition(DB_NULL_HCHAPTER), DB_E_ROWSNOTRELEASED);
    // The refused fetch above was given the same h, so this release also shows that it left the
    // handle alone.
    ASSERT_EQ(m_spRowset->ReleaseRows(1, &h, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, &ph), S_OK);
    m_spRowset->ReleaseRows(1, &h, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- accessors
TEST_F(RowsetTest, CreateAccessorReportsEachBadBinding) {
    Open();
    DBBINDING good = Binding(1, DBTYPE_I4, 0, 4);
    struct CCase {
        const char* what;
        DBBINDING binding;
        DBBINDSTATUS status;
    };
    std::vector<CCase> cases;
    // Makes a case from the good binding with one thing changed, so a refusal can have no other
    // reason than that change.
    auto with = [&](const char* what, auto change, DBBINDSTATUS status) {
        DBBINDING b = good;
        change(b);
        cases.push_back({what, b, status});
    };
    // The columns are 0 to 2, the bookmark and two data columns.
    with("ordinal beyond the columns", [](DBBINDING& b) { b.iOrdinal = 7; }, DBBINDSTATUS_BADORDINAL);
    with("no part", [](DBBINDING& b) { b.dwPart = 0; }, DBBINDSTATUS_BADBINDINFO);
    with("unknown part", [](DBBINDING& b) { b.dwPart = 0x10; }, DBBINDSTATUS_BADBINDINFO);
    with("DBTYPE_EMPTY", [](DBBINDING& b) { b.wType = DBTYPE_EMPTY; }, DBBINDSTATUS_BADBINDINFO);
    with("DBTYPE_NULL", [](DBBINDING& b) { b.wType = DBTYPE_NULL; }, DBBINDSTATUS_BADBINDINFO);
    with("BYREF with ARRAY", [](DBBINDING& b) { b.wType = DBTYPE_I4 | DBTYPE_BYREF | DBTYPE_ARRAY; },
         DBBINDSTATUS_BADBINDINFO);
    with("reserved type bit", [](DBBINDING& b) { b.wType = DBTYPE_I4 | DBTYPE_RESERVED; }, DBBINDSTATUS_BADBINDINFO);
    with("unknown memory owner", [](DBBINDING& b) { b.dwMemOwner = 5; }, DBBINDSTATUS_BADBINDINFO);
    // Ordinal 0 is a column only while bookmarks are on, as they are here.
    // WithoutBookmarksEveryBookmarkIsRefused expects a refusal for the same ordinal.
    with("bookmark column", [](DBBINDING& b) { b.iOrdinal = 0; }, DBBINDSTATUS_OK);
    with("good", [](DBBINDING&) {}, DBBINDSTATUS_OK);

    CComPtr<IAccessor> spAccessor;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)), S_OK);
    for (const CCase& c : cases) {
        // Each bad binding next to a good one: the accessor is refused.
        DBBINDING pair[2] = {good, c.binding};
        // Neither 99 nor 77 is an expected result, so the call has to write both statuses and the
        // handle, also when it refuses the accessor.
        DBBINDSTATUS rgStatus[2] = {99, 99};
        HACCESSOR h = 77;
        HRESULT hr = spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 2, pair, 0, &h, rgStatus);
        // The good binding keeps its OK status although the accessor as a whole is refused, so a
        // consumer can see which binding is to blame.
        EXPECT_EQ(rgStatus[0], DBBINDSTATUS_OK) << c.what;
        EXPECT_EQ(rgStatus[1], c.status) << c.what;
        if (c.status == DBBINDSTATUS_OK) {
            EXPECT_EQ(hr, S_OK) << c.what;
            EXPECT_NE(h, DB_NULL_HACCESSOR) << c.what;
            spAccessor->ReleaseAccessor(h, nullptr);
        } else {
            EXPECT_EQ(hr, DB_E_ERRORSOCCURRED) << c.what;
            EXPECT_EQ(h, DB_NULL_HACCESSOR) << c.what;
        }
    }
}

TEST_F(RowsetTest, CreateAccessorChecksFlagsAndCount) {
    Open();
    CComPtr<IAccessor> spAccessor;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)), S_OK);
    DBBINDING b = Binding(1, DBTYPE_I4, 0, 4);
    HACCESSOR h = 0;
    // Parameter accessors belong to commands, not rowsets, and unknown flag bits are refused.
    // Passing by reference and accessors without bindings have error codes of their own, while the
    // OPTIMIZED flag is accepted.
    struct {
        DBACCESSORFLAGS flags;
        DBCOUNTITEM c;
        HRESULT hr;
    } cases[] = {
        {0, 1, DB_E_BADACCESSORFLAGS},
        {DBACCESSOR_PARAMETERDATA, 1, DB_E_BADACCESSORFLAGS},
        {DBACCESSOR_ROWDATA | 0x100, 1, DB_E_BADACCESSORFLAGS},
        {DBACCESSOR_ROWDATA | DBACCESSOR_PASSBYREF, 1, DB_E_BYREFACCESSORNOTSUPPORTED},
        {DBACCESSOR_ROWDATA, 0, DB_E_NULLACCESSORNOTSUPPORTED},
        {DBACCESSOR_ROWDATA | DBACCESSOR_OPTIMIZED, 1, S_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spAccessor->CreateAccessor(c.flags, c.c, &b, 0, &h, nullptr), c.hr) << std::hex << c.flags;
        if (c.hr == S_OK) spAccessor->ReleaseAccessor(h, nullptr);
    }
    EXPECT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, nullptr, 0, &h, nullptr), E_INVALIDARG);
    EXPECT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(RowsetTest, AccessorsAreCountedAndGiveBackCopiesOfTheirBindings) {
    Open();
    CComPtr<IAccessor> spAccessor;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)), S_OK);
    // An object description on the second binding, there to see whether GetBindings copies what
    // pObject points to or only the pointer.
    DBOBJECT obj = {0x2, IID_IUnknown};
    DBBINDING rg[2] = {Binding(1, DBTYPE_I4, 0, 4), Binding(2, DBTYPE_WSTR, 8, 40, DBPART_VALUE)};
    rg[1].pObject = &obj;
    HACCESSOR h = 0;
    ASSERT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 2, rg, 0, &h, nullptr), S_OK);

    DBACCESSORFLAGS flags = 0;
    DBCOUNTITEM c = 0;
    DBBINDING* pCopy = nullptr;
    // The caller owns the returned array and the DBOBJECT that hangs on it. The object must be
    // freed first, since its address is kept in the array.
    ASSERT_EQ(spAccessor->GetBindings(h, &flags, &c, &pCopy), S_OK);
    EXPECT_EQ(flags, DBACCESSOR_ROWDATA);
    ASSERT_EQ(c, 2u);
    EXPECT_EQ(pCopy[0].iOrdinal, 1u);
    EXPECT_EQ(pCopy[1].wType, DBTYPE_WSTR);
    EXPECT_EQ(pCopy[1].cbMaxLen, 40u);
    ASSERT_NE(pCopy[1].pObject, nullptr);
    EXPECT_NE(pCopy[1].pObject, &obj);
    EXPECT_EQ(pCopy[1].pObject->dwFlags, 0x2u);
    ::CoTaskMemFree(pCopy[1].pObject);
    ::CoTaskMemFree(pCopy);

    DBREFCOUNT cRef = 0;
    EXPECT_EQ(spAccessor->AddRefAccessor(h, &cRef), S_OK);
    // The accessor is created with one reference, so this is the second, and the handle dies with
    // the second release below.
    EXPECT_EQ(cRef, 2u);
    EXPECT_EQ(spAccessor->ReleaseAccessor(h, &cRef), S_OK);
    EXPECT_EQ(cRef, 1u);
    EXPECT_EQ(spAccessor->ReleaseAccessor(h, &cRef), S_OK);
    EXPECT_EQ(cRef, 0u);
    EXPECT_EQ(spAccessor->ReleaseAccessor(h, &cRef), DB_E_BADACCESSORHANDLE);
    EXPECT_EQ(spAccessor->AddRefAccessor(h, &cRef), DB_E_BADACCESSORHANDLE);
    EXPECT_EQ(spAccessor->GetBindings(h, &flags, &c, &pCopy), DB_E_BADACCESSORHANDLE);
    // The handle is already dead here, yet the missing argument is what gets reported, so the
    // arguments are checked before the handle.
    EXPECT_EQ(spAccessor->GetBindings(h, nullptr, &c, &pCopy), E_INVALIDARG);
}

TEST_F(RowsetTest, CommandAccessorsReachTheRowsetUnderTheirHandles) {
    CComPtr<IAccessor> spCommandAccessor;
    ASSERT_EQ(m_spCommand->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spCommandAccessor)), S_OK);
    // The command knows no columns yet: any ordinal is taken.
    DBBINDING b[2] = {Binding(1, DBTYPE_I4, 0, 4), Binding(9, DBTYPE_I4, 8, 4)};
    // Both accessors have to be created before Open, because the rowset takes over the command's
    // accessors when it is made.
    HACCESSOR hGood = 0, hBad = 0;
    ASSERT_EQ(spCommandAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b[0], 0, &hGood, nullptr), S_OK);
    ASSERT_EQ(spCommandAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b[1], 0, &hBad, nullptr), S_OK);
    Open();

    DBCOUNTITEM c = 0;
    HROW hRow = 0;
    HROW* phRow = &hRow;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 1, 1, &c, &phRow), S_OK);
    BYTE data[128] = {};
    ASSERT_EQ(m_spRowset->GetData(hRow, hGood, data), S_OK);
    LONG l;
    std::memcpy(&l, data, sizeof(l));
    // The value column holds ten times the row number, and the offset of 1 has led to row 1.
    EXPECT_EQ(l, 10);
    // The rowset does know its columns, and 9 is none of them. An ordinal the command let through
    // is thus reported only when the accessor is used.
    EXPECT_EQ(m_spRowset->GetData(hRow, hBad, data), DB_E_BADORDINAL);
    // The rowset's own accessors get new handles.
    HACCESSOR hOwn = MakeAccessor({Binding(1, DBTYPE_I4, 0, 4)});
    // Handles taken over from the command and the rowset's own are used in the same calls, so they
    // must not collide.
    EXPECT_NE(hOwn, hGood);
    EXPECT_NE(hOwn, hBad);
    // Releasing the command's accessor leaves the rowset's copy.
    ASSERT_EQ(spCommandAccessor->ReleaseAccessor(hGood, nullptr), S_OK);
    EXPECT_EQ(m_spRowset->GetData(hRow, hGood, data), S_OK);
    m_spRowset->ReleaseRows(1, &hRow, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- GetData
TEST_F(RowsetTest, GetDataWritesValuesLengthsAndStatuses) {
    Open();
    DBCOUNTITEM c = 0;
    HROW hRow = 0;
    HROW* phRow = &hRow;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 2, 1, &c, &phRow), S_OK);

    // Four bindings 100 bytes apart. The last two bind the same text column, once with room to
    // spare and once with 6 bytes, so whole and cut values come from one call.
    HACCESSOR h = MakeAccessor({Binding(0, DBTYPE_BYTES, 0, 8), Binding(1, DBTYPE_I4, 100, 4),
                                Binding(2, DBTYPE_WSTR, 200, 40), Binding(2, DBTYPE_WSTR, 300, 6)});
    BYTE data[400];
    // Fills the buffer with a pattern, so a part that was not written cannot pass for a zero or a
    // terminator.
    std::memset(data, 0xCD, sizeof(data));
    ASSERT_EQ(m_spRowset->GetData(hRow, h, data), S_OK);
    // ob is the offset of a binding's value. The status is copied out with memcpy because the
    // place in the byte buffer need not suit the type's alignment.
    auto status = [&](size_t ob) {
        DBSTATUS s;
        std::memcpy(&s, data + ob + 72, sizeof(s));
        return s;
    };
    auto length = [&](size_t ob) {
        DBLENGTH l;
        std::memcpy(&l, data + ob + 64, sizeof(l));
        return l;
    };
    DBROWCOUNT bookmark;
    std::memcpy(&bookmark, data, sizeof(bookmark));
    // In this rowset the bookmark is simply the row number from 0, 8 bytes long.
    EXPECT_EQ(bookmark, 2);
    EXPECT_EQ(length(0), 8u);
    LONG l;
    std::memcpy(&l, data + 100, sizeof(l));
    EXPECT_EQ(l, 20);
    EXPECT_EQ(status(100), DBSTATUS_S_OK);
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(data + 200)) == u"row2");
    // Lengths are in bytes and leave out the terminator: four characters of two bytes each.
    EXPECT_EQ(length(200), 8u);
    // Room for two characters and the terminator.
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(data + 300)) == u"ro");
    EXPECT_EQ(status(300), DBSTATUS_S_TRUNCATED);
    // The full length again, not the 4 bytes that found room, so the consumer can tell how much to
    // ask for.
    EXPECT_EQ(length(300), 8u);

    // Without the conversion library other types cannot be reached.
    HACCESSOR hConvert = MakeAccessor({Binding(1, DBTYPE_WSTR, 0, 40), Binding(1, DBTYPE_I4, 100, 4)});
    // The failing binding does not stop the next one: the integer is still delivered, and the
    // result is a partial success.
    EXPECT_EQ(m_spRowset->GetData(hRow, hConvert, data), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(status(0), DBSTATUS_E_CANTCONVERTVALUE);
    EXPECT_EQ(status(100), DBSTATUS_S_OK);

    EXPECT_EQ(m_spRowset->GetData(DB_NULL_HROW, h, data), DB_E_BADROWHANDLE);
    // Far beyond the handle just fetched and never given out.
    EXPECT_EQ(m_spRowset->GetData(hRow + 40, h, data), DB_E_BADROWHANDLE);
    EXPECT_EQ(m_spRowset->GetData(hRow, 12345, data), DB_E_BADACCESSORHANDLE);
    EXPECT_EQ(m_spRowset->GetData(hRow, h, nullptr), E_INVALIDARG);
    m_spRowset->ReleaseRows(1, &hRow, nullptr, nullptr, nullptr);
}

// A conversion library that records what it is asked.
class CFakeConvert : public IDataConvert {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataConvert)) {
            *ppv = static_cast<IDataConvert*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_cRef; }
    // Only counts and never deletes, because the object is a local variable of the test.
    STDMETHOD_(ULONG, Release)() override { return --m_cRef; }
    STDMETHOD(DataConvert)(DBTYPE wSrcType, DBTYPE wDstType, DBLENGTH cbSrcLength, DBLENGTH* pcbDstLength, void*,
                           void* pDst, DBLENGTH cbDstMaxLength, DBSTATUS, DBSTATUS* pdbsStatus, BYTE, BYTE,
                           DBDATACONVERT) override {
        // Keeps the arguments of the last call, so the test can check what GetData passed on.
        m_wSrc = wSrcType;
        m_wDst = wDstType;
        m_cbSrc = cbSrcLength;
        m_cbMax = cbDstMaxLength;
        // Copies two characters and the terminator, 6 bytes, whatever type was asked for, and
        // reports a length of 4 without the terminator. The room is recorded but not heeded, so a
        // binding that gets here needs at least 6 bytes.
        std::memcpy(pDst, u"42", 6);
        *pcbDstLength = 4;
        *pdbsStatus = DBSTATUS_S_OK;
        return S_OK;
    }
    STDMETHOD(CanConvert)(DBTYPE, DBTYPE wDstType) override {
        // Two ways of saying no, so the test can see that a plain S_FALSE and an E_INVALIDARG both
        // reach the consumer as S_FALSE.
        return wDstType == DBTYPE_DATE ? S_FALSE : wDstType == DBTYPE_GUID ? E_INVALIDARG : S_OK;
    }
    STDMETHOD(GetConversionSize)(DBTYPE, DBTYPE, DBLENGTH*, DBLENGTH*, void*) override { return E_NOTIMPL; }

    // The one reference stands for the local variable itself. A count back at 1 means that nobody
    // else holds the object.
    ULONG m_cRef = 1;
    DBTYPE m_wSrc = 0, m_wDst = 0;
    DBLENGTH m_cbSrc = 0, m_cbMax = 0;
};

TEST_F(RowsetTest, ConversionsGoThroughTheConversionLibrary) {
    Open();
    CComPtr<IConvertType> spConvertType;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IConvertType, reinterpret_cast<void**>(&spConvertType)), S_OK);
    // No library: column conversions cannot be answered.
    EXPECT_EQ(spConvertType->CanConvert(DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_COLUMN), E_FAIL);

    CFakeConvert fake;
    // Not a QueryInterface but a cast down to the template behind the interface, whose m_spConvert
    // is to be set by hand. It holds only as long as the rowset answers IConvertType with this
    // base class.
    auto* pImpl = static_cast<IConvertTypeImpl<CTestRowset>*>(spConvertType.p);
    pImpl->m_spConvert = &fake;
    // Bad flags are refused whatever the library would say. FROMVARIANT with a source that is no
    // variant is a bad type, and ISLONG is refused for the fixed-length I4 but accepted for a
    // string, with or without BYREF.
    struct {
        DBTYPE wFrom, wTo;
        DBCONVERTFLAGS flags;
        HRESULT hr;
    } cases[] = {
        {DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_COLUMN, S_OK},
        {DBTYPE_I4, DBTYPE_DATE, DBCONVERTFLAGS_COLUMN, S_FALSE},
        {DBTYPE_I4, DBTYPE_GUID, DBCONVERTFLAGS_COLUMN, S_FALSE},  // the library's E_INVALIDARG
        {DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_PARAMETER, DB_E_BADCONVERTFLAG},
        {DBTYPE_I4, DBTYPE_WSTR, 0x40, DB_E_BADCONVERTFLAG},
        {DBTYPE_WSTR, DBTYPE_I4, DBCONVERTFLAGS_FROMVARIANT, DB_E_BADTYPE},
        {DBTYPE_I4, DBTYPE_WSTR, DBCONVERTFLAGS_ISLONG, DB_E_BADCONVERTFLAG},
        {DBTYPE_WSTR | DBTYPE_BYREF, DBTYPE_STR, DBCONVERTFLAGS_ISLONG, S_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spConvertType->CanConvert(c.wFrom, c.wTo, c.flags), c.hr) << c.wFrom << " " << c.wTo;

    // Accessors ask the library too.
    CComPtr<IAccessor> spAccessor;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)), S_OK);
    // The fake library answers S_FALSE for DATE, which has to turn into a bad status for the
    // binding when the accessor is created, before any data is read.
    DBBINDING b = Binding(1, DBTYPE_DATE, 0, 8);
    DBBINDSTATUS status = 0;
    HACCESSOR h = 0;
    EXPECT_EQ(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, &h, &status), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBBINDSTATUS_UNSUPPORTEDCONVERSION);

    // GetData hands the column's type and length and the binding's room over.
    DBCOUNTITEM c = 0;
    HROW hRow = 0;
    HROW* phRow = &hRow;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &c, &phRow), S_OK);
    // The column is WSTR, so a STR binding cannot be served by copying and has to go through the
    // library.
    h = MakeAccessor({Binding(2, DBTYPE_STR, 0, 30)});
    BYTE data[128] = {};
    ASSERT_EQ(m_spRowset->GetData(hRow, h, data), S_OK);
    EXPECT_EQ(fake.m_wSrc, DBTYPE_WSTR);
    EXPECT_EQ(fake.m_wDst, DBTYPE_STR);
    EXPECT_EQ(fake.m_cbSrc, 8u);  // "row0" without its terminator
    EXPECT_EQ(fake.m_cbMax, 30u);
    DBLENGTH len;
    std::memcpy(&len, data + 64, sizeof(len));
    // The length the fake reported, not that of the column's own value, which is 8.
    EXPECT_EQ(len, 4u);
    m_spRowset->ReleaseRows(1, &hRow, nullptr, nullptr, nullptr);
    // The fake ends with this function, but m_spRowset is a member of the fixture and would live
    // on. Whatever may hold a reference to the fake is therefore let go here, before the count is
    // checked.
    pImpl->m_spConvert.Release();
    spAccessor.Release();
    spConvertType.Release();
    m_spRowset.Release();
    EXPECT_EQ(fake.m_cRef, 1u);
}

// ---------------------------------------------------------------- columns and info
TEST_F(RowsetTest, ColumnsInfoReportsTheColumnsInOneBuffer) {
    Open();
    CComPtr<IColumnsInfo> spColumns;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IColumnsInfo, reinterpret_cast<void**>(&spColumns)), S_OK);
    DBORDINAL cCols = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    ASSERT_EQ(spColumns->GetColumnInfo(&cCols, &rgInfo, &pStrings), S_OK);
    // The bookmark column is counted too and comes first, which is why the data columns start at
    // index 1.
    ASSERT_EQ(cCols, 3u);
    EXPECT_TRUE(std::u16string(rgInfo[0].pwszName) == u"Bookmark");
    EXPECT_EQ(rgInfo[0].iOrdinal, 0u);
    EXPECT_EQ(rgInfo[0].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK, DBCOLUMNFLAGS_ISBOOKMARK);
    EXPECT_EQ(rgInfo[0].wType, DBTYPE_BYTES);
    EXPECT_EQ(rgInfo[0].ulColumnSize, 8u);
    EXPECT_EQ(rgInfo[1].wType, DBTYPE_I4);
    EXPECT_EQ(rgInfo[1].bPrecision, 10);
    EXPECT_EQ(rgInfo[2].ulColumnSize, 32u);
    // The name and the name in the column ID are one and the same string, which lies in the common
    // string buffer. That is why two calls to CoTaskMemFree give back everything and no name is
    // freed by itself.
    for (DBORDINAL i = 0; i < cCols; ++i) {
        EXPECT_EQ(rgInfo[i].pwszName, rgInfo[i].columnid.uName.pwszName);
        EXPECT_GE(rgInfo[i].pwszName, pStrings);
        EXPECT_EQ(rgInfo[i].columnid.eKind, DBKIND_NAME);
    }
    ::CoTaskMemFree(rgInfo);
    ::CoTaskMemFree(pStrings);

    DBID ids[3];
    for (DBID& id : ids) id = DB_NULLID;
    ids[0].eKind = ids[1].eKind = ids[2].eKind = DBKIND_NAME;
    ids[0].uName.pwszName = const_cast<LPOLESTR>(u"name");
    ids[1].uName.pwszName = const_cast<LPOLESTR>(u"Name");  // names compare exactly
    ids[2].uName.pwszName = const_cast<LPOLESTR>(u"value");
    DBORDINAL rgOrd[3];
    // The results keep the order of the IDs: "name" is ordinal 2, "Name" is not found, "value" is
    // ordinal 1. With one miss among hits the call still succeeds in part, while the later call
    // with the miss alone fails.
    EXPECT_EQ(spColumns->MapColumnIDs(3, ids, rgOrd), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(rgOrd[0], 2u);
    EXPECT_EQ(rgOrd[1], DB_INVALIDCOLUMN);
    EXPECT_EQ(rgOrd[2], 1u);
    EXPECT_EQ(spColumns->MapColumnIDs(1, &ids[1], rgOrd), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(spColumns->MapColumnIDs(1, ids, nullptr), E_INVALIDARG);
    EXPECT_EQ(spColumns->MapColumnIDs(1, nullptr, rgOrd), E_INVALIDARG);
    EXPECT_EQ(spColumns->GetColumnInfo(&cCols, nullptr, &pStrings), E_INVALIDARG);
    // cCols was 3 from the first call, so the refused call must have reset it.
    EXPECT_EQ(cCols, 0u);
}

TEST_F(RowsetTest, RowsetInfoNamesTheRowsetAndItsCommand) {
    Open();
    CComPtr<IRowsetInfo> spInfo;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IRowsetInfo, reinterpret_cast<void**>(&spInfo)), S_OK);
    // COM identity is decided on IUnknown alone: other interface pointers of one object may
    // differ. Both sides are therefore asked for IUnknown before they are compared.
    CComPtr<IUnknown> spRef, spSelf;
    ASSERT_EQ(spInfo->GetReferencedRowset(0, IID_IUnknown, &spRef), S_OK);
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spSelf)), S_OK);
    EXPECT_EQ(spRef.p, spSelf.p);
    IUnknown* p = nullptr;
    // Only the bookmark column, ordinal 0, refers to a rowset, namely this one. Column 1 exists
    // but refers to nothing, and 9 does not exist, hence the two error codes.
    EXPECT_EQ(spInfo->GetReferencedRowset(1, IID_IUnknown, &p), DB_E_NOTAREFERENCECOLUMN);
    EXPECT_EQ(spInfo->GetReferencedRowset(9, IID_IUnknown, &p), DB_E_BADORDINAL);
    EXPECT_EQ(spInfo->GetReferencedRowset(0, IID_IUnknown, nullptr), E_INVALIDARG);

    CComPtr<IUnknown> spSpec, spCommand;
    ASSERT_EQ(spInfo->GetSpecification(IID_IUnknown, &spSpec), S_OK);
    ASSERT_EQ(m_spCommand->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spCommand)), S_OK);
    // The specification is the very command that was executed, not a copy of it.
    EXPECT_EQ(spSpec.p, spCommand.p);
}

TEST_F(RowsetTest, IsSameRowComparesTheRowsOfHandles) {
    Open();
    CComPtr<IRowsetIdentity> spIdentity;
    ASSERT_EQ(m_spRowset->QueryInterface(IID_IRowsetIdentity, reinterpret_cast<void**>(&spIdentity)), S_OK);
    DBCOUNTITEM c = 0;
    HROW rg[2];
    HROW* prg = rg;
    ASSERT_EQ(m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 2, &c, &prg), S_OK);
    EXPECT_EQ(spIdentity->IsSameRow(rg[0], rg[0]), S_OK);
    EXPECT_EQ(spIdentity->IsSameRow(rg[0], rg[1]), S_FALSE);
    EXPECT_EQ(spIdentity->IsSameRow(rg[0], 500), DB_E_BADROWHANDLE);
    m_spRowset->ReleaseRows(2, rg, nullptr, nullptr, nullptr);
    // Two equal handles are still refused once their row is released, so they must be looked up
    // before they are compared.
    EXPECT_EQ(spIdentity->IsSameRow(rg[0], rg[0]), DB_E_BADROWHANDLE);
}

// ---------------------------------------------------------------- bookmarks
class BookmarkTest : public RowsetTest {
protected:
    static DBROWCOUNT Bmk(DBROWCOUNT b) { return b; }
    // GetRowsAt with the handles turned into row numbers and released at once. c starts at a wrong
    // value, so GetRowsAt must set it on failure too, or Rows would read from a null array. Unlike
    // Next, it frees the array without a test, since CoTaskMemFree accepts null.
    HRESULT At(const BYTE* pBookmark, DBBKMARK cb, DBROWOFFSET lOffset, DBROWCOUNT cRows, std::vector<int>* pRows) {
        DBCOUNTITEM c = 99;
        HROW* rg = nullptr;
        HRESULT hr = m_spRowset->GetRowsAt(0, DB_NULL_HCHAPTER, cb, pBookmark, lOffset, cRows, &c, &rg);
        *pRows = Rows(c, rg);
        if (c) m_spRowset->ReleaseRows(c, rg, nullptr, nullptr, nullptr);
        ::CoTaskMemFree(rg);
        return hr;
    }
};

TEST_F(BookmarkTest, GetRowsAtStartsAtTheBookmarkedRow) {
    Open();
    const BYTE first = DBBMK_FIRST, last = DBBMK_LAST, invalid = DBBMK_INVALID;
    DBROWCOUNT b2 = 2, b4 = 4, b5 = 5, bNeg = -1;
    // Takes its argument by reference because the result points at the caller's variable. With a
    // copy the pointer would dangle as soon as the lambda returned.
    auto p = [](const DBROWCOUNT& b) { return reinterpret_cast<const BYTE*>(&b); };
    // The offset is added to the bookmarked row: bookmark 2 with offset 1 starts at row 3, and
    // with -3 it falls before the first row. Fetching backwards begins with the bookmarked row
    // itself, so a count of -2 gives 2 and 1. A bookmark of the right value but the wrong length,
    // 4 in place of 8, is refused.
    struct {
        const BYTE* pBookmark;
        DBBKMARK cb;
        DBROWOFFSET lOffset;
        DBROWCOUNT cRows;
        HRESULT hr;
        std::vector<int> rows;
    } cases[] = {
        {&first, 1, 0, 2, S_OK, {0, 1}},
        {&last, 1, 0, 1, S_OK, {4}},
        {&last, 1, 0, -2, S_OK, {4, 3}},
        {p(b2), 8, 1, 2, S_OK, {3, 4}},
        {p(b2), 8, 0, -2, S_OK, {2, 1}},
        {p(b2), 8, -2, 1, S_OK, {0}},
        {p(b4), 8, 0, 3, DB_S_ENDOFROWSET, {4}},
        {p(b4), 8, 1, 1, DB_S_ENDOFROWSET, {}},
        {p(b2), 8, -3, 1, DB_S_ENDOFROWSET, {}},
        {p(b5), 8, 0, 1, DB_E_BADBOOKMARK, {}},
        {p(bNeg), 8, 0, 1, DB_E_BADBOOKMARK, {}},
        {p(b2), 4, 0, 1, DB_E_BADBOOKMARK, {}},
        {&invalid, 1, 0, 1, DB_E_BADBOOKMARK, {}},
        {p(b2), 8, 0, 0, S_OK, {}},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::vector<int> rows;
        EXPECT_EQ(At(c.pBookmark, c.cb, c.lOffset, c.cRows, &rows), c.hr) << "case " << i;
        EXPECT_EQ(rows, c.rows) << "case " << i;
        ++i;
    }
    // The next fetch position did not move.
    EXPECT_EQ(Next(0, 1).rows, std::vector<int>{0});
}

TEST_F(BookmarkTest, CompareOrdersBookmarksAndKnowsTheStandardOnes) {
    Open();
    DBROWCOUNT b1 = 1, b3 = 3, b9 = 9;
    const BYTE first = DBBMK_FIRST, last = DBBMK_LAST, invalid = DBBMK_INVALID;
    auto p = [](const DBROWCOUNT& b) { return reinterpret_cast<const BYTE*>(&b); };
    // The standard bookmarks have no order, so against anything but themselves they are just not
    // equal, even FIRST against LAST. A length of zero is an argument error and not a bad
    // bookmark.
    struct {
        const BYTE* p1;
        DBBKMARK cb1;
        const BYTE* p2;
        DBBKMARK cb2;
        HRESULT hr;
        DBCOMPARE cmp;
    } cases[] = {
        {p(b1), 8, p(b3), 8, S_OK, DBCOMPARE_LT},
        {p(b3), 8, p(b1), 8, S_OK, DBCOMPARE_GT},
        {p(b3), 8, p(b3), 8, S_OK, DBCOMPARE_EQ},
        {&first, 1, &first, 1, S_OK, DBCOMPARE_EQ},
        {&first, 1, &last, 1, S_OK, DBCOMPARE_NE},
        {&first, 1, p(b1), 8, S_OK, DBCOMPARE_NE},
        {&invalid, 1, p(b1), 8, DB_E_BADBOOKMARK, 99},
        {p(b9), 8, p(b1), 8, DB_E_BADBOOKMARK, 99},
        {p(b1), 0, p(b1), 8, E_INVALIDARG, 99},
    };
    for (const auto& c : cases) {
        // Stands for an untouched result: the failing cases expect to find 99 again.
        DBCOMPARE cmp = 99;
        EXPECT_EQ(m_spRowset->Compare(DB_NULL_HCHAPTER, c.cb1, c.p1, c.cb2, c.p2, &cmp), c.hr);
        EXPECT_EQ(cmp, c.cmp);
    }
}

TEST_F(BookmarkTest, RowsByBookmarkAndHashesGivePerBookmarkStatuses) {
    Open();
    DBROWCOUNT b1 = 1, b3 = 3, b7 = 7;
    const BYTE first = DBBMK_FIRST;
    const BYTE* rgp[4] = {reinterpret_cast<const BYTE*>(&b1), reinterpret_cast<const BYTE*>(&b7),
                          reinterpret_cast<const BYTE*>(&b3), &first};
    // Each length belongs to the bookmark at the same index, and the standard bookmark is a single
    // byte.
    DBBKMARK rgcb[4] = {8, 8, 8, 1};
    HROW rgRows[4];
    DBROWSTATUS rgStatus[4];
    EXPECT_EQ(m_spRowset->GetRowsByBookmark(DB_NULL_HCHAPTER, 4, rgcb, rgp, rgRows, rgStatus), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(rgStatus[0], DBROWSTATUS_S_OK);
    EXPECT_EQ(rgStatus[1], DBROWSTATUS_E_INVALID);
    EXPECT_EQ(rgStatus[2], DBROWSTATUS_S_OK);
    EXPECT_EQ(rgStatus[3], DBROWSTATUS_E_INVALID);  // standard bookmarks name no row here
    // A bookmark that fails gets the null handle, so the array can be read without looking at the
    // statuses first.
    EXPECT_EQ(rgRows[1], DB_NULL_HROW);
    EXPECT_EQ(Rows(1, &rgRows[0]), std::vector<int>{1});
    EXPECT_EQ(Rows(1, &rgRows[2]), std::vector<int>{3});
    // Only the two handles that were really given are released. The null handles among them would
    // make the call a partial failure.
    HROW rgHeld[2] = {rgRows[0], rgRows[2]};
    EXPECT_EQ(m_spRowset->ReleaseRows(2, rgHeld, nullptr, nullptr, nullptr), S_OK);

    DBHASHVALUE rgHash[4];
    const BYTE* rgSame[4] = {rgp[0], rgp[0], rgp[2], rgp[1]};
    EXPECT_EQ(m_spRowset->Hash(DB_NULL_HCHAPTER, 4, rgcb, rgSame, rgHash, rgStatus), DB_S_ERRORSOCCURRED);
    // Equal bookmarks must hash alike, or a consumer could not find them again. Bookmarks 1 and 3
    // are expected to differ here.
    EXPECT_EQ(rgHash[0], rgHash[1]);
    EXPECT_NE(rgHash[0], rgHash[2]);
    EXPECT_EQ(rgStatus[3], DBROWSTATUS_E_INVALID);
    EXPECT_EQ(m_spRowset->Hash(DB_NULL_HCHAPTER, 1, rgcb, rgp, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(BookmarkTest, WithoutBookmarksEveryBookmarkIsRefused) {
    Open({MakeProp(DBPROP_IRowsetLocate, VBool(false))});
    DBROWCOUNT b1 = 1;
    const BYTE first = DBBMK_FIRST;
    const BYTE* rgp[1] = {reinterpret_cast<const BYTE*>(&b1)};
    DBBKMARK rgcb[1] = {8};
    std::vector<int> rows;
    EXPECT_EQ(At(&first, 1, 0, 1, &rows), DB_E_BADBOOKMARK);
    EXPECT_EQ(At(rgp[0], 8, 0, 1, &rows), DB_E_BADBOOKMARK);
    DBCOMPARE cmp;
    // Even a standard bookmark compared with itself is refused, so the check for bookmarks comes
    // before any comparison.
    EXPECT_EQ(m_spRowset->Compare(DB_NULL_HCHAPTER, 1, &first, 1, &first, &cmp), DB_E_BADBOOKMARK);
    HROW h;
    DBROWSTATUS status;
    // The only bookmark fails, so this is the full error and not the partial success seen with
    // several bookmarks.
    EXPECT_EQ(m_spRowset->GetRowsByBookmark(DB_NULL_HCHAPTER, 1, rgcb, rgp, &h, &status), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBROWSTATUS_E_INVALID);
    DBHASHVALUE hash;
    EXPECT_EQ(m_spRowset->Hash(DB_NULL_HCHAPTER, 1, rgcb, rgp, &hash, &status), DB_E_ERRORSOCCURRED);
    // The rowset still fetches; it just has no bookmark column.
    EXPECT_EQ(Next(0, 2).rows, (std::vector<int>{0, 1}));
    // Without bookmarks ordinal 0 is no column, so a binding to it is refused.
    MakeAccessor({Binding(0, DBTYPE_BYTES, 0, 8)}, DB_E_ERRORSOCCURRED);
}

TEST_F(RowsetTest, RowsetsOfOneCommandAreIndependent) {
    // The counter is static and goes on counting from test to test, so only the difference means
    // anything.
    const int cExecutes = CTestRowset::s_cExecutes;
    Open();
    CComPtr<IRowsetLocate> spFirst = m_spRowset;
    // The pointer must be empty before Execute, which gets the raw address of its member and would
    // overwrite the old reference without releasing it.
    m_spRowset.Release();
    ASSERT_EQ(m_spCommand->Execute(nullptr, IID_IRowsetLocate, nullptr, nullptr,
                                   reinterpret_cast<IUnknown**>(&m_spRowset.p)),
              S_OK);
    // One execution from Open and one from the direct call above.
    EXPECT_EQ(CTestRowset::s_cExecutes, cExecutes + 2);
    // Each rowset has a position of its own. Once the first one is released, the second still goes
    // on from row 2.
    EXPECT_EQ(Next(0, 2).rows, (std::vector<int>{0, 1}));
    spFirst.Release();
    EXPECT_EQ(Next(0, 10).rows, (std::vector<int>{2, 3, 4}));
}

}  // namespace
