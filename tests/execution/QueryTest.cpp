// QueryTest.cpp - statements run over a document, from text to typed rows,
// and the failures of execution.
#include "DomServer.h"
#include "XsltHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two shops with books below them. The first book's typed children give the
// columns their types (data types in dt:dt); the others follow the first.
const char* const kLibrary = R"(<?xml version="1.0"?>
<library xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <shop name="North">
    <city>Oslo</city>
    <book id="b1">
      <title>Alpha</title>
      <price dt:dt="r8">12.5</price>
      <year dt:dt="i4">1999</year>
      <stock dt:dt="boolean">1</stock>
      <published dt:dt="date">1999-05-01</published>
      <added dt:dt="dateTime">2001-02-03T04:05:06.5</added>
    </book>
    <book id="b2">
      <title>Beta &amp; "Co" &lt;x&gt; it's</title>
      <price>5</price>
      <year>2005</year>
      <stock>0</stock>
      <published>2005-12-24</published>
      <added>2006-01-01T00:00:00</added>
    </book>
  </shop>
  <shop name="South">
    <city>Rome</city>
    <book id="b3">
      <title>Gamma</title>
      <price>30</price>
      <year>1950</year>
      <stock>true</stock>
      <published>1950-01-31</published>
      <added>1951-07-08T09:10:11.123</added>
    </book>
  </shop>
</library>
)";

// A value of the row store as text, by the column's type.
std::string FormatValue(const CRowStore& rows, size_t r, const ATLCOLUMNINFO& info) {
    // pData points at raw bytes in the row store. The fixed-size cases copy them into a local of
    // the column's type, so the code does not depend on how the bytes are aligned.
    const ATLCOLUMNVALUE value = rows.GetValue(r, info);
    const BYTE* p = value.pData;
    char sz[64];
    switch (info.wType) {
    case DBTYPE_I4: { int32_t v; std::memcpy(&v, p, 4); std::snprintf(sz, sizeof sz, "%d", v); return sz; }
    case DBTYPE_I8: { int64_t v; std::memcpy(&v, p, 8); std::snprintf(sz, sizeof sz, "%lld", static_cast<long long>(v)); return sz; }
    case DBTYPE_R8: { double v; std::memcpy(&v, p, 8); std::snprintf(sz, sizeof sz, "%g", v); return sz; }
    // VARIANT_TRUE is -1, not 1, so the test is for nonzero.
    case DBTYPE_BOOL: { VARIANT_BOOL v; std::memcpy(&v, p, 2); return v ? "true" : "false"; }
    case DBTYPE_DBDATE: {
        DBDATE d; std::memcpy(&d, p, sizeof d);
        std::snprintf(sz, sizeof sz, "%04d-%02u-%02u", d.year, d.month, d.day);
        return sz;
    }
    case DBTYPE_DBTIMESTAMP: {
        DBTIMESTAMP t; std::memcpy(&t, p, sizeof t);
        // The fraction counts billionths of a second, hence nine digits: half a second is
        // 500000000 and prints as ".500000000".
        std::snprintf(sz, sizeof sz, "%04d-%02u-%02uT%02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
                      t.second, t.fraction);
        return sz;
    }
    // The length comes from the value itself, not from a terminator.
    case DBTYPE_STR: return std::string(reinterpret_cast<const char*>(p), value.cbLength);
    // Bookmarks are the byte columns here, read as 64-bit row numbers. The "#" keeps them apart
    // from ordinary integers in the expected text.
    case DBTYPE_BYTES: { int64_t v; std::memcpy(&v, p, 8); return "#" + std::to_string(v); }
    default: return "?";
    }
}

// Rows as "v,v|v,v", every column of the column list.
std::string FormatRows(const CTestQuery& q) {
    // No rows give an empty string, which is what the cases without a match expect. Separators go
    // before every item but the first, so none trails.
    std::string out;
    for (size_t r = 0; r < q.m_rgRowData.GetCount(); ++r) {
        if (r) out += "|";
        for (size_t i = 0; i < q.m_aColumnInfo.GetCount(); ++i) {
            if (i) out += ",";
            out += FormatValue(q.m_rgRowData, r, q.m_aColumnInfo[i]);
        }
    }
    return out;
}

// One statement and the rows it must give, written as FormatRows writes them. The name becomes the
// suffix of the test's name.
struct QueryCase {
    const char* name;
    const char* sql;
    const char* rows;
};

