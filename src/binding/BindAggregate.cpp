// BindAggregate.cpp - the select list's expressions and aggregates, GROUP
// BY, HAVING, DISTINCT and LIMIT, as the plan holds them.
//
// A select item that is an expression (a TOKEN_ITEM node) becomes a
// computed output column. Its type: a column keeps its own; a number
// literal, arithmetic, ROUND, FLOOR, CEILING and ABS are DBTYPE_R8; LENGTH
// and COUNT DBTYPE_I8; SUM and AVG DBTYPE_R8; MIN and MAX their argument's
// type; COALESCE its first argument's; everything else text.
//
// A statement is grouped when it has GROUP BY or an aggregate anywhere in
// the select list, HAVING or ORDER BY. Then every output that is no
// aggregate must read only GROUP BY columns; an expression over aggregates
// may use arithmetic, "||", ROUND, FLOOR, CEILING and ABS (the row reader
// works it out), and ORDER BY names a GROUP BY column, an output's alias or
// an aggregate.
//
// Expressions are bounded by the parser (SQL_MAX_DEPTH operators and
// levels of nesting), so the walks below recurse.
#include "binding/BoundSelect.h"

#include "binding/ColumnType.h"
#include "datasource/ReportError.h"
#include "query/SqlCharClass.h"
#include "query/SqlNode.h"

namespace {

// A form the statement cannot hold; the text is its error information.
struct CFormError {
    // Left empty when m_hrReported holds a failure; BindSelectForms looks at m_hrReported first
    // and uses this text only otherwise.
    OleString m_text;
    HRESULT m_hrReported = S_OK;  // a failure whose error information is already posted
};

// Ends the binding by throwing, which BindSelectForms turns into the command's error. The text is
// the phrase, the name in quotes if there is one, and a full stop: An aggregate takes one
// argument: "SUM". Callers write no return after it, so it must never come back.
[[noreturn]] void Refuse(LPCOLESTR pszWhat, LPCOLESTR pszName = nullptr) {
    CFormError error;
    error.m_text = pszWhat;
    if (pszName) {
        error.m_text += OLESTR(" \"");
        error.m_text += pszName;
        error.m_text += OLESTR("\"");
    }
    error.m_text += OLESTR(".");
    throw error;
}

struct CFunctionName {
    const char* m_pszName;
    CBoundExpr::FunctionKind m_eKind;
    // Both bounds are inclusive and are checked in BindCall before any argument is bound: SUBSTR
    // with one or four arguments is refused.
    int m_nMin;
    int m_nMax;
};

const CFunctionName s_aFunctions[] = {
    {"LOWER", CBoundExpr::Lower, 1, 1},     {"UPPER", CBoundExpr::Upper, 1, 1},
    {"LENGTH", CBoundExpr::Length, 1, 1},   {"SUBSTR", CBoundExpr::Substr, 2, 3},
    {"TRIM", CBoundExpr::Trim, 1, 1},       {"ROUND", CBoundExpr::Round, 1, 2},
    {"FLOOR", CBoundExpr::Floor, 1, 1},     {"CEILING", CBoundExpr::Ceiling, 1, 1},
    {"ABS", CBoundExpr::Abs, 1, 1},         {"COALESCE", CBoundExpr::Coalesce, 1, 64},
};

// Holds no argument counts, because BindCall requires exactly one argument of every aggregate.
struct CAggregateName {
    const char* m_pszName;
    CBoundAggregate::Kind m_eKind;
};

const CAggregateName s_aAggregates[] = {
    {"COUNT", CBoundAggregate::Count}, {"SUM", CBoundAggregate::Sum}, {"AVG", CBoundAggregate::Avg},
    {"MIN", CBoundAggregate::Min},     {"MAX", CBoundAggregate::Max},
};

// The result points into the static table and stays valid; null means the name is no aggregate,
// and BindCall then tries the scalar functions.
const CAggregateName* FindAggregate(LPCOLESTR pszName) {
    for (const CAggregateName& a : s_aAggregates)
        if (SqlWordEquals(pszName, a.m_pszName)) return &a;
    return nullptr;
}

// Whether a tree holds an aggregate call, without binding it.
bool MentionsAggregate(const CSqlNode* pNode) {
    if (!pNode) return false;
    if (pNode->m_nType == TOKEN_CALL && FindAggregate(pNode->m_szText)) return true;
    // Siblings are followed as well as children, so one call on the first select item covers the
    // whole list.
    return MentionsAggregate(pNode->m_pChild) || MentionsAggregate(pNode->m_pNext);
}

// Turns parser nodes into bound expressions. In an operator node the left operand hangs on
// m_pChild and the right one on m_pNext; in a call the arguments are a chain under m_pChild.
// Binding has a side effect: each aggregate is appended to the plan and the expression keeps only
// its index, so binding the same node twice adds two aggregates.
class CFormBinder {
public:
    explicit CFormBinder(CBoundSelect& plan) : m_plan(plan) {}

