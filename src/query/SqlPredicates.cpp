// SqlPredicates.cpp - the predicates of a condition and the joins of FROM.
//
// NOT, LIKE, IN, BETWEEN, IS, NULL, ESCAPE, JOIN, INNER and ON were plain
// names before the dialect read them, and a table or column may still carry
// any of them. So none is a keyword: a word is read as one only when it is
// written without quotes and the token after it fits the form it begins
// (LIKE before a literal, IN before "(", IS before NULL or NOT NULL, NOT
// before a name, literal, number or "(", or before LIKE, IN or BETWEEN after
// an operand). Anywhere else, and always in quotes, it is the name it was.
//
// The forms, as the tree holds them:
//   x [NOT] LIKE 'p' [ESCAPE 'c']    LIKE(x, STR:p(~, STR:c)), text "NOT" when negated
//   x [NOT] IN (a, b)                IN(x, LIST(a, LIST(b)))
//   x [NOT] BETWEEN a AND b          BETWEEN(x, LIST(a, LIST(b)))
//   x IS [NOT] NULL                  IS(x)
//   NOT c                            NOT(c)
// A LIKE pattern is checked here, where its offset is known: an escape
// character must stand before "%", "_" or itself, and "_" may stand only
// before the first "%" or after the last, since the stylesheet finds the
// pieces between two "%" by plain text search.
//
// JOIN t ON c and INNER JOIN t ON c spell the table list t and the
// condition c: the ON conditions and WHERE's are joined by AND below the
// WHERE node, each that is an AND or OR chain in a group of its own when
// there are several, so the tree is the one "FROM a, t WHERE (c) AND
// (where)" gives. Only inner joins
// exist: LEFT, RIGHT, FULL, OUTER, CROSS or NATURAL before JOIN is refused.
// An equality between qualified columns makes the table on its right side
// the joined one, searched in the whole document; in an ON condition the
// table after JOIN is the one meant, whichever side it is written on, so
// such an equality among the AND parts of ON is turned to have it on the
// right.
#include "query/SqlCharClass.h"
#include "query/SqlParser.h"

#include <utility>

