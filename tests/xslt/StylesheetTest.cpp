// StylesheetTest.cpp - statement and catalogue in, stylesheet text out.
#include "XsltHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The catalogue of the book fixture: rows are book elements with an
// attribute id and the children title and price.
void BookCatalogue(CTestQuery& q, DBTYPE wPrice = DBTYPE_STR) {
    // The order of these calls matters to a star in the select list:
    // StarWithoutFilterListsEveryColumn gets rowid, id, title and price as c0 to c3, just as they
    // are added here.
    q.AddTable("book");
    // The rowid is no node of the document. A statement that selects it gets generate-id(.) for
    // the current row and generate-id($a) for the row of an outer table a.
    q.AddRowid("book");
    // The third argument marks an attribute, so id is written as @id, while title, added without
    // it, is written as a plain child name.
    q.AddColumn("book", "id", true);
    q.AddColumn("book", "title");
    // The type shows in ORDER BY: with DBTYPE_R8 the sort on price gains data-type="number", while
    // the sort on title, which is added without a type, has no data-type.
    q.AddColumn("book", "price", false, wPrice);
}

// The head is the same for each case that declares no namespace. The blank before the closing ">"
// belongs to the text: StylesheetHead below finds its xmlns declarations between the xsl namespace
// and that blank.
const char* const kHead =
    "<?xml version='1.0'?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" >\n"
    "<xsl:output method=\"xml\"/>\n";

// One row of the table test. The catalogue made by setup and the tree parsed from sql are the two
// inputs of BuildStylesheet; expected and columns are its two results.
struct StylesheetCase {
    // This becomes the last part of the test's name, so it has to be unique and may hold only
    // letters, digits and underscores, or GoogleTest refuses it.
    const char* name;
    // LIMIT and OFFSET here turn into bounds on the row number. LIMIT 10 OFFSET 20 gives
    // position() > 20 and position() <= 30. LIMIT 2 OFFSET 1 without sort or condition counts $n
    // from 1, applies the row when $n > 1 and goes on while $n < 3, so rows 2 and 3 are written.
    const char* sql;
    // Runs on a new CTestQuery before the build. It has to add the tables itself, because parsing
    // the statement does not fill the catalogue.
    std::function<void(CTestQuery&)> setup;
    std::string expected;  // the whole text after the head lines
    // The names follow the select list and not the cN elements. In the grouped case c0 to c2 carry
    // id, price and id again, yet the names are id, COUNT and total. A select item that matches no
    // column, such as "nothing", adds no name.
    std::vector<std::string> columns;  // names in the column list, in order
};