    // bInAggregate: the node is an aggregate's argument, where no other
    // aggregate may stand.
    CBoundExpr Bind(const CSqlNode* pNode, bool bCondition, bool bInAggregate = false) {
        CBoundExpr expr;
        // The recursive calls pass operands on unchecked, so a missing one is caught here.
        if (!pNode) Refuse(OLESTR("An expression of the statement lacks an operand"));
        switch (pNode->m_nType) {
        case TOKEN_COLUMN:
        case TOKEN_STRING:
        case TOKEN_NUMBER: {
            // A name or literal reads as in the condition, and a name the
            // catalogue lacks is reported the same way.
            HRESULT hr = binder::BindCondition(pNode, m_plan.m_columns, expr);
            if (FAILED(hr)) throw CFormError{OleString(), hr};
            return expr;
        }
        case TOKEN_LPAREN:
            expr.m_eKind = CBoundExpr::Group;
            // The flag passes through, so a comparison in parentheses is accepted only where the
            // parentheses themselves may be a condition.
            expr.m_operands.push_back(Bind(pNode->m_pChild, bCondition, bInAggregate));
            return expr;
        case TOKEN_ARITH: {
            // Without a left operand this is a unary minus, and its operand is on m_pNext. A minus
            // over another minus becomes Negate, Group, Negate, since Grouped wraps the inner one.
            if (!pNode->m_pChild) {
                expr.m_eKind = CBoundExpr::Negate;
                expr.m_nNegations = 1;
                expr.m_operands.push_back(Grouped(Bind(pNode->m_pNext, false, bInAggregate)));
                return expr;
            }
            expr.m_eKind = CBoundExpr::Arith;
            switch (pNode->m_szText[0]) {
            case OLECHR('+'): expr.m_arith.push_back(ArithOp::Add); break;
            case OLECHR('-'): expr.m_arith.push_back(ArithOp::Subtract); break;
            case OLECHR('*'): expr.m_arith.push_back(ArithOp::Multiply); break;
            default: expr.m_arith.push_back(ArithOp::Divide); break;
            }
            // A tree for a - b - c that groups to the left becomes a Group holding a - b, then the
            // subtraction of c. Each Arith built here has two operands and one operator.
            expr.m_operands.push_back(Grouped(Bind(pNode->m_pChild, false, bInAggregate)));
            expr.m_operands.push_back(Grouped(Bind(pNode->m_pNext, false, bInAggregate)));
            return expr;
        }
        case TOKEN_CONCAT: {
            expr.m_eKind = CBoundExpr::Concat;
            CBoundExpr left = Bind(pNode->m_pChild, false, bInAggregate);
            // A chain is kept flat: for a || b || c the left side is already a Concat of a and b,
            // so its operands are taken over and c is added as the third. A Concat on the right
            // stays nested.
            if (left.m_eKind == CBoundExpr::Concat) expr.m_operands = std::move(left.m_operands);
            else expr.m_operands.push_back(std::move(left));
            expr.m_operands.push_back(Bind(pNode->m_pNext, false, bInAggregate));
            return expr;
        }
        case TOKEN_COMPARE:
        case TOKEN_AND:
        case TOKEN_OR:
            // HAVING and the operands of AND and OR are bound as conditions; select items,
            // function arguments, and the operands of arithmetic and comparisons are not.
            if (!bCondition) Refuse(OLESTR("A comparison, AND or OR stands where a value is expected"));
            return BindCondition(pNode, bInAggregate);
        case TOKEN_CALL:
            return BindCall(pNode, bInAggregate);
        default:
            Refuse(OLESTR("An expression holds a token that cannot stand there:"), pNode->m_szText);
        }
    }

