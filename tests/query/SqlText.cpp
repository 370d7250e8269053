#include "SqlText.h"

std::u16string Wide(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Narrow(const char16_t* psz) {
    std::string out;
    for (; *psz; ++psz) {
        char32_t cp = *psz;
        if (cp >= 0xD800 && cp < 0xDC00 && psz[1] >= 0xDC00 && psz[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (psz[1] - 0xDC00);
            ++psz;
        }
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
        else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

const char* TypeName(int32_t nType) {
    static const char* const s_aNames[] = {"END",   "IDENT", "SELECT", "UPDATE", "FROM",  "SET",   "WHERE",
                                           "ORDER", "BY",    "CMP",    "AND",    "OR",    "LP",    "RP",
                                           "ARITH", "DOT",   "COMMA",  "TABLE",  "COL",   "STR",   "NUM"};
    if (nType >= 0 && nType <= TOKEN_NUMBER) return s_aNames[nType];
    return "?";
}

std::string PrintTree(const CSqlNode* pNode) {
    if (!pNode) return "~";
    std::string s = TypeName(pNode->m_nType);
    if (pNode->m_szText[0]) s += ":" + Narrow(pNode->m_szText);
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
        if (!s.empty()) s += " ";
        s += std::string("!") + ReasonName(e.m_eReason) + "@" + std::to_string(e.m_nOffset);
    }
    return s;
}