// The expected texts share one scheme. The root template selects the rows of the first table, and
// the template of each table selects the rows of the next, so the last table is the current one
// and writes the Result. Its columns appear as bare names such as title or @id; those of an outer
// table are read through a parameter named after that table, as in $a/k.
std::vector<StylesheetCase> StylesheetCases() {
    return {
        {"ConditionAndDescendingSortOnOneTable", "SELECT title, id FROM book WHERE price > 5 ORDER BY title DESC",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//book\">\n"
         "  <xsl:sort select=\"title\" order=\"descending\"/>\n"
         "</xsl:apply-templates>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<xsl:if test=\"price &gt; '5'\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"title\"/></c0>\n"
         "  <c1><xsl:value-of select=\"@id\"/></c1>\n"
         "</Result>\n"
         "</xsl:if>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"title", "id"}},
        {"StarWithoutFilterListsEveryColumn", "SELECT * FROM book",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//book\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"generate-id(.)\"/></c0>\n"
         "  <c1><xsl:value-of select=\"@id\"/></c1>\n"
         "  <c2><xsl:value-of select=\"title\"/></c2>\n"
         "  <c3><xsl:value-of select=\"price\"/></c3>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"rowid", "id", "title", "price"}},
        {"TwoTablesJoinedByEquality", "SELECT a.k, v, a.rowid FROM a, b WHERE a.k = b.k",
         [](CTestQuery& q) {
             // The first table is the one the root template selects, so a becomes the outer loop
             // and b the current table. Swapping the two calls would swap those roles.
             q.AddTable("a");
             // The number in the key's name matches the table's place counted from zero: b is
             // second and gets join1, and node, third in the next case, gets join2.
             q.AddTable("b", "");  // the join emptied the path of b
             q.AddRowid("a");
             // Both tables have a k, so the statement has to qualify it. The k of b becomes the
             // key's use expression; the k of a is the value looked up, written bare inside the
             // template of a but as $a/k in the Result.
             q.AddColumn("a", "k");
             q.AddRowid("b");
             q.AddColumn("b", "k");
             // The statement names v without a table. It is found in b alone, the current table,
             // and comes out as @v.
             q.AddColumn("b", "v", true);
         },
         // The equality is answered by a key on b and not tested again.
         "<xsl:key name=\"join1\" match=\"b\" use=\"k\"/>\n"
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//a\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"a\">\n"
         "<xsl:apply-templates select=\"key('join1', k)\">\n"
         "  <xsl:with-param name=\"a\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"b\">\n"
         "<xsl:param name=\"a\"/>\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"$a/k\"/></c0>\n"
         "  <c1><xsl:value-of select=\"@v\"/></c1>\n"
         "  <c2><xsl:value-of select=\"generate-id($a)\"/></c2>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"k", "v", "rowid"}},
        // ways, their nd children, and the node each names: the key on node
        // answers the equality, each other part is tested at the last table
        // it reads, the first table's before its nd are searched.
        {"KeyedJoinTestsEachPartAtItsTable",
         "SELECT way.id, node.lat FROM way, nd JOIN node ON nd.ref = node.id "
         "WHERE way.id = '7' AND node.lat > nd.ref - 1 AND (way.v = 'x' OR way.v = 'y')",
         [](CTestQuery& q) {
             // The WHERE clause is split by the tables each part reads. The test on way.id and the
             // OR group read way alone, so they are joined by "and" in the template of way. The
             // comparison of node.lat with nd.ref needs both rows and waits for the template of
             // node.
             q.AddTable("way");
             // With no path given, the rows are looked up as .//nd, that is, among the descendants
             // of the current way.
             q.AddTable("nd");
             q.AddTable("node", "");  // named on the right of the equality: joined
             q.AddColumn("way", "id", true);
             // Both halves of the OR read this attribute. The group must keep its parentheses once
             // it is joined to the test on @id, since "and" binds tighter than "or" in XPath.
             q.AddColumn("way", "v", true);
             // The same column is written in two ways: @ref in the template of nd, where it feeds
             // the key, and $nd/@ref in the template of node, where nd is an outer row.
             q.AddColumn("nd", "ref", true);
             q.AddColumn("node", "id", true);
             q.AddColumn("node", "lat", true);
         },
         "<xsl:key name=\"join2\" match=\"node\" use=\"@id\"/>\n"
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//way\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"way\">\n"
         "<xsl:if test=\"@id = '7' and (@v = 'x' or @v = 'y')\">\n"
         "<xsl:apply-templates select=\".//nd\">\n"
         "  <xsl:with-param name=\"way\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:if>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"nd\">\n"
         "<xsl:param name=\"way\"/>\n"
         "<xsl:apply-templates select=\"key('join2', @ref)\">\n"
         "  <xsl:with-param name=\"way\" select=\"$way\"/>\n"
         "  <xsl:with-param name=\"nd\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"node\">\n"
         "<xsl:param name=\"way\"/>\n"
         "<xsl:param name=\"nd\"/>\n"
         "<xsl:if test=\"@lat &gt; $nd/@ref - '1'\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"$way/@id\"/></c0>\n"
         "  <c1><xsl:value-of select=\"@lat\"/></c1>\n"
         "</Result>\n"
         "</xsl:if>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"id", "lat"}},
        {"ThreeTablesPassOuterRowsOn", "SELECT x, y, z FROM a, b, c",
         [](CTestQuery& q) {
             // In XSLT 1.0 a parameter does not travel on by itself through a nested
             // xsl:apply-templates. The template of b therefore passes $a on and adds its own row
             // as b; without the first of these, c could not read $a/x.
             q.AddTable("a");
             q.AddTable("b");
             q.AddTable("c");
             // Each column name occurs in one table, so the unqualified x, y and z resolve to
             // $a/x, $b/y and z.
             q.AddColumn("a", "x");
             q.AddColumn("b", "y");
             q.AddColumn("c", "z");
         },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//a\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"a\">\n"
         "<xsl:apply-templates select=\".//b\">\n"
         "  <xsl:with-param name=\"a\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"b\">\n"
         "<xsl:param name=\"a\"/>\n"
         "<xsl:apply-templates select=\".//c\">\n"
         "  <xsl:with-param name=\"a\" select=\"$a\"/>\n"
         "  <xsl:with-param name=\"b\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"c\">\n"
         "<xsl:param name=\"a\"/>\n"
         "<xsl:param name=\"b\"/>\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"$a/x\"/></c0>\n"
         "  <c1><xsl:value-of select=\"$b/y\"/></c1>\n"
         "  <c2><xsl:value-of select=\"z\"/></c2>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"x", "y", "z"}},
        {"HintPathSelectsTheInnerRows", "SELECT n FROM shelf, book HINT(\"shelf/book\")",
         [](CTestQuery& q) {
             q.AddTable("shelf", "ignored/first");  // the first table's path is never written
             // The path is set by hand and differs from the HINT text in the statement. The output
             // holds ./row/book, so the build takes the path from the catalogue and not from the
             // hint.
             q.AddTable("book", "./row/book");
             q.AddColumn("book", "n");
         },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//shelf\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"shelf\">\n"
         "<xsl:apply-templates select=\"./row/book\">\n"
         "  <xsl:with-param name=\"shelf\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<xsl:param name=\"shelf\"/>\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"n\"/></c0>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"n"}},
        {"OrderByNumericColumnSortsAsNumbers", "SELECT title FROM book ORDER BY price, missing, book.title desc",
         [](CTestQuery& q) { BookCatalogue(q, DBTYPE_R8); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//book\">\n"
         "  <xsl:sort select=\"price\" data-type=\"number\" order=\"ascending\"/>\n"
         "  <xsl:sort select=\"title\" order=\"descending\"/>\n"
         "</xsl:apply-templates>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"title\"/></c0>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"title"}},
        {"OrderByOnlyUnknownItemsKeepsTheFrame", "SELECT nothing FROM book ORDER BY cost ASC",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//book\">\n"
         "</xsl:apply-templates>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {}},
        {"StarWithTableWordAndEmptyCondition", "SELECT * b FROM a, b WHERE",
         [](CTestQuery& q) {
             q.AddTable("a");
             q.AddTable("b");
             // The rowid and the x of a are here to be left out: "* b" lists the columns of b
             // alone, so c0 is the rowid of the current row and c1 is @y.
             q.AddRowid("a");
             q.AddColumn("a", "x");
             q.AddRowid("b");
             // The WHERE with nothing after it yields no condition, so the Result stands without
             // an xsl:if around it.
             q.AddColumn("b", "y", true);
         },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//a\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"a\">\n"
         "<xsl:apply-templates select=\".//b\">\n"
         "  <xsl:with-param name=\"a\" select=\".\"/>\n"
         "</xsl:apply-templates>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"b\">\n"
         "<xsl:param name=\"a\"/>\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"generate-id(.)\"/></c0>\n"
         "  <c1><xsl:value-of select=\"@y\"/></c1>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"rowid", "y"}},
        // The condition moves into the selection so that the positions count
        // the rows that pass it, and the position test stops the walk.
        {"LimitAndOffsetOnTheRowSelection", "SELECT title FROM book WHERE price > 5 LIMIT 10 OFFSET 20",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\"descendant::book[price &gt; '5'][position() &gt; 20 and position() &lt;= 30]\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"title\"/></c0>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"title"}},
        // Without sort or condition the rows are reached one after the other
        // and the walk ends at the limit.
        {"SmallLimitWalksFromRowToRow", "SELECT title FROM book LIMIT 2 OFFSET 1",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:call-template name=\"tarnwell-limit\">\n"
         "  <xsl:with-param name=\"row\" select=\"descendant::book[1]\"/>\n"
         "  <xsl:with-param name=\"root\" select=\".\"/>\n"
         "</xsl:call-template>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"title\"/></c0>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "<xsl:template name=\"tarnwell-limit\">\n"
         "<xsl:param name=\"row\"/>\n"
         "<xsl:param name=\"root\"/>\n"
         "<xsl:param name=\"n\" select=\"1\"/>\n"
         "<xsl:if test=\"$row\">\n"
         "<xsl:if test=\"$n &gt; 1\"><xsl:apply-templates select=\"$row\"/></xsl:if>\n"
         "<xsl:if test=\"$n &lt; 3\">\n"
         "<xsl:variable name=\"next\" select=\"($row/descendant::book[1] | $row/following::book[1])[1]\"/>\n"
         "<xsl:call-template name=\"tarnwell-limit\">\n"
         "  <xsl:with-param name=\"row\" select=\"$next[ancestor::node()[count(. | $root) = 1]]\"/>\n"
         "  <xsl:with-param name=\"root\" select=\"$root\"/>\n"
         "  <xsl:with-param name=\"n\" select=\"$n + 1\"/>\n"
         "</xsl:call-template>\n"
         "</xsl:if>\n"
         "</xsl:if>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"title"}},
        {"SortedLimitTestsThePositionAfterTheSort", "SELECT title FROM book ORDER BY title DESC LIMIT 3",
         [](CTestQuery& q) { BookCatalogue(q); },
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:for-each select=\"descendant::book\">\n"
         "  <xsl:sort select=\"title\" order=\"descending\"/>\n"
         "  <xsl:if test=\"position() &lt;= 3\"><xsl:apply-templates select=\".\"/></xsl:if>\n"
         "</xsl:for-each>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"title\"/></c0>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"title"}},
        // Each value the reader groups or aggregates carries its mark: "1"
        // and the value when the node is there, "0" when it is missing.
        {"GroupedRowsCarryKeysAndArguments", "SELECT id, COUNT(*), SUM(price) AS total FROM book GROUP BY id HAVING COUNT(*) > 1",
         [](CTestQuery& q) { BookCatalogue(q, DBTYPE_R8); },
         "<!-- The row reader, after this transformation: groups the rows by the first values of each Result;"
         " works out the aggregates, tests HAVING; -->\n"
         "<xsl:template match=\"/\">\n"
         "<Results>\n"
         "<xsl:apply-templates select=\".//book\"/>\n"
         "</Results>\n"
         "</xsl:template>\n"
         "<xsl:template match=\"book\">\n"
         "<Result>\n"
         "  <c0><xsl:value-of select=\"concat(number(boolean(@id)), @id)\"/></c0>\n"
         "  <c1><xsl:value-of select=\"concat(number(boolean(price)), price)\"/></c1>\n"
         "  <c2><xsl:value-of select=\"concat(number(boolean(@id)), @id)\"/></c2>\n"
         "</Result>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n",
         {"id", "COUNT", "total"}},
    };
}

// The fixture holds no state. Each case makes its own query in the test body, so no catalogue or
// column list carries over from one case to the next.
class StylesheetText : public ::testing::TestWithParam<StylesheetCase> {};

TEST_P(StylesheetText, IsWrittenLineByLine) {
    const StylesheetCase& c = GetParam();
    CTestQuery q;
    // The catalogue has to be complete before BuildStylesheet runs, as tables, paths and column
    // types are taken from it.
    c.setup(q);
    CSqlNodePtr pRoot = Parse(c.sql);
    // Stops the case here if the statement did not parse, before the tree is handed to the build.
    ASSERT_TRUE(pRoot);
    CComBSTR bstrText;
    // Only S_OK will do; another success code such as S_FALSE fails the case as well. The
    // assertion ends the case, so the text and the column list are compared only after a full
    // build.
    ASSERT_EQ(S_OK, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText));
    // The string is made from pointer and length, so characters after an embedded null would be
    // compared too and not dropped unseen.
    EXPECT_EQ(std::string(kHead) + c.expected, Narrow(std::u16string(bstrText.m_str, bstrText.Length())));
    std::vector<std::string> names;
    // The build leaves the columns of the result here, not those of the catalogue: "SELECT title,
    // id" yields two names although BookCatalogue adds four columns.
    for (size_t i = 0; i < q.m_aColumnInfo.GetCount(); ++i) names.push_back(Narrow(q.m_aColumnInfo[i].pwszName));
    EXPECT_EQ(c.columns, names);
}

// The generator puts the case's own name in place of a running number, giving for example
// Forms/StylesheetText.IsWrittenLineByLine/SmallLimitWalksFromRowToRow, which can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Forms, StylesheetText, ::testing::ValuesIn(StylesheetCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StylesheetHead, DeclaresEveryNamespaceAndUsesTheXmlRoot) {
    CTestQuery q;
    // Declarations are expected in the order in which they are added, ns before q, each in single
    // quotes.
    q.AddNamespace("ns", "urn:books");
    // The apostrophe would end the single-quoted declaration, so it has to come out as &apos;.
    q.AddNamespace("q", "urn:it's");
    q.AddTable("ns:book");
    q.AddColumn("ns:book", "q:title");
    // This expression takes the place of "/" as the match of the first template, so .//ns:book is
    // searched below that library element. Its double quotes have to become &quot; inside the
    // double-quoted attribute.
    q.m_privateData.m_strXmlRoot = u"/library[@kind=\"main\"]";
    CSqlNodePtr pRoot = Parse("SELECT q:title FROM ns:book");
    ASSERT_TRUE(pRoot);
    CComBSTR bstrText;
    ASSERT_EQ(S_OK, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText));
    std::string text = Narrow(bstrText.m_str);
    // The test searches for single pieces instead of comparing the whole text; the StylesheetText
    // cases already fix the layout line by line.
    EXPECT_NE(std::string::npos,
              text.find("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                        "xmlns:ns='urn:books' xmlns:q='urn:it&apos;s' >\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("<xsl:template match=\"/library[@kind=&quot;main&quot;]\">\n")) << text;
    EXPECT_NE(std::string::npos, text.find("<xsl:apply-templates select=\".//ns:book\"/>\n")) << text;
    EXPECT_NE(std::string::npos, text.find("  <c0><xsl:value-of select=\"q:title\"/></c0>\n")) << text;
}

// Text from the query or a property cannot end an attribute or add markup:
// the quote of the attribute, "<" and "&" come out as references.
TEST(StylesheetEscaping, NamesAndLiteralsCannotBreakTheMarkup) {
    CTestQuery q;
    // The name holds the double quote, "<" and "&", which must be escaped, and also ">" and the
    // apostrophe, which stay as they are because neither can end a double-quoted attribute or open
    // a tag.
    std::string hostile = "book[. = '\"/><xsl:copy-of select=\"/\"/><x a=\"'] | x&y";
    q.AddTable(hostile, ".");
    // As the second table it has its path written out, so the name and the path are both put to
    // the test.
    q.AddTable("in\"ner<", "p\"/><xsl:message terminate=\"yes\"/>");
    q.AddColumn("in\"ner<", "t");
    // FROM names x, which is in neither AddTable call, and the build still succeeds: the tables
    // come from the catalogue. The literal already contains "&amp;", which counts as plain text
    // and is escaped once more, to "&amp;amp;".
    CSqlNodePtr pRoot = Parse("SELECT t FROM x WHERE t = '\"/><xsl:copy-of select=\"/\"/>&amp;'");
    ASSERT_TRUE(pRoot);
    CComBSTR bstrText;
    ASSERT_EQ(S_OK, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText));
    std::string text = Narrow(bstrText.m_str);
    // None of the three tags may appear anywhere in the text. Their escaped forms start with
    // "&lt;" and so do not match these searches.
    EXPECT_EQ(std::string::npos, text.find("<xsl:copy-of")) << text;
    EXPECT_EQ(std::string::npos, text.find("<xsl:message")) << text;
    EXPECT_EQ(std::string::npos, text.find("<x a=")) << text;
    // The searches from here on make sure that the text was escaped and not simply dropped, which
    // the checks above would let pass.
    EXPECT_NE(std::string::npos, text.find("<xsl:template match=\"book[. = '&quot;/>&lt;xsl:copy-of select="
                                           "&quot;/&quot;/>&lt;x a=&quot;'] | x&amp;y\">\n"))
        << text;
    // The row of the first table is handed to the second template as a parameter, so the table's
    // name is written there too and needs the same escaping.
    EXPECT_NE(std::string::npos, text.find("<xsl:param name=\"book[. = '&quot;/>&lt;xsl:copy-of")) << text;
    EXPECT_NE(std::string::npos, text.find("<xsl:apply-templates select=\"p&quot;/>&lt;xsl:message terminate="
                                           "&quot;yes&quot;/>\">\n"))
        << text;
    // The column t belongs to the last table, so it is written bare and the condition is tested in
    // that table's template.
    EXPECT_NE(std::string::npos, text.find("<xsl:if test=\"t = '&quot;/>&lt;xsl:copy-of select=&quot;/&quot;/>"
                                           "&amp;amp;'\">\n"))
        << text;
}

// The generator's own failures, with the text written up to that point.
TEST(StylesheetFailures, NoTableStopsAfterTheHead) {
    // No table is added, so the catalogue stays empty although the statement names t.
    CTestQuery q;
    CSqlNodePtr pRoot = Parse("SELECT a FROM t");
    ASSERT_TRUE(pRoot);
    CComBSTR bstrText;
    EXPECT_EQ(DB_E_ERRORSOCCURRED, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText));
    // The output string is filled even though the build fails. It equals the head exactly, so no
    // template had been started.
    EXPECT_EQ(kHead, Narrow(bstrText.m_str));
}

TEST(StylesheetFailures, XmlRootFailureIsPassedUp) {
    CTestQuery q;
    BookCatalogue(q);
    // Makes fetching the XML root fail. Catalogue and statement are otherwise good, so the error
    // can come from nowhere else.
    q.m_privateData.m_hrXmlRoot = E_ACCESSDENIED;
    CSqlNodePtr pRoot = Parse("SELECT title FROM book");
    ASSERT_TRUE(pRoot);
    CComBSTR bstrText;
    // The code has to arrive unchanged, not turned into one of the general DB_E_ codes.
    EXPECT_EQ(E_ACCESSDENIED, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText));
}

TEST(StylesheetFailures, ConditionOnUnknownColumnIsAnErrorInTheCommand) {
    // Only conditions are this strict. An unknown name in the select list or in ORDER BY is left
    // out and the build still returns S_OK, as OrderByOnlyUnknownItemsKeepsTheFrame shows.
    for (const char* sql : {"SELECT title FROM book WHERE cost > 5",         // no such column
                            "SELECT title AS t FROM book WHERE t = 'x'",     // an alias is no XML name
                            "SELECT title FROM book WHERE shop.title = 'x'"}) {  // a table not in FROM
        CTestQuery q;
        BookCatalogue(q);
        CSqlNodePtr pRoot = Parse(sql);
        ASSERT_TRUE(pRoot);
        CComBSTR bstrText;
        // TranslatePredicate, called directly, throws a CAtlException for an unknown column; from
        // BuildStylesheet the caller gets a return code instead.
        EXPECT_EQ(DB_E_ERRORSINCOMMAND, q.BuildStylesheet(&q.m_privateData, pRoot.get(), bstrText)) << sql;
    }
}

}  // namespace
