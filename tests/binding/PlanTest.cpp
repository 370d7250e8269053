// PlanTest.cpp - statement + document -> bound plan, read through its text form.
//
// The plan is what every later stage reads, so these cases pin what the
// binder decodes from the statement tree: how each table is reached, which
// catalogue entries the select list and ORDER BY name, and how the flat
// condition groups (XPath's reading, not the tree's).
#include "BindingHarness.h"
#include "binding/BoundSelect.h"
#include "query/SqlParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A shop with a city, and books with an attribute, a text child, a typed
// price and an untyped year.
const char16_t* const kShop =
    u"<shops xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    u"<shop><city>Oslo</city>"
    u"<book id='b1'><title>A</title><price dt:dt='r8'>5</price><year>1999</year></book>"
    u"</shop></shops>";

struct CPlanOutcome {
    HRESULT hr = E_FAIL;
    std::string text;     // the plan's lines after the catalogue
    std::string dropped;  // binder::FormatDropped of the plan
};

// Binds sql over kShop and keeps the plan's lines from the first output on
// (the options, tables and catalogue are checked by the cases that need them).
CPlanOutcome Bind(const std::u16string& sql, bool bKeepAll = false) {
    CPlanOutcome outcome;
    CComPtr<IXMLDOMDocument> spDoc = LoadText(kShop);
    if (!spDoc) return outcome;
    CBindOutcome bound = BindStatement(spDoc, sql);
    EXPECT_EQ(S_OK, bound.hrBind) << Narrow(sql.c_str());
    CSqlParser parser(sql.c_str());
    CSqlNodePtr spRoot = parser.ParseStatement();
    CBoundOptions options;
    options.m_lMaxStringLength = 120;
    options.m_bstrXmlRoot = u"/";
    CBoundSelect plan;
    outcome.hr = bound.spQuery->BindPlan(options, spRoot.get(), plan);
    outcome.dropped = Narrow(binder::FormatDropped(plan).c_str());
    CPlanText text = FormatPlan(plan);
    std::string all = Narrow(text.c_str());
    if (bKeepAll) {
        outcome.text = all;
    } else {
        for (size_t i = 0; i < all.size();) {
            size_t end = all.find('\n', i);
            std::string line = all.substr(i, end - i + 1);
            if (line.rfind("options", 0) != 0 && line.rfind("table", 0) != 0 && line.rfind("column", 0) != 0)
                outcome.text += line;
            i = end + 1;
        }
    }
    return outcome;
}

TEST(Plan, TablesCatalogueAndOptions) {
    CPlanOutcome outcome = Bind(u"SELECT city, title FROM shop, book HINT('./book') WHERE shop.city = book.title",
                                true);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ("options max-string-length=120 protect-missing-tables=no bookmarks=no xml-root=\"/\"\n"
              "table shop nested \".\"\n"
              "table book hint \"./book\"\n"
              "column 0 shop.rowid STR 120\n"
              "column 1 shop.city STR 120\n"
              "column 2 book.rowid STR 120\n"
              "column 3 book.@id STR 120\n"
              "column 4 book.title STR 120\n"
              "column 5 book.price R8 8\n"
              "column 6 book.year STR 120\n"
              "output 0 shop.city\n"
              "output 1 book.title\n"
              "where (= shop.city book.title)\n",
              outcome.text);
    // An equality between qualified columns makes the table on its right joined.
    outcome = Bind(u"SELECT city FROM book, shop WHERE book.title = shop.city", true);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_NE(std::string::npos, outcome.text.find("table shop joined \"\"\n")) << outcome.text;
}

struct PlanCase {
    const char* sql;
    const char* plan;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.sql; }

class PlanText : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanText, Binds) {
    CPlanOutcome outcome = Bind(Wide(GetParam().sql));
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(GetParam().plan, outcome.text);
}

INSTANTIATE_TEST_SUITE_P(
    SelectList, PlanText,
    ::testing::Values(
        // Items in select-list order; one the catalogue lacks is left out.
        PlanCase{"SELECT year, nothing, book.id FROM book", "output 0 book.year\noutput 1 book.@id\n"},
        // "*" with a word is every column of that table; an alias renames the
        // catalogue entry, so every output of it carries the alias.
        PlanCase{"SELECT * shop, city AS town, city FROM shop, book",
                 "output 0 shop.rowid\noutput 1 shop.city AS town\noutput 2 shop.city AS town\n"
                 "output 3 shop.city AS town\n"},
        // Sort keys: columns of the first table by XML name, numbers by type,
        // the last word deciding the direction; items the first table lacks
        // are left out, and an ORDER BY left with no item still counts.
        PlanCase{"SELECT title FROM book ORDER BY price DESC, city, title",
                 "output 0 book.title\nsort book.price number descending\nsort book.title text ascending\n"},
        PlanCase{"SELECT title FROM book ORDER BY city", "output 0 book.title\norder-by\n"}));