class QueryRows : public ::testing::TestWithParam<QueryCase> {};

// Runs the whole path from text to typed rows: Execute gets only the document and the statement.
// The row count it reports must agree with the rows stored.
TEST_P(QueryRows, MatchTheStatement) {
    const QueryCase& c = GetParam();
    CTestQuery q;
    q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary));
    q.m_strCommandText = Wide(c.sql).c_str();
    DBROWCOUNT cRows = -1;
    ASSERT_EQ(S_OK, q.Execute(nullptr, &cRows)) << c.sql;
    EXPECT_EQ(c.rows, FormatRows(q)) << c.sql;
    EXPECT_EQ(static_cast<DBROWCOUNT>(q.m_rgRowData.GetCount()), cRows);
}

// The cases are chosen so that a wrong reading changes the rows. Sorted as text, the prices would
// come as 12.5, 30, 5. The year 1950 and the title Gamma both belong to b3, and the price 5 to b2:
// with the group, b2 fails on its title and only b3 stays; without it, AND binds first and b2
// passes by its price alone. Negated, the prices are -12.5, -5 and -30, so only b3 is below -20.
INSTANTIATE_TEST_SUITE_P(
    Library, QueryRows,
    ::testing::Values(
        QueryCase{"TypedValues", "SELECT id, year, price, stock, published, added FROM book",
                  "b1,1999,12.5,true,1999-05-01,2001-02-03T04:05:06.500000000|"
                  "b2,2005,5,false,2005-12-24,2006-01-01T00:00:00.000000000|"
                  "b3,1950,30,true,1950-01-31,1951-07-08T09:10:11.123000000"},
        QueryCase{"FilterOnNumbers", "SELECT title FROM book WHERE price > 10", "Alpha|Gamma"},
        QueryCase{"EqualityComparesText", "SELECT id FROM book WHERE price = 5", "b2"},
        QueryCase{"NoRowPasses", "SELECT id FROM book WHERE price > 1000", ""},
        QueryCase{"NumericColumnSortsAsNumbers", "SELECT price FROM book ORDER BY price", "5|12.5|30"},
        QueryCase{"NumericColumnSortsDescending", "SELECT id FROM book ORDER BY year DESC", "b2|b1|b3"},
        QueryCase{"TextColumnSortsAsText", "SELECT title FROM book WHERE price > 10 ORDER BY title desc",
                  "Gamma|Alpha"},
        QueryCase{"GroupingIsKept", "SELECT id FROM book WHERE (price = 5 OR year = 1950) AND title = 'Gamma'", "b3"},
        QueryCase{"AndBeforeOrWithoutGroups", "SELECT id FROM book WHERE price = 5 OR year = 1950 AND title = 'Gamma'",
                  "b2|b3"},
        QueryCase{"Multiplication", "SELECT id FROM book WHERE price * 2 > 20", "b1|b3"},
        QueryCase{"Subtraction", "SELECT id FROM book WHERE year - 1900 < 60", "b3"},
        QueryCase{"Division", "SELECT id FROM book WHERE price / 5 = 1", "b2"},
        QueryCase{"UnaryMinus", "SELECT id FROM book WHERE -price < -20", "b3"},
        QueryCase{"LiteralWithMarkupCharacters", "SELECT id FROM book WHERE title = 'Beta & \"Co\" <x> it'",
                  ""},
        QueryCase{"NestedTablesFollowTheDocument", "SELECT city, title FROM shop, book",
                  "Oslo,Alpha|Oslo,Beta & \"Co\" <x> it's|Rome,Gamma"},
        QueryCase{"OuterColumnInTheCondition", "SELECT title FROM shop, book WHERE shop.city = 'Rome'", "Gamma"},
        QueryCase{"Alias", "SELECT title AS name FROM book WHERE id = 'b1'", "Alpha"}),
    [](const auto& info) { return std::string(info.param.name); });

