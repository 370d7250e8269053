// Statement trees for the forms of the dialect, the statements it refuses,
// and input built to exhaust the stack or the time of a careless parser.
#include "SqlText.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Throws CSqlParseError on a refusal. Some callers pass a temporary text and walk the tree after
// it is gone, so the nodes must hold their own copy of whatever they need from it. Only the
// pointer is passed on, so the text ends at its first U+0000.
CSqlNodePtr Parse(const std::u16string& text) {
    CSqlParser parser(text.c_str());
    return parser.ParseStatement();
}

// The reason a statement is refused, or "ok".
std::string Refusal(const std::u16string& text) {
    // The returned tree is dropped at once, so "ok" also means that the tree could be destroyed.
    // An exception of another type is not caught here and fails the test that called.
    try {
        Parse(text);
        return "ok";
    } catch (const CSqlParseError& e) {
        return ReasonName(e.m_eReason);
    }
}

struct TreeCase {
    const char16_t* text;
    const char* tree;
};

// Three instantiations feed this suite: Parser, Predicates and SelectForms. gtest needs their
// prefixes to differ, and a new group of statements can be added the same way without another test
// body.
class ParserTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ParserTrees, Shape) {
    const TreeCase& c = GetParam();
    // Declared outside the try block so that the tree is still there for the comparison after it.
    // A refusal ends the test in the handler, where its reason and offset are reported, instead of
    // surfacing as an unexplained exception.
    CSqlNodePtr pRoot;
    try {
        pRoot = Parse(c.text);
    } catch (const CSqlParseError& e) {
        FAIL() << Narrow(c.text) << ": refused, " << ReasonName(e.m_eReason) << " at " << e.m_nOffset;
    }
    EXPECT_EQ(PrintTree(pRoot.get()), c.tree) << Narrow(c.text);
}

// Trees print as NAME[:text](child, next); "~" is a null link.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserTrees,
    ::testing::Values(
        TreeCase{u"SELECT * FROM t", "SELECT(COL:*, FROM(TABLE:t, WHERE))"},
        TreeCase{u"select a, b FROM t", "SELECT(COL:a(~, COL:b), FROM(TABLE:t, WHERE))"},
        // words after a name belong to it: alias without AS, AS alias
        TreeCase{u"SELECT a b FROM t", "SELECT(COL:a(IDENT:b, ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT t.a AS x FROM t",
                 "SELECT(COL:a(TABLE:t(IDENT:AS(IDENT:x, ~), ~), ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT '*x' FROM t", "SELECT(COL:*x, FROM(TABLE:t, WHERE))"},
        // FROM: tables by comma, a second name without comma is a word, trailing comma, no table
        TreeCase{u"SELECT a FROM t, u,", "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE))"},
        TreeCase{u"SELECT a FROM t u", "SELECT(COL:a, FROM(TABLE:t(IDENT:u, ~), WHERE))"},
        TreeCase{u"SELECT a FROM", "SELECT(COL:a, FROM(~, WHERE))"},
        // HINT takes three tokens, the second as its value; later words hang below it
        TreeCase{u"SELECT a FROM t HINT('//x') w", "SELECT(COL:a, FROM(TABLE:t(IDENT:HINT(IDENT:w, STR://x), ~), WHERE))"},
        TreeCase{u"SELECT a FROM t hint , 5 ,", "SELECT(COL:a, FROM(TABLE:t(IDENT:hint(~, NUM:5), ~), WHERE))"},
        TreeCase{u"SELECT a FROM t HINT", "SELECT(COL:a, FROM(TABLE:t(IDENT:HINT(~, END), ~), WHERE))"},
        // WHERE
        TreeCase{u"SELECT a FROM t WHERE", "SELECT(COL:a, FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT a FROM t WHERE a = 5", "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a, NUM:5), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE = 5", "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(~, NUM:5), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a >=", "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:>=(COL:a, ~), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a = -5",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a, ARITH:-(~, NUM:5)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE -a < 1",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:<(ARITH:-(~, COL:a), NUM:1), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a - b - c",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(ARITH:-(COL:a, ARITH:-(COL:b, COL:c)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a * b + c = 1",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(ARITH:*(COL:a, ARITH:+(COL:b, COL:c)), NUM:1), ~)))"},
        // decimal numbers and both spellings of not-equal
        TreeCase{u"SELECT a FROM t WHERE Price < 30.5 OR Price >= .5",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(OR(CMP:<(COL:Price, NUM:30.5), CMP:>=(COL:Price, NUM:.5)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a <> 1 AND b != 'x'",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(CMP:<>(COL:a, NUM:1), CMP:!=(COL:b, STR:x)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a = -2.",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a, ARITH:-(~, NUM:2.)), ~)))"},
        // a single-quoted literal followed by "." is a qualifier
        TreeCase{u"SELECT a FROM t WHERE 't'.a = 'x'",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a(TABLE:t, ~), STR:x), ~)))"},
        TreeCase{u"SELECT a FROM t, u WHERE t.id = u.tid",
                 "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE(CMP:=(COL:id(TABLE:t, ~), COL:tid(TABLE:u, ~)), ~)))"},
        // In the tree AND and OR share one level and group to the right; the
        // binder reads them back with AND before OR, as the stylesheet does
        TreeCase{u"SELECT a FROM t WHERE x = 1 AND y = 2 OR z = 3",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(CMP:=(COL:x, NUM:1), OR(CMP:=(COL:y, NUM:2), CMP:=(COL:z, NUM:3))), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE x OR y AND z",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(OR(COL:x, AND(COL:y, COL:z)), ~)))"},
        // parentheses are kept as grouping nodes
        TreeCase{u"SELECT a FROM t WHERE (x = 1 OR y = 2) AND z = 3",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(LP(OR(CMP:=(COL:x, NUM:1), CMP:=(COL:y, NUM:2)), ~), "
                 "CMP:=(COL:z, NUM:3)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE ((a)) = ()",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(LP(LP(COL:a, ~), ~), LP), ~)))"},
        // ORDER BY, with words and a trailing comma
        TreeCase{u"SELECT a FROM t ORDER BY a DESC, t.b,",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(~, ORDER(COL:a(IDENT:DESC, COL:b(TABLE:t, ~)), ~))))"},
        TreeCase{u"SELECT a FROM t WHERE a = 1 ORDER BY",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a, NUM:1), ORDER)))"},
        // UPDATE parses (Execute refuses it later)
        TreeCase{u"UPDATE t SET a = 1", "UPDATE(IDENT:t, SET(CMP:=(IDENT:a, NUM:1), WHERE))"},
        TreeCase{u"UPDATE t SET a + b WHERE c = 'x'",
                 "UPDATE(IDENT:t, SET(ARITH:+(IDENT:a, COL:b), WHERE(CMP:=(COL:c, STR:x), ~)))"},
        TreeCase{u"UPDATE t SET a '=x' 2", "UPDATE(IDENT:t, SET(STR:=x(IDENT:a, NUM:2), WHERE))"}));

