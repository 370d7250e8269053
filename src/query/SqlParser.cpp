// SqlParser.cpp - the productions of the SQL dialect.
//
// A recursive-descent parser with one token of look-ahead (a peek reads a
// token and puts the cursor back). The productions, in the order they are
// tried ("peek" looks, "read" takes):
//
//   statement   := SELECT [DISTINCT] [TOP NUMBER] select-list from END
//                | UPDATE IDENT set END
//   select-list := select-item { "," select-item }        until a peeked FROM
//   select-item := column-ref | expression [[AS] IDENT]    (SqlSelect.cpp)
//   from        := FROM { table-ref [join] [","] } where   while an IDENT is peeked
//   join        := [INNER] JOIN table-ref ON condition     the ON conditions AND WHERE's
//   table-ref   := IDENT { word }
//   word        := IDENT                                   hung below the deepest child
//                | HINT any value any                      HINT in any case
//   where       := [ WHERE condition ] tail                the WHERE node is always built
//   tail        := [ GROUP BY ... ] [ HAVING ... ] [ order-by ] [ LIMIT ... ]   (SqlSelect.cpp)
//   order-by    := [ ORDER BY { (column-ref | call {word}) [","] } ]
//   condition   := comparison [ (AND | OR) condition ]
//   comparison  := NOT comparison
//                | arith [ COMPARE arith | predicate ]
//   predicate   := [NOT] LIKE STRING [ ESCAPE STRING ]
//                | [NOT] IN "(" arith { "," arith } ")"
//                | [NOT] BETWEEN arith AND arith
//                | IS [NOT] NULL                          after a column only
//   arith       := primary [ ARITH arith ]
//   primary     := "(" condition ")" | column-ref | STRING | NUMBER | nothing
//   column-ref  := (IDENT | "*"... | STRING) [ "." IDENT ] { IDENT }
//   set         := SET assignment where
//   assignment  := IDENT (ARITH | "="...) comparison
//
// Quirks that are the dialect and must stay:
//  - In the tree only, AND and OR share one level and group to the right:
//    a AND b OR c is the node AND(a, OR(b, c)). That is not what the
//    condition means: the binder reads the operators back in statement
//    order, the stylesheet's XPath text is written flat, and XPath gives
//    AND precedence over OR, so a AND b OR c selects (a AND b) OR c, as SQL
//    would. The four arithmetic operators likewise share one level in the
//    tree and group to the right there (a - b - c is the node -(a, -(b, c))),
//    while the stylesheet computes (a - b) - c.
//  - Comparisons do not chain: in a < b < c the second "<" is left over.
//  - An operand may be missing: primary then gives no node, so "= 5" is a
//    comparison with a null left side, "- 5" an arithmetic node with a null
//    left side (a unary minus) and "WHERE" alone a null condition.
//  - A parenthesised group is kept as a TOKEN_LPAREN node whose child is the
//    inner condition, so the translation can write the parentheses.
//  - Every word after a name belongs to it: "a b" in the select list is the
//    column a with the word b (an alias without AS), and in FROM it is one
//    table with a word; only a comma reaches the next item. A trailing comma
//    in FROM and ORDER BY is accepted.
//  - HINT consumes the next three tokens without looking at them, save that
//    the second becomes the hint value (linked as the HINT node's next):
//    HINT('x') and HINT[x[y] are read alike.
//  - A single-quoted literal followed by "." is a qualifier: 't'.a is the
//    column a of table t. A literal not followed by "." is a string.
//  - A column reference may begin with any token whose text begins with
//    "*", so '*x' passes in the select list. t.* fails: the token after the
//    dot must be a name, and ORDER or BY there is refused as well.
//  - The assignment operator is an arithmetic operator or any token whose
//    text begins with "=". One assignment only.
//  - DISTINCT, TOP, GROUP, LIMIT and the words after them are keywords only
//    where SqlSelect.cpp says; everywhere else they are names as before, and
//    the words after a name stop before GROUP BY and LIMIT n.
//  - NOT, LIKE, IN, BETWEEN, IS, NULL, ESCAPE, JOIN, INNER and ON are no
//    keywords: they are read as such only unquoted and where the grammar
//    expects them, so a column or table of that name keeps working (quoted
//    always). NOT begins a condition when a name, literal, number or "("
//    follows it; LIKE when a literal follows, IN when "(" does, IS when
//    NULL or NOT NULL does. JOIN and INNER JOIN end a table's words, ON
//    the words of a table after JOIN. See SqlPredicates.cpp.
//
// Long chains of AND/OR and of arithmetic are built in a loop along the
// right spine, so their length costs no stack. Only parentheses recurse,
// and they are refused beyond SQL_MAX_DEPTH levels.
#include "query/SqlCharClass.h"
#include "query/SqlParser.h"

