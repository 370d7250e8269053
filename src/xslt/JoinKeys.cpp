// JoinKeys.cpp - the condition of several tables, tested where its columns are
// known, and equality joins answered by keys.
//
// The tables nest: the template of each table searches the next one for
// every row it matches, and the last writes the rows. A condition of AND
// parts is the same wherever each part is tested, once the rows its columns
// come from are fixed, so each part is tested in the template of the last
// table it reads (a part that reads no column, in the first): a row of an
// outer table that fails a part of its own is dropped before the tables
// inside it are searched. The rows and their order stay those of testing
// the whole condition in the last template.
//
// A joined table (one searched in the whole document, because an equality
// between qualified columns names it) would be searched once for every row
// of the table before it. When a part of the condition is an equality
// between a column of the joined table and a column of a table before it,
// the joined table gets an xsl:key on its column instead, built once per
// transformation, and the template before it selects key(name, column):
// the rows whose column equals the value, in document order, as the search
// "//table" filtered by that equality gives them (XPath compares two
// node-sets by their nodes' text, as a key does). That part is then
// answered by the key and not tested again. One key per joined table: the
// first such part; other parts are tested as any part is.
//
// A statement of one table, and a condition that is no list of AND parts
// (an OR at the top, or a part left out), keep their test whole in the last
// template, as written.
#include "xslt/JoinKeys.h"

namespace {

const CBoundExpr& SkipGroups(const CBoundExpr& expr) {
    const CBoundExpr* p = &expr;
    while (p->m_eKind == CBoundExpr::Group) p = &p->m_operands[0];
    return *p;
}

// The parts of an AND at the top, groups of ANDs opened.
void CollectParts(const CBoundExpr& expr, std::vector<const CBoundExpr*>& parts) {
    if (expr.m_eKind == CBoundExpr::And) {
        for (const CBoundExpr& operand : expr.m_operands) CollectParts(operand, parts);
        return;
    }
    if (expr.m_eKind == CBoundExpr::Group && SkipGroups(expr).m_eKind == CBoundExpr::And) {
        CollectParts(SkipGroups(expr), parts);
        return;
    }
    parts.push_back(&expr);
}

bool HasEmpty(const CBoundExpr& expr) {
    if (expr.m_eKind == CBoundExpr::Empty) return true;
    for (const CBoundExpr& operand : expr.m_operands)
        if (HasEmpty(operand)) return true;
    return false;
}

size_t TableOf(const CBoundSelect& plan, size_t iColumn) {
    for (size_t j = 0; j < plan.m_tables.size(); ++j)
        if (SameText(plan.m_tables[j].m_bstrName, plan.m_columns[iColumn].m_bstrTable)) return j;
    return 0;
}

// The last table whose columns the expression reads; 0 for none.
size_t LastTableRead(const CBoundSelect& plan, const CBoundExpr& expr) {
    size_t j = expr.m_eKind == CBoundExpr::Column ? TableOf(plan, expr.m_iColumn) : 0;
    for (const CBoundExpr& operand : expr.m_operands) {
        size_t k = LastTableRead(plan, operand);
        if (k > j) j = k;
    }
    return j;
}

// Whether the part is an equality that a key on table j answers.
bool KeyOf(const CBoundSelect& plan, const CBoundExpr& part, size_t j, xslt::CJoinKey& key) {
    const CBoundExpr& compare = SkipGroups(part);
    if (compare.m_eKind != CBoundExpr::Compare || compare.m_eCompare != CompareOp::Equal) return false;
    const CBoundExpr& left = SkipGroups(compare.m_operands[0]);
    const CBoundExpr& right = SkipGroups(compare.m_operands[1]);
    if (left.m_eKind != CBoundExpr::Column || right.m_eKind != CBoundExpr::Column) return false;
    size_t jLeft = TableOf(plan, left.m_iColumn);
    size_t jRight = TableOf(plan, right.m_iColumn);
    if (jRight == j && jLeft < j) {
        key = {true, right.m_iColumn, left.m_iColumn};
        return true;
    }
    if (jLeft == j && jRight < j) {
        key = {true, left.m_iColumn, right.m_iColumn};
        return true;
    }
    return false;
}

void AppendKeyName(size_t j, xslt::CText& t) {
    t.append(OLESTR("join"));
    xslt::AppendNumber(t, static_cast<LONG>(j));
}

}  // namespace

namespace xslt {

CConditionLayout LayOutCondition(const CBoundSelect& plan) {
    const size_t cTables = plan.m_tables.size();
    CConditionLayout layout;
    layout.m_tests.resize(cTables);
    layout.m_keys.resize(cTables);
    if (!plan.m_bHasCondition || cTables == 0) return layout;
    std::vector<const CBoundExpr*> parts;
    CollectParts(plan.m_condition, parts);
    if (cTables == 1 || HasEmpty(plan.m_condition)) {
        AppendCondition(plan.m_condition, plan.m_columns, plan.m_tables[cTables - 1].m_bstrName, layout.m_tests.back());
        return layout;
    }
    std::vector<std::vector<const CBoundExpr*>> levels(cTables);
    for (const CBoundExpr* pPart : parts) levels[LastTableRead(plan, *pPart)].push_back(pPart);
    for (size_t j = 1; j < cTables; ++j) {
        if (plan.m_tables[j].m_eAccess != TableAccess::Joined) continue;
        std::vector<const CBoundExpr*>& level = levels[j];
        for (size_t i = 0; i < level.size(); ++i) {
            if (!KeyOf(plan, *level[i], j, layout.m_keys[j])) continue;
            level.erase(level.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    for (size_t j = 0; j < cTables; ++j) {
        CText& test = layout.m_tests[j];
        for (const CBoundExpr* pPart : levels[j]) {
            if (!test.empty()) test.append(OLESTR(" and "));
            AppendCondition(*pPart, plan.m_columns, plan.m_tables[j].m_bstrName, test);
        }
    }
    return layout;
}

void AppendJoinKeys(const CBoundSelect& plan, const CConditionLayout& layout, CText& t) {
    for (size_t j = 0; j < layout.m_keys.size(); ++j) {
        const CJoinKey& key = layout.m_keys[j];
        if (!key.m_bUsed) continue;
        t.append(OLESTR("<xsl:key name=\""));
        AppendKeyName(j, t);
        t.append(OLESTR("\" match=\""));
        AppendEscaped(t, plan.m_tables[j].NodeName(), OLECHR('"'));
        t.append(OLESTR("\" use=\""));
        AppendColumnSelect(plan.m_columns[key.m_iInner], plan.m_tables[j].m_bstrName, t);
        t.append(OLESTR("\"/>\n"));
    }
}

void AppendKeyLookup(const CBoundSelect& plan, const CConditionLayout& layout, size_t j, CText& t) {
    t.append(OLESTR("key('"));
    AppendKeyName(j, t);
    t.append(OLESTR("', "));
    AppendColumnSelect(plan.m_columns[layout.m_keys[j].m_iOuter], plan.m_tables[j - 1].m_bstrName, t);
    t.push_back(OLECHR(')'));
}

}  // namespace xslt
