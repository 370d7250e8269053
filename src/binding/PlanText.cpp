// PlanText.cpp - the bound plan as text.
//
// One line per item, in the order the stages use them:
//   options max-string-length=N protect-missing-tables=yes|no bookmarks=yes|no xml-root="..."
//   namespace PREFIX="URI"
//   table NAME nested|hint|joined "PATH" [no-element-name]
//   column N TABLE.[@]NAME TYPE SIZE [AS ALIAS]
//   output N TABLE.[@]NAME [AS ALIAS]
//   where EXPR
//   order-by                          (an ORDER BY whose items were all left out)
//   sort TABLE.[@]NAME text|number ascending|descending
//   output N = EXPR TYPE SIZE [AS ALIAS]  (an expression of the select list)
//   aggregate N KIND [distinct] EXPR|*
//   group-by TABLE.[@]NAME
//   having EXPR
//   sort-group aggregate N|output N|TABLE.NAME ascending|descending
//   distinct
//   limit N offset M stylesheet|reader
// An expression adds (concat a b), (FUNCTION a ...) and (aggregate N).
// The condition is written with every grouping the stylesheet's XPath reads
// made explicit: (or a b), (and a b), (= a b), (arith a + b * c) for one
// level of sums or products, (neg a), (group a), the predicates (not c),
// (like a 'pattern' [escape 'c']), (in a v ...), (between a low high),
// (is-null a), with "not-" before a negated one (not-like, not-in,
// not-between, not-is-null); a column as TABLE.NAME, a
// string literal in apostrophes, a number as written, and "_" for an
// operand the statement left out.
#include "binding/BoundSelect.h"

namespace {

void Append(CPlanText& s, LPCOLESTR psz) {
    if (psz) s.append(psz);
}

void AppendNumber(CPlanText& s, unsigned long long n) { OleAppendDecimal(s, n); }

LPCOLESTR TypeName(DBTYPE wType) {
    switch (wType) {
    case DBTYPE_STR: return OLESTR("STR");
    case DBTYPE_I4: return OLESTR("I4");
    case DBTYPE_I8: return OLESTR("I8");
    case DBTYPE_R4: return OLESTR("R4");
    case DBTYPE_R8: return OLESTR("R8");
    case DBTYPE_BOOL: return OLESTR("BOOL");
    case DBTYPE_DBDATE: return OLESTR("DBDATE");
    case DBTYPE_DBTIMESTAMP: return OLESTR("DBTIMESTAMP");
    default: return OLESTR("?");
    }
}

void AppendColumnName(CPlanText& s, const CBoundColumn& column) {
    Append(s, column.m_bstrTable);
    s.push_back(OLECHR('.'));
    if (column.m_bAttribute) s.push_back(OLECHR('@'));
    Append(s, column.m_bstrName);
}

// " node d:name" for a table or column whose XPath name is not its name.
void AppendNode(CPlanText& s, const CComBSTR& bstrNode) {
    if (bstrNode.Length() == 0) return;
    s.append(OLESTR(" node "));
    Append(s, bstrNode);
}

void AppendAlias(CPlanText& s, const CBoundColumn& column) {
    if (column.m_bstrAlias.Length() == 0) return;
    s.append(OLESTR(" AS "));
    Append(s, column.m_bstrAlias);
}

// The operators by their enumerators' values, as the statement writes them.
constexpr LPCOLESTR kCompareText[] = {OLESTR("="), OLESTR("<"), OLESTR(">"), OLESTR("<="), OLESTR(">="), OLESTR("!=")};
constexpr LPCOLESTR kArithText[] = {OLESTR("+"), OLESTR("-"), OLESTR("*"), OLESTR("/")};
// The predicates from Not on, in the order of their kinds.
constexpr LPCOLESTR kPredicateText[] = {OLESTR("not"), OLESTR("like"), OLESTR("in"), OLESTR("between"),
                                        OLESTR("is-null")};

void AppendExpr(CPlanText& s, const CBoundExpr& expr, const std::vector<CBoundColumn>& columns) {
    switch (expr.m_eKind) {
    case CBoundExpr::Empty:
        s.push_back(OLECHR('_'));
        break;
    case CBoundExpr::Column:
        AppendColumnName(s, columns[expr.m_iColumn]);
        break;
    case CBoundExpr::Literal:
        if (!expr.m_bNumber) s.push_back(OLECHR('\''));
        Append(s, expr.m_bstrText);
        if (!expr.m_bNumber) s.push_back(OLECHR('\''));
        break;
    case CBoundExpr::Compare:
        s.push_back(OLECHR('('));
        s.append(kCompareText[static_cast<int>(expr.m_eCompare)]);
        s.push_back(OLECHR(' '));
        AppendExpr(s, expr.m_operands[0], columns);
        s.push_back(OLECHR(' '));
        AppendExpr(s, expr.m_operands[1], columns);
        s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::And:
    case CBoundExpr::Or:
        s.append(expr.m_eKind == CBoundExpr::And ? OLESTR("(and") : OLESTR("(or"));
        for (const CBoundExpr& operand : expr.m_operands) {
            s.push_back(OLECHR(' '));
            AppendExpr(s, operand, columns);
        }
        s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Arith:
        s.append(OLESTR("(arith "));
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) {
                s.push_back(OLECHR(' '));
                s.append(kArithText[static_cast<int>(expr.m_arith[i - 1])]);
                s.push_back(OLECHR(' '));
            }
            AppendExpr(s, expr.m_operands[i], columns);
        }
        s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Negate:
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) s.append(OLESTR("(neg "));
        AppendExpr(s, expr.m_operands[0], columns);
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Group:
        s.append(OLESTR("(group "));
        AppendExpr(s, expr.m_operands[0], columns);
        s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Concat:
    case CBoundExpr::Function: {
        static const LPCOLESTR s_aNames[] = {OLESTR("lower"), OLESTR("upper"), OLESTR("length"), OLESTR("substr"),
                                             OLESTR("trim"),  OLESTR("round"), OLESTR("floor"),  OLESTR("ceiling"),
                                             OLESTR("abs"),   OLESTR("coalesce")};
        s.push_back(OLECHR('('));
        s.append(expr.m_eKind == CBoundExpr::Concat ? OLESTR("concat") : s_aNames[static_cast<int>(expr.m_eFunction)]);
        for (const CBoundExpr& operand : expr.m_operands) {
            s.push_back(OLECHR(' '));
            AppendExpr(s, operand, columns);
        }
        s.push_back(OLECHR(')'));
        break;
    }
    case CBoundExpr::Aggregate:
        s.append(OLESTR("(aggregate "));
        AppendNumber(s, expr.m_iColumn);
        s.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Not:
    case CBoundExpr::Like:
    case CBoundExpr::In:
    case CBoundExpr::Between:
    case CBoundExpr::IsNull:
        s.push_back(OLECHR('('));
        if (expr.m_bNegated) s.append(OLESTR("not-"));
        s.append(kPredicateText[expr.m_eKind - CBoundExpr::Not]);
        for (const CBoundExpr& operand : expr.m_operands) {
            s.push_back(OLECHR(' '));
            AppendExpr(s, operand, columns);
        }
        if (expr.m_eKind == CBoundExpr::Like) {
            s.append(OLESTR(" '"));
            Append(s, expr.m_bstrText);
            s.push_back(OLECHR('\''));
            if (expr.m_chEscape) {
                s.append(OLESTR(" escape '"));
                s.push_back(expr.m_chEscape);
                s.push_back(OLECHR('\''));
            }
        }
        s.push_back(OLECHR(')'));
        break;
    }
}

}  // namespace

