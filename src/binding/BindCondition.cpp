// BindCondition.cpp - the WHERE condition as the typed expression the stylesheet reads.
//
// The tree groups AND/OR and the arithmetic operators to the right along
// m_pNext; the stylesheet writes the condition flat and XPath's precedence
// reads it. So a chain is first laid out flat, operands and operators in
// statement order, and then grouped as XPath groups it: the ANDs between the
// ORs, a minus after a missing operand as the negation of what follows it,
// then products inside sums. Parentheses written in the statement come as
// group nodes and stay groups.
//
// Chains may be as long as the statement, so they are walked in loops; only
// groups recurse, and the parser bounds their depth. A reference is resolved
// against the catalogue here: the name, and as qualifier the first node
// below it (for an unqualified reference, its first word).
#include "binding/BoundSelect.h"

#include "binding/BindPredicate.h"
#include "datasource/ReportError.h"
#include "query/SqlNode.h"

#include <iterator>
#include <utility>

namespace {

// A reference the catalogue lacks, or an operator the condition cannot use
// (m_pNode null); the binder's boundary turns it into DB_E_ERRORSINCOMMAND
// with error information that names the column, its table and the
// columns there are.
struct CUnboundColumn {
    const CSqlNode* m_pNode = nullptr;
};

void AppendQuoted(OleString& s, LPCOLESTR psz) {
    s += OLESTR("\"");
    if (psz) s += psz;
    s += OLESTR("\"");
}

// The names of the catalogue's columns of table pszTable, comma-separated.
OleString ColumnNamesOf(const std::vector<CBoundColumn>& columns, LPCOLESTR pszTable) {
    OleString s;
    for (const CBoundColumn& column : columns) {
        if (!SameText(column.m_bstrTable, pszTable)) continue;
        if (!s.empty()) s += OLESTR(", ");
        s += column.m_bstrName.m_str ? column.m_bstrName.m_str : OLESTR("");
    }
    return s;
}

// The tables of the catalogue, each once, in catalogue order.
std::vector<LPCOLESTR> TablesOf(const std::vector<CBoundColumn>& columns) {
    std::vector<LPCOLESTR> tables;
    for (const CBoundColumn& column : columns) {
        bool bSeen = false;
        for (LPCOLESTR psz : tables) bSeen = bSeen || SameText(psz, column.m_bstrTable);
        if (!bSeen) tables.push_back(column.m_bstrTable.m_str ? column.m_bstrTable.m_str : OLESTR(""));
    }
    return tables;
}

OleString DescribeUnbound(const CUnboundColumn& unbound, const std::vector<CBoundColumn>& columns) {
    const CSqlNode* pNode = unbound.m_pNode;
    if (!pNode) return OLESTR("The condition holds an operator it cannot use.");
    LPCOLESTR pszQualifier = pNode->m_pChild ? pNode->m_pChild->m_szText : nullptr;
    const std::vector<LPCOLESTR> tables = TablesOf(columns);
    OleString s = OLESTR("The condition names the column ");
    AppendQuoted(s, pNode->m_szText);
    bool bKnownQualifier = false;
    for (LPCOLESTR psz : tables) bKnownQualifier = bKnownQualifier || (pszQualifier && SameText(psz, pszQualifier));
    if (bKnownQualifier) {
        s += OLESTR(" of the table ");
        AppendQuoted(s, pszQualifier);
        s += OLESTR(", which has no such column; its columns: ");
        s += ColumnNamesOf(columns, pszQualifier);
        s += OLESTR(".");
        return s;
    }
    if (pszQualifier) {
        s += OLESTR(" of ");
        AppendQuoted(s, pszQualifier);
        s += OLESTR(", which names no table of the FROM list");
    } else {
        s += OLESTR(", which no table of the FROM list has");
    }
    if (tables.empty()) {
        s += OLESTR("; the statement has no columns to name.");
        return s;
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        s += i == 0 ? OLESTR("; the columns of ") : OLESTR("; of ");
        AppendQuoted(s, tables[i]);
        s += OLESTR(": ");
        s += ColumnNamesOf(columns, tables[i]);
    }
    s += OLESTR(".");
    return s;
}

CBoundExpr BindNode(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns);

bool CompareOpOf(LPCOLESTR psz, CompareOp& eOp) {
    if (SameText(psz, OLESTR("="))) eOp = CompareOp::Equal;
    else if (SameText(psz, OLESTR("<"))) eOp = CompareOp::Less;
    else if (SameText(psz, OLESTR(">"))) eOp = CompareOp::Greater;
    else if (SameText(psz, OLESTR("<="))) eOp = CompareOp::LessEqual;
    else if (SameText(psz, OLESTR(">="))) eOp = CompareOp::GreaterEqual;
    else if (SameText(psz, OLESTR("<>")) || SameText(psz, OLESTR("!="))) eOp = CompareOp::NotEqual;
    else return false;
    return true;
}

bool ArithOpOf(LPCOLESTR psz, ArithOp& eOp) {
    if (SameText(psz, OLESTR("+"))) eOp = ArithOp::Add;
    else if (SameText(psz, OLESTR("-"))) eOp = ArithOp::Subtract;
    else if (SameText(psz, OLESTR("*"))) eOp = ArithOp::Multiply;
    else if (SameText(psz, OLESTR("/"))) eOp = ArithOp::Divide;
    else return false;
    return true;
}

CBoundExpr MakeList(CBoundExpr::Kind eKind, std::vector<CBoundExpr>&& operands) {
    if (operands.size() == 1) return std::move(operands[0]);
    CBoundExpr expr;
    expr.m_eKind = eKind;
    expr.m_operands = std::move(operands);
    return expr;
}

// a AND b OR c AND d: the ORs split the flat list into ANDs.
CBoundExpr BindLogical(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns) {
    std::vector<CBoundExpr> terms;
    std::vector<CBoundExpr> conjuncts;
    for (;;) {
        bool bChain = pNode && (pNode->m_nType == TOKEN_AND || pNode->m_nType == TOKEN_OR);
        conjuncts.push_back(BindNode(bChain ? pNode->m_pChild : pNode, columns));
        if (!bChain) break;
        if (pNode->m_nType == TOKEN_OR) {
            terms.push_back(MakeList(CBoundExpr::And, std::move(conjuncts)));
            conjuncts.clear();
        }
        pNode = pNode->m_pNext;
    }
    terms.push_back(MakeList(CBoundExpr::And, std::move(conjuncts)));
    return MakeList(CBoundExpr::Or, std::move(terms));
}

// One flat arithmetic chain: operand, operator, operand, ... An operand the
// statement left out before a minus makes that minus a negation.
CBoundExpr BindArith(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns) {
    std::vector<CBoundExpr> operands;
    std::vector<bool> missing;  // the operand's node was absent
    std::vector<ArithOp> ops;
    for (;;) {
        bool bChain = pNode && pNode->m_nType == TOKEN_ARITH;
        const CSqlNode* pOperand = bChain ? pNode->m_pChild : pNode;
        operands.push_back(BindNode(pOperand, columns));
        missing.push_back(pOperand == nullptr);
        if (!bChain) break;
        ArithOp eOp;
        if (!ArithOpOf(pNode->m_szText, eOp)) throw CUnboundColumn();
        ops.push_back(eOp);
        pNode = pNode->m_pNext;
    }
    // Negations, from the right: "- - x" is two minus signs before x. The
    // operands and operators that remain are gathered in reverse.
    std::vector<CBoundExpr> outOperands;
    std::vector<ArithOp> outOps;
    CBoundExpr current = std::move(operands.back());
    for (size_t i = ops.size(); i-- > 0;) {
        if (ops[i] == ArithOp::Subtract && missing[i]) {
            if (current.m_eKind != CBoundExpr::Negate) {
                CBoundExpr wrap;
                wrap.m_eKind = CBoundExpr::Negate;
                wrap.m_operands.push_back(std::move(current));
                current = std::move(wrap);
            }
            ++current.m_nNegations;
            continue;
        }
        outOperands.push_back(std::move(current));
        outOps.push_back(ops[i]);
        current = std::move(operands[i]);
    }
    outOperands.push_back(std::move(current));
    operands.assign(std::make_move_iterator(outOperands.rbegin()), std::make_move_iterator(outOperands.rend()));
    ops.assign(outOps.rbegin(), outOps.rend());
    // Products inside the sum.
    std::vector<CBoundExpr> terms;
    std::vector<ArithOp> sumOps;
    CBoundExpr product;
    product.m_eKind = CBoundExpr::Arith;
    product.m_operands.push_back(std::move(operands[0]));
    auto closeProduct = [&]() {
        if (product.m_operands.size() == 1) terms.push_back(std::move(product.m_operands[0]));
        else terms.push_back(std::move(product));
        product = CBoundExpr();
        product.m_eKind = CBoundExpr::Arith;
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == ArithOp::Multiply || ops[i] == ArithOp::Divide) {
            product.m_arith.push_back(ops[i]);
        } else {
            closeProduct();
            sumOps.push_back(ops[i]);
        }
        product.m_operands.push_back(std::move(operands[i + 1]));
    }
    closeProduct();
    if (terms.size() == 1) return std::move(terms[0]);
    CBoundExpr sum;
    sum.m_eKind = CBoundExpr::Arith;
    sum.m_operands = std::move(terms);
    sum.m_arith = std::move(sumOps);
    return sum;
}

