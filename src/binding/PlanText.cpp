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
// The condition is written with every grouping the stylesheet's XPath reads
// made explicit: (or a b), (and a b), (= a b), (arith a + b * c) for one
// level of sums or products, (neg a), (group a); a column as TABLE.NAME, a
// string literal in apostrophes, a number as written, and "_" for an
// operand the statement left out.
#include "binding/BoundSelect.h"

namespace {

void Append(CPlanText& s, LPCOLESTR psz) {
    if (psz) s.append(psz);
}

void AppendNumber(CPlanText& s, unsigned long long n) {
    OLECHAR sz[24];
    int i = 24;
    do {
        sz[--i] = static_cast<OLECHAR>(u'0' + n % 10);
        n /= 10;
    } while (n);
    s.append(sz + i, 24 - i);
}

LPCOLESTR TypeName(DBTYPE wType) {
    switch (wType) {
    case DBTYPE_STR: return u"STR";
    case DBTYPE_I4: return u"I4";
    case DBTYPE_I8: return u"I8";
    case DBTYPE_R4: return u"R4";
    case DBTYPE_R8: return u"R8";
    case DBTYPE_BOOL: return u"BOOL";
    case DBTYPE_DBDATE: return u"DBDATE";
    case DBTYPE_DBTIMESTAMP: return u"DBTIMESTAMP";
    default: return u"?";
    }
}

void AppendColumnName(CPlanText& s, const CBoundColumn& column) {
    Append(s, column.m_bstrTable);
    s.push_back(u'.');
    if (column.m_bAttribute) s.push_back(u'@');
    Append(s, column.m_bstrName);
}

void AppendAlias(CPlanText& s, const CBoundColumn& column) {
    if (column.m_bstrAlias.Length() == 0) return;
    s.append(u" AS ");
    Append(s, column.m_bstrAlias);
}

// The operators by their enumerators' values, as the statement writes them.
constexpr LPCOLESTR kCompareText[] = {u"=", u"<", u">", u"<=", u">="};
constexpr LPCOLESTR kArithText[] = {u"+", u"-", u"*", u"/"};

void AppendExpr(CPlanText& s, const CBoundExpr& expr, const std::vector<CBoundColumn>& columns) {
    switch (expr.m_eKind) {
    case CBoundExpr::Empty:
        s.push_back(u'_');
        break;
    case CBoundExpr::Column:
        AppendColumnName(s, columns[expr.m_iColumn]);
        break;
    case CBoundExpr::Literal:
        if (!expr.m_bNumber) s.push_back(u'\'');
        Append(s, expr.m_bstrText);
        if (!expr.m_bNumber) s.push_back(u'\'');
        break;
    case CBoundExpr::Compare:
        s.push_back(u'(');
        s.append(kCompareText[static_cast<int>(expr.m_eCompare)]);
        s.push_back(u' ');
        AppendExpr(s, expr.m_operands[0], columns);
        s.push_back(u' ');
        AppendExpr(s, expr.m_operands[1], columns);
        s.push_back(u')');
        break;
    case CBoundExpr::And:
    case CBoundExpr::Or:
        s.append(expr.m_eKind == CBoundExpr::And ? u"(and" : u"(or");
        for (const CBoundExpr& operand : expr.m_operands) {
            s.push_back(u' ');
            AppendExpr(s, operand, columns);
        }
        s.push_back(u')');
        break;
    case CBoundExpr::Arith:
        s.append(u"(arith ");
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) {
                s.push_back(u' ');
                s.append(kArithText[static_cast<int>(expr.m_arith[i - 1])]);
                s.push_back(u' ');
            }
            AppendExpr(s, expr.m_operands[i], columns);
        }
        s.push_back(u')');
        break;
    case CBoundExpr::Negate:
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) s.append(u"(neg ");
        AppendExpr(s, expr.m_operands[0], columns);
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) s.push_back(u')');
        break;
    case CBoundExpr::Group:
        s.append(u"(group ");
        AppendExpr(s, expr.m_operands[0], columns);
        s.push_back(u')');
        break;
    }
}

}  // namespace

CPlanText FormatPlan(const CBoundSelect& plan) {
    CPlanText s;
    const CBoundOptions& options = plan.m_options;
    s.append(u"options max-string-length=");
    if (options.m_lMaxStringLength < 0) s.push_back(u'-');
    AppendNumber(s, options.m_lMaxStringLength < 0 ? 0ULL - static_cast<unsigned long long>(options.m_lMaxStringLength)
                                                   : static_cast<unsigned long long>(options.m_lMaxStringLength));
    s.append(options.m_bProtectMissingTables ? u" protect-missing-tables=yes" : u" protect-missing-tables=no");
    s.append(options.m_bBookmarks ? u" bookmarks=yes" : u" bookmarks=no");
    s.append(u" xml-root=\"");
    Append(s, options.m_bstrXmlRoot);
    s.append(u"\"\n");
    for (const CBoundNamespace& ns : plan.m_namespaces) {
        s.append(u"namespace ");
        Append(s, ns.m_bstrPrefix);
        s.append(u"=\"");
        Append(s, ns.m_bstrUri);
        s.append(u"\"\n");
    }
    for (const CBoundTable& table : plan.m_tables) {
        s.append(u"table ");
        Append(s, table.m_bstrName);
        switch (table.m_eAccess) {
        case TableAccess::Nested: s.append(u" nested \""); break;
        case TableAccess::Hint: s.append(u" hint \""); break;
        case TableAccess::Joined: s.append(u" joined \""); break;
        }
        Append(s, table.m_bstrPath);
        s.append(table.m_bNoElementName ? u"\" no-element-name\n" : u"\"\n");
    }
    for (size_t i = 0; i < plan.m_columns.size(); ++i) {
        const CBoundColumn& column = plan.m_columns[i];
        s.append(u"column ");
        AppendNumber(s, i);
        s.push_back(u' ');
        AppendColumnName(s, column);
        s.push_back(u' ');
        s.append(TypeName(column.m_wType));
        s.push_back(u' ');
        AppendNumber(s, column.m_ulColumnSize);
        AppendAlias(s, column);
        s.push_back(u'\n');
    }
    for (size_t i = 0; i < plan.m_outputs.size(); ++i) {
        const CBoundColumn& column = plan.m_columns[plan.m_outputs[i].m_iColumn];
        s.append(u"output ");
        AppendNumber(s, i);
        s.push_back(u' ');
        AppendColumnName(s, column);
        AppendAlias(s, column);
        s.push_back(u'\n');
    }
    if (plan.m_bHasCondition) {
        s.append(u"where ");
        AppendExpr(s, plan.m_condition, plan.m_columns);
        s.push_back(u'\n');
    }
    if (plan.m_bSorted && plan.m_sortKeys.empty()) s.append(u"order-by\n");
    for (const CBoundSortKey& key : plan.m_sortKeys) {
        s.append(u"sort ");
        AppendColumnName(s, plan.m_columns[key.m_iColumn]);
        s.append(key.m_bNumeric ? u" number" : u" text");
        s.append(key.m_bDescending ? u" descending\n" : u" ascending\n");
    }
    return s;
}
