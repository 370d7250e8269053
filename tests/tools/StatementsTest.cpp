// Cutting shell input into statements at ";" outside the dialect's quotes.
#include "Statements.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell {
namespace {

// Passes shell lines to a StatementBuffer and compares the statements it cuts off and the text it
// leaves over. Next is called after each line until it has nothing more, because one line can
// complete several statements and a statement can span several lines. TakeRest comes last and
// gives what no ";" has ended. StripStatementEnd, tested at the end, handles a single statement
// under the same quoting rule.
std::vector<std::string> Split(const std::vector<std::string>& lines, std::string* pRest) {
    StatementBuffer buffer;
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        buffer.AddLine(line);
        while (auto s = buffer.Next()) out.push_back(*s);
    }
    *pRest = buffer.TakeRest();
    return out;
}

// Lines are joined with a newline, and an open quote carries over to the next line. Blanks around
// a statement go, while those inside it stay, so "  FROM b" keeps its indent. Empty statements are
// dropped and do not come back as empty strings.
TEST(StatementBuffer, SplitsOnlyOutsideQuotes) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> statements;
        const char* rest;
    } cases[] = {
        {"one", {"SELECT a FROM b;"}, {"SELECT a FROM b"}, ""},
        {"two on a line", {"SELECT a FROM b; SELECT c FROM d;"}, {"SELECT a FROM b", "SELECT c FROM d"}, ""},
        {"over lines", {"SELECT a", "  FROM b", "WHERE c = 1;"}, {"SELECT a\n  FROM b\nWHERE c = 1"}, ""},
        {"empty statements", {";;", " ; SELECT a FROM b;"}, {"SELECT a FROM b"}, ""},
        {"literal", {"SELECT a FROM b WHERE c = 'x;y';"}, {"SELECT a FROM b WHERE c = 'x;y'"}, ""},
        {"double quotes", {"SELECT \"a;b\" FROM t;"}, {"SELECT \"a;b\" FROM t"}, ""},
        {"grave accents", {"SELECT `a;b` FROM t;"}, {"SELECT `a;b` FROM t"}, ""},
        // A name opened by "[" closes at the next "[", as the provider reads it.
        {"brackets", {"SELECT [a;]b[ FROM t;"}, {"SELECT [a;]b[ FROM t"}, ""},
        {"bracket closed by ]", {"SELECT [a] FROM t;", "x;"}, {}, "SELECT [a] FROM t;\nx;"},
        {"quote over lines", {"SELECT a FROM b WHERE c = 'one", "two;';"},
         {"SELECT a FROM b WHERE c = 'one\ntwo;'"}, ""},
        {"unterminated rest", {"SELECT a FROM b; SELECT c"}, {"SELECT a FROM b"}, "SELECT c"},
        {"other quote inside", {"SELECT a FROM b WHERE c = '\"';", "SELECT 1;"},
         {"SELECT a FROM b WHERE c = '\"'", "SELECT 1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rest;
        EXPECT_EQ(Split(c.lines, &rest), c.statements);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(StatementBuffer, EmptyMeansOnlyBlanksPending) {
    StatementBuffer buffer;
    EXPECT_TRUE(buffer.Empty());
    buffer.AddLine("   ");
    EXPECT_TRUE(buffer.Empty());
    buffer.AddLine("SELECT a");
    EXPECT_FALSE(buffer.Empty());
    buffer.AddLine("FROM b;");
    // The line of blanks added first has left no trace in the statement, not even its newline.
    EXPECT_EQ(buffer.Next(), std::optional<std::string>("SELECT a\nFROM b"));
    EXPECT_TRUE(buffer.Empty());
}

// A ";" is removed just when nothing but blanks follows it and no quote holds it; the blanks
// around the statement go too. A lone ";" gives an empty string.
TEST(StripStatementEnd, RemovesOneTrailingSemicolonOutsideQuotes) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"SELECT a FROM b", "SELECT a FROM b"},
        {"  SELECT a FROM b ;  \n", "SELECT a FROM b"},
        {"SELECT a FROM b WHERE c = 'x;'", "SELECT a FROM b WHERE c = 'x;'"},
        // Text after the ";" is left for the provider to refuse.
        {"SELECT a FROM b; SELECT c FROM d", "SELECT a FROM b; SELECT c FROM d"},
        {";", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StripStatementEnd(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace tarnwell