    // The type of a bound value (see the top of this file).
    void TypeOf(const CBoundExpr& expr, CBoundColumn& column) const {
        LONG lMax = m_plan.m_options.m_lMaxStringLength;
        switch (expr.m_eKind) {
        case CBoundExpr::Column: {
            // Only the type, size, precision and scale are taken over. The name, alias and flags
            // of a computed column are its own and are set in BindForms.
            const CBoundColumn& source = m_plan.m_columns[expr.m_iColumn];
            column.m_wType = source.m_wType;
            column.m_ulColumnSize = source.m_ulColumnSize;
            column.m_bPrecision = source.m_bPrecision;
            column.m_bScale = source.m_bScale;
            return;
        }
        case CBoundExpr::Literal:
            SetBoundType(column, expr.m_bNumber ? CXMLQuery::XMLTYPE_DOUBLE : CXMLQuery::XMLTYPE_STRING, lMax);
            return;
        case CBoundExpr::Arith:
        case CBoundExpr::Negate:
            SetBoundType(column, CXMLQuery::XMLTYPE_DOUBLE, lMax);
            return;
        case CBoundExpr::Group:
            TypeOf(expr.m_operands[0], column);
            return;
        case CBoundExpr::Function:
            switch (expr.m_eFunction) {
            case CBoundExpr::Length: SetBoundType(column, CXMLQuery::XMLTYPE_INT64, lMax); return;
            case CBoundExpr::Round:
            case CBoundExpr::Floor:
            case CBoundExpr::Ceiling:
            case CBoundExpr::Abs: SetBoundType(column, CXMLQuery::XMLTYPE_DOUBLE, lMax); return;
            // There is always a first operand, because the function table asks for at least one
            // argument.
            case CBoundExpr::Coalesce: TypeOf(expr.m_operands[0], column); return;
            default: SetBoundType(column, CXMLQuery::XMLTYPE_STRING, lMax); return;
            }
        case CBoundExpr::Aggregate: {
            // For an aggregate, m_iColumn is an index into m_aggregates, not into the catalogue,
            // so the two kinds must be told apart before it is used.
            const CBoundAggregate& aggregate = m_plan.m_aggregates[expr.m_iColumn];
            switch (aggregate.m_eKind) {
            case CBoundAggregate::Count: SetBoundType(column, CXMLQuery::XMLTYPE_INT64, lMax); return;
            case CBoundAggregate::Sum:
            case CBoundAggregate::Avg: SetBoundType(column, CXMLQuery::XMLTYPE_DOUBLE, lMax); return;
            // MIN and MAX always have a bound argument here, since BindCall refuses "*" for
            // everything but COUNT.
            default: TypeOf(aggregate.m_argument, column); return;
            }
        }
        default:
            // Concat, Compare, And and Or end here.
            SetBoundType(column, CXMLQuery::XMLTYPE_STRING, lMax);
            return;
        }
    }

private:
    // An operand of arithmetic in parentheses unless it is a single term,
    // so that the flat XPath text keeps the statement's grouping.
    static CBoundExpr Grouped(CBoundExpr&& operand) {
        // A Group, a column, a literal or a call comes back unchanged, so parentheses written in
        // the statement are not doubled.
        if (operand.m_eKind != CBoundExpr::Arith && operand.m_eKind != CBoundExpr::Negate) return std::move(operand);
        CBoundExpr group;
        group.m_eKind = CBoundExpr::Group;
        group.m_operands.push_back(std::move(operand));
        return group;
    }

