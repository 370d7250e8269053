// ShapedRows.cpp - the row reader's work on the stylesheet's rows.
//
// Values compare by their column's type: each is converted as the row
// store would hold it (a number as its binary value, a text as its stored
// bytes), and two values are equal when those are; they order as numbers,
// dates and times by their fields, texts by their bytes (code point order),
// false before true, NULL before everything.
//
// A grouped statement's rows carry, in this order: its GROUP BY values,
// each aggregate's argument but COUNT(*)'s, and each output that reads no
// aggregate, every one marked "1" before the value when there is one and
// "0" when the node is missing (a NULL). Groups keep the order of their
// first rows; a statement with aggregates and no GROUP BY is one group,
// also over no rows. COUNT counts the values there are (COUNT(*) the rows);
// SUM and AVG add the values that read as numbers (an XPath number) and
// are NULL when there is none; MIN and MAX compare by the argument's type.
// DISTINCT in an aggregate keeps each equal value once.
#include "execution/ShapedRows.h"

#include "execution/ValueConversion.h"

#include <xmldom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace {

// Turns a cell into comparable bytes for its column's type. Key serves equality, in group keys,
// DISTINCT sets and DISTINCT aggregates, and Compare builds on it for MIN, MAX and sorting. One
// instance is reused for all cells, because its converter and scratch buffer are members.
class CTyped {
public:
    // The value as the store holds it, NULL as an empty string.
    std::string Key(const CCellType& type, const CCell& cell) {
        // The empty string stands for NULL alone: every other key starts with the mark byte, so an
        // empty text still has a key of at least one byte and never equals NULL.
        if (cell.m_bNull) return std::string();
        std::string key(1, '\1');
        size_t cb;
        if (type.m_wType == DBTYPE_STR) {
            m_buffer.resize(CValueConverter::TextBound(type.m_ulColumnSize, cell.m_text.size()) + 1);
            cb = m_converter.ConvertText(type.m_ulColumnSize, cell.m_text.c_str(), cell.m_text.size(),
                                         reinterpret_cast<BYTE*>(m_buffer.data()));
        } else {
            // The buffer is refilled with zeros for each value. Bytes that the conversion leaves
            // alone then read as zero rather than as remains of the previous value, which would
            // make equal values get different keys.
            m_buffer.assign(type.m_ulColumnSize > 0 ? type.m_ulColumnSize : 1, '\0');
            m_converter.Convert(type.m_wType, type.m_ulColumnSize, cell.m_text.c_str(), cell.m_text.size(),
                                reinterpret_cast<BYTE*>(m_buffer.data()));
            // The key takes the column's size, not the buffer's, which is at least 1 even for a
            // column of size 0.
            cb = static_cast<size_t>(type.m_ulColumnSize);
        }
        key.append(m_buffer.data(), cb);
        return key;
    }

