// The accessor the tool builds: each column bound as its own type, and the
// decoding of a row buffer that GetData filled through it.
#include "Format.h"
#include "Errors.h"
#include "RowsetReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarnwell {
namespace {

// Follows a row from column descriptions to a binding plan, from a filled buffer to cells and from
// cells to text, first in separate steps and then in one pass of ReadRowset over a rowset held in
// memory. RowBuffer and FakeRowset both write value, length and status at the offsets the plan
// chose, so planner and decoder are tested against one layout. FakeRowset also counts the rows and
// accessors handed out, and both counts must return to zero, even after a failure midway.
ColumnDesc Column(const char* name, DBTYPE type, DBLENGTH size, DBORDINAL ordinal) {
    ColumnDesc c;
    c.name = name;
    c.wType = type;
    c.ulColumnSize = size;
    c.iOrdinal = ordinal;
    return c;
}

TEST(PlanBindings, EachColumnAsItsOwnType) {
    const struct {
        DBTYPE column;
        // The size is in characters for the text types and in bytes for the fixed ones.
        DBLENGTH size;
        DBTYPE bound;
        // This one is in bytes and includes the terminator: 120 narrow characters need 121 bytes,
        // and 128 wide ones need (128 + 1) * 2 = 258.
        DBLENGTH cbMaxLen;
    } cases[] = {
        {DBTYPE_STR, 120, DBTYPE_STR, 121},  // room for the terminator
        {DBTYPE_WSTR, 128, DBTYPE_WSTR, 258},
        {DBTYPE_I2, 2, DBTYPE_I2, 2},
        {DBTYPE_I4, 4, DBTYPE_I4, 4},
        {DBTYPE_I8, 8, DBTYPE_I8, 8},
        {DBTYPE_UI2, 2, DBTYPE_UI2, 2},
        {DBTYPE_UI4, 4, DBTYPE_UI4, 4},
        {DBTYPE_R4, 4, DBTYPE_R4, 4},
        {DBTYPE_R8, 8, DBTYPE_R8, 8},
        {DBTYPE_BOOL, 2, DBTYPE_BOOL, 2},
        {DBTYPE_DBDATE, 6, DBTYPE_DBDATE, 6},
        {DBTYPE_DBTIMESTAMP, 16, DBTYPE_DBTIMESTAMP, 16},
        {DBTYPE_GUID, 16, DBTYPE_GUID, 16},
        {DBTYPE_BYTES, 8, DBTYPE_BYTES, 8},  // the bookmark column
        {DBTYPE_DATE, 8, DBTYPE_DATE, 8},
        // Types the tool does not format itself are read as text.
        {DBTYPE_DECIMAL, 16, DBTYPE_WSTR, 4097 * 2},
        {DBTYPE_BSTR, 8, DBTYPE_WSTR, 4097 * 2},
        // A column of unknown or huge size is read up to a megabyte.
        {DBTYPE_STR, 0, DBTYPE_STR, kMaxBoundBytes + 1},
        {DBTYPE_STR, 2147483647, DBTYPE_STR, kMaxBoundBytes + 1},
        {DBTYPE_WSTR, ~DBLENGTH(0), DBTYPE_WSTR, kMaxBoundBytes + 2},
    };
    std::vector<ColumnDesc> columns;
    // Ordinals start at 1, since OLE DB keeps ordinal 0 for the bookmark column.
    for (size_t i = 0; i < std::size(cases); ++i)
        columns.push_back(Column("c", cases[i].column, cases[i].size, i + 1));
    BindingPlan plan = PlanBindings(columns);
    ASSERT_EQ(plan.bindings.size(), std::size(cases));

    // The first byte after the previous column's status, which is as far as the row has been used
    // up.
    DBLENGTH end = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DBBINDING& b = plan.bindings[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.iOrdinal, i + 1);
        EXPECT_EQ(b.wType, cases[i].bound);
        EXPECT_EQ(b.cbMaxLen, cases[i].cbMaxLen);
        // All three parts are bound because the value alone cannot tell a null, a cut text or a
        // failed conversion from ordinary data.
        EXPECT_EQ(b.dwPart, DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS);
        EXPECT_EQ(b.dwMemOwner, DBMEMOWNER_CLIENTOWNED);
        // Every part aligned and after the previous column's parts.
        EXPECT_EQ(b.obValue % 8, 0u);
        EXPECT_EQ(b.obLength % 8, 0u);
        EXPECT_EQ(b.obStatus % 8, 0u);
        EXPECT_GE(b.obValue, end);
        // At least, not exactly, since alignment leaves gaps: if the first value starts at 0 and
        // takes 121 bytes, its length can start at 128 at the earliest.
        EXPECT_GE(b.obLength, b.obValue + b.cbMaxLen);
        EXPECT_GE(b.obStatus, b.obLength + sizeof(DBLENGTH));
        end = b.obStatus + sizeof(DBSTATUS);
    }
    // RowBuffer allocates exactly cbRow bytes, so a smaller figure would put the last status past
    // the end of the buffer.
    EXPECT_GE(plan.cbRow, end);
}