CBoundExpr BindNode(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns) {
    CBoundExpr expr;
    if (!pNode) return expr;
    switch (pNode->m_nType) {
    case TOKEN_COLUMN:
    case TOKEN_IDENT: {
        LPCOLESTR pszQualifier = pNode->m_pChild ? pNode->m_pChild->m_szText : nullptr;
        LONG iColumn = FindCatalogueColumn(columns, pNode->m_szText, pszQualifier);
        if (iColumn < 0) throw CUnboundColumn{pNode};
        expr.m_eKind = CBoundExpr::Column;
        expr.m_iColumn = static_cast<size_t>(iColumn);
        return expr;
    }
    case TOKEN_STRING:
    case TOKEN_NUMBER:
        expr.m_eKind = CBoundExpr::Literal;
        expr.m_bstrText = pNode->m_szText;
        expr.m_bNumber = pNode->m_nType == TOKEN_NUMBER;
        return expr;
    case TOKEN_AND:
    case TOKEN_OR:
        return BindLogical(pNode, columns);
    case TOKEN_ARITH:
        return BindArith(pNode, columns);
    case TOKEN_COMPARE:
        if (!CompareOpOf(pNode->m_szText, expr.m_eCompare)) throw CUnboundColumn();
        expr.m_eKind = CBoundExpr::Compare;
        expr.m_operands.push_back(BindNode(pNode->m_pChild, columns));
        expr.m_operands.push_back(BindNode(pNode->m_pNext, columns));
        return expr;
    case TOKEN_LPAREN:
        expr.m_eKind = CBoundExpr::Group;
        expr.m_operands.push_back(BindNode(pNode->m_pChild, columns));
        return expr;
    case TOKEN_NOT:
    case TOKEN_LIKE:
    case TOKEN_IN:
    case TOKEN_BETWEEN:
    case TOKEN_IS:
        return binder::BindPredicate(pNode, columns, BindNode);
    default:
        // No other node stands in a condition; it reads as nothing.
        return expr;
    }
}

}  // namespace

namespace binder {

HRESULT BindCondition(const CSqlNode* pCondition, const std::vector<CBoundColumn>& columns, CBoundExpr& expr) {
    return RunStageStep([&]() -> HRESULT {
        try {
            expr = BindNode(pCondition, columns);
        } catch (const CUnboundColumn& unbound) {
            return ReportCommandError(DescribeUnbound(unbound, columns).c_str());
        }
        return S_OK;
    });
}

}  // namespace binder