namespace {

CSqlNodePtr MakeNode(int32_t nType, LPCOLESTR pszText = nullptr) {
    return std::make_unique<CSqlNode>(nType, pszText);
}

// The token a refusal says was expected, as a user reads it.
const char* ExpectedText(int32_t nType) {
    switch (nType) {
    case TOKEN_END: return "the end of the statement";
    case TOKEN_IDENT: return "a name";
    case TOKEN_FROM: return "FROM";
    case TOKEN_BY: return "BY";
    case TOKEN_SET: return "SET";
    case TOKEN_RPAREN: return "\")\"";
    case TOKEN_STRING: return "a string literal";
    case TOKEN_AND: return "AND";
    case TOKEN_COMMA: return "\",\"";
    default: return nullptr;
    }
}

bool IsCondition(int32_t nType) { return nType == TOKEN_AND || nType == TOKEN_OR; }
bool IsArith(int32_t nType) { return nType == TOKEN_ARITH; }

// The bottom of a node's m_pChild chain.
CSqlNode* Deepest(CSqlNode* pNode) {
    while (pNode->m_pChild) pNode = pNode->m_pChild;
    return pNode;
}

}  // namespace

const CSqlToken& CSqlParser::Read() {
    NextToken(m_tokRead);
    return m_tokRead;
}

const CSqlToken& CSqlParser::Expect(int32_t nType) {
    const CSqlToken& token = Read();
    if (token.m_nType != nType) Fail(SQL_E_SYNTAX, m_pszToken, ExpectedText(nType));
    return token;
}

CSqlNodePtr CSqlParser::ParseStatement() {
    m_nDepth = 0;
    m_bInOn = false;
    const int32_t nType = Read().m_nType;
    CSqlNodePtr pRoot;
    if (nType == TOKEN_SELECT) {
        pRoot = MakeNode(TOKEN_SELECT);
        m_bTop = false;
        CSqlNodePtr pTop;
        // DISTINCT is the keyword unless it stands where a column name can:
        // before FROM, ",", ".", AS or the end.
        if (PeekWord("DISTINCT")) {
            int32_t nAfter = PeekSecondType();
            bool bName = nAfter == TOKEN_FROM || nAfter == TOKEN_COMMA || nAfter == TOKEN_DOT || nAfter == TOKEN_END ||
                         PeekSecondWord("AS");
            if (!bName) {
                Read();
                pRoot = MakeNode(TOKEN_SELECT, OLESTR("DISTINCT"));
            }
        }
        if (PeekWord("TOP") && PeekSecondType() == TOKEN_NUMBER) {
            Read();
            const CSqlToken& count = Read();
            for (LPCOLESTR p = count.m_szText; *p; ++p)
                if (*p == OLECHR('.')) Fail(SQL_E_SYNTAX, m_pszToken, "a whole number");
            pTop = MakeNode(TOKEN_LIMIT, count.m_szText);
            m_bTop = true;
        }
        pRoot->m_pChild = ParseSelectList().release();
        pRoot->m_pNext = ParseFrom().release();
        if (pTop) {
            // TOP n is LIMIT n: its node goes where LIMIT's would.
            CSqlNode* pTail = pRoot->m_pNext->m_pNext;
            while (pTail->m_pNext) pTail = pTail->m_pNext;
            pTail->m_pNext = pTop.release();
        }
    } else if (nType == TOKEN_UPDATE) {
        pRoot = MakeNode(TOKEN_UPDATE);
        pRoot->m_pChild = MakeNode(TOKEN_IDENT, Expect(TOKEN_IDENT).m_szText).release();
        pRoot->m_pNext = ParseSet().release();
    } else {
        Fail(SQL_E_SYNTAX, m_pszToken, "SELECT");
    }
    Expect(TOKEN_END);
    return pRoot;
}

CSqlNodePtr CSqlParser::ParseSelectList() {
    CSqlNodePtr pFirst = ParseSelectItem();
    CSqlNode* pLast = pFirst.get();
    while (PeekType() != TOKEN_FROM) {
        if (PeekType() != TOKEN_COMMA) {
            Read();
            Fail(SQL_E_SYNTAX, m_pszToken, "\",\" or FROM");
        }
        Read();
        pLast->m_pNext = ParseSelectItem().release();
        pLast = pLast->m_pNext;
    }
    return pFirst;
}

