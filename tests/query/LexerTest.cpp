// The lexer's rules as one table: text in, tokens (type and text) out.
#include "SqlText.h"

#include <gtest/gtest.h>

namespace {

struct LexCase {
    std::u16string text;
    std::string expected;
};

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

void PrintTo(const LexCase& c, std::ostream* os) { *os << Narrow(c.text.substr(0, 60).c_str()); }

class LexerCases : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, Tokens) {
    const LexCase& c = GetParam();
    EXPECT_EQ(PrintTokens(c.text), c.expected) << "text: " << Narrow(c.text.c_str());
}

const std::u16string s_78 = Repeat(u'n', 78);
const std::u16string s_79 = Repeat(u'n', 79);
const std::u16string s_Emoji = Wide("\xF0\x9F\x98\x80");  // outside the BMP: a surrogate pair

INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerCases,
    ::testing::Values(
        LexCase{u"", ""}, LexCase{u"  \t ", ""},
        // keywords: bare words only, ASCII case ignored, no text
        LexCase{u"select Select SELECT \"SELECT\"", "SELECT SELECT SELECT IDENT'SELECT'"},
        LexCase{u"update from where set and or order by", "UPDATE FROM WHERE SET AND OR ORDER BY"},
        LexCase{u"selectx _select", "IDENT'selectx' IDENT'_select'"},
        LexCase{u"AS hint Desc", "IDENT'AS' IDENT'hint' IDENT'Desc'"},
        LexCase{u"[FROM[ `where`", "IDENT'FROM' IDENT'where'"},
        // operators and punctuation
        LexCase{u"<> == =< <= >= > <", "CMP'<>' CMP'=' CMP'=' CMP'=' CMP'<' CMP'<=' CMP'>=' CMP'>' CMP'<'"},
        // "!=" is the other not-equal; "!" alone and "< >" stay what they were
        LexCase{u"a!=b <>= < >", "IDENT'a' CMP'!=' IDENT'b' CMP'<>' CMP'=' CMP'<' CMP'>'"},
        LexCase{u"! =", "!BADCHAR@0"}, LexCase{u"a !", "IDENT'a' !BADCHAR@2"},
        LexCase{u"-5+a*/b", "ARITH'-' NUM'5' ARITH'+' IDENT'a' ARITH'*' ARITH'/' IDENT'b'"},
        LexCase{u"(),.", "LP RP COMMA DOT"},
        // numbers: digits with one decimal point at most, kept as written
        LexCase{u"12.5 .5 30. 007", "NUM'12.5' NUM'.5' NUM'30.' NUM'007'"},
        LexCase{u"1.2.3 1..2", "NUM'1.2' NUM'.3' NUM'1.' NUM'.2'"},
        LexCase{u"-.5+a.5", "ARITH'-' NUM'.5' ARITH'+' IDENT'a' NUM'.5'"},
        // a point not followed by a digit is punctuation
        LexCase{u"t.a t . 5 .x", "IDENT't' DOT IDENT'a' IDENT't' DOT NUM'5' DOT IDENT'x'"},
        LexCase{u"1e5 1.5e3", "NUM'1' IDENT'e5' NUM'1.5' IDENT'e3'"},
        LexCase{u"abc1", "IDENT'abc1'"},
        // names
        LexCase{u"x:y a_b", "IDENT'x:y' IDENT'a_b'"},
        LexCase{Wide("caf\xC3\xA9 \xCE\xA9mega \xE5\x90\x8D\xE5\x89\x8D x\xD9\xA3"),
                "IDENT'caf\xC3\xA9' IDENT'\xCE\xA9mega' IDENT'\xE5\x90\x8D\xE5\x89\x8D' IDENT'x\xD9\xA3'"},
        LexCase{u"\"a, b FROM 'x'\"", "IDENT'a, b FROM 'x''"}, LexCase{u"`x y`", "IDENT'x y'"},
        LexCase{u"\"\"", "IDENT"},
        // quotes end at the next same character, without escapes
        LexCase{u"'it''s'", "STR'it' STR's'"}, LexCase{u"[a]b[ c", "IDENT'a]b' IDENT'c'"},
        LexCase{u"[a] b", "!UNTERMINATED@0"}, LexCase{u"x 'abc", "IDENT'x' !UNTERMINATED@2"},
        LexCase{u"\"abc", "!UNTERMINATED@0"}, LexCase{u"`", "!UNTERMINATED@0"},
        // every control character is a blank; the non-breaking space is not
        LexCase{std::u16string(u"a\tb\r\nc\x01" u"d\x1F" u"e"), "IDENT'a' IDENT'b' IDENT'c' IDENT'd' IDENT'e'"},
        LexCase{u"a\u00A0b", "IDENT'a' !BADCHAR@1"},
        // characters that begin no token
        LexCase{u"!", "!BADCHAR@0"}, LexCase{u"a;", "IDENT'a' !BADCHAR@1"}, LexCase{u"$", "!BADCHAR@0"},
        LexCase{u"]", "!BADCHAR@0"}, LexCase{u"|", "!BADCHAR@0"}, LexCase{u"~", "!BADCHAR@0"},
        // surrogate halves are not letters: only quoted, two units each
        LexCase{u"a" + s_Emoji, "IDENT'a' !BADCHAR@1"},
        LexCase{u"\"" + s_Emoji + u"\"", "IDENT'" + Narrow(s_Emoji.c_str()) + "'"},
        LexCase{u"\"" + Repeat(u'n', 77) + s_Emoji + u"\"", "!TOOLONG@0"},
        LexCase{u"\"" + Repeat(u'n', 76) + s_Emoji + u"\"", "IDENT'" + Narrow((Repeat(u'n', 76) + s_Emoji).c_str()) + "'"},
        // 78 characters per token, quotes not counted
        LexCase{s_78, "IDENT'" + Narrow(s_78.c_str()) + "'"}, LexCase{s_79, "!TOOLONG@0"},
        LexCase{u"'" + s_78 + u"'", "STR'" + Narrow(s_78.c_str()) + "'"}, LexCase{u"x '" + s_79 + u"'", "IDENT'x' !TOOLONG@2"},
        LexCase{u"[" + s_78 + u"[", "IDENT'" + Narrow(s_78.c_str()) + "'"},
        LexCase{Repeat(u'7', 78), "NUM'" + std::string(78, '7') + "'"}, LexCase{Repeat(u'7', 79), "!TOOLONG@0"},
        LexCase{Repeat(u'7', 77) + u".", "NUM'" + std::string(77, '7') + ".'"},
        LexCase{u"x " + Repeat(u'7', 40) + u"." + Repeat(u'7', 38), "IDENT'x' !TOOLONG@2"},
        // an unterminated quote over a long rest is refused at the limit, not after scanning the rest
        LexCase{u"'" + Repeat(u'x', 100000), "!TOOLONG@0"}));

