// RowsetReader.cpp - accessor layout, fetching and decoding of rows.
#include "RowsetReader.h"

#include "ComHolders.h"
#include "Errors.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwell {

namespace {

// The number of row handles asked for at once; they are held together and released before the next
// fetch.
constexpr DBROWCOUNT kRowsPerFetch = 64;
constexpr DBLENGTH kFallbackChars = 4096;  // text binding of a type the tool does not format

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
DBLENGTH Align8(DBLENGTH n) { return (n + 7) & ~DBLENGTH(7); }

// The type a column is bound as, and the size of its value buffer.
void ChooseBinding(const ColumnDesc& c, DBTYPE* pType, DBLENGTH* pcbMax) {
    const DBTYPE t = c.wType;
    // A size of zero, or one at or over the cap (such as the all-ones value for an unknown size),
    // counts as no size, and the variable-length cases below then use the cap.
    const bool bSized = c.ulColumnSize > 0 && c.ulColumnSize < kMaxBoundBytes;
    switch (t) {
    case DBTYPE_I1: case DBTYPE_UI1: *pType = t; *pcbMax = 1; return;
    case DBTYPE_I2: case DBTYPE_UI2: *pType = t; *pcbMax = 2; return;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: *pType = t; *pcbMax = 4; return;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: *pType = t; *pcbMax = 8; return;
    case DBTYPE_DATE: *pType = t; *pcbMax = sizeof(double); return;
    case DBTYPE_BOOL: *pType = t; *pcbMax = sizeof(VARIANT_BOOL); return;
    case DBTYPE_DBDATE: *pType = t; *pcbMax = sizeof(DBDATE); return;
    case DBTYPE_DBTIME: *pType = t; *pcbMax = sizeof(DBTIME); return;
    case DBTYPE_DBTIMESTAMP: *pType = t; *pcbMax = sizeof(DBTIMESTAMP); return;
    case DBTYPE_GUID: *pType = t; *pcbMax = sizeof(GUID); return;
    case DBTYPE_STR:  // room for the terminator
        *pType = t;
        *pcbMax = (bSized ? c.ulColumnSize : kMaxBoundBytes) + 1;
        return;
    // The buffer is counted in bytes and includes a terminator: 10 characters need (10 + 1) * 2 =
    // 22. The min is needed because bSized compares a character count with a byte cap, so a size
    // over half the cap still passes that test.
    case DBTYPE_WSTR: {
        // Column sizes count characters; some schema rowsets report bytes,
        // which only makes the buffer larger than needed.
        DBLENGTH chars = bSized ? c.ulColumnSize : kMaxBoundBytes / sizeof(WCHAR);
        *pType = t;
        *pcbMax = (std::min(chars, kMaxBoundBytes / sizeof(WCHAR)) + 1) * sizeof(WCHAR);
        return;
    }
    case DBTYPE_BYTES:
        *pType = t;
        *pcbMax = bSized ? c.ulColumnSize : kMaxBoundBytes;
        return;
    // Any other type is requested as text, which leaves the conversion to the provider. Text
    // beyond kFallbackChars characters arrives truncated.
    default:
        *pType = DBTYPE_WSTR;
        *pcbMax = (kFallbackChars + 1) * sizeof(WCHAR);
        return;
    }
}

// Copies instead of casting the pointer, so reading from the byte buffer breaks neither alignment
// nor aliasing rules. T must be trivially copyable.
template <class T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// DecodeRow calls this only for an OK or truncated status; for others the value and length mean
// nothing. The cases must cover every type ChooseBinding can pick.
Cell DecodeValue(const DBBINDING& b, const uint8_t* pRow) {
    const uint8_t* pValue = pRow + b.obValue;
    const DBLENGTH length = Read<DBLENGTH>(pRow + b.obLength);
    switch (b.wType) {
    case DBTYPE_I1: return Cell::OfInteger(Read<int8_t>(pValue));
    case DBTYPE_I2: return Cell::OfInteger(Read<int16_t>(pValue));
    case DBTYPE_I4: return Cell::OfInteger(Read<int32_t>(pValue));
    case DBTYPE_I8: return Cell::OfInteger(Read<int64_t>(pValue));
    case DBTYPE_UI1: return Cell::OfUnsigned(Read<uint8_t>(pValue));
    case DBTYPE_UI2: return Cell::OfUnsigned(Read<uint16_t>(pValue));
    case DBTYPE_UI4: return Cell::OfUnsigned(Read<uint32_t>(pValue));
    case DBTYPE_UI8: return Cell::OfUnsigned(Read<uint64_t>(pValue));
    case DBTYPE_R4: return Cell::OfSingle(Read<float>(pValue));
    case DBTYPE_R8: return Cell::OfReal(Read<double>(pValue));
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE and any nonzero value counts
    // as true.
    case DBTYPE_BOOL: return Cell::OfBoolean(Read<VARIANT_BOOL>(pValue) != VARIANT_FALSE);
    case DBTYPE_DATE: return Cell::OfTimestamp(TimestampFromOleDate(Read<double>(pValue)));
    case DBTYPE_DBDATE: return Cell::OfDate(Read<DBDATE>(pValue));
    case DBTYPE_DBTIME: return Cell::OfTime(Read<DBTIME>(pValue));
    case DBTYPE_DBTIMESTAMP: return Cell::OfTimestamp(Read<DBTIMESTAMP>(pValue));
    case DBTYPE_GUID: return Cell::OfGuid(Read<GUID>(pValue));
    case DBTYPE_STR: {
        // length is the whole value's; a truncated value holds cbMaxLen - 1 bytes
        DBLENGTH n = std::min(length, b.cbMaxLen - 1);
        const char* p = reinterpret_cast<const char*>(pValue);
        // Text also ends at the first zero inside the length, so "ab", a zero and "cd" give "ab".
        n = static_cast<DBLENGTH>(std::find(p, p + n, '\0') - p);
        return Cell::OfText(SanitizeUtf8(std::string_view(p, n)));
    }
    case DBTYPE_WSTR: {
        // The length is in bytes and may describe the whole value even when it was cut. With a
        // 22-byte buffer and a length of 50, min(25, 11 - 1) gives 10 characters, which keeps the
        // copy inside the buffer.
        DBLENGTH n = std::min(length / sizeof(WCHAR), b.cbMaxLen / sizeof(WCHAR) - 1);
        OleString text(n, OLECHR('\0'));
        std::memcpy(text.data(), pValue, n * sizeof(WCHAR));
        if (auto z = text.find(OLECHR('\0')); z != OleString::npos) text.resize(z);
        return Cell::OfText(Utf16ToUtf8(text));
    }
    case DBTYPE_BYTES: {
        // Binary data has no terminator, so a truncated value may fill the whole buffer, and zero
        // bytes are kept.
        DBLENGTH n = std::min(length, b.cbMaxLen);
        return Cell::OfBytes(std::vector<uint8_t>(pValue, pValue + n));
    }
    // Not reached for the types ChooseBinding picks; a type added there without a case here would
    // show up as this error cell.
    default: return Cell::OfError("unread");
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* pYear, unsigned* pMonth, unsigned* pDay) {
    // Moves day 0 to 0000-03-01. With years starting in March, the leap day is the last day of its
    // year and needs no special case. For z = 0: 719468 gives era 4, doe 135080, yoe 369, doy 306
    // and mp 10, which is 1 January 1970.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative values are
    // shifted first to round down: -1 gives era -1 and doe 146096, never a negative doe.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    *pDay = doy - (153 * mp + 2) / 5 + 1;
    *pMonth = mp < 10 ? mp + 3 : mp - 9;
    *pYear = y + (*pMonth <= 2 ? 1 : 0);
}

// Pairs the two vectors by index, so both must be in binding order. A status beyond the name table
// is printed as a number. The result is empty when each binding is OK.
std::string BindFailures(const std::vector<ColumnDesc>& columns, const std::vector<DBBINDSTATUS>& status) {
    static const char* const kNames[] = {"DBBINDSTATUS_OK", "DBBINDSTATUS_BADORDINAL",
                                         "DBBINDSTATUS_UNSUPPORTEDCONVERSION", "DBBINDSTATUS_BADBINDINFO",
                                         "DBBINDSTATUS_BADSTORAGEFLAGS", "DBBINDSTATUS_NOINTERFACE",
                                         "DBBINDSTATUS_MULTIPLESTORAGE"};
    std::string out;
    for (size_t i = 0; i < columns.size() && i < status.size(); ++i) {
        if (status[i] == DBBINDSTATUS_OK) continue;
        if (!out.empty()) out += '\n';
        out += "column \"" + columns[i].name + "\": ";
        out += status[i] < std::size(kNames) ? kNames[status[i]] : ("binding status " + std::to_string(status[i]));
    }
    return out;
}

// Clears old error info before the call, so a failure is not reported with the text of an earlier
// one. The callable must return an HRESULT.
template <class F>
HRESULT Call(const char* context, F&& call) {
    ClearErrorInfo();
    return Check(call(), context);
}

}  // namespace

// Each column takes three slots, value, length and status, each starting on a multiple of 8. A
// DBTYPE_I4 column has them at 0, 8 and 16, so the next column starts at 24; if that one needs 22
// bytes, its length is at 48, its status at 56, and the row is 64 bytes. Bindings keep the order
// of columns, which ReadRowset relies on when it indexes both.
BindingPlan PlanBindings(const std::vector<ColumnDesc>& columns) {
    BindingPlan plan;
    DBLENGTH offset = 0;
    for (const ColumnDesc& c : columns) {
        DBBINDING b{};
        b.iOrdinal = c.iOrdinal;
        ChooseBinding(c, &b.wType, &b.cbMaxLen);
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.eParamIO = DBPARAMIO_NOTPARAM;
        b.obValue = offset;
        offset = Align8(offset + b.cbMaxLen);
        b.obLength = offset;
        offset += Align8(sizeof(DBLENGTH));
        b.obStatus = offset;
        offset += Align8(sizeof(DBSTATUS));
        plan.bindings.push_back(b);
    }
    plan.cbRow = offset;
    return plan;
}

// pRow must be a buffer laid out by the same plan. The status is looked at first: null and failed
// columns become cells without their value being read, and one bad column does not stop the
// others. A truncated value is decoded as far as it was delivered.
std::vector<Cell> DecodeRow(const BindingPlan& plan, const uint8_t* pRow) {
    std::vector<Cell> cells;
    cells.reserve(plan.bindings.size());
    for (const DBBINDING& b : plan.bindings) {
        DBSTATUS status = Read<DBSTATUS>(pRow + b.obStatus);
        if (status == DBSTATUS_S_ISNULL)
            cells.push_back(Cell::Null());
        else if (status == DBSTATUS_S_OK || status == DBSTATUS_S_TRUNCATED)
            cells.push_back(DecodeValue(b, pRow));
        else
            cells.push_back(Cell::OfError(StatusName(status)));
    }
    return cells;
}

const char* StatusName(DBSTATUS status) {
    switch (status) {
    case DBSTATUS_S_OK: return "DBSTATUS_S_OK";
    case DBSTATUS_E_BADACCESSOR: return "DBSTATUS_E_BADACCESSOR";
    case DBSTATUS_E_CANTCONVERTVALUE: return "DBSTATUS_E_CANTCONVERTVALUE";
    case DBSTATUS_S_ISNULL: return "DBSTATUS_S_ISNULL";
    case DBSTATUS_S_TRUNCATED: return "DBSTATUS_S_TRUNCATED";
    case DBSTATUS_E_SIGNMISMATCH: return "DBSTATUS_E_SIGNMISMATCH";
    case DBSTATUS_E_DATAOVERFLOW: return "DBSTATUS_E_DATAOVERFLOW";
    case DBSTATUS_E_CANTCREATE: return "DBSTATUS_E_CANTCREATE";
    case DBSTATUS_E_UNAVAILABLE: return "DBSTATUS_E_UNAVAILABLE";
    case DBSTATUS_E_PERMISSIONDENIED: return "DBSTATUS_E_PERMISSIONDENIED";
    case DBSTATUS_E_INTEGRITYVIOLATION: return "DBSTATUS_E_INTEGRITYVIOLATION";
    case DBSTATUS_E_SCHEMAVIOLATION: return "DBSTATUS_E_SCHEMAVIOLATION";
    case DBSTATUS_E_BADSTATUS: return "DBSTATUS_E_BADSTATUS";
    case DBSTATUS_S_DEFAULT: return "DBSTATUS_S_DEFAULT";
    default: return "DBSTATUS_UNKNOWN";
    }
}

DBTIMESTAMP TimestampFromOleDate(double date) {
    DBTIMESTAMP ts{};
    // Casting NaN, an infinity or a huge number to an integer is undefined, so these return early
    // with an all-zero timestamp.
    if (!std::isfinite(date) || std::fabs(date) > 2958466.0) return ts;  // beyond year 9999
    // The integer part counts days from 1899-12-30 (negative before it); the
    // fraction is the time of day, also for negative dates.
    double whole = std::trunc(date);
    // Truncating toward zero keeps the day of a negative date: -1.25 is day -1 and a quarter of a
    // day, so 1899-12-29 06:00. Rounding down would give day -2.
    int64_t days = static_cast<int64_t>(whole);
    int64_t ms = std::llround(std::fabs(date - whole) * 86400000.0);
    // Rounding to milliseconds can reach a full day: 0.999999999 becomes 86400000 ms. That is
    // carried into the next day, as hour 24 would not be a valid time.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    int64_t year;
    unsigned month, day;
    // For 45000.5, days is 45000 and the argument 19431, which is 2023-03-15; the half day is
    // 43200000 ms, so 12:00.
    CivilFromDays(days - 25569, &year, &month, &day);  // 1899-12-30 is 25569 days before 1970-01-01
    ts.year = static_cast<SHORT>(year);
    ts.month = static_cast<USHORT>(month);
    ts.day = static_cast<USHORT>(day);
    ts.hour = static_cast<USHORT>(ms / 3600000);
    ts.minute = static_cast<USHORT>(ms / 60000 % 60);
    ts.second = static_cast<USHORT>(ms / 1000 % 60);
    // The fraction field counts nanoseconds: 250 ms is stored as 250000000.
    ts.fraction = static_cast<ULONG>(ms % 1000 * 1000000);
    return ts;
}

namespace {

// Clears what a row's decoding reads before GetData fills it: each
// binding's length, status and the head of its value (all of a fixed-size
// value). Text is read no further than its length, so a text buffer, a
// mebibyte under the tool's "Max String Length", is not cleared whole for
// every row.
void ClearRow(const BindingPlan& plan, uint8_t* pRow) {
    constexpr DBLENGTH kHead = 16;  // the largest fixed-size value (DBTIMESTAMP, GUID)
    for (const DBBINDING& b : plan.bindings) {
        // The min stops the clearing at the end of a value shorter than kHead, such as a one-byte
        // integer.
        std::memset(pRow + b.obValue, 0, std::min(b.cbMaxLen, kHead));
        std::memset(pRow + b.obLength, 0, sizeof(DBLENGTH));
        std::memset(pRow + b.obStatus, 0, sizeof(DBSTATUS));
    }
}

}  // namespace

// Tells whether a text value was cut or is long enough to suggest it. Values one character short
// of the column size count too: for size 100, a length of 99 reaches the limit and 98 does not.
bool ReachesLimit(const ColumnDesc& c, const DBBINDING& b, const uint8_t* pRow) {
    if (b.wType != DBTYPE_STR && b.wType != DBTYPE_WSTR) return false;
    DBSTATUS status = Read<DBSTATUS>(pRow + b.obStatus);
    if (status == DBSTATUS_S_TRUNCATED) return true;
    // Null and failed values have no usable length, and a size of zero or all ones gives no limit
    // to compare with.
    if (status != DBSTATUS_S_OK || c.ulColumnSize == 0 || c.ulColumnSize == ~DBLENGTH(0)) return false;
    DBLENGTH length = Read<DBLENGTH>(pRow + b.obLength);
    if (b.wType == DBTYPE_WSTR) length /= sizeof(WCHAR);
    return length + 1 >= c.ulColumnSize;
}

// The sink gets Begin once, even for an empty rowset, then Row for each row, and End only when
// reading completes; an exception skips End. onLimit may be empty. It is called before the row it
// concerns is passed on, once for each text column at its limit.
void ReadRowset(IRowset* pRowset, bool bShowBookmarks, RowSink& sink,
                const std::function<void(const ColumnDesc&)>& onLimit) {
    ComPtr<IColumnsInfo> spInfo;
    Call("reading the rowset's columns", [&] { return pRowset->QueryInterface(IID_IColumnsInfo, spInfo.OutVoid()); });
    DBORDINAL cColumns = 0;
    TaskMem<DBCOLUMNINFO> rgInfo;
    // The names in rgInfo point into this block, so it must outlive the loop that copies them.
    TaskMem<OLECHAR> strings;
    Call("reading the rowset's columns", [&] { return spInfo->GetColumnInfo(&cColumns, rgInfo.Out(), strings.Out()); });

    std::vector<ColumnDesc> columns;
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        const DBCOLUMNINFO& ci = rgInfo.Get()[i];
        // Skipping leaves gaps between list index and column number, so each description keeps the
        // provider's ordinal for its binding.
        if ((ci.dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) && !bShowBookmarks) continue;
        ColumnDesc d;
        d.name = Utf16ToUtf8(ci.pwszName);
        d.wType = ci.wType;
        d.ulColumnSize = ci.ulColumnSize;
        d.dwFlags = ci.dwFlags;
        d.iOrdinal = ci.iOrdinal;
        columns.push_back(std::move(d));
    }