CSqlNodePtr CSqlParser::ParseFrom() {
    Expect(TOKEN_FROM);
    CSqlNodePtr pFrom = MakeNode(TOKEN_FROM);
    CSqlNode** ppTail = &pFrom->m_pChild;
    std::vector<CSqlNodePtr> onConditions;
    bool bJoined = false;
    while (bJoined || (PeekType() == TOKEN_IDENT && !AtClauseWord())) {
        CSqlNode* pTable = ParseTableRef(bJoined).release();
        *ppTail = pTable;
        ppTail = &pTable->m_pNext;
        if (bJoined) {
            if (!PeekWord("ON")) {
                Read();
                Fail(SQL_E_SYNTAX, m_pszToken, "ON");
            }
            Read();
            m_bInOn = true;
            CSqlNodePtr pOn = ParseCondition();
            m_bInOn = false;
            if (!pOn) {
                Read();
                Fail(SQL_E_SYNTAX, m_pszToken, "a condition");
            }
            OrientJoinEqualities(pOn.get(), pTable->m_szText);
            onConditions.push_back(std::move(pOn));
            bJoined = false;
        }
        if (PeekType() == TOKEN_COMMA) {
            Read();
        } else if (AtJoin()) {
            if (PeekWord("INNER")) Read();
            Read();
            bJoined = true;
        }
    }
    pFrom->m_pNext = ParseWhere().release();
    if (!onConditions.empty()) AddJoinConditions(pFrom->m_pNext, onConditions);
    return pFrom;
}

CSqlNodePtr CSqlParser::ParseTableRef(bool bJoined) {
    CSqlNodePtr pTable = MakeNode(TOKEN_TABLE, Expect(TOKEN_IDENT).m_szText);
    CSqlNode* pBottom = pTable.get();
    while (PeekType() == TOKEN_IDENT && !AtClauseWord() && !AtJoin() && !(bJoined && PeekWord("ON"))) {
        pBottom->m_pChild = MakeNode(TOKEN_IDENT, Read().m_szText).release();
        pBottom = pBottom->m_pChild;
        if (SqlWordEquals(pBottom->m_szText, "HINT")) {
            Read();  // the opening parenthesis, unchecked
            pBottom->m_pNext = std::make_unique<CSqlNode>(Read()).release();
            Read();  // the closing parenthesis, unchecked
        }
    }
    return pTable;
}

CSqlNodePtr CSqlParser::ParseWhere() {
    CSqlNodePtr pWhere = MakeNode(TOKEN_WHERE);
    if (PeekType() == TOKEN_WHERE) {
        Read();
        pWhere->m_pChild = ParseCondition().release();
    }
    pWhere->m_pNext = ParseTail().release();
    return pWhere;
}

CSqlNodePtr CSqlParser::ParseOrderBy() {
    if (PeekType() != TOKEN_ORDER) return nullptr;
    Read();
    Expect(TOKEN_BY);
    CSqlNodePtr pOrder = MakeNode(TOKEN_ORDER);
    CSqlNode** ppTail = &pOrder->m_pChild;
    while (PeekType() == TOKEN_IDENT && !AtClauseWord()) {
        if (PeekSecondType() == TOKEN_LPAREN) {
            // An aggregate: the expression, then its words (DESC).
            m_nOperators = 0;
            CSqlNodePtr pItem = MakeNode(TOKEN_ITEM);
            pItem->m_pChild = ParseValue(4).release();
            // As for a column, only the last word is read (DESC); it is kept
            // as the item's text.
            while (PeekType() == TOKEN_IDENT && !AtClauseWord()) {
                const CSqlToken& word = Read();
                for (int i = 0; i < SQL_TEXT_SIZE; ++i) pItem->m_szText[i] = word.m_szText[i];
            }
            *ppTail = pItem.release();
        } else {
            *ppTail = ParseColumnRef().release();
        }
        ppTail = &(*ppTail)->m_pNext;
        if (PeekType() == TOKEN_COMMA) Read();
    }
    return pOrder;
}

// operand [op operand [op ...]], grouped to the right and built in a loop:
// each operator node takes the operand before it as child and the rest of
// the chain as next.
template <CSqlNodePtr (CSqlParser::*pfnOperand)(), bool (*pfnIsOperator)(int32_t)>
CSqlNodePtr CSqlParser::ParseRightChain() {
    CSqlNodePtr pFirst = (this->*pfnOperand)();
    if (!pfnIsOperator(PeekType())) return pFirst;
    CSqlNodePtr pRoot = std::make_unique<CSqlNode>(Read());
    pRoot->m_pChild = pFirst.release();
    CSqlNode* pOperator = pRoot.get();
    for (;;) {
        CSqlNodePtr pOperand = (this->*pfnOperand)();
        if (!pfnIsOperator(PeekType())) {
            pOperator->m_pNext = pOperand.release();
            return pRoot;
        }
        CSqlNodePtr pNew = std::make_unique<CSqlNode>(Read());
        pNew->m_pChild = pOperand.release();
        pOperator->m_pNext = pNew.release();
        pOperator = pOperator->m_pNext;
    }
}