// A row buffer laid out by a plan, filled the way GetData fills it.
class RowBuffer {
public:
    // The bytes start as 0xCD and not as zero, so a decoder that reads past a value's end or skips
    // the status meets visible rubbish instead of a lucky terminator.
    explicit RowBuffer(const BindingPlan& plan) : m_plan(plan), m_bytes(plan.cbRow, 0xCD) {}
    template <class T>
    void Set(size_t i, const T& value, DBLENGTH length, DBSTATUS status = DBSTATUS_S_OK) {
        SetBytes(i, &value, sizeof value, length, status);
    }
    // n is how many bytes are copied, and length is what the provider would report; they differ on
    // purpose for a truncated value, where 8 bytes are stored and 13 reported. The caller keeps n
    // within the binding's cbMaxLen.
    void SetBytes(size_t i, const void* p, size_t n, DBLENGTH length, DBSTATUS status = DBSTATUS_S_OK) {
        const DBBINDING& b = m_plan.bindings[i];
        // memcpy is used for all three parts because the buffer is a plain array of bytes and not
        // an array of the types stored in it.
        std::memcpy(&m_bytes[b.obValue], p, n);
        std::memcpy(&m_bytes[b.obLength], &length, sizeof length);
        std::memcpy(&m_bytes[b.obStatus], &status, sizeof status);
    }
    const uint8_t* Data() const { return m_bytes.data(); }

private:
    // A reference and no copy, so the plan must outlive the buffer.
    const BindingPlan& m_plan;
    std::vector<uint8_t> m_bytes;
};

TEST(DecodeRow, ValuesLengthsAndStatuses) {
    std::vector<ColumnDesc> columns = {
        Column("title", DBTYPE_STR, 8, 1),       Column("note", DBTYPE_STR, 8, 2),
        Column("name", DBTYPE_WSTR, 10, 3),      Column("year", DBTYPE_I4, 4, 4),
        Column("price", DBTYPE_R8, 8, 5),        Column("ok", DBTYPE_BOOL, 2, 6),
        Column("when", DBTYPE_DBTIMESTAMP, 16, 7), Column("missing", DBTYPE_STR, 8, 8),
        Column("bad", DBTYPE_I4, 4, 9),          Column("bmk", DBTYPE_BYTES, 8, 10),
        Column("score", DBTYPE_R4, 4, 11),       Column("code", DBTYPE_UI2, 2, 12),
    };
    BindingPlan plan = PlanBindings(columns);
    RowBuffer row(plan);
    // A value that did not fit: the length is the whole value's, the buffer
    // holds what fits with its terminator.
    row.SetBytes(0, "Salt an\0", 8, 13, DBSTATUS_S_TRUNCATED);
    // Eight bytes are stored but the length says 4, so "xyz" after the terminator must not show up
    // in the text.
    row.SetBytes(1, "Iron\0xyz", 8, 4);
    const char16_t name[] = u"日本\U0001F4DA";
    // Two characters and a surrogate pair make four UTF-16 units, so the length is 8 bytes. sizeof
    // name is 10, as it includes the terminator, which is copied but not counted.
    row.SetBytes(2, name, sizeof name, 8);
    row.Set(3, int32_t{-2004}, 4);
    row.Set(4, 18.25, 8);
    // VARIANT_TRUE is -1 and not 1, so a decoder must not compare the value with 1.
    row.Set(5, VARIANT_TRUE, 2);
    // The fraction counts billionths of a second: 700000000 comes out as ".7" with its trailing
    // zeros dropped.
    row.Set(6, DBTIMESTAMP{2024, 2, 3, 4, 5, 6, 700000000}, 16);
    // No value bytes are written, so the status alone has to produce the null.
    row.SetBytes(7, "", 0, 0, DBSTATUS_S_ISNULL);
    // The stored 0 must not be printed as a number; the name of the failed status takes its place.
    row.Set(8, int32_t{0}, 0, DBSTATUS_E_CANTCONVERTVALUE);
    // Binary values are printed in memory order, so on a little-endian machine 3 gives the byte 03
    // first and then seven zero bytes.
    row.Set(9, uint64_t{3}, 8);
    // The number must be formatted as a float. Widened to double first, it would print as about
    // 24.95000076.
    row.Set(10, 24.95f, 4);
    // The largest UI2 value; read as a signed 16-bit number it would come out as -1.
    row.Set(11, uint16_t{65535}, 2);

    std::vector<Cell> cells = DecodeRow(plan, row.Data());
    ASSERT_EQ(cells.size(), columns.size());
    std::vector<std::string> texts;
    for (const Cell& c : cells) texts.push_back(FormatValueJson(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"\"Salt an\"", "\"Iron\"", "\"日本\U0001F4DA\"", "-2004", "18.25",
                                               "true", "\"2024-02-03T04:05:06.7\"", "null",
                                               "\"#DBSTATUS_E_CANTCONVERTVALUE\"", "\"0x0300000000000000\"",
                                               "24.95", "65535"}));
}