    const BindingPlan plan = PlanBindings(columns);
    ComPtr<IAccessor> spAccessor;
    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    // With no columns left there is nothing to bind, and hAccessor stays null. The rows are still
    // fetched and passed on as empty ones.
    if (!plan.bindings.empty()) {
        Call("binding the rowset's columns", [&] { return pRowset->QueryInterface(IID_IAccessor, spAccessor.OutVoid()); });
        std::vector<DBBINDSTATUS> status(plan.bindings.size(), DBBINDSTATUS_OK);
        ClearErrorInfo();
        // Called without Call because a failure here should also name the columns at fault, taken
        // from the status array.
        HRESULT hr = spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, plan.bindings.size(), plan.bindings.data(),
                                                plan.cbRow, &hAccessor, status.data());
        if (FAILED(hr)) {
            std::string description, source;
            TakeErrorInfo(&description, &source);
            throw ProviderFailure(hr, "binding the rowset's columns", description, source, BindFailures(columns, status));
        }
    }
    // Releases the accessor on every exit, exceptions included. It copies the handle, so it must
    // come after CreateAccessor, and it is destroyed before spAccessor, while the interface is
    // still held.
    struct AccessorRelease {
        IAccessor* p;
        HACCESSOR h;
        ~AccessorRelease() {
            if (p && h) p->ReleaseAccessor(h, nullptr);
        }
    } accessorRelease{spAccessor.Get(), hAccessor};

    // Comes after binding, so a rowset that cannot be bound fails before the sink has received
    // anything.
    sink.Begin(columns);
    // One buffer serves all rows, since the cells are decoded from it before the next GetData
    // overwrites it.
    std::vector<uint8_t> row(plan.cbRow ? plan.cbRow : 1);
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW* rghRows = nullptr;
        ClearErrorInfo();
        // hr is kept because DB_S_ENDOFROWSET is a success code that the loop end needs. The null
        // rghRows asks the provider to allocate the handle array.
        HRESULT hr = pRowset->GetNextRows(DB_NULL_HCHAPTER, 0, kRowsPerFetch, &cObtained, &rghRows);
        // Set up before hr is checked, so the handles and their array are also released when the
        // check, GetData or the sink throws.
        struct RowsRelease {
            IRowset* p;
            DBCOUNTITEM c;
            HROW* rg;
            ~RowsRelease() {
                if (c && rg) p->ReleaseRows(c, rg, nullptr, nullptr, nullptr);
                CoTaskMemFree(rg);
            }
        } rowsRelease{pRowset, cObtained, rghRows};
        Check(hr, "fetching rows");
        for (DBCOUNTITEM k = 0; k < cObtained; ++k) {
            if (plan.bindings.empty()) {
                sink.Row({});
                continue;
            }
            ClearRow(plan, row.data());
            Call("reading a row", [&] { return pRowset->GetData(rghRows[k], hAccessor, row.data()); });
            if (onLimit)
                for (size_t i = 0; i < columns.size(); ++i)
                    if (ReachesLimit(columns[i], plan.bindings[i], row.data())) onLimit(columns[i]);
            sink.Row(DecodeRow(plan, row.data()));
        }
        // The last batch can bring rows along with DB_S_ENDOFROWSET, so the test follows their
        // processing: 100 rows may come as 64 and then 36.
        if (cObtained == 0 || hr == DB_S_ENDOFROWSET) break;
    }
    sink.End();
}

}  // namespace tarnwell