INSTANTIATE_TEST_SUITE_P(
    Conditions, PlanText,
    ::testing::Values(
        // AND and OR group to the right in the tree; the flat XPath reads AND first.
        PlanCase{"SELECT title FROM book WHERE price = 1 AND year = 2 OR title = 'x'",
                 "output 0 book.title\nwhere (or (and (= book.price 1) (= book.year 2)) (= book.title 'x'))\n"},
        PlanCase{"SELECT title FROM book WHERE price = 1 OR year = 2 AND title = 'x' OR id = 'b1'",
                 "output 0 book.title\n"
                 "where (or (= book.price 1) (and (= book.year 2) (= book.title 'x')) (= book.@id 'b1'))\n"},
        PlanCase{"SELECT title FROM book WHERE (price = 1 OR year = 2) AND title = 'x'",
                 "output 0 book.title\nwhere (and (group (or (= book.price 1) (= book.year 2))) (= book.title 'x'))\n"},
        // Arithmetic: products inside sums, both left to right.
        PlanCase{"SELECT title FROM book WHERE price - 1 - year > 0",
                 "output 0 book.title\nwhere (> (arith book.price - 1 - book.year) 0)\n"},
        PlanCase{"SELECT title FROM book WHERE price + year * 2 - 1 / price > 0",
                 "output 0 book.title\n"
                 "where (> (arith book.price + (arith book.year * 2) - (arith 1 / book.price)) 0)\n"},
        // A minus with no operand before it negates the operand after it,
        // more tightly than a product.
        PlanCase{"SELECT title FROM book WHERE - price * 2 < price * - - 3",
                 "output 0 book.title\nwhere (< (arith (neg book.price) * 2) (arith book.price * (neg (neg 3))))\n"},
        // Missing operands stay missing; a plus is no negation.
        PlanCase{"SELECT title FROM book WHERE = 5 AND + 1 > price",
                 "output 0 book.title\nwhere (and (= _ 5) (> (arith _ + 1) book.price))\n"}));

INSTANTIATE_TEST_SUITE_P(
    Predicates, PlanText,
    ::testing::Values(
        // Each predicate keeps its operands bound and its negation; NOT binds
        // tighter than AND.
        PlanCase{"SELECT title FROM book WHERE NOT title LIKE 'a!%%' ESCAPE '!' AND price NOT IN (1, year + 1)",
                 "output 0 book.title\n"
                 "where (and (not (like book.title 'a!%%' escape '!')) (not-in book.price 1 (arith book.year + 1)))\n"},
        PlanCase{"SELECT title FROM book WHERE price BETWEEN 1 AND 2 OR book.id IS NOT NULL OR year IS NULL",
                 "output 0 book.title\n"
                 "where (or (between book.price 1 2) (not-is-null book.@id) (is-null book.year))\n"},
        // JOIN ... ON is the table list and the condition, ANDed with WHERE's.
        PlanCase{"SELECT city FROM shop JOIN book ON book.title = shop.city WHERE price > 1 OR year < 2",
                 "output 0 shop.city\n"
                 "where (and (= shop.city book.title) (group (or (> book.price 1) (< book.year 2))))\n"}));

TEST(Plan, FailuresAndStatementsWithoutTables) {
    struct {
        const char16_t* sql;
        HRESULT hr;
    } cases[] = {
        {u"SELECT title FROM book WHERE cost = 1", DB_E_ERRORSINCOMMAND},
        // A qualifier names the table; an alias is no column name.
        {u"SELECT title FROM book WHERE shop.title = 'x'", DB_E_ERRORSINCOMMAND},
        {u"SELECT title AS t FROM book WHERE t = 'x'", DB_E_ERRORSINCOMMAND},
        {u"SELECT title FROM book WHERE price = 1 AND (year = 2 OR (cost = 3))", DB_E_ERRORSINCOMMAND},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hr, Bind(c.sql).hr) << Narrow(c.sql);
    // Without tables there is nothing to bind to: the condition is not read.
    CPlanOutcome outcome = Bind(u"SELECT title FROM WHERE cost = 1");
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ("", outcome.text);
}

