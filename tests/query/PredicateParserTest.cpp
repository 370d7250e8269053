// The predicates of a condition (NOT, LIKE, IN, BETWEEN, IS NULL) and JOIN ...
// ON: their trees, the names that keep meaning what they meant, and the
// refusals with their token and offset.
#include "SqlText.h"

#include <gtest/gtest.h>

namespace {

// Parses one statement with a parser that lives only for this call. Callers print the returned
// tree after that parser is gone, so the tree must not lean on it. A refusal is not handled here:
// the CSqlParseError passes through, and each test decides whether that is a failure or the
// expected result.
CSqlNodePtr Parse(const std::u16string& text) {
    // The parser receives a pointer without a length, so the text has to be null-terminated, which
    // c_str() guarantees.
    CSqlParser parser(text.c_str());
    return parser.ParseStatement();
}

// A statement that must parse, paired with the exact print of its tree. Both members point at
// string literals, so copying a case into the parameter list is shallow and leaves nothing to
// free.
struct PredicateTreeCase {
    const char16_t* text;
    // Operators keep their first operand as the child and the second as the next link, so a LIKE
    // 'x%' prints LIKE(COL:a, STR:x%). A negated predicate carries NOT as its text, as in
    // LIKE:NOT, and an ESCAPE literal hangs on the pattern's next link: STR:x!%(~, STR:!). IS has
    // no second operand and ends in "~".
    const char* tree;
};

// GoogleTest finds this overload by argument lookup when it prints a parameter; without it a
// failing case would show up as raw bytes instead of its statement.
void PrintTo(const PredicateTreeCase& c, std::ostream* os) { *os << Narrow(c.text); }

// Holds no state; it exists because TEST_P needs a fixture that fixes the parameter type.
class PredicateTrees : public ::testing::TestWithParam<PredicateTreeCase> {};

TEST_P(PredicateTrees, Shape) {
    const PredicateTreeCase& c = GetParam();
    // Declared outside the try block because the comparison after it reads the tree.
    CSqlNodePtr pRoot;
    try {
        pRoot = Parse(c.text);
    } catch (const CSqlParseError& e) {
        // FAIL returns from the test, so a refused statement never reaches the comparison with a
        // null root. The reason and offset are reported here because the exception would otherwise
        // say little about which word was refused.
        FAIL() << Narrow(c.text) << ": refused, " << ReasonName(e.m_eReason) << " at " << e.m_nOffset;
    }
    // The whole tree is compared as one string, so a wrong type, text or link anywhere in it fails
    // the case.
    EXPECT_EQ(PrintTree(pRoot.get()), c.tree) << Narrow(c.text);
}

// Trees print as NAME[:text](child, next); "~" is a null link.
INSTANTIATE_TEST_SUITE_P(
    Predicates, PredicateTrees,
    ::testing::Values(
        PredicateTreeCase{u"SELECT a FROM t WHERE a LIKE 'x%'",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(LIKE(COL:a, STR:x%), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE t.a not like 'x!%' escape '!'",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(LIKE:NOT(COL:a(TABLE:t, ~), STR:x!%(~, STR:!)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE a IN ('x', 2, b + 1)",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(IN(COL:a, LIST(STR:x, LIST(NUM:2, LIST(ARITH:+(COL:b, "
                          "NUM:1), ~)))), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE a NOT IN (1)",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(IN:NOT(COL:a, LIST(NUM:1, ~)), ~)))"},
        // BETWEEN's AND is its own; the AND after it joins the next condition
        PredicateTreeCase{u"SELECT a FROM t WHERE a BETWEEN 1 AND b * 2 AND c = 1",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(BETWEEN(COL:a, LIST(NUM:1, LIST(ARITH:*(COL:b, NUM:2), ~))), "
                          "CMP:=(COL:c, NUM:1)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE a + 1 NOT BETWEEN 1 AND 2",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(BETWEEN:NOT(ARITH:+(COL:a, NUM:1), LIST(NUM:1, LIST(NUM:2, ~))), "
                          "~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE a IS NULL OR t.b is not null",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(OR(IS(COL:a, ~), IS:NOT(COL:b(TABLE:t, ~), ~)), ~)))"},
        // NOT binds to the comparison after it, and stacks
        PredicateTreeCase{u"SELECT a FROM t WHERE NOT a = 1 AND b = 2",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(AND(NOT(CMP:=(COL:a, NUM:1), ~), CMP:=(COL:b, NUM:2)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE NOT NOT (a = 1 OR b LIKE 'x')",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(NOT(NOT(LP(OR(CMP:=(COL:a, NUM:1), LIKE(COL:b, STR:x)), ~), ~), "
                          "~), ~)))"},
        // the words stay names where no predicate can stand: a column NOT,
        // a column a of the table LIKE, a quoted "IS", a column "in"
        PredicateTreeCase{u"SELECT a FROM t WHERE NOT = 1",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:NOT, NUM:1), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE a LIKE = 1",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(CMP:=(COL:a(IDENT:LIKE, ~), NUM:1), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t WHERE t.a \"IS\" NULL",
                          "SELECT(COL:a, FROM(TABLE:t, WHERE(COL:a(TABLE:t(IDENT:IS(IDENT:NULL, ~), ~), ~), ~)))"},
        PredicateTreeCase{u"SELECT in, like FROM t WHERE in = 1 ORDER BY like",
                          "SELECT(COL:in(~, COL:like), FROM(TABLE:t, WHERE(CMP:=(COL:in, NUM:1), ORDER(COL:like, ~))))"},
        // JOIN ... ON: the tables of the FROM list, the ON conditions ANDed
        // before WHERE's, a chain grouped
        PredicateTreeCase{u"SELECT a FROM t JOIN u ON t.k = u.k",
                          "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE(CMP:=(COL:k(TABLE:t, ~), COL:k(TABLE:u, ~)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t INNER JOIN u HINT('x') ON t.k = u.k OR x = 1 WHERE y = 2 OR z = 3",
                          "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u(IDENT:HINT(~, STR:x), ~)), WHERE(AND(LP(OR(CMP:=(COL:k("
                          "TABLE:t, ~), COL:k(TABLE:u, ~)), CMP:=(COL:x, NUM:1)), ~), LP(OR(CMP:=(COL:y, NUM:2), CMP:=(COL:z, "
                          "NUM:3)), ~)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t JOIN u ON t.k = u.k JOIN v ON u.k = v.k, w",
                          "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u(~, TABLE:v(~, TABLE:w))), WHERE(AND(CMP:=(COL:k(TABLE:t, "
                          "~), COL:k(TABLE:u, ~)), CMP:=(COL:k(TABLE:u, ~), COL:k(TABLE:v, ~))), ~)))"},
        // in ON, the table after JOIN is put on the right of an equality
        PredicateTreeCase{u"SELECT a FROM t JOIN u ON u.k = t.k AND u.x = 1",
                          "SELECT(COL:a, FROM(TABLE:t(~, TABLE:u), WHERE(AND(CMP:=(COL:k(TABLE:t, ~), COL:k(TABLE:u, ~)), "
                          "CMP:=(COL:x(TABLE:u, ~), NUM:1)), ~)))"},
        // a table may be called Join, On or Inner
        PredicateTreeCase{u"SELECT a FROM Join JOIN On ON Join.k = On.k",
                          "SELECT(COL:a, FROM(TABLE:Join(~, TABLE:On), WHERE(CMP:=(COL:k(TABLE:Join, ~), COL:k(TABLE:On, "
                          "~)), ~)))"},
        PredicateTreeCase{u"SELECT a FROM t ON", "SELECT(COL:a, FROM(TABLE:t(IDENT:ON, ~), WHERE))"}));

// The refusals of the new forms: what is wrong, the token and its offset.
struct PredicateRefusalCase {
    const char16_t* text;
    // The full message, compared word for word, so a change of wording in the parser's messages
    // must be made here too. Offsets count from zero: in the first case "SELECT a FROM t WHERE "
    // takes 0 to 21, a is at 22, NOT at 24, LIKE at 28 and the refused b at 33. At the end of the
    // text the offset is its length, 25 for "SELECT a FROM t JOIN u ON".
    const char* description;
};

void PrintTo(const PredicateRefusalCase& c, std::ostream* os) { *os << Narrow(c.text); }

// Kept apart from PredicateTrees because a suite has a single parameter type.
class PredicateRefusals : public ::testing::TestWithParam<PredicateRefusalCase> {};

// Here the exception is the expected outcome, the reverse of the Shape test.
TEST_P(PredicateRefusals, NameTokenAndOffset) {
    const PredicateRefusalCase& c = GetParam();
    try {
        Parse(c.text);
        // Reached only when Parse did not throw, which means a statement that should be refused
        // was accepted.
        FAIL() << "parsed: " << Narrow(c.text);
    } catch (const CSqlParseError& e) {
        // The description is built from the same text that was parsed, since the offset in the
        // error refers to it. Narrow yields a std::string, so the comparison with the literal is
        // by content, not by pointer.
        EXPECT_EQ(Narrow(DescribeParseError(c.text, e).c_str()), c.description) << Narrow(c.text);
    }
}

// A refused literal is reported at its opening quote, as with 'x!y' at offset 29. That pattern
// fails because its escape character stands before y; '%a_b%' fails because its _ lies between the
// first and last %. In "JOIN ON t.k = u.k" the word ON is taken as the table's name and t as a
// word after it, so the parser asks for ON only at the dot, offset 25. LEFT is refused at its own
// offset, 16, before JOIN is reached.
INSTANTIATE_TEST_SUITE_P(
    Predicates, PredicateRefusals,
    ::testing::Values(
        PredicateRefusalCase{u"SELECT a FROM t WHERE a NOT LIKE b",
                             "The statement does not parse: syntax error near \"b\" at offset 33; expected a string literal."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a LIKE 'x' ESCAPE '!!'",
                             "The statement does not parse: syntax error near \"'!!'\" at offset 40; expected an ESCAPE literal "
                             "of one character."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a LIKE 'x!y' ESCAPE '!'",
                             "The statement does not parse: syntax error near \"'x!y'\" at offset 29; expected a LIKE pattern "
                             "whose escape character stands before %, _ or itself, and whose _ stand before the first % or "
                             "after the last."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a LIKE '%a_b%'",
                             "The statement does not parse: syntax error near \"'%a_b%'\" at offset 29; expected a LIKE pattern "
                             "whose escape character stands before %, _ or itself, and whose _ stand before the first % or "
                             "after the last."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a IN ()",
                             "The statement does not parse: syntax error near \")\" at offset 28; expected a value."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a IN (1 2)",
                             "The statement does not parse: syntax error near \"2\" at offset 30; expected \",\" or \")\"."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a BETWEEN 1 OR 2",
                             "The statement does not parse: syntax error near \"OR\" at offset 34; expected AND."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a BETWEEN AND 2",
                             "The statement does not parse: syntax error near \"AND\" at offset 32; expected a value."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a + 1 IS NULL",
                             "The statement does not parse: syntax error near \"IS\" at offset 28; expected a column before IS."},
        PredicateRefusalCase{u"SELECT a FROM t WHERE a IS NOT 5",
                             "The statement does not parse: syntax error near \"5\" at offset 31; expected NULL."},
        PredicateRefusalCase{u"SELECT a FROM t JOIN u WHERE a = 1",
                             "The statement does not parse: syntax error near \"WHERE\" at offset 23; expected ON."},
        PredicateRefusalCase{u"SELECT a FROM t JOIN u ON",
                             "The statement does not parse: syntax error at the end of the statement (offset 25); expected a "
                             "condition."},
        PredicateRefusalCase{u"SELECT a FROM t JOIN ON t.k = u.k",
                             "The statement does not parse: syntax error near \".\" at offset 25; expected ON."},
        PredicateRefusalCase{u"SELECT a FROM t LEFT JOIN u ON t.k = u.k",
                             "The statement does not parse: syntax error near \"LEFT\" at offset 16; expected JOIN or INNER "
                             "JOIN (only inner joins are supported)."}));

// NOT costs a level of nesting, as a parenthesis does.
TEST(PredicateLimits, NotNestsAsDeepAsParentheses) {
    std::u16string nots;
    // The trailing blank keeps the words apart; without it they would run together into one long
    // name.
    for (int i = 0; i < SQL_MAX_DEPTH; ++i) nots += u"NOT ";
    // Exactly SQL_MAX_DEPTH levels must still parse, so the limit is inclusive and the comparison
    // under the last NOT may not use up a level of its own.
    EXPECT_NO_THROW(Parse(u"SELECT a FROM t WHERE " + nots + u"a = 1"));
    try {
        // One more NOT makes SQL_MAX_DEPTH + 1 levels, the smallest count that must be refused.
        Parse(u"SELECT a FROM t WHERE NOT " + nots + u"a = 1");
        FAIL() << "parsed";
    } catch (const CSqlParseError& e) {
        // The reason is checked so that a plain syntax error cannot pass for the depth limit; the
        // offset is left open.
        EXPECT_EQ(e.m_eReason, SQL_E_TOODEEP);
    }
}

}  // namespace
