/*
 * Turns tokens, trees and refusal reasons into short strings that tests compare as a whole.
 * PrintTokens and PrintTree both take their names from TypeName, so a type reads the same in
 * either, and PrintTokens adds ReasonName when the lexer throws. TypeName indexes its tables by
 * token value, so their order must follow the TOKEN_ constants.
 */
#include "SqlText.h"

const char* TypeName(int32_t nType) {
    static const char* const s_aNames[] = {"END",   "IDENT", "SELECT", "UPDATE", "FROM",  "SET",   "WHERE",
                                           "ORDER", "BY",    "CMP",    "AND",    "OR",    "LP",    "RP",
                                           "ARITH", "DOT",   "COMMA",  "TABLE",  "COL",   "STR",   "NUM"};
    static const char* const s_aPredicateNames[] = {"NOT", "LIKE", "IN", "BETWEEN", "IS", "LIST"};
    if (nType >= 0 && nType <= TOKEN_NUMBER) return s_aNames[nType];
    static const char* const s_aLater[] = {"CONCAT", "CALL", "ARG", "ITEM", "GROUP", "HAVING", "LIMIT"};
    if (nType >= TOKEN_CONCAT && nType <= TOKEN_LIMIT) return s_aLater[nType - TOKEN_CONCAT];
    // Each later range is shifted to start at index 0, so TOKEN_NOT gives "NOT"; a value outside
    // the ranges gives "?".
    if (nType >= TOKEN_NOT && nType <= TOKEN_LIST) return s_aPredicateNames[nType - TOKEN_NOT];
    return "?";
}

std::string PrintTree(const CSqlNode* pNode) {
    if (!pNode) return "~";
    std::string s = TypeName(pNode->m_nType);
    if (pNode->m_szText[0]) s += ":" + Narrow(pNode->m_szText);
    // One link is enough to print both, so the position tells child from next: COL:a(TABLE:t, ~)
    // against COL:in(~, COL:like). The recursion follows next links too, so its depth grows with a
    // list's length.
    if (pNode->m_pChild || pNode->m_pNext) s += "(" + PrintTree(pNode->m_pChild) + ", " + PrintTree(pNode->m_pNext) + ")";
    return s;
}

const char* ReasonName(SqlParseReason eReason) {
    switch (eReason) {
    case SQL_E_SYNTAX: return "SYNTAX";
    case SQL_E_BADCHAR: return "BADCHAR";
    case SQL_E_UNTERMINATED: return "UNTERMINATED";
    case SQL_E_TOOLONG: return "TOOLONG";
    case SQL_E_TOODEEP: return "TOODEEP";
    case SQL_E_TOOCOMPLEX: return "TOOCOMPLEX";
    }
    return "?";
}

std::string PrintTokens(const std::u16string& text) {
    CSqlParser parser(text.c_str());
    std::string s;
    try {
        for (;;) {
            CSqlToken token;
            parser.NextToken(token);
            if (token.m_nType == TOKEN_END) break;
            if (!s.empty()) s += " ";
            s += TypeName(token.m_nType);
            if (token.m_szText[0]) s += "'" + Narrow(token.m_szText) + "'";
        }
    } catch (const CSqlParseError& e) {
        // Tokens read before the error stay in the result, ahead of the error mark.
        if (!s.empty()) s += " ";
        s += std::string("!") + ReasonName(e.m_eReason) + "@" + std::to_string(e.m_nOffset);
    }
    return s;
}