    // Negative, zero or positive as a orders before, with or after b.
    int Compare(const CCellType& type, const CCell& a, const CCell& b) {
        // NULL counts as 0 and a value as 1, so NULL against a value gives 0 - 1 = -1, the reverse
        // gives 1, and two NULLs give 0. Past this line both keys have their mark byte.
        if (a.m_bNull || b.m_bNull) return (a.m_bNull ? 0 : 1) - (b.m_bNull ? 0 : 1);
        std::string ka = Key(type, a);
        std::string kb = Key(type, b);
        // Skips the mark byte, so the pointer is at the converted value itself.
        const char* pa = ka.data() + 1;
        const char* pb = kb.data() + 1;
        auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (type.m_wType) {
        case DBTYPE_I4: return cmp(Read<int32_t>(pa), Read<int32_t>(pb));
        case DBTYPE_I8: return cmp(Read<int64_t>(pa), Read<int64_t>(pb));
        case DBTYPE_R4: return cmp(Read<float>(pa), Read<float>(pb));
        case DBTYPE_R8: return cmp(Read<double>(pa), Read<double>(pb));
        // Both sides are reduced to false or true first. VARIANT_TRUE is -1, so comparing the raw
        // values would put true before false.
        case DBTYPE_BOOL: return cmp(Read<VARIANT_BOOL>(pa) != 0, Read<VARIANT_BOOL>(pb) != 0);
        case DBTYPE_DBDATE: {
            DBDATE da = Read<DBDATE>(pa), db = Read<DBDATE>(pb);
            if (int c = cmp(da.year, db.year)) return c;
            if (int c = cmp(da.month, db.month)) return c;
            return cmp(da.day, db.day);
        }
        case DBTYPE_DBTIMESTAMP: {
            DBTIMESTAMP ta = Read<DBTIMESTAMP>(pa), tb = Read<DBTIMESTAMP>(pb);
            if (int c = cmp(ta.year, tb.year)) return c;
            if (int c = cmp(ta.month, tb.month)) return c;
            if (int c = cmp(ta.day, tb.day)) return c;
            if (int c = cmp(ta.hour, tb.hour)) return c;
            if (int c = cmp(ta.minute, tb.minute)) return c;
            if (int c = cmp(ta.second, tb.second)) return c;
            return cmp(ta.fraction, tb.fraction);
        }
        default: {
            // The shorter key's length less its mark byte is the common part. When that part is
            // equal the shorter key comes first, so a text orders before a longer one that begins
            // with it.
            int c = std::memcmp(pa, pb, std::min(ka.size(), kb.size()) - 1);
            return c != 0 ? c : cmp(ka.size(), kb.size());
        }
        }
    }

private:
    template <class T>
    static T Read(const char* p) {
        // The value lies one byte into the key, after the mark, and so may be unaligned for T. It
        // is copied out rather than read through a cast pointer.
        T value;
        std::memcpy(&value, p, sizeof(T));
        return value;
    }

    CValueConverter m_converter;
    // Scratch space that each Key call overwrites. Key returns its own copy of the bytes, which is
    // why Compare can hold two keys at once.
    std::vector<char> m_buffer;
};

// The text as an XPath number: blanks around an optional minus, digits
// with at most one point; anything else is NaN.
double XPathNumber(const OleString& s) {
    size_t i = 0, n = s.size();
    auto blank = [](OLECHAR c) { return c == OLECHR(' ') || c == OLECHR('\t') || c == OLECHR('\n') || c == OLECHR('\r'); };
    while (i < n && blank(s[i])) ++i;
    while (n > i && blank(s[n - 1])) --n;
    std::string digits;
    // Only a minus is taken as a sign. A plus, an exponent or a blank inside the number reaches
    // the loop below and makes the result NaN, so "+3" and "1e5" are not numbers.
    if (i < n && s[i] == OLECHR('-')) digits.push_back('-'), ++i;
    bool bDigit = false, bPoint = false;
    for (; i < n; ++i) {
        OLECHAR c = s[i];
        if (c >= OLECHR('0') && c <= OLECHR('9')) bDigit = true;
        else if (c == OLECHR('.') && !bPoint) bPoint = true;
        else return std::numeric_limits<double>::quiet_NaN();
        digits.push_back(static_cast<char>(c));
    }
    // At least one digit is required: "", "-" and "." are NaN, while "5." and ".5" pass.
    if (!bDigit) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(digits.c_str(), nullptr);
}

// Writes a number as text for a cell or a concatenation. Whole numbers below 9.0e15 in size, which
// a double holds exactly, come out without point or exponent, so 3.0 gives "3". Other finite
// values get 17 significant digits, enough to identify the double, so 0.1 gives
// "0.10000000000000001".
OleString NumberText(double d) {
    char sz[40];
    if (std::isnan(d)) return OLESTR("NaN");
    if (std::isinf(d)) return d > 0 ? OLESTR("Infinity") : OLESTR("-Infinity");
    if (d == std::floor(d) && std::fabs(d) < 9.0e15) std::snprintf(sz, sizeof sz, "%.0f", d);
    else std::snprintf(sz, sizeof sz, "%.17g", d);
    OleString s;
    for (const char* p = sz; *p; ++p) s.push_back(static_cast<OLECHAR>(*p));
    return s;
}