// The whole part counts days and the fraction is the time of day. For -1.25 the day is -1, 29
// December, and 0.25 is 06:00; plain addition would give 18:00 on the 28th. 1.99999999999 is less
// than a microsecond short of day 2, so rounding to milliseconds must carry through to the date.
TEST(TimestampFromOleDate, DaysFrom1899) {
    const struct {
        double date;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30T00:00:00"},
        {2.5, "1900-01-01T12:00:00"},
        {36526.0, "2000-01-01T00:00:00"},
        {45352.75, "2024-03-01T18:00:00"},
        // Before 1899-12-30 the fraction still counts forward from midnight.
        {-1.25, "1899-12-29T06:00:00"},
        {1.0 / 86400.0 * 1.5, "1899-12-30T00:00:01.5"},
        // Rounded to the millisecond, carrying into the next day.
        {1.99999999999, "1900-01-01T00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(TimestampFromOleDate(c.date)), c.text) << c.date;
}

}  // namespace
}  // namespace tarnwell

// ---------------------------------------------------------------- ReadRowset over a rowset of the test's own

namespace tarnwell {
namespace {

// A rowset with a bookmark column, an I4 and a WSTR column. GetData writes
// a value only into a binding of the column's own type, as a check that
// the reader binds each column so; it counts the rows and accessors that
// are still held.
class FakeRowset : public IRowset, public IColumnsInfo, public IAccessor {
public:
    explicit FakeRowset(size_t cRows) : m_cRows(cRows) {}

