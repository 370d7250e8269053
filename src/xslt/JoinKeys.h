// JoinKeys.h - where each part of the condition is tested, and the keys that
// find a joined table's rows.
#pragma once

#include "xslt/Stylesheet.h"

#include <vector>

namespace xslt {

// An equality between a column of a joined table and one of a table before
// it, answered by an xsl:key on the joined table's column.
struct CJoinKey {
    bool m_bUsed = false;
    size_t m_iInner = 0;  // the joined table's column: the key's use
    size_t m_iOuter = 0;  // the earlier table's column: the value looked up
};

struct CConditionLayout {
    // Per table, the test its template writes before it searches the next
    // table (the last table: before it writes the row); empty for none.
    std::vector<CText> m_tests;
    // Per table, the key its rows are found by.
    std::vector<CJoinKey> m_keys;
};

// The plan's condition laid out over its tables.
CConditionLayout LayOutCondition(const CBoundSelect& plan);
// The xsl:key declarations of the layout, one per keyed table.
void AppendJoinKeys(const CBoundSelect& plan, const CConditionLayout& layout, CText& t);
// The select expression that finds table j's rows through its key, written
// in the template of table j - 1.
void AppendKeyLookup(const CBoundSelect& plan, const CConditionLayout& layout, size_t j, CText& t);

}  // namespace xslt
