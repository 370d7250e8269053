// SqlSelect.cpp - the select list's expressions and the clauses after WHERE.
//
//   select-item := column-ref                            a name, "*", "*" word: as before
//                | expression [ [AS] IDENT ]             begins with a name and an operator,
//                                                        a call, "(" or "-"
//   expression  := value of level 4 (no comparison, AND or OR)
//   value       := or
//   or          := and { OR and }                         level 1
//   and         := cmp { AND cmp }                        level 2
//   cmp         := concat [ COMPARE concat ]              level 3
//   concat      := sum { "||" sum }                       level 4
//   sum         := product { ("+" | "-") product }        level 5
//   product     := unary { ("*" | "/") unary }            level 6
//   unary       := "-" unary | primary
//   primary     := NUMBER | STRING | "(" value ")" | call | IDENT [ "." IDENT ]
//   call        := IDENT "(" [ [DISTINCT] ("*" | value) { "," value } ] ")"
//   tail        := [ GROUP BY col { "," col } [ HAVING value ] ] [ order-by ]
//                  [ LIMIT NUMBER [ OFFSET NUMBER ] ]
//
// Operators of one level group to the left, as SQL reads them, and each
// operator node holds its left operand as child and its right one as next;
// a unary minus is an ARITH "-" node without child. A parenthesised value
// is a TOKEN_LPAREN node, a call a TOKEN_CALL node whose arguments are
// TOKEN_ARG nodes, and a select item that is an expression a TOKEN_ITEM
// node with the expression as child and the alias as text.
//
// None of these words is reserved. DISTINCT is the keyword only first in
// the select list and not before FROM, ",", ".", AS or the end; TOP only
// before a number; GROUP only before BY (a keyword); LIMIT and OFFSET only
// before a number; HAVING only after the GROUP BY list; DISTINCT in a call
// only before its argument. Everywhere else each is a name as before, and a
// select item that is a lone name still takes the words after it.
//
// One expression holds at most SQL_MAX_DEPTH operators, so the later walks
// of it, which recurse, stay shallow.
#include "query/SqlCharClass.h"
#include "query/SqlParser.h"

namespace {

CSqlNodePtr MakeNode(int32_t nType, LPCOLESTR pszText = nullptr) {
    return std::make_unique<CSqlNode>(nType, pszText);
}

bool IsAdditive(const CSqlToken& token) {
    return token.m_nType == TOKEN_ARITH && (token.m_szText[0] == OLECHR('+') || token.m_szText[0] == OLECHR('-'));
}

bool IsMultiplicative(const CSqlToken& token) {
    return token.m_nType == TOKEN_ARITH && (token.m_szText[0] == OLECHR('*') || token.m_szText[0] == OLECHR('/'));
}

bool IsOperatorOfLevel(const CSqlToken& token, int nLevel) {
    switch (nLevel) {
    case 1: return token.m_nType == TOKEN_OR;
    case 2: return token.m_nType == TOKEN_AND;
    case 3: return token.m_nType == TOKEN_COMPARE;
    case 4: return token.m_nType == TOKEN_CONCAT;
    case 5: return IsAdditive(token);
    default: return IsMultiplicative(token);
    }
}

bool HasWords(const CSqlNode* pColumn) {
    for (const CSqlNode* p = pColumn->m_pChild; p; p = p->m_pChild)
        if (p->m_nType == TOKEN_IDENT) return true;
    return false;
}

}  // namespace

const CSqlToken& CSqlParser::PeekSecond() {
    Peek();
    LPCOLESTR p = m_pszPeekEnd;
    while (*p >= 1 && *p <= 32) ++p;
    m_pszSecondAt = p;
    Lex(p, m_tokSecond);
    return m_tokSecond;
}

// A quoted name is never one of these words: "Distinct" and [Limit[ are
// names wherever they stand.
bool CSqlParser::PeekWord(const char* pszWord) {
    const CSqlToken& token = Peek();
    return token.m_nType == TOKEN_IDENT && IsSqlNameChar(*m_pszPeekAt) && SqlWordEquals(token.m_szText, pszWord);
}

bool CSqlParser::PeekSecondWord(const char* pszWord) {
    const CSqlToken& token = PeekSecond();
    return token.m_nType == TOKEN_IDENT && IsSqlNameChar(*m_pszSecondAt) && SqlWordEquals(token.m_szText, pszWord);
}