    size_t m_cRows;
    // The number of rows handed out so far and also the index of the next one. It just moves
    // forward, so a FakeRowset can be read once.
    size_t m_next = 0;
    // Signed, so that releasing too much shows as a negative count.
    long m_heldRows = 0;
    long m_heldAccessors = 0;
    size_t m_failAtRow = SIZE_MAX;  // GetData of this row fails
    std::vector<DBBINDING> m_bindings;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Each base brings its own IUnknown, so the cast has to name one. IUnknown is answered
        // through IRowset, which gives one stable identity.
        if (riid == IID_IUnknown || riid == IID_IRowset) *ppv = static_cast<IRowset*>(this);
        else if (riid == IID_IColumnsInfo) *ppv = static_cast<IColumnsInfo*>(this);
        else if (riid == IID_IAccessor) *ppv = static_cast<IAccessor*>(this);
        else return *ppv = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    // The tests keep the object on the stack, so the counts are fixed numbers and Release deletes
    // nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // IColumnsInfo
    STDMETHODIMP GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStrings) override {
        // The three names share one block, each with its own terminator: "Bookmark" takes units 0
        // to 8, "id" starts at 9 and "name" at 12. Those are the offsets added to *ppStrings
        // below, and they must change with the text.
        static const char16_t kNames[] = u"Bookmark\0id\0name\0";
        *ppStrings = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof kNames));
        // The names and the column array are separate CoTaskMemAlloc blocks that pass to the
        // caller, who must free both.
        std::memcpy(*ppStrings, kNames, sizeof kNames);
        *prgInfo = static_cast<DBCOLUMNINFO*>(CoTaskMemAlloc(3 * sizeof(DBCOLUMNINFO)));
        std::memset(*prgInfo, 0, 3 * sizeof(DBCOLUMNINFO));
        DBCOLUMNINFO* p = *prgInfo;
        p[0] = {*ppStrings, nullptr, 0, DBCOLUMNFLAGS_ISBOOKMARK, 8, DBTYPE_BYTES, 0, 0, {}};
        p[1] = {*ppStrings + 9, nullptr, 1, DBCOLUMNFLAGS_ISFIXEDLENGTH, 4, DBTYPE_I4, 10, 255, {}};
        p[2] = {*ppStrings + 12, nullptr, 2, 0, 20, DBTYPE_WSTR, 255, 255, {}};
        *pcColumns = 3;
        return S_OK;
    }
    STDMETHODIMP MapColumnIDs(DBORDINAL, const DBID[], DBORDINAL[]) override { return E_NOTIMPL; }

    // IAccessor
    STDMETHODIMP AddRefAccessor(HACCESSOR, DBREFCOUNT*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateAccessor(DBACCESSORFLAGS flags, DBCOUNTITEM c, const DBBINDING rg[], DBLENGTH,
                                HACCESSOR* ph, DBBINDSTATUS status[]) override {
        if (flags != DBACCESSOR_ROWDATA) return DB_E_BADACCESSORFLAGS;
        // There is one set of bindings and one handle, 42, so a second accessor would replace the
        // first one's bindings.
        m_bindings.assign(rg, rg + c);
        for (DBCOUNTITEM i = 0; i < c; ++i) status[i] = DBBINDSTATUS_OK;
        ++m_heldAccessors;
        *ph = 42;
        return S_OK;
    }
    STDMETHODIMP GetBindings(HACCESSOR, DBACCESSORFLAGS*, DBCOUNTITEM*, DBBINDING**) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseAccessor(HACCESSOR h, DBREFCOUNT*) override {
        if (h != 42) return DB_E_BADACCESSORHANDLE;
        --m_heldAccessors;
        return S_OK;
    }

    // IRowset
    STDMETHODIMP AddRefRows(DBCOUNTITEM, const HROW[], DBREFCOUNT[], DBROWSTATUS[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetData(HROW hRow, HACCESSOR h, void* pData) override {
        if (h != 42) return DB_E_BADACCESSORHANDLE;
        size_t row = hRow - 1;
        // Tested before anything is written, so the buffer still holds the previous row's data
        // when the call fails.
        if (row == m_failAtRow) return E_FAIL;
        auto* p = static_cast<uint8_t*>(pData);
        for (const DBBINDING& b : m_bindings) {
            DBSTATUS status = DBSTATUS_S_OK;
            DBLENGTH length = 0;
            if (b.iOrdinal == 0 && b.wType == DBTYPE_BYTES) {
                uint64_t bookmark = row;
                std::memcpy(p + b.obValue, &bookmark, 8);
                length = 8;
            } else if (b.iOrdinal == 1 && b.wType == DBTYPE_I4) {
                int32_t v = static_cast<int32_t>(row * 10);
                std::memcpy(p + b.obValue, &v, 4);
                length = 4;
            } else if (b.iOrdinal == 2 && b.wType == DBTYPE_WSTR) {
                std::u16string text = row % 2 ? u"odd" : u"even";
                // The terminator is copied but not counted: "even" writes 10 bytes and reports 8.
                std::memcpy(p + b.obValue, text.c_str(), (text.size() + 1) * 2);
                length = text.size() * 2;
            } else {
                // A binding of another type gets a status and no value, so a reader that bound the
                // column wrongly fails the comparison of its rows.
                status = DBSTATUS_E_CANTCONVERTVALUE;
            }
            std::memcpy(p + b.obLength, &length, sizeof length);
            std::memcpy(p + b.obStatus, &status, sizeof status);
        }
        return S_OK;
    }
    STDMETHODIMP GetNextRows(HCHAPTER, DBROWOFFSET, DBROWCOUNT cRows, DBCOUNTITEM* pcObtained, HROW** prgh) override {
        // The last batch is cut to what is left: after 64 of 65 rows, a request for 64 gives 1.
        size_t n = std::min<size_t>(static_cast<size_t>(cRows), m_cRows - m_next);
        *pcObtained = n;
        if (n == 0) return DB_S_ENDOFROWSET;
        // An array is allocated just when the caller passes none; one that is passed in is filled
        // again and must have room for cRows handles.
        if (!*prgh) *prgh = static_cast<HROW*>(CoTaskMemAlloc(n * sizeof(HROW)));
        for (size_t i = 0; i < n; ++i) (*prgh)[i] = ++m_next;  // handle = row + 1
        m_heldRows += static_cast<long>(n);
        // A short batch reports the end together with its rows, so the reader must use the rows
        // before it stops. If the last batch is full, the end shows on the next call, with no
        // rows.
        return n < static_cast<size_t>(cRows) ? DB_S_ENDOFROWSET : S_OK;
    }
    STDMETHODIMP ReleaseRows(DBCOUNTITEM c, const HROW[], DBROWOPTIONS[], DBREFCOUNT[], DBROWSTATUS[]) override {
        m_heldRows -= static_cast<long>(c);
        return S_OK;
    }
    STDMETHODIMP RestartPosition(HCHAPTER) override { return E_NOTIMPL; }
};

// Keeps what ReadRowset delivers as strings, one per row with "|" between the cells. bEnded tells
// a finished reading from one that broke off.
class CollectingSink : public RowSink {
public:
    void Begin(const std::vector<ColumnDesc>& columns) override {
        for (const ColumnDesc& c : columns) names.push_back(c.name);
    }
    void Row(const std::vector<Cell>& cells) override {
        std::string line;
        for (const Cell& c : cells) line += (line.empty() ? "" : "|") + FormatValueText(c);
        rows.push_back(line);
    }
    void End() override { bEnded = true; }
    std::vector<std::string> names;
    std::vector<std::string> rows;
    bool bEnded = false;
};

// The row counts cover an empty rowset, a single row, both sides of 64 and a longer run, so that
// mistakes at the edge of a batch show up as lost, repeated or unreleased rows.
TEST(ReadRowset, EveryRowEveryBatchAndNothingHeld) {
    for (size_t cRows : {0u, 1u, 64u, 65u, 130u}) {
        SCOPED_TRACE(cRows);
        FakeRowset rowset(cRows);
        CollectingSink sink;
        ReadRowset(&rowset, false, sink);
        EXPECT_EQ(sink.names, (std::vector<std::string>{"id", "name"}));
        ASSERT_EQ(sink.rows.size(), cRows);
        // rows[1] needs two rows; for fewer, the count above is the whole check.
        if (cRows > 1) {
            EXPECT_EQ(sink.rows[0], "0|even");
            EXPECT_EQ(sink.rows[1], "10|odd");
            // Values are ten times the row index, so 130 rows end in "1290|odd" and 65 in
            // "640|even".
            EXPECT_EQ(sink.rows.back(), std::to_string((cRows - 1) * 10) + ((cRows - 1) % 2 ? "|odd" : "|even"));
        }
        EXPECT_TRUE(sink.bEnded);
        EXPECT_EQ(rowset.m_heldRows, 0);
        EXPECT_EQ(rowset.m_heldAccessors, 0);
    }
}

TEST(ReadRowset, BookmarkColumnOnlyWhenAskedFor) {
    FakeRowset rowset(2);
    CollectingSink sink;
    ReadRowset(&rowset, true, sink);
    EXPECT_EQ(sink.names, (std::vector<std::string>{"Bookmark", "id", "name"}));
    // The bookmark is the row index in eight bytes, so the second row's begins with 01 on a
    // little-endian machine.
    EXPECT_EQ(sink.rows, (std::vector<std::string>{"0x0000000000000000|0|even", "0x0100000000000000|10|odd"}));
}

TEST(ReadRowset, AFailingRowIsReportedAndEverythingReleased) {
    FakeRowset rowset(100);
    rowset.m_failAtRow = 70;  // in the second batch
    CollectingSink sink;
    try {
        ReadRowset(&rowset, false, sink);
        FAIL() << "no failure";
    } catch (const ProviderFailure& f) {
        EXPECT_EQ(f.hr, E_FAIL);
        EXPECT_EQ(f.context, "reading a row");
    }
    // Rows 0 to 69 reached the sink before row 70 failed, so what was read up to then is kept.
    EXPECT_EQ(sink.rows.size(), 70u);
    EXPECT_FALSE(sink.bEnded);
    // This covers the failing row and the rows of its batch that were fetched but not yet read.
    EXPECT_EQ(rowset.m_heldRows, 0);
    EXPECT_EQ(rowset.m_heldAccessors, 0);
}

}  // namespace
}  // namespace tarnwell