CSqlNodePtr CSqlParser::ParseCondition() { return ParseRightChain<&CSqlParser::ParseComparison, IsCondition>(); }

CSqlNodePtr CSqlParser::ParseArith() { return ParseRightChain<&CSqlParser::ParsePrimary, IsArith>(); }

CSqlNodePtr CSqlParser::ParseComparison() {
    if (AtNot()) return ParseNot();
    CSqlNodePtr pLeft = ParseArith();
    if (pLeft && AtPredicate()) return ParsePredicate(std::move(pLeft));
    if (PeekType() != TOKEN_COMPARE) return pLeft;
    CSqlNodePtr pCompare = std::make_unique<CSqlNode>(Read());
    pCompare->m_pChild = pLeft.release();
    pCompare->m_pNext = ParseArith().release();
    return pCompare;
}

CSqlNodePtr CSqlParser::ParsePrimary() {
    switch (PeekType()) {
    case TOKEN_LPAREN: {
        Read();
        if (++m_nDepth > SQL_MAX_DEPTH) Fail(SQL_E_TOODEEP, m_pszToken);
        CSqlNodePtr pGroup = MakeNode(TOKEN_LPAREN);
        pGroup->m_pChild = ParseCondition().release();
        Expect(TOKEN_RPAREN);
        --m_nDepth;
        return pGroup;
    }
    case TOKEN_IDENT:
        return ParseColumnRef(false, true);
    case TOKEN_STRING:
    {
        m_pszMark = m_pszCur;
        CSqlNodePtr pString = std::make_unique<CSqlNode>(Read());
        if (PeekType() != TOKEN_DOT) return pString;
        m_pszCur = m_pszMark;
        return ParseColumnRef(true, true);
    }
    case TOKEN_NUMBER:
        return std::make_unique<CSqlNode>(Read());
    default:
        return nullptr;
    }
}

CSqlNodePtr CSqlParser::ParseColumnRef(bool bStringQualifier, bool bCondition) {
    const CSqlToken& token = Read();
    bool bStarts = token.m_nType == TOKEN_IDENT || token.m_szText[0] == OLECHR('*') ||
                   (bStringQualifier && token.m_nType == TOKEN_STRING);
    if (!bStarts) Fail(SQL_E_SYNTAX, m_pszToken, "a column name");
    CSqlNodePtr pColumn = MakeNode(TOKEN_COLUMN, token.m_szText);
    if (PeekType() == TOKEN_DOT) {
        Read();
        pColumn->m_nType = TOKEN_TABLE;
        CSqlNodePtr pQualified = MakeNode(TOKEN_COLUMN, Expect(TOKEN_IDENT).m_szText);
        pQualified->m_pChild = pColumn.release();
        pColumn = std::move(pQualified);
    }
    CSqlNode* pBottom = Deepest(pColumn.get());
    while (PeekType() == TOKEN_IDENT && !AtClauseWord() &&
           !(bCondition && (AtPredicate() || (m_bInOn && AtJoin())))) {
        pBottom->m_pChild = MakeNode(TOKEN_IDENT, Read().m_szText).release();
        pBottom = pBottom->m_pChild;
    }
    return pColumn;
}

CSqlNodePtr CSqlParser::ParseSet() {
    Expect(TOKEN_SET);
    CSqlNodePtr pSet = MakeNode(TOKEN_SET);
    pSet->m_pChild = ParseAssignment().release();
    pSet->m_pNext = ParseWhere().release();
    return pSet;
}

CSqlNodePtr CSqlParser::ParseAssignment() {
    CSqlNodePtr pTarget = MakeNode(TOKEN_IDENT, Expect(TOKEN_IDENT).m_szText);
    const CSqlToken& token = Read();
    if (token.m_nType != TOKEN_ARITH && token.m_szText[0] != OLECHR('=')) Fail(SQL_E_SYNTAX, m_pszToken);
    CSqlNodePtr pAssign = std::make_unique<CSqlNode>(token);
    pAssign->m_pChild = pTarget.release();
    pAssign->m_pNext = ParseComparison().release();
    return pAssign;
}
