// SqlLexer.cpp - cuts the command text into tokens.
//
// The lexer is a part of CSqlParser: the parser owns the cursor m_pszCur and
// asks for one token at a time. Reading again from a restored cursor gives
// the same token, which is how the parser looks ahead. Each character is
// looked at a bounded number of times: blanks are skipped once for good
// (skipping them is the same from any position among them), a token is cut
// at most once per position (the peeked token is kept), and a token longer
// than SQL_MAX_TOKEN characters is refused as soon as its 79th character is
// seen. So the time is linear in the length of the text.
//
// The rules, some of which look odd but are the dialect's:
//  - Every code from 1 to 32 is a blank; there are no comments.
//  - "...", `...` and [...[ quote a name, '...' a string literal. A quoted
//    token ends at the next occurrence of its opening character: "[" closes
//    at the next "[", not at "]". There are no escapes, so a doubled quote
//    ends one token and opens the next.
//  - "(" ")" "," "." are punctuation; "*" "+" "-" "/" arithmetic operators;
//    "=", "<", ">", "<=", ">=" comparisons, and "<>" and "!=" both for
//    not-equal ("==" is two tokens, "!" alone begins none); "||" joins
//    texts ("|" alone begins none).
//  - A number is a run of ASCII digits with at most one decimal point among
//    or around them ("30", "30.5", ".5", "30."), without sign or exponent;
//    "." begins a number only when a digit follows it. The text is kept as
//    written. Each of these once lexed as two or three tokens that no
//    statement could hold, so none of them changes a statement that ran.
//  - A bare word is a run of letters and digits of any script, "_" and ":".
//    It is a keyword when it spells one, ignoring ASCII case; keywords carry
//    no text. A quoted keyword is a plain name, and nothing else is
//    reserved: AS, HINT and DESC are names the later stages recognise.
#include "query/SqlCharClass.h"
#include "query/SqlParser.h"

#include <string>

namespace {

struct Keyword {
    const char* m_pszWord;
    int32_t m_nType;
};

const Keyword s_aKeywords[] = {
    {"SELECT", TOKEN_SELECT}, {"UPDATE", TOKEN_UPDATE}, {"FROM", TOKEN_FROM},   {"WHERE", TOKEN_WHERE},
    {"SET", TOKEN_SET},       {"AND", TOKEN_AND},       {"OR", TOKEN_OR},       {"ORDER", TOKEN_ORDER},
    {"BY", TOKEN_BY},
};

bool IsDigit(WCHAR c) { return c >= OLECHR('0') && c <= OLECHR('9'); }

// Digits, one "." among them at most; p is at the first digit or the point.
template <class Collect>
LPCOLESTR LexNumber(LPCOLESTR p, Collect& collect) {
    for (; IsDigit(*p); ++p) collect(*p);
    if (*p == OLECHR('.')) {
        collect(*p++);
        for (; IsDigit(*p); ++p) collect(*p);
    }
    return p;
}

}  // namespace

const char* CSqlParseError::what() const noexcept {
    switch (m_eReason) {
    case SQL_E_BADCHAR: return "character that can begin no token";
    case SQL_E_UNTERMINATED: return "quoted token without its closing character";
    case SQL_E_TOOLONG: return "token longer than 78 characters";
    case SQL_E_TOODEEP: return "parentheses nested too deeply";
    case SQL_E_TOOCOMPLEX: return "expression with too many operators";
    case SQL_E_SYNTAX: break;
    }
    return "syntax error";
}

CSqlParser::CSqlParser(LPCOLESTR pszText)
    : m_pszCur(pszText ? pszText : OLESTR("")), m_pszMark(m_pszCur), m_pszText(m_pszCur) {}

void CSqlParser::Fail(SqlParseReason eReason, LPCOLESTR pszAt, const char* pszExpected) const {
    throw CSqlParseError(eReason, static_cast<size_t>(pszAt - m_pszText), pszExpected);
}

namespace {

constexpr size_t kShownTokenChars = 30;

void AppendAscii(OleString& s, const char* psz) {
    for (; *psz; ++psz) s.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*psz)));
}

void AppendDecimal(OleString& s, size_t n) {
    OleString digits;
    do {
        digits.insert(digits.begin(), static_cast<OLECHAR>(OLECHR('0') + n % 10));
        n /= 10;
    } while (n);
    s += digits;
}

// How many characters of the text at p the refused token spans: the token
// as the lexer cuts it, or, where it cannot be cut, up to the next blank.
size_t TokenSpan(LPCOLESTR p) {
    try {
        CSqlParser parser(p);
        CSqlToken token;
        parser.NextToken(token);
        if (parser.m_pszCur != p) return static_cast<size_t>(parser.m_pszCur - p);
    } catch (const CSqlParseError&) {
    }
    size_t n = 0;
    while (p[n] > 32) ++n;
    return n == 0 && p[0] != 0 ? 1 : n;
}

}  // namespace