CCell NumberCell(double d) {
    CCell cell;
    cell.m_text = NumberText(d);
    return cell;
}

CCell NullCell() {
    CCell cell;
    cell.m_bNull = true;
    return cell;
}

// A value of an expression over aggregates.
struct CValue {
    // When this is set the other fields carry no meaning. Otherwise m_bNumber says whether m_d or
    // m_s holds the value, and Number and Text convert to the other form on demand.
    bool m_bNull = false;
    bool m_bNumber = false;
    double m_d = 0;
    OleString m_s;
    double Number() const { return m_bNumber ? m_d : XPathNumber(m_s); }
    OleString Text() const { return m_bNumber ? NumberText(m_d) : m_s; }
};

// Decides whether a cell enters an expression as a number. Values of the remaining types, dates
// and booleans among them, enter as their text.
bool IsNumericType(DBTYPE wType) {
    return wType == DBTYPE_I4 || wType == DBTYPE_I8 || wType == DBTYPE_R4 || wType == DBTYPE_R8;
}

// The running state of one aggregate in one group. The same fields serve all kinds: m_nCount for
// COUNT, m_dSum and m_nNumbers for SUM and AVG, m_best for MIN and MAX. m_seen fills only for a
// DISTINCT aggregate. m_best starts as NULL, meaning that no value has been seen.
struct CAccumulator {
    int64_t m_nCount = 0;
    int64_t m_nNumbers = 0;
    double m_dSum = 0;
    CCell m_best = NullCell();
    std::set<std::string> m_seen;
};

struct CGroup {
    CCellRow m_first;  // the group's first row, as read
    std::vector<CAccumulator> m_accumulators;
};

// Groups, filters, sorts and limits rows for one plan. For a grouped plan, AddGroupedRow is called
// for every input row, then FinishGroups once, then DistinctAndLimit; an ungrouped plan needs only
// the last. It keeps references to the plan and the types, which must outlive it.
class CShaper {
public:
    CShaper(const CBoundSelect& plan, const std::vector<CCellType>& types) : m_plan(plan), m_types(types) {}

    // Finds or makes the row's group by its GROUP BY values, then feeds each aggregate its
    // argument from the row. The row must have the layout that ValuesPerRow counts.
    void AddGroupedRow(CCellRow&& row) {
        std::string key;
        for (size_t i = 0; i < m_plan.m_groupBy.size(); ++i) {
            std::string part = m_typed.Key(ColumnType(m_plan.m_groupBy[i]), row[i]);
            // Each part is preceded by its length, so that values holding arbitrary bytes cannot
            // run into each other and make two different rows share a key. In a column of size 4 a
            // value adds "5:" and five bytes, the mark and the value, while NULL adds just "0:".
            key += std::to_string(part.size());
            key.push_back(':');
            key += part;
        }
        auto found = m_index.find(key);
        size_t iGroup;
        if (found == m_index.end()) {
            iGroup = m_groups.size();
            m_index.emplace(std::move(key), iGroup);
            CGroup group;
            // COUNT(*) gets an accumulator too, though it has no value in the row, so one index
            // serves both m_aggregates and m_accumulators.
            group.m_accumulators.resize(m_plan.m_aggregates.size());
            m_groups.push_back(std::move(group));
        } else {
            iGroup = found->second;
        }
        // Taken only after a new group has been added, since push_back may move the groups and
        // leave an earlier reference dangling.
        CGroup& group = m_groups[iGroup];
        size_t iValue = m_plan.m_groupBy.size();
        for (size_t a = 0; a < m_plan.m_aggregates.size(); ++a) {
            const CBoundAggregate& aggregate = m_plan.m_aggregates[a];
            CAccumulator& acc = group.m_accumulators[a];
            if (aggregate.m_bStar) {
                ++acc.m_nCount;
                continue;
            }
            // The position moves on before the NULL and DISTINCT tests can skip the value.
            // Otherwise the next aggregate would read this one's argument.
            const CCell& cell = row[iValue++];
            if (cell.m_bNull) continue;
            CCellType type{aggregate.m_wType, aggregate.m_ulColumnSize};
            if (aggregate.m_bDistinct && !acc.m_seen.insert(m_typed.Key(type, cell)).second) continue;
            ++acc.m_nCount;
            switch (aggregate.m_eKind) {
            case CBoundAggregate::Sum:
            case CBoundAggregate::Avg: {
                double d = XPathNumber(cell.m_text);
                // A value that is not a number is left out of both the sum and its divisor, though
                // it is counted above. Over "1", "x" and "3", COUNT is 3, the sum is 4 and AVG is
                // 4 / 2 = 2.
                if (!std::isnan(d)) acc.m_dSum += d, ++acc.m_nNumbers;
                break;
            }
            case CBoundAggregate::Min:
            case CBoundAggregate::Max: {
                int c = acc.m_best.m_bNull ? 0 : m_typed.Compare(type, cell, acc.m_best);
                // The first value is taken without a comparison, because NULL orders before
                // everything and would otherwise stay the minimum. Later ones must be strictly
                // better, so among equal values the earliest text is kept.
                if (acc.m_best.m_bNull || (aggregate.m_eKind == CBoundAggregate::Min ? c < 0 : c > 0)) acc.m_best = cell;
                break;
            }
            default:
                break;
            }
        }
        // Done last, because the loops above still read the row's cells and moving it empties it.
        if (group.m_first.empty()) group.m_first = std::move(row);
    }