// A table name that no element in no namespace carries binds to the
// elements of that local name in a default namespace, through a prefix the
// binder declares for it and that the document does not use; its children
// of a default namespace too, its unprefixed attributes never.
TEST(Plan, DefaultNamespaces) {
    struct {
        const char* what;
        const char16_t* xml;
        const char16_t* sql;
        const char* plan;  // the namespace, table and column lines
    } cases[] = {
        {"rows and children of the default namespace, attributes in none",
         u"<feed xmlns='urn:atom'><entry><link rel='alternate' href='h'/><title>t</title></entry></feed>",
         u"SELECT * FROM entry, link",
         "namespace d=\"urn:atom\" default\n"
         "table entry nested \".\" node d:entry\n"
         "table link nested \".\" node d:link\n"
         // An empty element is a leaf, so link is also a column of entry.
         "column 0 entry.rowid STR 120\n"
         "column 1 entry.link STR 120 node d:link\n"
         "column 2 entry.title STR 120 node d:title\n"
         "column 3 link.rowid STR 120\n"
         "column 4 link.@rel STR 120\n"
         "column 5 link.@href STR 120\n"},
        {"the document's own prefixes are never taken",
         u"<r xmlns='urn:main' xmlns:d='urn:other' xmlns:d2='urn:third'>"
         u"<item d2:flag='1'><d:code>A</d:code><label>x</label></item></r>",
         u"SELECT * FROM item",
         "namespace d3=\"urn:main\" default\n"
         "namespace d2=\"urn:third\"\n"
         "namespace d=\"urn:other\"\n"
         "table item nested \".\" node d3:item\n"
         "column 0 item.rowid STR 120\n"
         "column 1 item.@d2:flag STR 120\n"
         "column 2 item.d:code STR 120\n"
         "column 3 item.label STR 120 node d3:label\n"},
        {"no namespace wins over a default one",
         u"<page><svg xmlns='urn:svg'><g id='inner'/></svg><g id='outer'/></page>", u"SELECT * FROM g",
         "table g nested \".\"\n"
         "column 0 g.rowid STR 120\n"
         "column 1 g.@id STR 120\n"},
        {"a child in a default namespace below a row in none",
         u"<rows><row><v xmlns='urn:values'>1</v><w>2</w></row></rows>", u"SELECT * FROM row",
         "namespace d=\"urn:values\" default\n"
         "table row nested \".\"\n"
         "column 0 row.rowid STR 120\n"
         "column 1 row.v STR 120 node d:v\n"
         "column 2 row.w STR 120\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IXMLDOMDocument> spDoc = LoadText(c.xml);
        ASSERT_TRUE(spDoc);
        CSqlParser parser(c.sql);
        CSqlNodePtr spRoot = parser.ParseStatement();
        ASSERT_TRUE(spRoot);
        CBoundOptions options;
        options.m_lMaxStringLength = 120;
        options.m_bstrXmlRoot = u"/";
        auto catalogue = [](const CBoundSelect& plan) {
            std::string all = Narrow(FormatPlan(plan).c_str()), kept;
            for (size_t i = 0; i < all.size();) {
                size_t end = all.find('\n', i);
                std::string line = all.substr(i, end - i + 1);
                if (line.rfind("namespace", 0) == 0 || line.rfind("table", 0) == 0 || line.rfind("column", 0) == 0)
                    kept += line;
                i = end + 1;
            }
            return kept;
        };
        CBoundSelect plan;
        ASSERT_EQ(S_OK, binder::Bind(spRoot.get(), spDoc, options, plan));
        EXPECT_EQ(c.plan, catalogue(plan));
        // The query's stage members keep the XPath names as the binder does.
        CBindOutcome bound = BindStatement(spDoc, c.sql);
        ASSERT_EQ(S_OK, bound.hrBind);
        CBoundSelect staged;
        ASSERT_EQ(S_OK, bound.spQuery->BindPlan(options, spRoot.get(), staged));
        EXPECT_EQ(c.plan, catalogue(staged));
    }
}

// A select or ORDER BY item that names no column is left out of the plan as
// before, and kept with the table it was looked for in and that table's
// columns.
TEST(Plan, DroppedNamesAreKept) {
    struct {
        const char16_t* sql;
        const char* outputs;  // the plan's output and sort lines
        const char* dropped;
    } cases[] = {
        {u"SELECT titel, title FROM book", "output 0 book.title\n",
         "select\ttitel\tbook\trowid id title price year\n"},
        // DISTINCT before a name is the keyword; alone before FROM it is a name still.
        {u"SELECT DISTINCT title FROM book", "output 0 book.title\ndistinct\n", ""},
        {u"SELECT Distinct FROM book", "", "select\tDistinct\tbook\trowid id title price year\n"},
        {u"SELECT title AS t FROM book ORDER BY t, year DESC", "output 0 book.title AS t\nsort book.year text descending\n",
         "order by\tt\tbook\trowid id title price year\n"},
        // Unqualified: looked for in every table, each name listed once.
        {u"SELECT nme FROM shop, book", "", "select\tnme\t\trowid city id title price year\n"},
        {u"SELECT book.city, x.title FROM shop, book", "",
         "select\tcity\tbook\trowid id title price year\nselect\ttitle\tx\t\n"},
        {u"SELECT title FROM book ORDER BY year", "output 0 book.title\nsort book.year text ascending\n", ""},
    };
    for (const auto& c : cases) {
        CPlanOutcome outcome = Bind(c.sql);
        EXPECT_EQ(S_OK, outcome.hr) << Narrow(c.sql);
        EXPECT_EQ(c.outputs, outcome.text) << Narrow(c.sql);
        EXPECT_EQ(c.dropped, outcome.dropped) << Narrow(c.sql);
    }
}

}  // namespace