bool CSqlParser::AtClauseWord() {
    if (PeekWord("GROUP")) return PeekSecondType() == TOKEN_BY;
    if (PeekWord("LIMIT")) return PeekSecondType() == TOKEN_NUMBER;
    return false;
}

CSqlNodePtr CSqlParser::ParseBareColumn() {
    CSqlNodePtr pColumn = MakeNode(TOKEN_COLUMN, Expect(TOKEN_IDENT).m_szText);
    if (PeekType() != TOKEN_DOT) return pColumn;
    Read();
    pColumn->m_nType = TOKEN_TABLE;
    CSqlNodePtr pQualified = MakeNode(TOKEN_COLUMN, Expect(TOKEN_IDENT).m_szText);
    pQualified->m_pChild = pColumn.release();
    return pQualified;
}

CSqlNodePtr CSqlParser::ParseSelectItem() {
    m_nOperators = 0;
    const CSqlToken& token = Peek();
    if (token.m_szText[0] == OLECHR('*')) return ParseColumnRef();
    bool bExpression = token.m_nType == TOKEN_LPAREN || (token.m_nType == TOKEN_ARITH && token.m_szText[0] == OLECHR('-'));
    CSqlNodePtr pFirst;
    if (token.m_nType == TOKEN_IDENT) {
        if (PeekSecondType() == TOKEN_LPAREN) {
            bExpression = true;
        } else {
            pFirst = ParseColumnRef();
            const CSqlToken& next = Peek();
            if (HasWords(pFirst.get()) || (next.m_nType != TOKEN_ARITH && next.m_nType != TOKEN_CONCAT))
                return pFirst;
            bExpression = true;
        }
    }
    if (!bExpression) {
        Read();
        Fail(SQL_E_SYNTAX, m_pszToken, "a column name");
    }
    CSqlNodePtr pItem = MakeNode(TOKEN_ITEM);
    pItem->m_pChild = ParseValue(4, std::move(pFirst)).release();
    if (PeekWord("AS")) Read();
    if (PeekType() == TOKEN_IDENT) {
        const CSqlToken& alias = Read();
        for (int i = 0; i < SQL_TEXT_SIZE; ++i) pItem->m_szText[i] = alias.m_szText[i];
    }
    return pItem;
}

CSqlNodePtr CSqlParser::ParseValue(int nLevel, CSqlNodePtr pFirst) {
    CSqlNodePtr pLeft = nLevel >= 6 ? (pFirst ? std::move(pFirst) : ParseValuePrimary())
                                    : ParseValue(nLevel + 1, std::move(pFirst));
    while (IsOperatorOfLevel(Peek(), nLevel)) {
        CSqlNodePtr pOperator = std::make_unique<CSqlNode>(Read());
        if (++m_nOperators > SQL_MAX_DEPTH) Fail(SQL_E_TOOCOMPLEX, m_pszToken);
        pOperator->m_pChild = pLeft.release();
        pOperator->m_pNext = ParseValue(nLevel + 1).release();
        pLeft = std::move(pOperator);
        if (nLevel == 3) break;  // comparisons do not chain
    }
    return pLeft;
}