    // The grouped output rows: HAVING tested, sorted, before DISTINCT and LIMIT.
    std::vector<CCellRow> FinishGroups() {
        // Aggregates without GROUP BY give one row even over no input. This group has an empty
        // m_first, so COUNT is 0, the other aggregates are NULL, and outputs read from the row are
        // NULL as well.
        if (m_groups.empty() && m_plan.m_groupBy.empty()) {
            CGroup group;
            group.m_accumulators.resize(m_plan.m_aggregates.size());
            m_groups.push_back(std::move(group));
        }
        struct CDone {
            CCellRow m_outputs;
            std::vector<CCell> m_aggregates;
            // Points into m_groups, which must not grow while these rows are in use. FinishGroups
            // adds its only group before the first pointer is taken.
            const CGroup* m_pGroup;
        };
        std::vector<CDone> done;
        for (const CGroup& group : m_groups) {
            // Evaluate and AggregateValue read the current group from m_pGroup, and Evaluate reads
            // the aggregates' results from m_values. Both must be set before HAVING and the
            // outputs are evaluated.
            m_pGroup = &group;
            m_values.clear();
            for (size_t a = 0; a < m_plan.m_aggregates.size(); ++a) m_values.push_back(AggregateValue(a));
            if (m_plan.m_bHasHaving) {
                CValue test = Evaluate(m_plan.m_having);
                // A group is dropped when HAVING gives NULL, the number 0 or an empty text.
                if (test.m_bNull || !(test.m_bNumber ? test.m_d != 0 : !test.m_s.empty())) continue;
            }
            CDone row;
            row.m_pGroup = &group;
            row.m_aggregates = m_values;
            // Index of the first output value in the row, after the GROUP BY values and the
            // aggregates' arguments. With GROUP BY a and the outputs a, COUNT(*) and SUM(b), the
            // row is a, b, a: the index starts at 1 + 0 + 1 = 2, and the output a reads the third
            // cell.
            size_t iRowValue = m_plan.m_groupBy.size();
            for (const CBoundAggregate& aggregate : m_plan.m_aggregates) iRowValue += aggregate.m_bStar ? 0 : 1;
            for (const CBoundOutput& output : m_plan.m_outputs) {
                // An output that uses an aggregate is computed here and has no cell in the row, so
                // only the other branch advances iRowValue.
                if (output.m_iComputed >= 0 && UsesAggregate(m_plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr)) {
                    CValue value = Evaluate(m_plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr);
                    CCell cell;
                    cell.m_bNull = value.m_bNull;
                    if (!value.m_bNull) cell.m_text = value.Text();
                    row.m_outputs.push_back(std::move(cell));
                } else {
                    row.m_outputs.push_back(group.m_first.empty() ? NullCell() : group.m_first[iRowValue]);
                    ++iRowValue;
                }
            }
            done.push_back(std::move(row));
        }
        if (!m_plan.m_sortKeys.empty()) {
            // The sort is stable, so groups that tie on every key stay in the order of their first
            // rows.
            std::stable_sort(done.begin(), done.end(), [this](const CDone& a, const CDone& b) {
                for (const CBoundSortKey& key : m_plan.m_sortKeys) {
                    int c;
                    if (key.m_iAggregate >= 0) {
                        size_t i = static_cast<size_t>(key.m_iAggregate);
                        // Sorting on an aggregate uses the values kept beside the outputs, so the
                        // aggregate need not be an output itself.
                        c = m_typed.Compare(AggregateType(i), a.m_aggregates[i], b.m_aggregates[i]);
                    } else if (key.m_iOutput >= 0) {
                        size_t i = static_cast<size_t>(key.m_iOutput);
                        c = m_typed.Compare(m_types[i], a.m_outputs[i], b.m_outputs[i]);
                    } else {
                        size_t g = GroupIndex(key.m_iColumn);
                        CCell ca = a.m_pGroup->m_first.empty() ? NullCell() : a.m_pGroup->m_first[g];
                        CCell cb = b.m_pGroup->m_first.empty() ? NullCell() : b.m_pGroup->m_first[g];
                        c = m_typed.Compare(ColumnType(key.m_iColumn), ca, cb);
                    }
                    // The first key that differs decides. Descending turns the whole order round,
                    // NULL included, so NULLs come first when ascending and last when descending.
                    if (c != 0) return key.m_bDescending ? c > 0 : c < 0;
                }
                return false;
            });
        }
        std::vector<CCellRow> rows;
        rows.reserve(done.size());
        for (CDone& row : done) rows.push_back(std::move(row.m_outputs));
        return rows;
    }