namespace {

CSqlNodePtr MakeNode(int32_t nType, LPCOLESTR pszText = nullptr) {
    return std::make_unique<CSqlNode>(nType, pszText);
}

// The offset into the pattern of its first fault, or -1 for a good one.
int CheckLikePattern(LPCOLESTR pszPattern, WCHAR chEscape) {
    int iLastPercent = -1;
    int iFirstPercent = -1;
    for (int i = 0; pszPattern[i]; ++i) {
        WCHAR c = pszPattern[i];
        if (chEscape && c == chEscape) {
            WCHAR cNext = pszPattern[i + 1];
            if (cNext != OLECHR('%') && cNext != OLECHR('_') && cNext != chEscape) return i;
            ++i;
        } else if (c == OLECHR('%')) {
            if (iFirstPercent < 0) iFirstPercent = i;
            iLastPercent = i;
        }
    }
    // A "_" between the first and the last "%".
    for (int i = 0; pszPattern[i]; ++i) {
        WCHAR c = pszPattern[i];
        if (chEscape && c == chEscape) {
            ++i;
        } else if (c == OLECHR('_') && i > iFirstPercent && i < iLastPercent) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// The shared look-ahead (SqlSelect.cpp) reads the token after the peeked one.
bool CSqlParser::SecondIs(int32_t nType, const char* pszWord) {
    return pszWord ? PeekSecondWord(pszWord) : PeekSecondType() == nType;
}

bool CSqlParser::AtNot() {
    return PeekWord("NOT") && (SecondIs(TOKEN_IDENT) || SecondIs(TOKEN_STRING) || SecondIs(TOKEN_NUMBER) ||
                               SecondIs(TOKEN_LPAREN));
}

bool CSqlParser::AtPredicate() {
    if (PeekWord("LIKE")) return SecondIs(TOKEN_STRING);
    if (PeekWord("IN")) return SecondIs(TOKEN_LPAREN);
    if (PeekWord("BETWEEN")) return true;
    if (PeekWord("IS")) return SecondIs(TOKEN_IDENT, "NULL") || SecondIs(TOKEN_IDENT, "NOT");
    if (PeekWord("NOT"))
        return SecondIs(TOKEN_IDENT, "LIKE") || SecondIs(TOKEN_IDENT, "IN") || SecondIs(TOKEN_IDENT, "BETWEEN");
    return false;
}

bool CSqlParser::AtJoin() {
    if (PeekWord("JOIN")) return true;
    if (PeekWord("INNER")) return SecondIs(TOKEN_IDENT, "JOIN");
    for (const char* pszWord : {"LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "NATURAL"}) {
        if (PeekWord(pszWord) && (SecondIs(TOKEN_IDENT, "JOIN") || SecondIs(TOKEN_IDENT, "OUTER"))) {
            Read();
            Fail(SQL_E_SYNTAX, m_pszToken, "JOIN or INNER JOIN (only inner joins are supported)");
        }
    }
    return false;
}

CSqlNodePtr CSqlParser::ParseNot() {
    Read();
    if (++m_nDepth > SQL_MAX_DEPTH) Fail(SQL_E_TOODEEP, m_pszToken);
    CSqlNodePtr pNot = MakeNode(TOKEN_NOT);
    pNot->m_pChild = ParseComparison().release();
    --m_nDepth;
    return pNot;
}

CSqlNodePtr CSqlParser::ParsePredicate(CSqlNodePtr pLeft) {
    bool bNot = PeekWord("NOT");
    if (bNot) Read();
    Read();
    LPCOLESTR pszWordAt = m_pszToken;
    const bool bLike = SqlWordEquals(m_tokRead.m_szText, "LIKE");
    const bool bIn = SqlWordEquals(m_tokRead.m_szText, "IN");
    const bool bBetween = SqlWordEquals(m_tokRead.m_szText, "BETWEEN");
    auto requireValue = [this](CSqlNodePtr pValue) {
        if (!pValue) {
            Read();
            Fail(SQL_E_SYNTAX, m_pszToken, "a value");
        }
        CSqlNodePtr pItem = MakeNode(TOKEN_LIST);
        pItem->m_pChild = pValue.release();
        return pItem;
    };

    CSqlNodePtr pNode;
    if (bLike) {
        pNode = MakeNode(TOKEN_LIKE, bNot ? OLESTR("NOT") : nullptr);
        CSqlNodePtr pPattern = std::make_unique<CSqlNode>(Expect(TOKEN_STRING));
        LPCOLESTR pszPatternAt = m_pszToken;
        WCHAR chEscape = 0;
        if (PeekWord("ESCAPE")) {
            Read();
            const CSqlToken& escape = Expect(TOKEN_STRING);
            if (escape.m_szText[0] == 0 || escape.m_szText[1] != 0)
                Fail(SQL_E_SYNTAX, m_pszToken, "an ESCAPE literal of one character");
            chEscape = escape.m_szText[0];
            pPattern->m_pNext = std::make_unique<CSqlNode>(escape).release();
        }
        if (CheckLikePattern(pPattern->m_szText, chEscape) >= 0)
            Fail(SQL_E_SYNTAX, pszPatternAt,
                 "a LIKE pattern whose escape character stands before %, _ or itself, and whose _ stand before the "
                 "first % or after the last");
        pNode->m_pNext = pPattern.release();
    } else if (bIn) {
        pNode = MakeNode(TOKEN_IN, bNot ? OLESTR("NOT") : nullptr);
        Expect(TOKEN_LPAREN);
        CSqlNode** ppTail = &pNode->m_pNext;
        for (;;) {
            *ppTail = requireValue(ParseArith()).release();
            ppTail = &(*ppTail)->m_pNext;
            if (PeekType() == TOKEN_COMMA) {
                Read();
                continue;
            }
            if (PeekType() != TOKEN_RPAREN) {
                Read();
                Fail(SQL_E_SYNTAX, m_pszToken, "\",\" or \")\"");
            }
            Read();
            break;
        }
    } else if (bBetween) {
        pNode = MakeNode(TOKEN_BETWEEN, bNot ? OLESTR("NOT") : nullptr);
        CSqlNodePtr pLow = requireValue(ParseArith());
        Expect(TOKEN_AND);
        pLow->m_pNext = requireValue(ParseArith()).release();
        pNode->m_pNext = pLow.release();
    } else {
        // IS [NOT] NULL, which AtPredicate saw.
        if (pLeft->m_nType != TOKEN_COLUMN) Fail(SQL_E_SYNTAX, pszWordAt, "a column before IS");
        bool bIsNot = PeekWord("NOT");
        if (bIsNot) Read();
        if (!PeekWord("NULL")) {
            Read();
            Fail(SQL_E_SYNTAX, m_pszToken, "NULL");
        }
        Read();
        pNode = MakeNode(TOKEN_IS, bIsNot ? OLESTR("NOT") : nullptr);
    }
    pNode->m_pChild = pLeft.release();
    return pNode;
}

void CSqlParser::AddJoinConditions(CSqlNode* pWhere, std::vector<CSqlNodePtr>& onConditions) {
    if (pWhere->m_pChild) {
        onConditions.push_back(CSqlNodePtr(pWhere->m_pChild));
        pWhere->m_pChild = nullptr;
    }
    for (CSqlNodePtr& pCondition : onConditions) {
        if (onConditions.size() == 1) break;
        if (pCondition->m_nType != TOKEN_AND && pCondition->m_nType != TOKEN_OR) continue;
        CSqlNodePtr pGroup = MakeNode(TOKEN_LPAREN);
        pGroup->m_pChild = pCondition.release();
        pCondition = std::move(pGroup);
    }
    CSqlNodePtr pChain = std::move(onConditions.back());
    for (size_t i = onConditions.size() - 1; i-- > 0;) {
        CSqlNodePtr pAnd = MakeNode(TOKEN_AND);
        pAnd->m_pChild = onConditions[i].release();
        pAnd->m_pNext = pChain.release();
        pChain = std::move(pAnd);
    }
    pWhere->m_pChild = pChain.release();
}

void CSqlParser::OrientJoinEqualities(CSqlNode* pCondition, LPCOLESTR pszTable) {
    auto qualifierIs = [](const CSqlNode* pNode, LPCOLESTR psz) {
        return pNode && pNode->m_nType == TOKEN_COLUMN && pNode->m_pChild && pNode->m_pChild->m_nType == TOKEN_TABLE &&
               OleStringView(pNode->m_pChild->m_szText) == OleStringView(psz);
    };
    auto isQualified = [](const CSqlNode* pNode) {
        return pNode && pNode->m_nType == TOKEN_COLUMN && pNode->m_pChild && pNode->m_pChild->m_nType == TOKEN_TABLE;
    };
    for (CSqlNode* pNode = pCondition; pNode;) {
        CSqlNode* pPart = pNode->m_nType == TOKEN_AND ? pNode->m_pChild : pNode;
        if (pPart && pPart->m_nType == TOKEN_COMPARE && OleStringView(pPart->m_szText) == OleStringView(OLESTR("=")) &&
            qualifierIs(pPart->m_pChild, pszTable) && isQualified(pPart->m_pNext) && !qualifierIs(pPart->m_pNext, pszTable))
            std::swap(pPart->m_pChild, pPart->m_pNext);
        pNode = pNode->m_nType == TOKEN_AND ? pNode->m_pNext : nullptr;
    }
}