CPlanText FormatPlan(const CBoundSelect& plan) {
    CPlanText s;
    const CBoundOptions& options = plan.m_options;
    s.append(OLESTR("options max-string-length="));
    if (options.m_lMaxStringLength < 0) s.push_back(OLECHR('-'));
    AppendNumber(s, options.m_lMaxStringLength < 0 ? 0ULL - static_cast<unsigned long long>(options.m_lMaxStringLength)
                                                   : static_cast<unsigned long long>(options.m_lMaxStringLength));
    s.append(options.m_bProtectMissingTables ? OLESTR(" protect-missing-tables=yes") : OLESTR(" protect-missing-tables=no"));
    s.append(options.m_bBookmarks ? OLESTR(" bookmarks=yes") : OLESTR(" bookmarks=no"));
    s.append(OLESTR(" xml-root=\""));
    Append(s, options.m_bstrXmlRoot);
    s.append(OLESTR("\"\n"));
    for (const CBoundNamespace& ns : plan.m_namespaces) {
        s.append(OLESTR("namespace "));
        Append(s, ns.m_bstrPrefix);
        s.append(OLESTR("=\""));
        Append(s, ns.m_bstrUri);
        s.append(ns.m_bDefault ? OLESTR("\" default\n") : OLESTR("\"\n"));
    }
    for (const CBoundTable& table : plan.m_tables) {
        s.append(OLESTR("table "));
        Append(s, table.m_bstrName);
        switch (table.m_eAccess) {
        case TableAccess::Nested: s.append(OLESTR(" nested \"")); break;
        case TableAccess::Hint: s.append(OLESTR(" hint \"")); break;
        case TableAccess::Joined: s.append(OLESTR(" joined \"")); break;
        }
        Append(s, table.m_bstrPath);
        s.append(table.m_bNoElementName ? OLESTR("\" no-element-name") : OLESTR("\""));
        AppendNode(s, table.m_bstrNode);
        s.push_back(OLECHR('\n'));
    }
    for (size_t i = 0; i < plan.m_columns.size(); ++i) {
        const CBoundColumn& column = plan.m_columns[i];
        s.append(OLESTR("column "));
        AppendNumber(s, i);
        s.push_back(OLECHR(' '));
        AppendColumnName(s, column);
        s.push_back(OLECHR(' '));
        s.append(TypeName(column.m_wType));
        s.push_back(OLECHR(' '));
        AppendNumber(s, column.m_ulColumnSize);
        AppendAlias(s, column);
        AppendNode(s, column.m_bstrNode);
        s.push_back(OLECHR('\n'));
    }
    for (size_t i = 0; i < plan.m_outputs.size(); ++i) {
        const CBoundOutput& output = plan.m_outputs[i];
        const CBoundColumn& column = plan.OutputColumn(output);
        s.append(OLESTR("output "));
        AppendNumber(s, i);
        s.push_back(OLECHR(' '));
        if (output.m_iComputed >= 0) {
            s.append(OLESTR("= "));
            AppendExpr(s, plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr, plan.m_columns);
            s.push_back(OLECHR(' '));
            s.append(TypeName(column.m_wType));
            s.push_back(OLECHR(' '));
            AppendNumber(s, column.m_ulColumnSize);
        } else {
            AppendColumnName(s, column);
        }
        AppendAlias(s, column);
        s.push_back(OLECHR('\n'));
    }
    for (size_t i = 0; i < plan.m_aggregates.size(); ++i) {
        static const LPCOLESTR s_aKinds[] = {OLESTR("count"), OLESTR("sum"), OLESTR("avg"), OLESTR("min"), OLESTR("max")};
        const CBoundAggregate& aggregate = plan.m_aggregates[i];
        s.append(OLESTR("aggregate "));
        AppendNumber(s, i);
        s.push_back(OLECHR(' '));
        s.append(s_aKinds[static_cast<int>(aggregate.m_eKind)]);
        if (aggregate.m_bDistinct) s.append(OLESTR(" distinct"));
        s.push_back(OLECHR(' '));
        if (aggregate.m_bStar) s.push_back(OLECHR('*'));
        else AppendExpr(s, aggregate.m_argument, plan.m_columns);
        s.push_back(OLECHR('\n'));
    }
    for (size_t iColumn : plan.m_groupBy) {
        s.append(OLESTR("group-by "));
        AppendColumnName(s, plan.m_columns[iColumn]);
        s.push_back(OLECHR('\n'));
    }
    if (plan.m_bHasHaving) {
        s.append(OLESTR("having "));
        AppendExpr(s, plan.m_having, plan.m_columns);
        s.push_back(OLECHR('\n'));
    }
    if (plan.m_bHasCondition) {
        s.append(OLESTR("where "));
        AppendExpr(s, plan.m_condition, plan.m_columns);
        s.push_back(OLECHR('\n'));
    }
    if (plan.m_bSorted && plan.m_sortKeys.empty()) s.append(OLESTR("order-by\n"));
    for (const CBoundSortKey& key : plan.m_sortKeys) {
        if (plan.m_bGrouped) {
            s.append(OLESTR("sort-group "));
            if (key.m_iAggregate >= 0) {
                s.append(OLESTR("aggregate "));
                AppendNumber(s, static_cast<unsigned long long>(key.m_iAggregate));
            } else if (key.m_iOutput >= 0) {
                s.append(OLESTR("output "));
                AppendNumber(s, static_cast<unsigned long long>(key.m_iOutput));
            } else {
                AppendColumnName(s, plan.m_columns[key.m_iColumn]);
            }
            s.append(key.m_bDescending ? OLESTR(" descending\n") : OLESTR(" ascending\n"));
            continue;
        }
        s.append(OLESTR("sort "));
        AppendColumnName(s, plan.m_columns[key.m_iColumn]);
        s.append(key.m_bNumeric ? OLESTR(" number") : OLESTR(" text"));
        s.append(key.m_bDescending ? OLESTR(" descending\n") : OLESTR(" ascending\n"));
    }
    if (plan.m_bDistinct) s.append(OLESTR("distinct\n"));
    if (plan.m_bLimited) {
        s.append(OLESTR("limit "));
        AppendNumber(s, plan.m_nLimit);
        s.append(OLESTR(" offset "));
        AppendNumber(s, plan.m_nOffset);
        s.append(plan.StylesheetLimits() ? OLESTR(" stylesheet\n") : OLESTR(" reader\n"));
    }
    return s;
}