    // Handles the three node types Bind sends here; names and literals go to binder::BindCondition
    // instead. Operands of a comparison are bound as values, so a comparison of comparisons is
    // refused, while those of AND and OR are bound as conditions.
    CBoundExpr BindCondition(const CSqlNode* pNode, bool bInAggregate) {
        CBoundExpr expr;
        if (pNode->m_nType == TOKEN_COMPARE) {
            expr.m_eKind = CBoundExpr::Compare;
            switch (pNode->m_szText[0]) {
            case OLECHR('='): expr.m_eCompare = CompareOp::Equal; break;
            case OLECHR('!'): expr.m_eCompare = CompareOp::NotEqual; break;
            case OLECHR('<'):
                // The second character decides between "<=", "<>" and "<"; for a lone "<" it is
                // the terminator, which matches neither test.
                expr.m_eCompare = pNode->m_szText[1] == OLECHR('=')   ? CompareOp::LessEqual
                                  : pNode->m_szText[1] == OLECHR('>') ? CompareOp::NotEqual
                                                                      : CompareOp::Less;
                break;
            default:
                expr.m_eCompare = pNode->m_szText[1] == OLECHR('=') ? CompareOp::GreaterEqual : CompareOp::Greater;
                break;
            }
            expr.m_operands.push_back(Bind(pNode->m_pChild, false, bInAggregate));
            expr.m_operands.push_back(Bind(pNode->m_pNext, false, bInAggregate));
            return expr;
        }
        // AND and OR group to the left here; a list of one kind is kept flat.
        CBoundExpr::Kind eKind = pNode->m_nType == TOKEN_AND ? CBoundExpr::And : CBoundExpr::Or;
        expr.m_eKind = eKind;
        CBoundExpr left = Bind(pNode->m_pChild, true, bInAggregate);
        // For a AND b AND c the left side is already an And of a and b, so its operands are taken
        // over and c joins them. A left side of the other kind is kept as one operand.
        if (left.m_eKind == eKind) expr.m_operands = std::move(left.m_operands);
        else expr.m_operands.push_back(std::move(left));
        CBoundExpr right = Bind(pNode->m_pNext, true, bInAggregate);
        // An OR inside an AND keeps its parentheses in the XPath text.
        if (eKind == CBoundExpr::And && right.m_eKind == CBoundExpr::Or) {
            CBoundExpr group;
            group.m_eKind = CBoundExpr::Group;
            group.m_operands.push_back(std::move(right));
            right = std::move(group);
        }
        // This must come before the right operand is added, while back() is still the left side.
        // If that side was a flattened And, its last operand was grouped when it was bound, so
        // nothing happens. An OR the statement put in parentheses arrives as a Group and is not
        // wrapped again.
        if (eKind == CBoundExpr::And && expr.m_operands.back().m_eKind == CBoundExpr::Or) {
            CBoundExpr group;
            group.m_eKind = CBoundExpr::Group;
            group.m_operands.push_back(std::move(expr.m_operands.back()));
            expr.m_operands.back() = std::move(group);
        }
        expr.m_operands.push_back(std::move(right));
        return expr;
    }