CSqlNodePtr CSqlParser::ParseValuePrimary() {
    const CSqlToken& token = Peek();
    switch (token.m_nType) {
    case TOKEN_NUMBER:
    case TOKEN_STRING:
        return std::make_unique<CSqlNode>(Read());
    case TOKEN_ARITH:
        if (token.m_szText[0] == OLECHR('-')) {
            CSqlNodePtr pNegate = std::make_unique<CSqlNode>(Read());
            if (++m_nOperators > SQL_MAX_DEPTH) Fail(SQL_E_TOOCOMPLEX, m_pszToken);
            pNegate->m_pNext = ParseValuePrimary().release();
            return pNegate;
        }
        break;
    case TOKEN_LPAREN: {
        Read();
        if (++m_nDepth > SQL_MAX_DEPTH) Fail(SQL_E_TOODEEP, m_pszToken);
        CSqlNodePtr pGroup = MakeNode(TOKEN_LPAREN);
        pGroup->m_pChild = ParseValue(1).release();
        Expect(TOKEN_RPAREN);
        --m_nDepth;
        return pGroup;
    }
    case TOKEN_IDENT: {
        if (PeekSecondType() == TOKEN_LPAREN) {
            CSqlNodePtr pCall = MakeNode(TOKEN_CALL, Read().m_szText);
            Read();
            if (++m_nDepth > SQL_MAX_DEPTH) Fail(SQL_E_TOODEEP, m_pszToken);
            CSqlNode** ppArg = &pCall->m_pChild;
            if (PeekType() != TOKEN_RPAREN) {
                for (;;) {
                    CSqlNodePtr pArg = MakeNode(TOKEN_ARG);
                    if (ppArg == &pCall->m_pChild && PeekWord("DISTINCT")) {
                        int32_t nAfter = PeekSecondType();
                        if (nAfter != TOKEN_COMMA && nAfter != TOKEN_RPAREN && nAfter != TOKEN_DOT &&
                            nAfter != TOKEN_LPAREN && nAfter != TOKEN_CONCAT && nAfter != TOKEN_ARITH &&
                            nAfter != TOKEN_COMPARE) {
                            Read();
                            CSqlNode distinct(TOKEN_ARG, OLESTR("DISTINCT"));
                            for (int i = 0; i < SQL_TEXT_SIZE; ++i) pArg->m_szText[i] = distinct.m_szText[i];
                        }
                    }
                    if (ppArg == &pCall->m_pChild && PeekType() == TOKEN_ARITH && Peek().m_szText[0] == OLECHR('*') &&
                        PeekSecondType() == TOKEN_RPAREN) {
                        pArg->m_pChild = std::make_unique<CSqlNode>(Read()).release();
                    } else {
                        pArg->m_pChild = ParseValue(1).release();
                    }
                    *ppArg = pArg.release();
                    ppArg = &(*ppArg)->m_pNext;
                    if (PeekType() != TOKEN_COMMA) break;
                    Read();
                }
            }
            const CSqlToken& close = Read();
            if (close.m_nType != TOKEN_RPAREN) Fail(SQL_E_SYNTAX, m_pszToken, "\",\" or \")\"");
            --m_nDepth;
            return pCall;
        }
        return ParseBareColumn();
    }
    default:
        break;
    }
    Read();
    Fail(SQL_E_SYNTAX, m_pszToken, "a value");
}

CSqlNodePtr CSqlParser::ParseTail() {
    CSqlNodePtr pGroup;
    CSqlNodePtr pHaving;
    if (AtClauseWord() && PeekWord("GROUP")) {
        Read();
        Read();  // BY
        pGroup = MakeNode(TOKEN_GROUP);
        CSqlNode** ppTail = &pGroup->m_pChild;
        for (;;) {
            *ppTail = ParseBareColumn().release();
            ppTail = &(*ppTail)->m_pNext;
            if (PeekType() != TOKEN_COMMA) break;
            Read();
        }
        if (PeekWord("HAVING")) {
            Read();
            m_nOperators = 0;
            pHaving = MakeNode(TOKEN_HAVING);
            pHaving->m_pChild = ParseValue(1).release();
        }
    }
    CSqlNodePtr pOrder = ParseOrderBy();
    CSqlNodePtr pLimit;
    if (AtClauseWord() && PeekWord("LIMIT")) {
        Read();
        if (m_bTop) Fail(SQL_E_SYNTAX, m_pszToken, "TOP or LIMIT, not both");
        auto readCount = [this]() -> CSqlNodePtr {
            const CSqlToken& count = Read();
            for (LPCOLESTR p = count.m_szText; *p; ++p)
                if (*p == OLECHR('.')) Fail(SQL_E_SYNTAX, m_pszToken, "a whole number");
            return MakeNode(TOKEN_LIMIT, count.m_szText);
        };
        pLimit = readCount();
        if (PeekWord("OFFSET")) {
            Read();
            if (PeekType() != TOKEN_NUMBER) {
                Read();
                Fail(SQL_E_SYNTAX, m_pszToken, "a whole number");
            }
            CSqlNodePtr pOffset = readCount();
            pOffset->m_nType = TOKEN_NUMBER;
            pLimit->m_pChild = pOffset.release();
        }
    }
    // The chain: ORDER, GROUP, HAVING, LIMIT, each when written.
    CSqlNodePtr pHead;
    CSqlNode** ppTail = nullptr;
    for (CSqlNodePtr* pp : {&pOrder, &pGroup, &pHaving, &pLimit}) {
        if (!*pp) continue;
        CSqlNode* pNode = pp->release();
        if (!pHead) pHead.reset(pNode);
        else *ppTail = pNode;
        ppTail = &pNode->m_pNext;
    }
    return pHead;
}