// A literal with every character that could end the test attribute or open
// markup, the apostrophe included (which the parser itself never lets into a
// literal), matched against the document's text.
TEST(QueryRowsEscaping, LiteralWithQuotesAndMarkupMatches) {
    CTestQuery q;
    q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary));
    // The table and columns are bound by hand, because this test changes the parsed tree before
    // running it and so cannot go through Execute, which starts from the statement's text.
    q.AddTable("book");
    q.m_lMaxStringLength = 120;
    ASSERT_EQ(S_OK, q.BindColumns(q.m_privateData.m_spDocument, Parse("SELECT id FROM book").get()));
    // The literal as the parser cannot write it: with the apostrophe.
    CSqlNodePtr pRoot = Parse("SELECT id FROM book WHERE title = 'x'");
    // This walk depends on the tree the parser builds for exactly this statement: two siblings on
    // from the root, then the second child. If the statement or the shape of the tree changes, the
    // walk has to change too.
    CSqlNode* pLiteral = pRoot->m_pNext->m_pNext->m_pChild->m_pNext;
    std::u16string title = u"Beta & \"Co\" <x> it's";
    // Overwrites the parsed "x" in place. The text has 20 characters, and the terminator is copied
    // with it, so the node's buffer must hold 21 units.
    std::memcpy(pLiteral->m_szText, title.c_str(), (title.size() + 1) * sizeof(char16_t));
    DBROWCOUNT cRows = 0;
    ASSERT_EQ(S_OK, q.RunQuery(&q.m_privateData, q.m_privateData.m_spDocument, pRoot.get(), &cRows));
    EXPECT_EQ("b2", FormatRows(q));
    EXPECT_EQ(1, cRows);
}

// A table name that XPath accepts may still carry quotes and markup; with
// missing tables protected it reaches the stylesheet unbound and must stay
// one harmless name there.
TEST(QueryRowsEscaping, HostileTableNameCannotInjectInstructions) {
    CTestQuery q;
    q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary));
    // Without this flag a missing table ends the statement with DB_E_NOTABLE, as
    // MissingTableAndUnknownConditionColumn shows, and the name would not get as far as the
    // stylesheet.
    q.m_privateData.m_bProtectMissingTables = VARIANT_TRUE;
    // The backquotes let the name hold any of these characters. Pasted unescaped into an
    // attribute, it would close the attribute and its tag and add an xsl:copy-of that copies books
    // to the output.
    q.m_strCommandText = u"SELECT id FROM book, `book[.='\"/><xsl:copy-of select=\"//book\"/><x a=\"']`";
    DBROWCOUNT cRows = -1;
    // The stylesheet loads and runs: the name matches no element, so no row.
    ASSERT_EQ(S_OK, q.Execute(nullptr, &cRows));
    // The count starts at -1, so zero here shows that Execute wrote it.
    EXPECT_EQ(0, cRows);
    EXPECT_EQ(0u, q.m_rgRowData.GetCount());
}

TEST(QueryBookmarks, ColumnFirstAndRowsNumbered) {
    CTestQuery q;
    q.SetBookmarks(true);
    q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary));
    q.m_strCommandText = u"SELECT id FROM book";
    ASSERT_EQ(S_OK, q.Execute(nullptr, nullptr));
    // Bookmarks count from zero in the order of the rows.
    EXPECT_EQ("#0,b1|#1,b2|#2,b3", FormatRows(q));
    ASSERT_EQ(2u, q.m_aColumnInfo.GetCount());
    // OLE DB keeps ordinal 0 for the bookmark column, so the first selected column has ordinal 1
    // with or without bookmarks.
    EXPECT_EQ(0u, q.m_aColumnInfo[0].iOrdinal);
    EXPECT_EQ(1u, q.m_aColumnInfo[1].iOrdinal);
    EXPECT_TRUE(q.m_rgRowData.HasBookmarks());
}