TEST(Lexer, EndIsSticky) {
    const char16_t* psz = u"a  ";
    CSqlParser parser(psz);
    CSqlToken token;
    parser.NextToken(token);
    EXPECT_EQ(token.m_nType, TOKEN_IDENT);
    for (int i = 0; i < 3; ++i) {
        token.m_szText[0] = u'x';
        parser.NextToken(token);
        EXPECT_EQ(token.m_nType, TOKEN_END);
        EXPECT_EQ(token.m_szText[0], 0);
        EXPECT_EQ(*parser.m_pszCur, 0);
    }
}

// Reading again from a restored cursor gives the same token, which is how
// the parser looks ahead.
TEST(Lexer, RereadFromRestoredCursor) {
    const char16_t* psz = u"  'lit' . name";
    CSqlParser parser(psz);
    CSqlToken first, again;
    const char16_t* pszSaved = parser.m_pszCur;
    parser.NextToken(first);
    const char16_t* pszAfter = parser.m_pszCur;
    parser.m_pszCur = pszSaved;
    parser.NextToken(again);
    EXPECT_EQ(again.m_nType, TOKEN_STRING);
    EXPECT_EQ(Narrow(again.m_szText), Narrow(first.m_szText));
    EXPECT_EQ(parser.m_pszCur, pszAfter);
}

}  // namespace