    // Keeps the first of each run of equal rows, then the rows from the
    // offset to the limit.
    void DistinctAndLimit(std::vector<CCellRow>& rows) {
        if (m_plan.m_bDistinct) {
            std::set<std::string> seen;
            std::vector<CCellRow> kept;
            for (CCellRow& row : rows) {
                std::string key;
                for (size_t i = 0; i < row.size(); ++i) {
                    // Rows are compared by their output columns' types, with the same
                    // length-prefixed key as the groups. Different texts that convert to the same
                    // stored value therefore count as duplicates.
                    std::string part = m_typed.Key(m_types[i], row[i]);
                    key += std::to_string(part.size());
                    key.push_back(':');
                    key += part;
                }
                if (seen.insert(std::move(key)).second) kept.push_back(std::move(row));
            }
            rows = std::move(kept);
        }
        if (m_plan.m_bLimited) {
            // Both ends are cut to the rows there are. With 8 rows, offset 5 and limit 10, nFrom
            // is 5 and nTo is min(15, 8) = 8, which leaves 3 rows; an offset past the end leaves
            // none.
            uint64_t nFrom = std::min<uint64_t>(m_plan.m_nOffset, rows.size());
            uint64_t nTo = std::min<uint64_t>(nFrom + m_plan.m_nLimit, rows.size());
            // The tail goes first, since removing the front would shift the rows that nTo counts.
            rows.erase(rows.begin() + static_cast<ptrdiff_t>(nTo), rows.end());
            rows.erase(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(nFrom));
        }
    }

private:
    static bool UsesAggregate(const CBoundExpr& expr) {
        if (expr.m_eKind == CBoundExpr::Aggregate) return true;
        for (const CBoundExpr& operand : expr.m_operands)
            if (UsesAggregate(operand)) return true;
        return false;
    }

    CCellType ColumnType(size_t iColumn) const {
        return {m_plan.m_columns[iColumn].m_wType, m_plan.m_columns[iColumn].m_ulColumnSize};
    }