// The parser hands the output on in batches of a few thousand rows: rows
// of many batches come in order, whole, and numbered on from batch to batch.
TEST(QueryBookmarks, RowsOfManyBatchesAreNumberedOn) {
    std::string doc = "<library>";
    std::string ids, nested;
    int n = 0;
    for (int shop = 0; shop < 3; ++shop) {
        doc += "<shop name='s" + std::to_string(shop) + "'>";
        // n runs on through all three shops, to 7500 books, and gives both the id and the expected
        // bookmark. i starts again in each shop and is stored in the book's <n> element.
        for (int i = 0; i < 2500; ++i, ++n) {
            doc += "<book id='b" + std::to_string(n) + "'><n>" + std::to_string(i) + "</n></book>";
            ids += (n ? "|#" : "#") + std::to_string(n) + ",b" + std::to_string(n);
            // The expected rows of the second query, whose condition n < 1000 reads the element,
            // not the running number. Each shop gives its first 1000 books, so "s0,b999" is
            // followed by "s1,b2500" and 3000 rows come out in all.
            if (i < 1000) nested += (nested.empty() ? "" : "|") + std::string("s") + std::to_string(shop) + ",b" + std::to_string(n);
        }
        doc += "</shop>";
    }
    doc += "</library>";
    CComPtr<IXMLDOMDocument> spDoc = LoadXml(Wide(doc.c_str()));
    CTestQuery q;
    q.SetBookmarks(true);
    q.m_privateData.m_spDocument = spDoc;
    q.m_strCommandText = u"SELECT id FROM book";
    DBROWCOUNT cRows = 0;
    ASSERT_EQ(S_OK, q.Execute(nullptr, &cRows));
    EXPECT_EQ(7500, cRows);
    EXPECT_EQ(ids, FormatRows(q));

    // A second query object without bookmarks, so its rows carry no "#" column. The join must keep
    // the shop's name right for rows far into the output.
    CTestQuery nestedQuery;
    nestedQuery.m_privateData.m_spDocument = spDoc;
    nestedQuery.m_strCommandText = u"SELECT name, id FROM shop, book WHERE n < 1000";
    ASSERT_EQ(S_OK, nestedQuery.Execute(nullptr, nullptr));
    EXPECT_EQ(nested, FormatRows(nestedQuery));
}

TEST(QueryNamespaces, PrefixedTableAndColumns) {
    CTestQuery q;
    // The prefix is declared twice: in the document for parsing, and in the second argument for
    // selection, where p:item would otherwise be an unknown prefix.
    q.m_privateData.m_spDocument =
        LoadXml(u"<r xmlns:p='urn:p'><p:item p:code='A'><p:n>1</p:n></p:item><p:item p:code='B'><p:n>2</p:n></p:item></r>",
                u"xmlns:p='urn:p'");
    q.m_strCommandText = u"SELECT p:n, p:code FROM p:item WHERE p:n > 1";
    ASSERT_EQ(S_OK, q.Execute(nullptr, nullptr));
    EXPECT_EQ("2,B", FormatRows(q));
}

// A row's rowid is the same for every load of the same document and in
// every statement that reaches the row, differs between rows, and finds its
// row again in a condition.
TEST(QueryRowids, StableAcrossLoadsAndUsableAsKeys) {
    // Both loads are held, so the second cannot reuse the first one's nodes.
    CComPtr<IXMLDOMDocument> spFirst = LoadXml(Wide(kLibrary));
    CComPtr<IXMLDOMDocument> spSecond = LoadXml(Wide(kLibrary));
    // Each statement gets a fresh query object, so no columns or rows carry over from the one
    // before. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    auto runOn = [](IXMLDOMDocument* pDocument, const std::string& sql) {
        CTestQuery q;
        q.m_privateData.m_spDocument = pDocument;
        q.m_strCommandText = Wide(sql.c_str()).c_str();
        EXPECT_EQ(S_OK, q.Execute(nullptr, nullptr)) << sql;
        return FormatRows(q);
    };
    auto run = [&](const std::string& sql) { return runOn(spFirst, sql); };
    const std::string books = run("SELECT rowid, id FROM book");
    EXPECT_EQ(books, runOn(spSecond, "SELECT rowid, id FROM book"));
    // "rowid,b1|rowid,b2|rowid,b3": three ids, all different.
    std::vector<std::string> ids;
    // Takes the text before the comma of each row. After the last row end is the length of the
    // text, so start passes it and the loop stops; an empty text gives no ids and fails the count
    // below.
    for (size_t start = 0; start < books.size();) {
        size_t end = books.find('|', start);
        if (end == std::string::npos) end = books.size();
        ids.push_back(books.substr(start, books.find(',', start) - start));
        start = end + 1;
    }
    // An ASSERT, since the lines below index all three ids.
    ASSERT_EQ(3u, ids.size());
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    // Both tables have a rowid, so the column names its table. Reaching the books through their
    // shops must not change their ids.
    EXPECT_EQ(books, run("SELECT book.rowid, id FROM shop, book"));
    // Only one shop holds b3, so the result is a single rowid without separators and can go
    // straight into the condition below.
    const std::string shops = run("SELECT shop.rowid FROM shop, book WHERE id = 'b3'");
    EXPECT_NE(shops, ids[2]);
    EXPECT_EQ("b2", run("SELECT id FROM book WHERE rowid = '" + ids[1] + "'"));
    EXPECT_EQ("Rome", run("SELECT city FROM shop WHERE rowid = '" + shops + "'"));
}

