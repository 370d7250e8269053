// PredicateTest.cpp - WHERE conditions as XPath tests.
#include "XsltHarness.h"

#include "query/SqlNode.h"

#include <gtest/gtest.h>

namespace {

// The current table book (element columns price, title, year, attribute id)
// and an outer table shop (element column city).
void Catalogue(CTestQuery& q) {
    q.AddTable("shop");
    q.AddTable("book");
    q.AddRowid("shop");
    q.AddColumn("shop", "city");
    q.AddRowid("book");
    q.AddColumn("book", "id", true);
    q.AddColumn("book", "price");
    q.AddColumn("book", "title");
    q.AddColumn("book", "year");
}

std::string Translate(CTestQuery& q, const CSqlNode* pCondition) {
    CXMLQuery::CStylesheetText text;
    q.TranslatePredicate(pCondition, u"book", text);
    return Narrow(text);
}

struct PredicateCase {
    const char* condition;
    const char* test;
};

std::ostream& operator<<(std::ostream& os, const PredicateCase& c) { return os << c.condition; }

class PredicateText : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(PredicateText, Translates) {
    CTestQuery q;
    Catalogue(q);
    CSqlNodePtr pRoot = Parse(std::string("SELECT title FROM shop, book WHERE ") + GetParam().condition);
    ASSERT_TRUE(pRoot);
    EXPECT_EQ(GetParam().test, Translate(q, ConditionOf(pRoot.get()))) << GetParam().condition;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, PredicateText,
    ::testing::Values(
        PredicateCase{"price > 5", "price &gt; '5'"},
        PredicateCase{"id = 'b7'", "@id = 'b7'"},
        PredicateCase{"shop.city = book.title", "$shop/city = title"},
        PredicateCase{"price >= 10 AND price <= 20", "price &gt;= '10' and price &lt;= '20'"},
        PredicateCase{"price < 1 OR price > 9", "price &lt; '1' or price &gt; '9'"},
        PredicateCase{"book.rowid = 'x1'", "generate-id(.) = 'x1'"},
        PredicateCase{"shop.rowid = 'x1'", "generate-id($shop) = 'x1'"},
        // An unqualified name is the first column of that name in the catalogue.
        PredicateCase{"rowid = 'x1'", "generate-id($shop) = 'x1'"},
        // AND and OR share one level in the tree; the flat text reads AND first.
        PredicateCase{"price = 1 AND year = 2 OR title = 3", "price = '1' and year = '2' or title = '3'"},
        // A group written in the statement keeps its parentheses.
        PredicateCase{"(price = 1 OR year = 2) AND title = 3", "(price = '1' or year = '2') and title = '3'"},
        PredicateCase{"((price = 1))", "((price = '1'))"},
        // Arithmetic, with blanks so that "-" is no part of a name.
        PredicateCase{"price * 2 > 10", "price * '2' &gt; '10'"},
        PredicateCase{"year - 1900 < 50", "year - '1900' &lt; '50'"},
        PredicateCase{"price / 4 = 2", "price div '4' = '2'"},
        PredicateCase{"(price + 1) * 2 >= year", "(price + '1') * '2' &gt;= year"},
        PredicateCase{"price > -5", "price &gt;  -'5'"},
        PredicateCase{"-price < 0", " -price &lt; '0'"},
        // Literals are escaped for the double-quoted test attribute.
        PredicateCase{"title = '<a & \"b\">'", "title = '&lt;a &amp; &quot;b&quot;>'"},
        // A missing operand leaves the comparison as it is.
        PredicateCase{"= 5", " = '5'"}));

TEST(PredicateText, LiteralWithApostropheBecomesAConcat) {
    CTestQuery q;
    Catalogue(q);
    CSqlNode* pCompare = new CSqlNode(TOKEN_COMPARE, u"=");
    pCompare->m_pChild = new CSqlNode(TOKEN_COLUMN, u"title");
    pCompare->m_pNext = new CSqlNode(TOKEN_STRING, u"it's 'x'");
    EXPECT_EQ("title = concat('', 'it', &quot;'&quot;, 's ', &quot;'&quot;, 'x', &quot;'&quot;)",
              Translate(q, pCompare));
    CSqlNode::DeleteTree(pCompare);
}

TEST(PredicateText, ColumnMissingFromTheCatalogueRaises) {
    for (const char* condition : {"cost = 1", "book.city = 'x'", "other.price = 1", "price = 1 AND cost = 2"}) {
        CTestQuery q;
        Catalogue(q);
        CSqlNodePtr pRoot = Parse(std::string("SELECT title FROM shop, book WHERE ") + condition);
        ASSERT_TRUE(pRoot);
        CXMLQuery::CStylesheetText text;
        EXPECT_THROW(q.TranslatePredicate(ConditionOf(pRoot.get()), u"book", text), CAtlException) << condition;
    }
}

// A condition of many ANDs is a long chain of right operands; it is written
// without a stack frame per operand.
TEST(PredicateText, LongChainOfConditions) {
    CTestQuery q;
    Catalogue(q);
    const int n = 200000;
    CSqlNode* pRoot = nullptr;
    CSqlNode** ppLink = &pRoot;
    for (int i = 0; i < n; ++i) {
        CSqlNode* pCompare = new CSqlNode(TOKEN_COMPARE, u"=");
        pCompare->m_pChild = new CSqlNode(TOKEN_COLUMN, u"price");
        pCompare->m_pNext = new CSqlNode(TOKEN_NUMBER, u"1");
        if (i + 1 < n) {
            CSqlNode* pAnd = new CSqlNode(TOKEN_AND);
            pAnd->m_pChild = pCompare;
            *ppLink = pAnd;
            ppLink = &pAnd->m_pNext;
        } else {
            *ppLink = pCompare;
        }
    }
    std::string text = Translate(q, pRoot);
    EXPECT_EQ(static_cast<size_t>(n) * std::string("price = '1'").size() + (n - 1) * std::string(" and ").size(),
              text.size());
    EXPECT_EQ("price = '1' and price = '1'", text.substr(0, 27));
    CSqlNode::DeleteTree(pRoot);
}

// Long arithmetic chains and runs of minus signs are regrouped in loops, in
// time linear in their length.
TEST(PredicateText, LongChainsOfArithmeticAndNegation) {
    CTestQuery q;
    Catalogue(q);
    const int n = 100000;
    std::string sql = "SELECT title FROM shop, book WHERE price";
    for (int i = 0; i < n; ++i) sql += " * 2 - 1";
    sql += " < ";
    for (int i = 0; i < n; ++i) sql += "- ";
    sql += "price";
    CSqlNodePtr pRoot = Parse(sql);
    ASSERT_TRUE(pRoot);
    std::string text = Translate(q, ConditionOf(pRoot.get()));
    std::string expected = "price";
    for (int i = 0; i < n; ++i) expected += " * '2' - '1'";
    expected += " &lt; ";
    for (int i = 0; i < n; ++i) expected += " -";
    expected += "price";
    EXPECT_EQ(expected, text);
}

}  // namespace