    // The type of an aggregate's result, not of its argument: COUNT and SUM order as numbers even
    // over a text column, while MIN and MAX keep the argument's type.
    CCellType AggregateType(size_t i) const {
        const CBoundAggregate& aggregate = m_plan.m_aggregates[i];
        switch (aggregate.m_eKind) {
        case CBoundAggregate::Count: return {DBTYPE_I8, 8};
        case CBoundAggregate::Sum:
        case CBoundAggregate::Avg: return {DBTYPE_R8, 8};
        default: return {aggregate.m_wType, aggregate.m_ulColumnSize};
        }
    }

    // Turns a column's index in the plan into its position in a grouped row, which is the same as
    // its position in GROUP BY because those values come first.
    size_t GroupIndex(size_t iColumn) const {
        for (size_t g = 0; g < m_plan.m_groupBy.size(); ++g)
            if (m_plan.m_groupBy[g] == iColumn) return g;
        return 0;
    }

    // Reads the result from the current group's accumulator. SUM and AVG test m_nNumbers rather
    // than m_nCount, so a group with values but no numbers gives NULL and never divides by zero.
    CCell AggregateValue(size_t a) const {
        const CBoundAggregate& aggregate = m_plan.m_aggregates[a];
        const CAccumulator& acc = m_pGroup->m_accumulators[a];
        switch (aggregate.m_eKind) {
        case CBoundAggregate::Count: return NumberCell(static_cast<double>(acc.m_nCount));
        case CBoundAggregate::Sum: return acc.m_nNumbers ? NumberCell(acc.m_dSum) : NullCell();
        case CBoundAggregate::Avg:
            return acc.m_nNumbers ? NumberCell(acc.m_dSum / static_cast<double>(acc.m_nNumbers)) : NullCell();
        default: return acc.m_best;
        }
    }