    // Aggregates are looked up first, then scalar functions; a name in neither table is refused.
    // Each argument is a wrapper node: its text is "DISTINCT" or empty, and the value itself is
    // its child.
    CBoundExpr BindCall(const CSqlNode* pNode, bool bInAggregate) {
        CBoundExpr expr;
        std::vector<const CSqlNode*> args;
        for (const CSqlNode* pArg = pNode->m_pChild; pArg; pArg = pArg->m_pNext) args.push_back(pArg);
        if (const CAggregateName* pAggregate = FindAggregate(pNode->m_szText)) {
            if (bInAggregate) Refuse(OLESTR("An aggregate stands inside another aggregate:"), pNode->m_szText);
            if (args.size() != 1) Refuse(OLESTR("An aggregate takes one argument:"), pNode->m_szText);
            CBoundAggregate aggregate;
            aggregate.m_eKind = pAggregate->m_eKind;
            aggregate.m_bDistinct = SqlWordEquals(args[0]->m_szText, "DISTINCT");
            const CSqlNode* pValue = args[0]->m_pChild;
            // The star is an arithmetic node with no operand on either side. A unary minus has one
            // on m_pNext, so it is not mistaken for the star.
            if (pValue && pValue->m_nType == TOKEN_ARITH && !pValue->m_pChild && !pValue->m_pNext) {
                // "*"
                if (aggregate.m_eKind != CBoundAggregate::Count || aggregate.m_bDistinct)
                    Refuse(OLESTR("Only COUNT takes \"*\", and not with DISTINCT:"), pNode->m_szText);
                // COUNT(*) leaves the argument and its type unset; TypeOf does not read them for a
                // COUNT.
                aggregate.m_bStar = true;
            } else {
                // Passing true makes an aggregate anywhere inside the argument an error, and a
                // wrapper without a value is refused by Bind's null check.
                aggregate.m_argument = Bind(pValue, false, true);
                CBoundColumn type;
                TypeOf(aggregate.m_argument, type);
                // This is the argument's type, not the result's: COUNT over a text column records
                // text here, while TypeOf gives the output a 64-bit integer.
                aggregate.m_wType = type.m_wType;
                aggregate.m_ulColumnSize = type.m_ulColumnSize;
            }
            m_plan.m_aggregates.push_back(std::move(aggregate));
            expr.m_eKind = CBoundExpr::Aggregate;
            // The index is taken after the append, so the first aggregate gets 0. Equal aggregates
            // are not merged: SUM(x) in the select list and again in HAVING makes two entries.
            expr.m_iColumn = m_plan.m_aggregates.size() - 1;
            return expr;
        }
        for (const CFunctionName& f : s_aFunctions) {
            if (!SqlWordEquals(pNode->m_szText, f.m_pszName)) continue;
            if (static_cast<int>(args.size()) < f.m_nMin || static_cast<int>(args.size()) > f.m_nMax)
                Refuse(OLESTR("The function has the wrong number of arguments:"), pNode->m_szText);
            expr.m_eKind = CBoundExpr::Function;
            expr.m_eFunction = f.m_eKind;
            for (const CSqlNode* pArg : args) {
                // The only text a wrapper may carry is DISTINCT, so any text at all is refused for
                // a scalar function.
                if (pArg->m_szText[0]) Refuse(OLESTR("DISTINCT stands only in an aggregate:"), pNode->m_szText);
                expr.m_operands.push_back(Bind(pArg->m_pChild, false, bInAggregate));
            }
            // ROUND's places are written into the stylesheet as a power of ten.
            if (f.m_eKind == CBoundExpr::Round && expr.m_operands.size() == 2) {
                // The places must be a number literal without a point and at most two characters
                // long: 2 and 10 pass, 1.5 and 100 do not. A column or an expression is refused
                // too, because its value is not known while binding.
                const CBoundExpr& places = expr.m_operands[1];
                bool bWhole = places.m_eKind == CBoundExpr::Literal && places.m_bNumber;
                for (LPCOLESTR p = places.m_bstrText; bWhole && p && *p; ++p) bWhole = *p != OLECHR('.');
                if (!bWhole || places.m_bstrText.Length() > 2)
                    Refuse(OLESTR("ROUND takes its places as a whole number of at most two digits"));
            }
            return expr;
        }
        Refuse(OLESTR("The statement calls a function the dialect does not have:"), pNode->m_szText);
    }