// Holds just the kind of refusal. Where the message or the offset matters, the statement belongs
// in a DescriptionCase instead.
struct RefusalCase {
    const char16_t* text;
    const char* reason;
};

// gtest finds these overloads through the namespace of their argument, so they must stay beside
// the structs. They let a failing case show its statement in the log instead of the raw content of
// the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << Narrow(c.text); }
void PrintTo(const TreeCase& c, std::ostream* os) { *os << Narrow(c.text); }

class ParserRefusals : public ::testing::TestWithParam<RefusalCase> {};

// A statement that parses after all comes back as "ok", which equals none of the listed reasons,
// so wrongly accepting one fails here too.
TEST_P(ParserRefusals, Reason) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(Refusal(c.text), c.reason) << Narrow(c.text);
}

// The reason tells which layer refused. "a < > 1" lexes into two comparisons and fails in the
// grammar, while the lone "!" of "a ! = 1" already fails in the lexer. "1.2.3" lexes as 1.2 and
// .3, so the parser meets a number where the statement should end. "[a]" counts as unterminated
// because a name opened by "[" is closed by another "[", and the scan runs to the end of the text
// without finding one.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserRefusals,
    ::testing::Values(
        RefusalCase{u"", "SYNTAX"}, RefusalCase{u"   ", "SYNTAX"}, RefusalCase{u"DELETE FROM t", "SYNTAX"},
        RefusalCase{u"\"SELECT\" a FROM t", "SYNTAX"},
        RefusalCase{u"SELECT", "SYNTAX"}, RefusalCase{u"SELECT a", "SYNTAX"}, RefusalCase{u"SELECT a, FROM t", "SYNTAX"},
        RefusalCase{u"SELECT a 5 FROM t", "SYNTAX"}, RefusalCase{u"SELECT a 'x' FROM t", "SYNTAX"},
        RefusalCase{u"SELECT 'x' FROM t", "SYNTAX"}, RefusalCase{u"SELECT 5 FROM t", "SYNTAX"},
        RefusalCase{u"SELECT t.* FROM t", "SYNTAX"}, RefusalCase{u"SELECT t. FROM t", "SYNTAX"},
        // ORDER and BY are refused in place of a qualified column's name
        RefusalCase{u"SELECT t.ORDER FROM t", "SYNTAX"}, RefusalCase{u"SELECT t.by FROM t", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t ORDER BY t.ORDER", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t ORDER a", "SYNTAX"}, RefusalCase{u"SELECT a FROM t WHERE a < b < c", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE (a = 1", "SYNTAX"},
        // what "<>", "!=" and a decimal number lexed as before they were
        // tokens is refused still, so no statement that ran reads anew
        RefusalCase{u"SELECT a FROM t WHERE a < > 1", "SYNTAX"}, RefusalCase{u"SELECT a FROM t WHERE a ! = 1", "BADCHAR"},
        RefusalCase{u"SELECT a FROM t WHERE Price < 30 . 5", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE a = 30 .", "SYNTAX"}, RefusalCase{u"SELECT a FROM t WHERE a = . 5", "SYNTAX"},
        // and what the new tokens cannot be: a qualifier's name, a doubled point
        RefusalCase{u"SELECT t.5 FROM t", "SYNTAX"}, RefusalCase{u"SELECT a FROM t WHERE a.5 = 1", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE a = 1.2.3", "SYNTAX"}, RefusalCase{u"SELECT a FROM t WHERE a <>> 1", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE a = 1)", "SYNTAX"}, RefusalCase{u"SELECT a FROM t, ,", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE a = 1 ORDER BY a SELECT", "SYNTAX"},
        RefusalCase{u"SELECT a FROM t WHERE 'x'.5 = 1", "SYNTAX"},
        RefusalCase{u"UPDATE", "SYNTAX"}, RefusalCase{u"UPDATE SET a = 1", "SYNTAX"},
        RefusalCase{u"UPDATE t", "SYNTAX"}, RefusalCase{u"UPDATE t a = 1", "SYNTAX"},
        RefusalCase{u"UPDATE t SET = 1", "SYNTAX"}, RefusalCase{u"UPDATE t SET a 1", "SYNTAX"},
        RefusalCase{u"UPDATE t SET a >= 1", "SYNTAX"}, RefusalCase{u"UPDATE t SET a = 1, b = 2", "SYNTAX"},
        // lexical errors anywhere in the statement
        RefusalCase{u"SELECT a FROM t;", "BADCHAR"}, RefusalCase{u"SELECT a FROM t WHERE a = 'x", "UNTERMINATED"},
        RefusalCase{u"SELECT [a] FROM t", "UNTERMINATED"}));

// The text a refusal gives the consumer: every kind of failure with the
// token as written and its offset, the end of the text as such, and what
// the grammar wanted where it knows.
struct DescriptionCase {
    // These are owning strings, not pointers as in the other case structs, because some cases are
    // put together at run time, such as the one with 79 letters; a pointer into such a temporary
    // would dangle before the test ran.
    std::u16string text;
    std::string description;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << Narrow(c.text.substr(0, 60).c_str()); }

class ParserDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ParserDescriptions, NameTokenAndOffset) {
    const DescriptionCase& c = GetParam();
    try {
        Parse(c.text);
        // FAIL records the failure and returns from the test; it is reached just when Parse did
        // not throw, so a statement that is accepted cannot pass unnoticed.
        FAIL() << "parsed";
    } catch (const CSqlParseError& e) {
        // The error carries an offset and the describer gets the text separately, so it must be
        // given the very text that was parsed; with another one the quoted token would be wrong.
        EXPECT_EQ(Narrow(DescribeParseError(c.text.c_str(), e).c_str()), c.description);
    }
}

// A misspelt FROM is reported late, since words after a column name belong to it: in "SELECT a, b
// FORM t WHERE", FORM and t hang below b, and WHERE at offset 19 is the first token that cannot
// follow. The condition in the nesting case starts at offset 22, so the parenthesis one past the
// limit stands at 22 + SQL_MAX_DEPTH. An overlong token is quoted by its first 30 characters and
// "...".
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserDescriptions,
    ::testing::Values(
        DescriptionCase{u"SELECT a, b FORM t WHERE x = 1",
                        "The statement does not parse: syntax error near \"WHERE\" at offset 19; expected \",\" or FROM."},
        DescriptionCase{u"SELECT title FORM item",
                        "The statement does not parse: syntax error at the end of the statement (offset 22); "
                        "expected \",\" or FROM."},
        DescriptionCase{u"DELETE FROM t", "The statement does not parse: syntax error near \"DELETE\" at offset 0; expected SELECT."},
        DescriptionCase{u"SELECT a FROM t ORDER a",
                        "The statement does not parse: syntax error near \"a\" at offset 22; expected BY."},
        DescriptionCase{u"SELECT a, 5 FROM t",
                        "The statement does not parse: syntax error near \"5\" at offset 10; expected a column name."},
        DescriptionCase{u"SELECT a FROM t WHERE a = 1)",
                        "The statement does not parse: syntax error near \")\" at offset 27; expected the end of the statement."},
        DescriptionCase{u"SELECT a FROM t WHERE a = 1 \"x y\"",
                        "The statement does not parse: syntax error near \"\"x y\"\" at offset 28; expected the end of the statement."},
        DescriptionCase{u"SELECT a FROM t WHERE a < b < c",
                        "The statement does not parse: syntax error near \"<\" at offset 28; expected the end of the statement."},
        DescriptionCase{u"SELECT a FROM t;", "The statement does not parse: character that can begin no token near \";\" at offset 15."},
        DescriptionCase{u"SELECT a FROM t WHERE a = 'x y",
                        "The statement does not parse: quoted token without its closing character near \"'x\" at offset 26."},
        DescriptionCase{u"SELECT " + std::u16string(79, u'n') + u" FROM t",
                        "The statement does not parse: token longer than 78 characters near \"" + std::string(30, 'n') +
                            "...\" at offset 7."},
        DescriptionCase{u"SELECT a FROM t WHERE " + std::u16string(SQL_MAX_DEPTH + 1, u'(') + u"a = 1",
                        "The statement does not parse: parentheses nested too deeply near \"(\" at offset " +
                            std::to_string(22 + SQL_MAX_DEPTH) + "."}));

// The predicates of a condition (NOT, LIKE, IN, BETWEEN, IS NULL) and JOIN ... ON:
// their trees, the names that keep meaning what they meant, and the refusals.
INSTANTIATE_TEST_SUITE_P(
    Predicates, ParserTrees,
    ::testing::Values(
        TreeCase{u"SELECT a FROM t WHERE a LIKE 'x%'",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(LIKE(COL:a, STR:x%), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE t.a not like 'x!%' escape '!'",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(LIKE:NOT(COL:a(TABLE:t, ~), STR:x!%(~, STR:!)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a IN ('x', 2, b + 1)",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(IN(COL:a, LIST(STR:x, LIST(NUM:2, LIST(ARITH:+(COL:b, "
                 "NUM:1), ~)))), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a NOT IN (1)",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(IN:NOT(COL:a, LIST(NUM:1, ~)), ~)))"},
        // BETWEEN's AND is its own; the AND after it joins the next condition
        TreeCase{u"SELECT a FROM t WHERE a BETWEEN 1 AND b * 2 AND c = 1",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(BETWEEN(COL:a, LIST(NUM:1, LIST(ARITH:*(COL:b, NUM:2), ~))), "
                 "CMP:=(COL:c, NUM:1)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a + 1 NOT BETWEEN 1 AND 2",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(BETWEEN:NOT(ARITH:+(COL:a, NUM:1), LIST(NUM:1, LIST(NUM:2, ~))), "
                 "~)))"},
        TreeCase{u"SELECT a FROM t WHERE a IS NULL OR t.b is not null",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(OR(IS(COL:a, ~), IS:NOT(COL:b(TABLE:t, ~), ~)), ~)))"},
        // NOT binds to the comparison after it, and stacks
        TreeCase{u"SELECT a FROM t WHERE NOT a = 1 AND b = 2",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(NOT(CMP:=(COL:a, NUM:1), ~), CMP:=(COL:b, NUM:2)), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE NOT NOT (a = 1 OR b LIKE 'x')",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(NOT(NOT(LP(OR(CMP:=(COL:a, NUM:1), LIKE(COL:b, STR:x)), ~), ~), "
                 "~), ~)))"},
        // the words stay names where no predicate can stand: a column NOT,
        // a column a of the table LIKE, a quoted "IS", a column "in"
        TreeCase{u"SELECT a FROM t WHERE NOT = 1",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:NOT, NUM:1), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE a LIKE = 1",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a(IDENT:LIKE, ~), NUM:1), ~)))"},
        TreeCase{u"SELECT a FROM t WHERE t.a \"IS\" NULL",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(COL:a(TABLE:t(IDENT:IS(IDENT:NULL, ~), ~), ~), ~)))"},
        TreeCase{u"SELECT in, like FROM t WHERE in = 1 ORDER BY like",
                 "SELECT(COL:in(~, COL:like), FROM(TABLE:t, WHERE(CMP:=(COL:in, NUM:1), ORDER(COL:like, ~))))"},
        // JOIN ... ON: the tables of the FROM list, the ON conditions ANDed
        // before WHERE's, a chain grouped
        TreeCase{u"SELECT a FROM t JOIN u ON t.k = u.k",
                 "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE(CMP:=(COL:k(TABLE:t, ~), COL:k(TABLE:u, ~)), ~)))"},
        TreeCase{u"SELECT a FROM t INNER JOIN u HINT('x') ON t.k = u.k OR x = 1 WHERE y = 2 OR z = 3",
                 "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u(IDENT:HINT(~, STR:x), ~)), WHERE(AND(LP(OR(CMP:=(COL:k("
                 "TABLE:t, ~), COL:k(TABLE:u, ~)), CMP:=(COL:x, NUM:1)), ~), LP(OR(CMP:=(COL:y, NUM:2), CMP:=(COL:z, "
                 "NUM:3)), ~)), ~)))"},
        TreeCase{u"SELECT a FROM t JOIN u ON t.k = u.k JOIN v ON u.k = v.k, w",
                 "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u(~, TABLE:v(~, TABLE:w))), WHERE(AND(CMP:=(COL:k(TABLE:t, "
                 "~), COL:k(TABLE:u, ~)), CMP:=(COL:k(TABLE:u, ~), COL:k(TABLE:v, ~))), ~)))"},
        // in ON, the table after JOIN is put on the right of an equality
        TreeCase{u"SELECT a FROM t JOIN u ON u.k = t.k AND u.x = 1",
                 "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE(AND(CMP:=(COL:k(TABLE:t, ~), COL:k(TABLE:u, ~)), "
                 "CMP:=(COL:x(TABLE:u, ~), NUM:1)), ~)))"},
        // a table may be called Join, On or Inner
        TreeCase{u"SELECT a FROM Join JOIN On ON Join.k = On.k",
                 "SELECT(COL:a, FROM(TABLE:Join(~, TABLE:On), WHERE(CMP:=(COL:k(TABLE:Join, ~), COL:k(TABLE:On, "
                 "~)), ~)))"},
        TreeCase{u"SELECT a FROM t ON", "SELECT(COL:a, FROM(TABLE:t(IDENT:ON, ~), WHERE))"}));

// Some offsets point back before the place where the mistake becomes certain. 'x!y' is refused at
// its own offset 29, although only the ESCAPE after it makes "!" special, and LEFT is named
// although it could have been a word after t. In "JOIN ON t.k", ON is taken as the table's name
// and t as a word after it, so the "." at offset 25 is the first token that does not fit. '%a_b%'
// fails because its _ stands between two % signs.
INSTANTIATE_TEST_SUITE_P(
    Predicates, ParserDescriptions,
    ::testing::Values(
        DescriptionCase{u"SELECT a FROM t WHERE a NOT LIKE b",
                        "The statement does not parse: syntax error near \"b\" at offset 33; expected a string literal."},
        DescriptionCase{u"SELECT a FROM t WHERE a LIKE 'x' ESCAPE '!!'",
                        "The statement does not parse: syntax error near \"'!!'\" at offset 40; expected an ESCAPE literal "
                        "of one character."},
        DescriptionCase{u"SELECT a FROM t WHERE a LIKE 'x!y' ESCAPE '!'",
                        "The statement does not parse: syntax error near \"'x!y'\" at offset 29; expected a LIKE pattern "
                        "whose escape character stands before %, _ or itself, and whose _ stand before the first % or "
                        "after the last."},
        DescriptionCase{u"SELECT a FROM t WHERE a LIKE '%a_b%'",
                        "The statement does not parse: syntax error near \"'%a_b%'\" at offset 29; expected a LIKE pattern "
                        "whose escape character stands before %, _ or itself, and whose _ stand before the first % or "
                        "after the last."},
        DescriptionCase{u"SELECT a FROM t WHERE a IN ()",
                        "The statement does not parse: syntax error near \")\" at offset 28; expected a value."},
        DescriptionCase{u"SELECT a FROM t WHERE a IN (1 2)",
                        "The statement does not parse: syntax error near \"2\" at offset 30; expected \",\" or \")\"."},
        DescriptionCase{u"SELECT a FROM t WHERE a BETWEEN 1 OR 2",
                        "The statement does not parse: syntax error near \"OR\" at offset 34; expected AND."},
        DescriptionCase{u"SELECT a FROM t WHERE a BETWEEN AND 2",
                        "The statement does not parse: syntax error near \"AND\" at offset 32; expected a value."},
        DescriptionCase{u"SELECT a FROM t WHERE a + 1 IS NULL",
                        "The statement does not parse: syntax error near \"IS\" at offset 28; expected a column before IS."},
        DescriptionCase{u"SELECT a FROM t WHERE a IS NOT 5",
                        "The statement does not parse: syntax error near \"5\" at offset 31; expected NULL."},
        DescriptionCase{u"SELECT a FROM t JOIN u WHERE a = 1",
                        "The statement does not parse: syntax error near \"WHERE\" at offset 23; expected ON."},
        DescriptionCase{u"SELECT a FROM t JOIN u ON",
                        "The statement does not parse: syntax error at the end of the statement (offset 25); expected a "
                        "condition."},
        DescriptionCase{u"SELECT a FROM t JOIN ON t.k = u.k",
                        "The statement does not parse: syntax error near \".\" at offset 25; expected ON."},
        DescriptionCase{u"SELECT a FROM t LEFT JOIN u ON t.k = u.k",
                        "The statement does not parse: syntax error near \"LEFT\" at offset 16; expected JOIN or INNER "
                        "JOIN (only inner joins are supported)."}));

// Walks a right spine (m_pNext) counting the nodes of one type.
size_t CountAlongNext(const CSqlNode* pNode, int32_t nType) {
    // Stops at the first node of another type, so the result is the length of the unbroken run
    // from pNode and not a total for the tree. A null start gives 0. It loops instead of
    // recursing, as the runs measured here reach millions of nodes.
    size_t n = 0;
    for (; pNode && pNode->m_nType == nType; pNode = pNode->m_pNext) ++n;
    return n;
}

// Nested(2) gives "SELECT a FROM t WHERE ((a = 1))": the parentheses balance, so depth is the one
// thing that can get the statement refused.
std::u16string Nested(size_t nDepth) {
    return u"SELECT a FROM t WHERE " + std::u16string(nDepth, u'(') + u"a = 1" + std::u16string(nDepth, u')');
}

TEST(ParserLimits, NestingUpToTheLimitParses) {
    CSqlNodePtr pRoot = Parse(Nested(SQL_MAX_DEPTH));
    // The clauses hang along m_pNext: SELECT, then FROM, then WHERE, whose m_pChild is the
    // condition. The other limit tests reach the condition by the same path.
    const CSqlNode* pNode = pRoot->m_pNext->m_pNext->m_pChild;
    size_t nGroups = 0;
    // Each group is a TOKEN_LPAREN node with its content as child, so going down through m_pChild
    // counts the levels. The loop ends on the comparison inside the innermost pair.
    for (; pNode && pNode->m_nType == TOKEN_LPAREN; pNode = pNode->m_pChild) ++nGroups;
    EXPECT_EQ(nGroups, static_cast<size_t>(SQL_MAX_DEPTH));
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(PrintTree(pNode), "CMP:=(COL:a, NUM:1)");
}

// The limit has to act while parentheses are being opened. A parser that recursed first and
// checked later would use up the stack on the larger inputs.
TEST(ParserLimits, DeeperNestingIsRefused) {
    EXPECT_EQ(Refusal(Nested(SQL_MAX_DEPTH + 1)), "TOODEEP");
    EXPECT_EQ(Refusal(Nested(100000)), "TOODEEP");
    // None of these parentheses is closed, yet the answer is TOODEEP and not SYNTAX: the limit is
    // met long before the end of the text.
    EXPECT_EQ(Refusal(u"SELECT a FROM t WHERE " + std::u16string(1 << 20, u'(')), "TOODEEP");
    // Without a leading SELECT the first token is refused already, so the depth never comes into
    // play.
    EXPECT_EQ(Refusal(std::u16string(1 << 20, u'(')), "SYNTAX");
    // sequential groups are not nested
    std::u16string text = u"SELECT a FROM t WHERE (a = 1)";
    // Makes 5001 groups side by side. They parse because closing a group gives its level back; a
    // count of parentheses instead of open levels would refuse this.
    for (int i = 0; i < 5000; ++i) text += u" AND (a = 1)";
    EXPECT_EQ(Refusal(text), "ok");
}

// Conditions group to the right, so every further AND or OR hangs on m_pNext of the one before it,
// and the chain can be followed, and must be built, without depth. These operators therefore use
// up none of the nesting limit.
TEST(ParserLimits, LongConditionChainsAreFlat) {
    const size_t nAnds = 100000;
    std::u16string text = u"SELECT a FROM t WHERE a = 1";
    // Even i appends AND and odd i appends OR, starting with AND. The loop below relies on this to
    // tell from the operator's position alone which type it must have.
    for (size_t i = 0; i < nAnds; ++i) text += (i % 2 ? u" OR a = 1" : u" AND a = 1");
    CSqlNodePtr pRoot = Parse(text);
    const CSqlNode* pCondition = pRoot->m_pNext->m_pNext->m_pChild;
    size_t nOperators = 0;
    const CSqlNode* pLast = pCondition;
    for (; pLast && (pLast->m_nType == TOKEN_AND || pLast->m_nType == TOKEN_OR); pLast = pLast->m_pNext) {
        // ASSERT instead of EXPECT, so that a wrong tree stops at its first bad node and does not
        // log up to 100000 failures.
        ASSERT_EQ(pLast->m_nType, nOperators % 2 ? TOKEN_OR : TOKEN_AND);
        ASSERT_EQ(PrintTree(pLast->m_pChild), "CMP:=(COL:a, NUM:1)");
        ++nOperators;
    }
    EXPECT_EQ(nOperators, nAnds);
    // The last operator's right side is the final comparison itself. Together with the count, this
    // shows that no condition was lost or added at the end of the chain.
    EXPECT_EQ(PrintTree(pLast), "CMP:=(COL:a, NUM:1)");
}

// A sign is an ARITH node without a child whose operand is m_pNext, so 100000 of them form one run
// along m_pNext that ends at the number. Unlike NOT and parentheses, signs in a condition cost no
// nesting level.
TEST(ParserLimits, LongArithmeticAndUnaryChainsAreFlat) {
    std::u16string text = u"SELECT a FROM t WHERE a = ";
    for (int i = 0; i < 100000; ++i) text += u"- ";
    text += u"1";
    CSqlNodePtr pRoot = Parse(text);
    const CSqlNode* pCompare = pRoot->m_pNext->m_pNext->m_pChild;
    EXPECT_EQ(CountAlongNext(pCompare->m_pNext, TOKEN_ARITH), 100000u);
}

// 10 MB of statement: select items, words hung along the child chain (the
// deepest shape a tree can take), and blanks.
TEST(ParserLimits, TenMegabyteStatements) {
    // The size is compared in char16_t units: (10 << 20) / 2 = 5242880 units of two bytes are the
    // 10 MB.
    std::u16string text = u"SELECT c0";
    // Starts at 1 for c0, which is already in the text. The increment in the loop names the next
    // column and counts it at once: the first pass appends c1 and leaves 2, so nItems is the
    // number of columns when the loop ends.
    size_t nItems = 1;
    while (text.size() < (10u << 20) / sizeof(char16_t)) {
        text += u", c" + Wide(std::to_string(nItems++));
    }
    text += u" FROM t";
    CSqlNodePtr pRoot = Parse(text);
    EXPECT_EQ(CountAlongNext(pRoot->m_pChild, TOKEN_COLUMN), nItems);

    // Words after a column name hang each below the one before, so this statement grows along
    // m_pChild where the list above grew along m_pNext. "SELECT a" takes 8 units and each word 2
    // more, which makes 2621436 words up to the limit.
    std::u16string words = u"SELECT a";
    size_t nWords = 0;
    for (; words.size() < (10u << 20) / sizeof(char16_t); ++nWords) words += u" w";
    words += u" FROM t";
    // The assignment also frees the first tree, a list of siblings, so freeing a long m_pNext
    // chain is exercised here and freeing a long m_pChild chain by the reset below.
    pRoot = Parse(words);
    size_t nChain = 0;
    for (const CSqlNode* p = pRoot->m_pChild->m_pChild; p; p = p->m_pChild) ++nChain;
    EXPECT_EQ(nChain, nWords);
    pRoot.reset();  // deleting a chain of five million nodes must not recurse

    // 5 << 20 is 5242880 blanks between two tokens. They must leave no trace in the tree, which is
    // the same as for the short statement.
    std::u16string blanks = u"SELECT" + std::u16string(5u << 20, u' ') + u"* FROM t";
    EXPECT_EQ(PrintTree(Parse(blanks).get()), "SELECT(COL:*, FROM(TABLE:t, WHERE))");
}

// Any text gives a tree or a parse failure: statements made of random
// fragments, lexically valid and not, never crash, hang or leak.
TEST(ParserLimits, RandomFragmentsGiveTreeOrRefusal) {
    // Most fragments end in a blank and so stay separate tokens. The bare "'" and "[" open a quote
    // that swallows what follows up to the next such character, and "'t'." runs straight into its
    // successor. Of the last two, the control character counts as a blank and the non-breaking
    // space is refused unless quoted.
    static const char16_t* const s_apszFragments[] = {
        u"SELECT ", u"UPDATE ", u"FROM ", u"WHERE ", u"SET ", u"AND ", u"OR ", u"ORDER ", u"BY ", u"HINT ",
        u"AS ", u"a ", u"t ", u"* ", u"( ", u") ", u", ", u". ", u"= ", u"< ", u">= ", u"- ", u"+ ", u"/ ",
        u"'s' ", u"'t'.", u"12 ", u"\"q q\" ", u"[b[ ", u"`c` ", u"; ", u"'", u"[", u"\x01", u"\u00A0"};
    // The fixed seed makes a failure repeatable. The standard fixes the output of mt19937, and the
    // plain % below avoids the distribution classes, whose results may differ between libraries,
    // so the same statements are built everywhere.
    std::mt19937 rng(1234);
    size_t nParsed = 0;
    for (int i = 0; i < 20000; ++i) {
        // Every second text starts with SELECT; otherwise nearly all would be refused at their
        // first token and the rest of the grammar would hardly be reached.
        std::u16string text = i % 2 ? u"SELECT " : u"";
        int n = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < n; ++k) text += s_apszFragments[rng() % std::size(s_apszFragments)];
        try {
            CSqlNodePtr pRoot = Parse(text);
            ASSERT_NE(pRoot, nullptr);
            // A text that parses must give a whole statement, so its root can be nothing but
            // SELECT or UPDATE. The text is logged because the loop index alone would not tell
            // what was built.
            ASSERT_TRUE(pRoot->m_nType == TOKEN_SELECT || pRoot->m_nType == TOKEN_UPDATE) << Narrow(text.c_str());
            ++nParsed;
        } catch (const CSqlParseError&) {
        }
    }
    // Refusals are swallowed above, so a parser that refused everything would pass the loop; this
    // makes sure that at least one tree was built and checked.
    EXPECT_GT(nParsed, 0u);
}

// NOT costs a level of nesting, as a parenthesis does.
TEST(ParserLimits, NotNestsAsDeepAsParentheses) {
    // Holds exactly SQL_MAX_DEPTH times NOT, the most that may parse. The second statement puts
    // one more in front, so the two calls stand on either side of the limit.
    std::u16string nots;
    for (int i = 0; i < SQL_MAX_DEPTH; ++i) nots += u"NOT ";
    EXPECT_NO_THROW(Parse(u"SELECT a FROM t WHERE " + nots + u"a = 1"));
    try {
        Parse(u"SELECT a FROM t WHERE NOT " + nots + u"a = 1");
        FAIL() << "parsed";
    } catch (const CSqlParseError& e) {
        // The reason is checked, not just the throw, because a syntax error would also land in
        // this handler.
        EXPECT_EQ(e.m_eReason, SQL_E_TOODEEP);
    }
}

}  // namespace

namespace {

// The select list's expressions and the clauses after WHERE; the words they
// use stay names wherever they stood as names before.
INSTANTIATE_TEST_SUITE_P(
    SelectForms, ParserTrees,
    ::testing::Values(
        TreeCase{u"SELECT a FROM t LIMIT 5", "SELECT(COL:a, FROM(TABLE:t, WHERE(~, LIMIT:5)))"},
        TreeCase{u"SELECT a FROM t WHERE a = b LIMIT 5 OFFSET 2",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a, COL:b), LIMIT:5(NUM:2, ~))))"},
        TreeCase{u"SELECT TOP 3 a FROM t ORDER BY a DESC",
                 "SELECT(COL:a, FROM(TABLE:t, WHERE(~, ORDER(COL:a(IDENT:DESC, ~), LIMIT:3))))"},
        TreeCase{u"SELECT DISTINCT a, b FROM t", "SELECT:DISTINCT(COL:a(~, COL:b), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT Distinct FROM t", "SELECT(COL:Distinct, FROM(TABLE:t, WHERE))"},
        // a quoted name is never the keyword
        TreeCase{u"SELECT \"DISTINCT\" x FROM t LIMIT [LIMIT[", "SELECT(COL:DISTINCT(IDENT:x, ~), FROM(TABLE:t(IDENT:LIMIT(IDENT:LIMIT, ~), ~), WHERE))"},
        TreeCase{u"SELECT distinct AS d FROM t", "SELECT(COL:distinct(IDENT:AS(IDENT:d, ~), ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT a FROM t limit", "SELECT(COL:a, FROM(TABLE:t(IDENT:limit, ~), WHERE))"},
        TreeCase{u"SELECT Top, Count FROM Limit", "SELECT(COL:Top(~, COL:Count), FROM(TABLE:Limit, WHERE))"},
        // operators group to the left, "*" before "+" before "||"
        TreeCase{u"SELECT a - b - c FROM t",
                 "SELECT(ITEM(ARITH:-(ARITH:-(COL:a, COL:b), COL:c), ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT a || b + c * 2 AS x FROM t",
                 "SELECT(ITEM:x(CONCAT:||(COL:a, ARITH:+(COL:b, ARITH:*(COL:c, NUM:2))), ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT -t.a y FROM t", "SELECT(ITEM:y(ARITH:-(~, COL:a(TABLE:t, ~)), ~), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT COUNT(*), COUNT(DISTINCT a), SUBSTR(a, 1, 2) FROM t",
                 "SELECT(ITEM(CALL:COUNT(ARG(ARITH:*, ~), ~), ITEM(CALL:COUNT(ARG:DISTINCT(COL:a, ~), ~), "
                 "ITEM(CALL:SUBSTR(ARG(COL:a, ARG(NUM:1, ARG(NUM:2, ~))), ~), ~))), FROM(TABLE:t, WHERE))"},
        TreeCase{u"SELECT a, COUNT(*) FROM t GROUP BY a, t.b HAVING COUNT(*) > 1 AND SUM(c) < 9 ORDER BY COUNT(*) DESC",
                 "SELECT(COL:a(~, ITEM(CALL:COUNT(ARG(ARITH:*, ~), ~), ~)), FROM(TABLE:t, WHERE(~, "
                 "ORDER(ITEM:DESC(CALL:COUNT(ARG(ARITH:*, ~), ~), ~), GROUP(COL:a(~, COL:b(TABLE:t, ~)), "
                 "HAVING(AND(CMP:>(CALL:COUNT(ARG(ARITH:*, ~), ~), NUM:1), CMP:<(CALL:SUM(ARG(COL:c, ~), ~), NUM:9)), ~))))))"},
        TreeCase{u"SELECT a FROM t GROUP", "SELECT(COL:a, FROM(TABLE:t(IDENT:GROUP, ~), WHERE))"}));

// "1.5" is one number token, so it is refused as a whole at offset 22 and not at its point. LIMIT
// after TOP is refused at the keyword, before its number is looked at. Inside a call no word may
// follow a name, so the b of "SUM(a b)" is an error where "SELECT a b" would take it as a word of
// a. A single "|" fails in the lexer, since only "||" is an operator.
INSTANTIATE_TEST_SUITE_P(
    SelectForms, ParserDescriptions,
    ::testing::Values(
        DescriptionCase{u"SELECT a FROM t LIMIT 1.5",
                        "The statement does not parse: syntax error near \"1.5\" at offset 22; expected a whole number."},
        DescriptionCase{u"SELECT TOP 2 a FROM t LIMIT 3",
                        "The statement does not parse: syntax error near \"LIMIT\" at offset 22; expected TOP or LIMIT, not both."},
        DescriptionCase{u"SELECT a FROM t LIMIT 3 OFFSET b",
                        "The statement does not parse: syntax error near \"b\" at offset 31; expected a whole number."},
        DescriptionCase{u"SELECT SUM(a b) FROM t",
                        "The statement does not parse: syntax error near \"b\" at offset 13; expected \",\" or \")\"."},
        DescriptionCase{u"SELECT a + FROM t",
                        "The statement does not parse: syntax error near \"FROM\" at offset 11; expected a value."},
        DescriptionCase{u"SELECT a FROM t GROUP BY 5",
                        "The statement does not parse: syntax error near \"5\" at offset 25; expected a name."},
        DescriptionCase{u"SELECT a | b FROM t",
                        "The statement does not parse: character that can begin no token near \"|\" at offset 9."}));

// Operators in the select list group to the left, so each further one pushes the expression before
// it a level down the child side: "a - b - c" is (a - b) - c. SQL_MAX_DEPTH operators are the most
// accepted, and one more is refused with a reason of its own, TOOCOMPLEX, not the TOODEEP of
// parentheses and NOT. Conditions after WHERE group to the right and have no such limit in the
// chain tests above.
TEST(ParserLimits, LongExpressionsAreRefused) {
    std::u16string text = u"SELECT a";
    for (int i = 0; i < SQL_MAX_DEPTH; ++i) text += u" + a";
    EXPECT_EQ(Refusal(text + u" FROM t"), "ok");
    // text itself was not changed by the line before, so this statement has exactly one operator
    // more than the one accepted.
    EXPECT_EQ(Refusal(text + u" + a FROM t"), "TOOCOMPLEX");
}

}  // namespace