    // Computes an expression for the current group by recursion. NULL passes through arithmetic,
    // negation, concatenation and a function's first argument, but comparisons and AND and OR turn
    // it into the number 0, so they never give NULL.
    CValue Evaluate(const CBoundExpr& expr) {
        CValue v;
        switch (expr.m_eKind) {
        case CBoundExpr::Literal:
            if (expr.m_bNumber) {
                v.m_bNumber = true;
                v.m_d = XPathNumber(expr.m_bstrText.m_str ? expr.m_bstrText.m_str : OLESTR(""));
            } else {
                v.m_s = expr.m_bstrText.m_str ? expr.m_bstrText.m_str : OLESTR("");
            }
            return v;
        case CBoundExpr::Aggregate: {
            // For an aggregate, m_iColumn is an index into the plan's aggregates, not its columns.
            const CCell& cell = m_values[expr.m_iColumn];
            CCellType type = AggregateType(expr.m_iColumn);
            return FromCell(cell, IsNumericType(type.m_wType));
        }
        case CBoundExpr::Column: {
            size_t g = GroupIndex(expr.m_iColumn);
            CCell cell = m_pGroup->m_first.empty() ? NullCell() : m_pGroup->m_first[g];
            return FromCell(cell, IsNumericType(m_plan.m_columns[expr.m_iColumn].m_wType));
        }
        case CBoundExpr::Group:
            return Evaluate(expr.m_operands[0]);
        case CBoundExpr::Negate: {
            v = Evaluate(expr.m_operands[0]);
            if (v.m_bNull) return v;
            double d = v.Number();
            // A chain of minus signs is held as a count: 5 with two negations stays 5, with three
            // it becomes -5.
            for (uint32_t i = 0; i < expr.m_nNegations; ++i) d = -d;
            return Number(d);
        }
        case CBoundExpr::Arith: {
            CValue first = Evaluate(expr.m_operands[0]);
            if (first.m_bNull) return first;
            double d = first.Number();
            for (size_t i = 1; i < expr.m_operands.size(); ++i) {
                CValue next = Evaluate(expr.m_operands[i]);
                if (next.m_bNull) return next;
                double e = next.Number();
                switch (expr.m_arith[i - 1]) {
                case ArithOp::Add: d += e; break;
                case ArithOp::Subtract: d -= e; break;
                case ArithOp::Multiply: d *= e; break;
                case ArithOp::Divide: d /= e; break;
                }
            }
            return Number(d);
        }
        case CBoundExpr::Concat:
            for (const CBoundExpr& operand : expr.m_operands) {
                CValue part = Evaluate(operand);
                // One NULL part makes the whole concatenation NULL, and the text gathered so far
                // is dropped.
                if (part.m_bNull) return part;
                v.m_s += part.Text();
            }
            return v;
        case CBoundExpr::Function: {
            CValue arg = Evaluate(expr.m_operands[0]);
            if (arg.m_bNull) return arg;
            double d = arg.Number();
            switch (expr.m_eFunction) {
            case CBoundExpr::Floor: return Number(std::floor(d));
            case CBoundExpr::Ceiling: return Number(std::ceil(d));
            case CBoundExpr::Abs: return Number(std::fabs(d));
            default: {
                // As XPath's round(): halves go up.
                double scale = 1;
                // The optional second operand is the number of decimal places. 1.237 to 2 places
                // is floor(123.7 + 0.5) / 100 = 1.24. Without it, 2.5 gives 3 and -2.5 gives -2.
                if (expr.m_operands.size() == 2) scale = std::pow(10.0, Evaluate(expr.m_operands[1]).Number());
                return Number(std::floor(d * scale + 0.5) / scale);
            }
            }
        }
        case CBoundExpr::Compare: {
            CValue a = Evaluate(expr.m_operands[0]);
            CValue b = Evaluate(expr.m_operands[1]);
            v.m_bNumber = true;
            // v is already the number 0 here, so a comparison with NULL is false whatever the
            // operator, "not equal" included. The NaN test below works the same way.
            if (a.m_bNull || b.m_bNull) return v;
            int c;
            // Only equality tests between two texts compare as texts; all else compares as
            // numbers. The text "10.0" therefore equals the number 10 but not the text "10", and
            // ordering two texts that are not numbers gives false.
            if (a.m_bNumber || b.m_bNumber || (expr.m_eCompare != CompareOp::Equal && expr.m_eCompare != CompareOp::NotEqual)) {
                double x = a.Number(), y = b.Number();
                if (std::isnan(x) || std::isnan(y)) return v;
                c = x < y ? -1 : (y < x ? 1 : 0);
            } else {
                c = a.m_s.compare(b.m_s);
            }
            bool bResult = false;
            switch (expr.m_eCompare) {
            case CompareOp::Equal: bResult = c == 0; break;
            case CompareOp::Less: bResult = c < 0; break;
            case CompareOp::Greater: bResult = c > 0; break;
            case CompareOp::LessEqual: bResult = c <= 0; break;
            case CompareOp::GreaterEqual: bResult = c >= 0; break;
            case CompareOp::NotEqual: bResult = c != 0; break;
            }
            v.m_d = bResult ? 1 : 0;
            return v;
        }
        case CBoundExpr::And:
        case CBoundExpr::Or: {
            bool bAnd = expr.m_eKind == CBoundExpr::And;
            // Starts at the value that leaves the result unchanged, true for AND and false for OR.
            // A NULL operand counts as false.
            bool bResult = bAnd;
            for (const CBoundExpr& operand : expr.m_operands) {
                CValue part = Evaluate(operand);
                bool b = !part.m_bNull && (part.m_bNumber ? part.m_d != 0 : !part.m_s.empty());
                bResult = bAnd ? bResult && b : bResult || b;
            }
            return Number(bResult ? 1 : 0);
        }
        default:
            return v;
        }
    }

    static CValue Number(double d) {
        CValue v;
        v.m_bNumber = true;
        v.m_d = d;
        return v;
    }

    static CValue FromCell(const CCell& cell, bool bNumber) {
        CValue v;
        v.m_bNull = cell.m_bNull;
        if (cell.m_bNull) return v;
        if (bNumber) {
            v.m_bNumber = true;
            v.m_d = XPathNumber(cell.m_text);
        } else {
            v.m_s = cell.m_text;
        }
        return v;
    }