namespace {

// The new output columns: aggregates, expressions, their types and sizes,
// grouping, DISTINCT and where the limit is applied.
INSTANTIATE_TEST_SUITE_P(
    SelectForms, PlanText,
    ::testing::Values(
        PlanCase{"SELECT COUNT(*) AS n, SUM(price), AVG(price), MIN(price), MAX(title), COUNT(DISTINCT year) FROM book",
                 "output 0 = (aggregate 0) I8 8 AS n\n"
                 "output 1 = (aggregate 1) R8 8\n"
                 "output 2 = (aggregate 2) R8 8\n"
                 "output 3 = (aggregate 3) R8 8\n"
                 "output 4 = (aggregate 4) STR 120\n"
                 "output 5 = (aggregate 5) I8 8\n"
                 "aggregate 0 count *\n"
                 "aggregate 1 sum book.price\n"
                 "aggregate 2 avg book.price\n"
                 "aggregate 3 min book.price\n"
                 "aggregate 4 max book.title\n"
                 "aggregate 5 count distinct book.year\n"},
        PlanCase{"SELECT price * 2 + 1 AS p, title || '!', LENGTH(title), ROUND(price, 1), COALESCE(year, 'x') FROM book "
                 "LIMIT 5",
                 "output 0 = (arith (group (arith book.price * 2)) + 1) R8 8 AS p\n"
                 "output 1 = (concat book.title '!') STR 120\n"
                 "output 2 = (length book.title) I8 8\n"
                 "output 3 = (round book.price 1) R8 8\n"
                 "output 4 = (coalesce book.year 'x') STR 120\n"
                 "limit 5 offset 0 stylesheet\n"},
        PlanCase{"SELECT year, COUNT(*) FROM book GROUP BY year HAVING COUNT(*) > 1 ORDER BY COUNT(*) DESC, year",
                 "output 0 book.year\n"
                 "output 1 = (aggregate 0) I8 8\n"
                 "aggregate 0 count *\n"
                 "aggregate 1 count *\n"
                 "aggregate 2 count *\n"
                 "group-by book.year\n"
                 "having (> (aggregate 1) 1)\n"
                 "sort-group aggregate 2 descending\n"
                 "sort-group book.year ascending\n"},
        PlanCase{"SELECT DISTINCT title FROM book LIMIT 2 OFFSET 4", "output 0 book.title\ndistinct\nlimit 2 offset 4 reader\n"},
        PlanCase{"SELECT city, title FROM shop, book LIMIT 1",
                 "output 0 shop.city\noutput 1 book.title\nlimit 1 offset 0 reader\n"}));

// Forms the binder refuses, each with error information.
TEST(Plan, SelectFormsItCannotHoldAreRefused) {
    for (const char16_t* sql :
         {u"SELECT title, COUNT(*) FROM book", u"SELECT SUM(COUNT(*)) FROM book", u"SELECT NOSUCH(title) FROM book",
          u"SELECT SUBSTR(title) FROM book", u"SELECT LENGTH(TRIM(title)) FROM book", u"SELECT SUM(*) FROM book",
          u"SELECT year FROM book GROUP BY shop.city", u"SELECT year FROM book GROUP BY nothing",
          u"SELECT year FROM book GROUP BY year ORDER BY title", u"SELECT LOWER(COUNT(*)) FROM book",
          u"SELECT ROUND(price, 1.5) FROM book", u"SELECT nothing * 2 FROM book",
          u"SELECT title FROM book ORDER BY LOWER(title)"}) {
        EXPECT_EQ(DB_E_ERRORSINCOMMAND, Bind(sql).hr) << Narrow(sql);
    }
}

}  // namespace