    CBoundSelect& m_plan;
};

// BindForms asks this of a whole item and again of each operand, which is how it tells a TRIM at
// the top from one further down.
bool HoldsTrim(const CBoundExpr& expr) {
    if (expr.m_eKind == CBoundExpr::Function && expr.m_eFunction == CBoundExpr::Trim) return true;
    for (const CBoundExpr& operand : expr.m_operands)
        if (HoldsTrim(operand)) return true;
    return false;
}

// Works on bound expressions, where MentionsAggregate works on parser nodes. The answer for a
// whole output becomes bOverAggregates in CheckGrouped.
bool UsesAggregate(const CBoundExpr& expr) {
    if (expr.m_eKind == CBoundExpr::Aggregate) return true;
    for (const CBoundExpr& operand : expr.m_operands)
        if (UsesAggregate(operand)) return true;
    return false;
}

// Outside aggregates, every column must be one of GROUP BY's, and over
// aggregates only the forms the row reader works out may stand.
void CheckGrouped(const CBoundExpr& expr, const CBoundSelect& plan, bool bOverAggregates) {
    switch (expr.m_eKind) {
    case CBoundExpr::Aggregate:
        // The walk stops here: an aggregate's argument is kept in the plan, not among the
        // operands, and may read columns GROUP BY does not name.
        return;
    case CBoundExpr::Column: {
        // With HAVING or an aggregate but no GROUP BY the list is empty, so every column outside
        // an aggregate is refused.
        for (size_t iColumn : plan.m_groupBy)
            if (iColumn == expr.m_iColumn) return;
        Refuse(OLESTR("A grouped statement reads a column outside an aggregate that GROUP BY does not name:"),
               plan.m_columns[expr.m_iColumn].m_bstrName);
    }
    case CBoundExpr::Function:
        // The flag describes the whole expression, not this call. UPPER(g) over a GROUP BY column
        // g passes alone, but UPPER(g) || MAX(x) is refused because an aggregate stands elsewhere
        // in it.
        if (bOverAggregates && expr.m_eFunction != CBoundExpr::Round && expr.m_eFunction != CBoundExpr::Floor &&
            expr.m_eFunction != CBoundExpr::Ceiling && expr.m_eFunction != CBoundExpr::Abs)
            Refuse(OLESTR("Over aggregates only arithmetic, \"||\", ROUND, FLOOR, CEILING and ABS can be worked out"));
        break;
    default:
        break;
    }
    // The flag goes down unchanged. A literal has no operands and so passes in any grouped
    // statement.
    for (const CBoundExpr& operand : expr.m_operands) CheckGrouped(operand, plan, bOverAggregates);
}

// Reads the digits from left to right, so "120" gives 1, 12, 120; null or empty text gives 0. The
// text must hold digits only, since every character is taken as one.
uint64_t WholeNumber(LPCOLESTR psz) {
    constexpr uint64_t kMax = uint64_t(1) << 62;  // more rows than any document holds
    uint64_t n = 0;
    for (; psz && *psz; ++psz) {
        n = n * 10 + static_cast<uint64_t>(*psz - OLECHR('0'));
        if (n > kMax) return kMax;
    }
    return n;
}

// Fills the plan in an order the steps depend on. Grouping is decided from the parser tree before
// anything is bound, since the TRIM and ORDER BY rules need it; outputs are bound before ORDER BY,
// which searches their aliases. The plan must already hold its tables, catalogue and outputs. A
// refusal leaves by exception with the plan partly filled.
void BindForms(const CSqlNode* pRoot, CBoundSelect& plan) {
    const CSqlNode* pSelectList = pRoot->m_pChild;
    // The root's first sibling is passed over, the second is WHERE and the other clauses follow
    // it. A missing link leaves the pointers null, as if those clauses were absent.
    const CSqlNode* pWhere = pRoot->m_pNext ? pRoot->m_pNext->m_pNext : nullptr;
    const CSqlNode *pOrder = nullptr, *pGroup = nullptr, *pHaving = nullptr, *pLimit = nullptr;
    // Clauses are known by their type, so their order does not matter; if one came twice, the last
    // would count.
    for (const CSqlNode* p = pWhere ? pWhere->m_pNext : nullptr; p; p = p->m_pNext) {
        if (p->m_nType == TOKEN_ORDER) pOrder = p;
        else if (p->m_nType == TOKEN_GROUP) pGroup = p;
        else if (p->m_nType == TOKEN_HAVING) pHaving = p;
        else if (p->m_nType == TOKEN_LIMIT) pLimit = p;
    }
    plan.m_bDistinct = SqlWordEquals(pRoot->m_szText, "DISTINCT");
    if (pLimit) {
        plan.m_bLimited = true;
        plan.m_nLimit = WholeNumber(pLimit->m_szText);
        // The offset is the child of the LIMIT node; without one m_nOffset keeps the value it had.
        if (pLimit->m_pChild) plan.m_nOffset = WholeNumber(pLimit->m_pChild->m_szText);
    }

    bool bOrderAggregate = false;
    bool bOrderExpression = false;
    // Plain column names have another node type and are skipped here. An expression with an
    // aggregate makes the statement grouped; one without is an error unless something else groups
    // it.
    for (const CSqlNode* pItem = pOrder ? pOrder->m_pChild : nullptr; pItem; pItem = pItem->m_pNext) {
        if (pItem->m_nType != TOKEN_ITEM) continue;
        bool bAggregate = MentionsAggregate(pItem->m_pChild);
        bOrderAggregate = bOrderAggregate || bAggregate;
        bOrderExpression = bOrderExpression || !bAggregate;
    }
    // HAVING groups the statement even when it holds no aggregate.
    plan.m_bGrouped = pGroup || pHaving || bOrderAggregate || MentionsAggregate(pSelectList);
    if (bOrderExpression && !plan.m_bGrouped)
        Refuse(OLESTR("ORDER BY takes column names, and aggregates in a grouped statement; not a function call"));

    CFormBinder binder(plan);
    if (pGroup) {
        // The plan must hold at least one table. A column's qualifier, when written, is its child
        // node and must name this table.
        LPCOLESTR pszFirst = plan.m_tables[0].m_bstrName;
        for (const CSqlNode* pColumn = pGroup->m_pChild; pColumn; pColumn = pColumn->m_pNext) {
            if (pColumn->m_pChild && !SameText(pColumn->m_pChild->m_szText, pszFirst))
                Refuse(OLESTR("GROUP BY names only columns of the first table; not"), pColumn->m_pChild->m_szText);
            LONG iColumn = plan.FindColumn(pColumn->m_szText, pszFirst);
            if (iColumn < 0) Refuse(OLESTR("GROUP BY names a column the first table does not have:"), pColumn->m_szText);
            // Catalogue positions are stored in the order written, and a column named twice is
            // stored twice.
            plan.m_groupBy.push_back(static_cast<size_t>(iColumn));
        }
    }

    // The computed outputs, in the place BindStatement kept for each.
    size_t iOutput = 0;
    for (const CSqlNode* pItem = pSelectList; pItem; pItem = pItem->m_pNext) {
        if (pItem->m_nType != TOKEN_ITEM) continue;
        while (iOutput < plan.m_outputs.size() && plan.m_outputs[iOutput].m_iComputed != -2) ++iOutput;
        CBoundComputed computed;
        computed.m_expr = binder.Bind(pItem->m_pChild, false);
        // True only if TRIM is outermost and no operand holds another: TRIM(a) passes, while
        // TRIM(TRIM(a)) and UPPER(TRIM(a)) are refused.
        bool bTopTrim = computed.m_expr.m_eKind == CBoundExpr::Function && computed.m_expr.m_eFunction == CBoundExpr::Trim;
        for (const CBoundExpr& operand : computed.m_expr.m_operands)
            if (HoldsTrim(operand)) bTopTrim = false;
        if ((HoldsTrim(computed.m_expr) && !bTopTrim) || (bTopTrim && plan.m_bGrouped))
            Refuse(OLESTR("TRIM stands only as a whole select item, and not in a grouped statement"));
        // Must follow Bind, because the type of an aggregate is read from the entry Bind has just
        // added to the plan.
        binder.TypeOf(computed.m_expr, computed.m_column);
        if (pItem->m_szText[0]) computed.m_column.m_bstrAlias = pItem->m_szText;
        const CSqlNode* pTop = pItem->m_pChild;
        // A call lends its own name to the column, and anything else is called "expr"; the alias
        // is kept apart from it.
        computed.m_column.m_bstrName = pTop->m_nType == TOKEN_CALL ? pTop->m_szText : OLESTR("expr");
        plan.m_computed.push_back(std::move(computed));
        // Replacing the -2 also lets the search for the next item move past this output.
        plan.m_outputs[iOutput].m_iComputed = static_cast<LONG>(plan.m_computed.size() - 1);
    }

    if (pHaving) {
        plan.m_bHasHaving = true;
        plan.m_having = binder.Bind(pHaving->m_pChild, true);
    }
    // An ungrouped statement keeps the sort keys and dropped clauses it came with; the steps below
    // replace them.
    if (!plan.m_bGrouped) return;

    for (const CBoundOutput& output : plan.m_outputs) {
        if (output.m_iComputed >= 0) {
            const CBoundExpr& expr = plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr;
            CheckGrouped(expr, plan, UsesAggregate(expr));
        } else {
            // A plain column is wrapped in an expression so that it meets the same GROUP BY test
            // as a computed one.
            CBoundExpr column;
            column.m_eKind = CBoundExpr::Column;
            column.m_iColumn = output.m_iColumn;
            CheckGrouped(column, plan, false);
        }
    }
    // HAVING is checked as if it held aggregates even when it does not, so UPPER over a GROUP BY
    // column is refused here though the select list allows it.
    if (plan.m_bHasHaving) CheckGrouped(plan.m_having, plan, true);
    // The row reader gives NULL for a missing value and an empty aggregate.
    for (CBoundComputed& computed : plan.m_computed)
        computed.m_column.m_dwFlags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;

    // ORDER BY of a grouped statement: the reader sorts the groups.
    plan.m_bSorted = false;
    // The keys are rebuilt from the parser tree below, so any set earlier must go, and so must the
    // notes of a dropped ORDER BY; notes for other clauses are kept.
    plan.m_sortKeys.clear();
    std::vector<CBoundDropped> kept;
    for (CBoundDropped& dropped : plan.m_dropped)
        if (dropped.m_eClause != CBoundDropped::OrderBy) kept.push_back(std::move(dropped));
    plan.m_dropped = std::move(kept);
    for (const CSqlNode* pItem = pOrder ? pOrder->m_pChild : nullptr; pItem; pItem = pItem->m_pNext) {
        CBoundSortKey key;
        LPCOLESTR pszDirection = pItem->m_szText;
        if (pItem->m_nType == TOKEN_ITEM) {
            CBoundExpr expr = binder.Bind(pItem->m_pChild, false);
            // Only a bare aggregate will do: SUM(x) passes, SUM(x) + 1 does not. Binding it has
            // already added its own entry to m_aggregates, even if the select list holds the same
            // one.
            if (expr.m_eKind != CBoundExpr::Aggregate) Refuse(OLESTR("ORDER BY of a grouped statement holds an expression"));
            key.m_iAggregate = static_cast<LONG>(expr.m_iColumn);
        } else {
            // For a plain name the direction is the last node down the child chain, if that is an
            // identifier; for an expression it is the item's own text.
            const CSqlNode* pLast = pItem->m_pChild;
            while (pLast && pLast->m_pChild) pLast = pLast->m_pChild;
            pszDirection = pLast && pLast->m_nType == TOKEN_IDENT ? pLast->m_szText : OLESTR("");
            // Stops at the first match, as m_iOutput is then no longer negative. Aliases are tried
            // before columns, so an alias wins over a GROUP BY column of the same name.
            for (size_t i = 0; i < plan.m_outputs.size() && key.m_iOutput < 0; ++i) {
                const CBoundOutput& output = plan.m_outputs[i];
                const CBoundColumn& column = output.m_iComputed >= 0
                                                 ? plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_column
                                                 : plan.m_columns[output.m_iColumn];
                if (column.m_bstrAlias.Length() && SameText(column.m_bstrAlias, pItem->m_szText))
                    key.m_iOutput = static_cast<LONG>(i);
            }
            if (key.m_iOutput < 0) {
                // A name that is not found gives a negative index, which equals no GROUP BY
                // position and so ends in the same refusal.
                LONG iColumn = plan.FindColumn(pItem->m_szText, plan.m_tables[0].m_bstrName);
                bool bGroupColumn = false;
                for (size_t iGroup : plan.m_groupBy) bGroupColumn = bGroupColumn || static_cast<LONG>(iGroup) == iColumn;
                if (!bGroupColumn)
                    Refuse(OLESTR("ORDER BY of a grouped statement names neither a GROUP BY column nor an alias:"),
                           pItem->m_szText);
                key.m_iColumn = static_cast<size_t>(iColumn);
            }
        }
        // Anything but DESC, the empty text included, sorts ascending.
        key.m_bDescending = SqlWordEquals(pszDirection, "DESC");
        plan.m_sortKeys.push_back(key);
    }
}

}  // namespace

namespace binder {

// The way in to the binding above. CFormError is caught inside the step, so it never travels
// beyond this function.
HRESULT BindSelectForms(const CSqlNode* pRoot, CBoundSelect& plan) {
    return RunStageStep([&]() -> HRESULT {
        try {
            BindForms(pRoot, plan);
        } catch (const CFormError& error) {
            // Tested first, because a failure that is already reported carries no text and posting
            // one would replace its error information.
            if (FAILED(error.m_hrReported)) return error.m_hrReported;
            return ReportCommandError(error.m_text.c_str());
        }
        return S_OK;
    });
}

}  // namespace binder