    const CBoundSelect& m_plan;
    // One entry per output column, in output order and without the bookmark, so an output's index
    // is also its type's index.
    const std::vector<CCellType>& m_types;
    CTyped m_typed;
    std::vector<CGroup> m_groups;
    std::unordered_map<std::string, size_t> m_index;
    const CGroup* m_pGroup = nullptr;
    std::vector<CCell> m_values;
};

// How many values a Result of the plan carries.
size_t ValuesPerRow(const CBoundSelect& plan, size_t cOutputs) {
    // Without grouping a row carries one value per output. A grouped row carries the GROUP BY
    // values, the aggregates' arguments and the outputs that use no aggregate, and this count must
    // agree with how AddGroupedRow and FinishGroups step through the row.
    if (!plan.m_bGrouped) return cOutputs;
    size_t n = plan.m_groupBy.size();
    for (const CBoundAggregate& aggregate : plan.m_aggregates) n += aggregate.m_bStar ? 0 : 1;
    for (const CBoundOutput& output : plan.m_outputs) {
        if (output.m_iComputed < 0) {
            ++n;
            continue;
        }
        const CBoundExpr& expr = plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr;
        bool bAggregate = false;
        // Walks the expression with an explicit stack and stops at the first aggregate. It has to
        // give the same answer as UsesAggregate, or output cells would be read from the wrong
        // positions.
        std::vector<const CBoundExpr*> stack{&expr};
        while (!stack.empty() && !bAggregate) {
            const CBoundExpr* p = stack.back();
            stack.pop_back();
            bAggregate = p->m_eKind == CBoundExpr::Aggregate;
            for (const CBoundExpr& operand : p->m_operands) stack.push_back(&operand);
        }
        if (!bAggregate) ++n;
    }
    return n;
}

}  // namespace

// Reads every Result into cells, then shapes them. pResults must not be null. Ungrouped rows are
// appended to rows as they are read, so the caller passes it empty, and after a failure it may
// hold part of them.
HRESULT ShapeRows(const CBoundSelect& plan, IXMLDOMNodeList* pResults, const std::vector<CCellType>& types,
                  std::vector<CCellRow>& rows) {
    CShaper shaper(plan, types);
    const size_t cValues = ValuesPerRow(plan, types.size());
    for (;;) {
        CComPtr<IXMLDOMNode> spResult;
        HRESULT hr = pResults->nextNode(&spResult);
        if (FAILED(hr)) return hr;
        if (!spResult) break;
        CComPtr<IXMLDOMNodeList> spChildren;
        hr = spResult->get_childNodes(&spChildren);
        if (FAILED(hr)) return hr;
        CCellRow row(cValues);
        for (CCell& cell : row) {
            CComPtr<IXMLDOMNode> spChild;
            // Values are matched by position. Too few children end the run with E_FAIL, since
            // S_FALSE leaves spChild null; children beyond cValues are not looked at.
            hr = spChildren ? spChildren->nextNode(&spChild) : S_FALSE;
            if (FAILED(hr)) return hr;
            if (!spChild) return E_FAIL;
            CComBSTR bstrText;
            hr = spChild->get_text(&bstrText);
            if (FAILED(hr)) return hr;
            if (bstrText) cell.m_text.assign(bstrText.m_str, bstrText.Length());
            if (plan.m_bGrouped) {
                // The mark: "1" and the value, or "0" for a missing node.
                cell.m_bNull = cell.m_text.empty() || cell.m_text[0] != OLECHR('1');
                // Drops the mark: "1abc" becomes the text "abc", "1" alone is an empty text that
                // is not NULL, and "0" is NULL.
                if (!cell.m_text.empty()) cell.m_text.erase(0, 1);
            }
        }
        if (plan.m_bGrouped) shaper.AddGroupedRow(std::move(row));
        else rows.push_back(std::move(row));
    }
    // Sorting happens only inside FinishGroups; ungrouped rows keep the order in which the
    // stylesheet wrote them. DISTINCT and the limit follow for both, in that order, so the limit
    // counts distinct rows.
    if (plan.m_bGrouped) rows = shaper.FinishGroups();
    shaper.DistinctAndLimit(rows);
    return S_OK;
}
