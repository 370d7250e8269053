// The table list: names in FROM order, row paths from hints and join marks.
#include "QueryHarness.h"
#include "SqlText.h"

#include <gtest/gtest.h>

namespace {

// Table list of a statement as name="path" joined by blanks.
std::string Tables(const std::u16string& sql) {
    CSqlParser parser(sql.c_str());
    CSqlNodePtr pRoot = parser.ParseStatement();
    CTestQuery query;
    EXPECT_EQ(S_OK, query.PrepareTables(pRoot.get()));
    std::string s;
    for (size_t i = 0; i < query.m_aTables.GetCount(); ++i) {
        if (i) s += " ";
        const CTableEntry& entry = query.m_aTables[i];
        s += Narrow(entry.m_bstrName.m_str ? entry.m_bstrName.m_str : u"") + "=\"" +
             Narrow(entry.m_bstrPath.m_str ? entry.m_bstrPath.m_str : u"") + "\"";
    }
    return s;
}

struct TablesCase {
    const char16_t* sql;
    const char* tables;
};

void PrintTo(const TablesCase& c, std::ostream* os) { *os << Narrow(c.sql); }

class TableList : public ::testing::TestWithParam<TablesCase> {};

TEST_P(TableList, Paths) {
    const TablesCase& c = GetParam();
    EXPECT_EQ(Tables(c.sql), c.tables) << Narrow(c.sql);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableList,
    ::testing::Values(
        TablesCase{u"SELECT * FROM", ""}, TablesCase{u"SELECT * FROM a, b, c", "a=\".\" b=\".\" c=\".\""},
        // an equality of qualified columns marks the table on its right
        TablesCase{u"SELECT * FROM a, b WHERE a.id = b.aid", "a=\".\" b=\"\""},
        TablesCase{u"SELECT * FROM a, b WHERE b.aid = a.id", "a=\"\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE 'a'.id = 'b'.aid", "a=\".\" b=\"\""},
        // through groups, AND and OR
        TablesCase{u"SELECT * FROM a, b WHERE (a.id = b.aid)", "a=\".\" b=\"\""},
        TablesCase{u"SELECT * FROM a, b WHERE ((a.id) = (b.aid))", "a=\".\" b=\"\""},
        TablesCase{u"SELECT * FROM a, b, c WHERE x = 1 AND (y = 2 OR a.id = c.aid) AND a.id = b.aid",
                   "a=\".\" b=\"\" c=\"\""},
        TablesCase{u"SELECT * FROM a, b WHERE (x = 1 OR a.id = b.aid) AND y = 2", "a=\".\" b=\"\""},
        // not an equality of two qualified columns, or under arithmetic
        TablesCase{u"SELECT * FROM a, b WHERE a.id < b.aid", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE a.id >= b.aid", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE a.id = b.aid + 1", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE a.x + (a.id = b.aid)", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE id = b.aid", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE a.id = 'b'", "a=\".\" b=\".\""},
        TablesCase{u"SELECT * FROM a, b WHERE = b.aid", "a=\".\" b=\".\""},
        // an unqualified reference with words: its first word is looked up
        TablesCase{u"SELECT * FROM a, b WHERE a.id = aid b", "a=\".\" b=\"\""},
        // a qualifier naming no table of FROM, and an alias, mark nothing
        TablesCase{u"SELECT * FROM a WHERE a.id = c.x", "a=\".\""},
        TablesCase{u"SELECT * FROM a, b bb WHERE a.id = bb.aid", "a=\".\" b=\".\""},
        // two tables of one name: the first is marked
        TablesCase{u"SELECT * FROM a, b, b WHERE a.id = b.x", "a=\".\" b=\"\" b=\".\""},
        // hints: the value without quotes, any case of HINT, the last one wins, kept over a join
        TablesCase{u"SELECT * FROM a, b HINT('x/y[@k]') WHERE a.id = b.aid", "a=\".\" b=\"x/y[@k]\""},
        TablesCase{u"SELECT * FROM a, b hint(p) HiNt(5)", "a=\".\" b=\"5\""},
        TablesCase{u"SELECT * FROM a, b alias HINT(\"q q\") more", "a=\".\" b=\"q q\""},
        TablesCase{u"SELECT * FROM a, b HINT(FROM)", "a=\".\" b=\"\""},
        TablesCase{u"SELECT * FROM a, b HINT", "a=\".\" b=\"\""},
        TablesCase{u"SELECT * FROM a, b HINT('/')", "a=\".\" b=\"/\""},
        // names compare exactly
        TablesCase{u"SELECT * FROM a, B WHERE a.id = b.x", "a=\".\" B=\".\""}));

TEST(TableList, FindTableIsExactAndFirst) {
    CSqlParser parser(u"SELECT * FROM Book, book, book");
    CSqlNodePtr pRoot = parser.ParseStatement();
    CTestQuery query;
    ASSERT_EQ(S_OK, query.PrepareTables(pRoot.get()));
    EXPECT_EQ(query.FindTable(u"Book"), 0);
    EXPECT_EQ(query.FindTable(u"book"), 1);
    EXPECT_EQ(query.FindTable(u"BOOK"), -1);
    EXPECT_EQ(query.FindTable(u""), -1);
    EXPECT_EQ(query.FindTable(nullptr), -1);
}

TEST(TableList, MarkJoinedTablesTakesNull) {
    CTestQuery query;
    query.MarkJoinedTables(nullptr);
    EXPECT_EQ(query.m_aTables.GetCount(), 0u);
}

// The join at the end of 100,000 conditions is still found, without a deep
// recursion over the chain.
TEST(TableList, JoinAtTheEndOfALongChain) {
    std::u16string sql = u"SELECT * FROM a, b WHERE x = 1";
    for (int i = 0; i < 100000; ++i) sql += i % 2 ? u" OR x = 1" : u" AND x = 1";
    sql += u" AND a.id = b.aid";
    EXPECT_EQ(Tables(sql), "a=\".\" b=\"\"");
}

}  // namespace