OleString DescribeParseError(LPCOLESTR pszText, const CSqlParseError& error) {
    if (!pszText) pszText = OLESTR("");
    size_t nLength = std::char_traits<OLECHAR>::length(pszText);
    size_t nOffset = error.m_nOffset < nLength ? error.m_nOffset : nLength;
    LPCOLESTR pszAt = pszText + nOffset;

    OleString s = OLESTR("The statement does not parse: ");
    AppendAscii(s, error.what());
    if (*pszAt == 0) {
        s += OLESTR(" at the end of the statement (offset ");
        AppendDecimal(s, nOffset);
        s += OLESTR(")");
    } else {
        size_t nSpan = TokenSpan(pszAt);
        s += OLESTR(" near \"");
        s.append(pszAt, nSpan < kShownTokenChars ? nSpan : kShownTokenChars);
        if (nSpan > kShownTokenChars) s += OLESTR("...");
        s += OLESTR("\" at offset ");
        AppendDecimal(s, nOffset);
    }
    if (error.m_pszExpected) {
        s += OLESTR("; expected ");
        AppendAscii(s, error.m_pszExpected);
    }
    s += OLESTR(".");
    return s;
}

void CSqlParser::SkipBlanks() {
    while (*m_pszCur >= 1 && *m_pszCur <= 32) ++m_pszCur;
}

void CSqlParser::NextToken(CSqlToken& token) {
    SkipBlanks();
    m_pszToken = m_pszCur;
    if (m_pszCur == m_pszPeekAt) {
        token = m_tokPeek;
        m_pszCur = m_pszPeekEnd;
    } else {
        m_pszCur = Lex(m_pszCur, token);
    }
}

const CSqlToken& CSqlParser::Peek() {
    SkipBlanks();
    if (m_pszCur != m_pszPeekAt) {
        m_pszPeekAt = nullptr;  // m_tokPeek is being overwritten
        m_pszPeekEnd = Lex(m_pszCur, m_tokPeek);
        m_pszPeekAt = m_pszCur;
    }
    return m_tokPeek;
}

LPCOLESTR CSqlParser::Lex(LPCOLESTR p, CSqlToken& token) const {
    LPCOLESTR pszStart = p;
    WCHAR* pszOut = token.m_szText;
    int cch = 0;
    auto collect = [&](WCHAR c) {
        if (cch == SQL_MAX_TOKEN) Fail(SQL_E_TOOLONG, pszStart);
        pszOut[cch++] = c;
    };

    WCHAR c = *p;
    switch (c) {
    case 0:
        token.m_nType = TOKEN_END;
        break;
    case OLECHR('"'):
    case OLECHR('\''):
    case OLECHR('['):
    case OLECHR('`'):
        for (++p; *p != c; ++p) {
            if (*p == 0) Fail(SQL_E_UNTERMINATED, pszStart);
            collect(*p);
        }
        ++p;
        token.m_nType = c == OLECHR('\'') ? TOKEN_STRING : TOKEN_IDENT;
        break;
    case OLECHR('('): token.m_nType = TOKEN_LPAREN; ++p; break;
    case OLECHR(')'): token.m_nType = TOKEN_RPAREN; ++p; break;
    case OLECHR(','): token.m_nType = TOKEN_COMMA; ++p; break;
    case OLECHR('.'):
        if (!IsDigit(p[1])) {
            token.m_nType = TOKEN_DOT;
            ++p;
            break;
        }
        p = LexNumber(p, collect);
        token.m_nType = TOKEN_NUMBER;
        break;
    case OLECHR('*'):
    case OLECHR('+'):
    case OLECHR('-'):
    case OLECHR('/'):
        collect(c);
        ++p;
        token.m_nType = TOKEN_ARITH;
        break;
    case OLECHR('<'):
    case OLECHR('='):
    case OLECHR('>'):
        collect(c);
        ++p;
        if (c != OLECHR('=') && *p == OLECHR('=')) collect(*p++);
        else if (c == OLECHR('<') && *p == OLECHR('>')) collect(*p++);
        token.m_nType = TOKEN_COMPARE;
        break;
    case OLECHR('|'):
        if (p[1] != OLECHR('|')) Fail(SQL_E_BADCHAR, pszStart);
        collect(*p++);
        collect(*p++);
        token.m_nType = TOKEN_CONCAT;
        break;
    case OLECHR('!'):
        if (p[1] != OLECHR('=')) Fail(SQL_E_BADCHAR, pszStart);
        collect(*p++);
        collect(*p++);
        token.m_nType = TOKEN_COMPARE;
        break;
    default:
        if (IsDigit(c)) {
            p = LexNumber(p, collect);
            token.m_nType = TOKEN_NUMBER;
            break;
        }
        for (; IsSqlNameChar(*p); ++p) collect(*p);
        if (cch == 0) Fail(SQL_E_BADCHAR, pszStart);
        pszOut[cch] = 0;
        token.m_nType = TOKEN_IDENT;
        for (const Keyword& kw : s_aKeywords) {
            if (SqlWordEquals(pszOut, kw.m_pszWord)) {
                token.m_nType = kw.m_nType;
                cch = 0;
                break;
            }
        }
        break;
    }
    pszOut[cch] = 0;
    return p;
}
