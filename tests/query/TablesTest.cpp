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
    CSqlParser parser(u"SELECT * FROM Book, book, BOOK");
    CSqlNodePtr pRoot = parser.ParseStatement();
    CTestQuery query;
    ASSERT_EQ(S_OK, query.PrepareTables(pRoot.get()));
    EXPECT_EQ(query.FindTable(u"Book"), 0);
    EXPECT_EQ(query.FindTable(u"book"), 1);
    EXPECT_EQ(query.FindTable(u"BOOK"), 2);
    EXPECT_EQ(query.FindTable(u"BoOk"), -1);
    EXPECT_EQ(query.FindTable(u""), -1);
    EXPECT_EQ(query.FindTable(nullptr), -1);
}

// The FROM list "t0, t1, ..." of n tables.
std::u16string FromList(size_t n) {
    std::u16string sql = u"SELECT * FROM t0";
    for (size_t i = 1; i < n; ++i) {
        sql += u", t";
        for (char c : std::to_string(i)) sql += static_cast<char16_t>(c);
    }
    return sql;
}

struct RefusedCase {
    std::u16string sql;
    const char* reason;  // the error description
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << Narrow(c.sql.substr(0, 60).c_str()); }

class RefusedTableList : public ::testing::TestWithParam<RefusedCase> {};

// A FROM list the stylesheet cannot run is refused with a reason, and no
// entry is made for any of its tables.
TEST_P(RefusedTableList, GivesErrorsInCommandAndNoTables) {
    const RefusedCase& c = GetParam();
    CSqlParser parser(c.sql.c_str());
    CSqlNodePtr pRoot = parser.ParseStatement();
    ASSERT_TRUE(pRoot);
    CTestQuery query;
    TakeErrorDescription();
    EXPECT_EQ(DB_E_ERRORSINCOMMAND, query.PrepareTables(pRoot.get()));
    EXPECT_EQ(Narrow(TakeErrorDescription().c_str()), c.reason);
    EXPECT_EQ(query.m_aTables.GetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RefusedTableList,
    ::testing::Values(
        RefusedCase{FromList(CXMLQuery::kMaxTables + 1),
                    "The FROM list names 129 tables; a statement may name at most 128."},
        RefusedCase{FromList(1000), "The FROM list names 1000 tables; a statement may name at most 128."},
        // Every table's rows are matched by a template of its name, so a
        // second table of one name can never run, whatever its row path.
        RefusedCase{u"SELECT id FROM Book, Book", "The FROM list names the table Book twice; a table may appear in it only once."},
        RefusedCase{u"SELECT * FROM a, b, a", "The FROM list names the table a twice; a table may appear in it only once."},
        RefusedCase{u"SELECT * FROM a, \"a\" HINT('x')",
                    "The FROM list names the table a twice; a table may appear in it only once."},
        RefusedCase{u"SELECT * FROM a, a WHERE a.id = a.x",
                    "The FROM list names the table a twice; a table may appear in it only once."}));

TEST(TableList, AsManyTablesAsTheLimit) {
    const std::u16string sql = FromList(CXMLQuery::kMaxTables);
    CSqlParser parser(sql.c_str());
    CSqlNodePtr pRoot = parser.ParseStatement();
    CTestQuery query;
    EXPECT_EQ(S_OK, query.PrepareTables(pRoot.get()));
    EXPECT_EQ(query.m_aTables.GetCount(), CXMLQuery::kMaxTables);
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
