// RowsetReader.h - reading a rowset through an accessor of its own types.
//
// Every column is bound as the type the rowset reports for it (a DBTYPE_I4
// column as DBTYPE_I4, a DBTYPE_DBDATE column as DBDATE, ...), with its
// length and status, so the values reach the formatter unconverted and the
// formatter alone decides how they are written. Types the tool does not
// format itself (BSTR, DECIMAL, NUMERIC, VARIANT, ...) are bound as
// DBTYPE_WSTR and converted by the provider's conversion rules.
#pragma once

#include "Values.h"

#include <functional>
#include <vector>

namespace tarnwell {

// Text and byte columns are bound with a buffer of their column size, but
// never more than this: a column of unknown or huge size reads its first
// megabyte and is marked truncated by the provider.
constexpr DBLENGTH kMaxBoundBytes = DBLENGTH(1) << 20;

struct BindingPlan {
    std::vector<DBBINDING> bindings;  // one per column, in column order
    DBLENGTH cbRow = 0;               // size of the row buffer
};

// The bindings for these columns: value, length and status of each, every
// part aligned to 8 bytes.
BindingPlan PlanBindings(const std::vector<ColumnDesc>& columns);

// The cells of one row buffer that GetData filled through plan's accessor.
std::vector<Cell> DecodeRow(const BindingPlan& plan, const uint8_t* pRow);

// Whether the text value of column c in a row buffer filled through
// binding b reaches the column's limit: marked DBSTATUS_S_TRUNCATED, or
// as long as the column size less the terminator (what a provider that
// cuts text at its column size leaves).
bool ReachesLimit(const ColumnDesc& c, const DBBINDING& b, const uint8_t* pRow);

// Reads every row of the rowset into sink. The bookmark column (flagged
// DBCOLUMNFLAGS_ISBOOKMARK) is left out unless bShowBookmarks. onLimit,
// when given, is called with a column for every row whose value in it
// reaches its limit. Throws ProviderFailure when a call of the rowset fails.
void ReadRowset(IRowset* pRowset, bool bShowBookmarks, RowSink& sink,
                const std::function<void(const ColumnDesc&)>& onLimit = nullptr);

// The standard name of a column status ("DBSTATUS_E_CANTCONVERTVALUE").
const char* StatusName(DBSTATUS status);

// An OLE Automation date (days since 1899-12-30, the fraction the time of
// day) as a timestamp, to the millisecond.
DBTIMESTAMP TimestampFromOleDate(double date);

}  // namespace tarnwell