// The failures of execution, with a catalogue made by hand.
TEST(QueryFailures, CodesOfTheStages) {
    // The blocks share this document and tree, but each builds its own query object, so a
    // catalogue made for one failure does not reach the next.
    CComPtr<IXMLDOMDocument> spDoc = LoadXml(Wide(kLibrary));
    CSqlNodePtr pRoot = Parse("SELECT id FROM book");
    ASSERT_TRUE(pRoot);
    {
        SCOPED_TRACE("no table");
        CTestQuery q;
        // Any value but zero would do: the check below shows that the count is reset even when the
        // run fails.
        DBROWCOUNT cRows = 7;
        EXPECT_EQ(DB_E_ERRORSOCCURRED, q.RunQuery(&q.m_privateData, spDoc, pRoot.get(), &cRows));
        EXPECT_EQ(0, cRows);
    }
    {
        SCOPED_TRACE("a pattern that XSLT rejects: an empty XML Root");
        CTestQuery q;
        q.AddTable("book");
        q.AddColumn("book", "id", true);
        q.m_privateData.m_strXmlRoot = u"";
        HRESULT hr = q.RunQuery(&q.m_privateData, spDoc, pRoot.get(), nullptr);
        EXPECT_TRUE(FAILED(hr));
        // DB_E_BADBINDINFO is the code for a stylesheet that is not well-formed, as a later block
        // checks. This one is well-formed and has to fail with another code.
        EXPECT_NE(DB_E_BADBINDINFO, hr);
    }
    {
        // A table whose name no element can carry has no rows; its name is
        // never read as XPath.
        SCOPED_TRACE("a name that is no XPath step");
        CTestQuery q;
        q.AddTable("book");
        q.AddColumn("book", "id", true);
        // Read as XPath, this would be a union of book and every element in the document, and rows
        // would come out. Zero rows with S_OK show that it was taken as a name.
        q.AddTable("book|//*");
        DBROWCOUNT cRows = 7;
        EXPECT_EQ(S_OK, q.RunQuery(&q.m_privateData, spDoc, pRoot.get(), &cRows));
        EXPECT_EQ(0, cRows);
        EXPECT_EQ(0u, q.m_rgRowData.GetCount());
    }
    {
        SCOPED_TRACE("a stylesheet that is not well-formed");
        CTestQuery q;
        q.AddTable("book");
        // The hex escape takes in the d as well, so the name is "i" followed by U+001D, a control
        // character that XML 1.0 does not allow even when escaped. SELECT * brings the column into
        // the stylesheet without naming it in the statement.
        q.AddColumn("book", std::string("i\x01d"), false);
        CSqlNodePtr pStar = Parse("SELECT * FROM book");
        ASSERT_TRUE(pStar);
        EXPECT_EQ(DB_E_BADBINDINFO, q.RunQuery(&q.m_privateData, spDoc, pStar.get(), nullptr));
    }
    {
        SCOPED_TRACE("the XML Root cannot be read");
        CTestQuery q;
        q.AddTable("book");
        // The stored failure has to come back unchanged, not turned into one of the provider's own
        // codes.
        q.m_privateData.m_hrXmlRoot = E_UNEXPECTED;
        EXPECT_EQ(E_UNEXPECTED, q.RunQuery(&q.m_privateData, spDoc, pRoot.get(), nullptr));
    }
}

TEST(QueryFailures, MissingTableAndUnknownConditionColumn) {
    // The last case shows that an alias names the output column only: x stands for id in the
    // result, but a condition cannot use it.
    struct {
        const char16_t* sql;
        HRESULT hr;
    } cases[] = {{u"SELECT id FROM magazine", DB_E_NOTABLE},
                 {u"SELECT id FROM book WHERE cost > 1", DB_E_ERRORSINCOMMAND},
                 {u"SELECT id AS x FROM book WHERE x = 'b1'", DB_E_ERRORSINCOMMAND}};
    for (const auto& c : cases) {
        CTestQuery q;
        q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary));
        q.m_strCommandText = c.sql;
        DBROWCOUNT cRows = -1;
        EXPECT_EQ(c.hr, q.Execute(nullptr, &cRows)) << Narrow(c.sql);
        // Each of these failures must also replace the -1 with zero, so a caller never reads a
        // stale count.
        EXPECT_EQ(0, cRows);
    }
}

}  // namespace
