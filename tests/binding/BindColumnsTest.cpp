// BindColumnsTest.cpp - statement + document -> column catalogue and namespace list.
//
// Each case names a fixture, a statement and the options, and lists the
// catalogue it must give, one line per column:
//   <table> [@]<name> <type> <size> <precision> [AS <alias>] [ROWID]
// ("@" marks an attribute), and the namespace list as prefix=uri. The parts
// every column shares (scale, column id, name pointers, flags) are checked
// for every case by CheckEntryInvariants.
#include "BindingHarness.h"
#include "binding/ColumnType.h"
#include "query/SqlNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A type outside the cases below prints as "?", so an unexpected type shows up as one differing
// catalogue line, beside the lines that do match. A case that expects a further DBTYPE needs its
// name added here first.
const char* TypeName(DBTYPE wType) {
    switch (wType) {
    case DBTYPE_STR: return "STR";
    case DBTYPE_I4: return "I4";
    case DBTYPE_I8: return "I8";
    case DBTYPE_R4: return "R4";
    case DBTYPE_R8: return "R8";
    case DBTYPE_BOOL: return "BOOL";
    case DBTYPE_DBDATE: return "DBDATE";
    case DBTYPE_DBTIMESTAMP: return "DBTIMESTAMP";
    default: return "?";
    }
}

// Flattens one entry into the line format the cases are written in, so a difference reads as text.
// An entry for the attribute id of Book with no alias gives "Book @id STR 120 255"; an aliased
// child gives "Book Title STR 120 255 AS t".
std::string Describe(const CColumnEntry& column) {
    std::string s = Narrow(column.m_bstrTable.m_str) + " " + (column.m_bAttribute ? "@" : "") +
                    Narrow(column.m_bstrName.m_str) + " " + TypeName(column.wType) + " " +
                    std::to_string(column.ulColumnSize) + " " + std::to_string(column.bPrecision);
    if (column.m_bstrAlias.Length()) s += " AS " + Narrow(column.m_bstrAlias.m_str);
    // The flags are compared whole, not tested bit by bit. A line with no suffix therefore says
    // that dwFlags is exactly DBCOLUMNFLAGS_WRITE, and a rowid entry with one more bit set would
    // print as FLAGS= and its decimal value instead of ROWID.
    if (column.dwFlags == DBCOLUMNFLAGS_ISROWID) s += " ROWID";
    else if (column.dwFlags != DBCOLUMNFLAGS_WRITE) s += " FLAGS=" + std::to_string(column.dwFlags);
    return s;
}

// Keeps the array's order, so comparing the result with a case's list checks the number and the
// sequence of the columns as well as their content.
std::vector<std::string> Catalogue(const CXMLQuery& query) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < query.m_aColumns.GetCount(); ++i) lines.push_back(Describe(query.m_aColumns[i]));
    return lines;
}

// Lists the prefixes in the order they were recorded, which the expected lists rely on when a
// document has more than one.
std::vector<std::string> Namespaces(const CXMLQuery& query) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < query.m_aNamespaces.GetCount(); ++i)
        lines.push_back(Narrow(query.m_aNamespaces[i].m_bstrPrefix.m_str) + "=" +
                        Narrow(query.m_aNamespaces[i].m_bstrUri.m_str));
    return lines;
}

// What every catalogue entry carries whatever its column: the reported name
// is the entry's own alias or name, and the column id names it the same way.
void CheckEntryInvariants(const CXMLQuery& query) {
    for (size_t i = 0; i < query.m_aColumns.GetCount(); ++i) {
        const CColumnEntry& column = query.m_aColumns[i];
        SCOPED_TRACE(Describe(column));
        // The next two checks compare addresses, not characters. The reported name has to point
        // into this very entry's alias or name string; an entry copied with its pointer still
        // aimed at another entry's string fails here even though both texts are equal.
        const OLECHAR* pszExpected = column.m_bstrAlias.Length() ? column.m_bstrAlias.m_str : column.m_bstrName.m_str;
        EXPECT_EQ(pszExpected, column.pwszName);
        EXPECT_EQ(column.pwszName, column.columnid.uName.pwszName);
        EXPECT_EQ(DBKIND_NAME, column.columnid.eKind);
        EXPECT_TRUE(column.columnid.uGuid.guid == GUID_NULL);
        EXPECT_EQ(nullptr, column.pTypeInfo);
        // Ordinal and offset are still zero for each entry after binding, even for the fifth
        // column of a table, so a column's place is known only from its index in m_aColumns.
        EXPECT_EQ(0u, column.iOrdinal);
        EXPECT_EQ(0u, column.cbOffset);
        // The scale is 255 for each type, numeric ones included. The precision does vary, for
        // example 10 for I4 and 255 for STR, which is why it is part of the described line and the
        // scale is not.
        EXPECT_EQ(255, column.bScale);
        // The rowid entry is the one column that no attribute or element of the document stands
        // behind, so it must not be marked as an attribute.
        if (column.dwFlags == DBCOLUMNFLAGS_ISROWID) {
            EXPECT_EQ(0, column.m_bAttribute);
            EXPECT_EQ(0u, column.m_bstrAlias.Length()) << "rowid is never aliased";
        }
    }
}

// The table below fills this struct by position, so the order of the fields is part of each row.
// The scan count comes last because it has a default that most rows leave out; a new field belongs
// after it, with a default of its own.
struct BindCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest requires.
    const char* pszName;
    const char* pszFixture;
    const char* pszSql;  // UTF-8
    // Comes back as the size of each STR column: the case with 37 expects "STR 37" throughout.
    // Columns of other types keep the size of their type, such as 4 for I4.
    LONG lMaxStringLength;
    bool bProtectMissingTables;
    // The result of BindColumns alone. PrepareTables has to succeed in each case, also in those
    // that expect a failure here.
    HRESULT hrExpected;
    std::vector<std::string> columns;
    std::vector<std::string> namespaces;
    LONG lColumnScanRows = 1;  // "Column Scan Rows": 1 the first element, 0 all
};

// A scanned element gives its attributes before its children, but a name first met in a later
// element goes to the end of the table's columns: in the "key" case @enum follows the child range.
// On the ISO file a scan of 1 finds six attributes, 3 adds part1_code and part2_code, and 0 adds
// inverted_name. Protection covers missing tables only: the undeclared prefix x still gives E_FAIL
// with it on.
const BindCase g_rgCases[] = {
    {"LeavesAndAttributesBecomeColumnsWithTheAlias", "library.xml",
     "SELECT Title AS t, id FROM Book WHERE Year > 1960 ORDER BY Title DESC", 120, false, S_OK,
     {"Book rowid STR 120 255 ROWID", "Book @id STR 120 255", "Book @lang STR 120 255", "Book Title STR 120 255 AS t",
      "Book Year STR 120 255"},
     {}},
    {"StringSizeIsMaxStringLength", "library.xml", "SELECT * FROM Book", 37, false, S_OK,
     {"Book rowid STR 37 255 ROWID", "Book @id STR 37 255", "Book @lang STR 37 255", "Book Title STR 37 255",
      "Book Year STR 37 255"},
     {}},
    {"ScanStopsAtRepeatedFirstChild", "repeated-child.xml", "SELECT * FROM row", 120, false, S_OK,
     {"row rowid STR 120 255 ROWID", "row x STR 120 255", "row y STR 120 255"}, {}},
    {"LeavesAreColumnsStructuresAreNot", "leaf-rules.xml", "SELECT * FROM row", 120, false, S_OK,
     {"row rowid STR 120 255 ROWID", "row row STR 120 255", "row a STR 120 255", "row b STR 120 255",
      "row e STR 120 255", "row f STR 120 255"},
     {}},
    {"NotesNeverDecide", "comment-first.xml", "SELECT * FROM row", 120, false, S_OK,
     {"row rowid STR 120 255 ROWID", "row memo STR 120 255", "row value STR 120 255"}, {}},
    {"ReservedAttributesAreNoColumns", "reserved-attributes.xml", "SELECT * FROM row", 120, false, S_OK,
     {"row rowid STR 120 255 ROWID", "row @id STR 120 255", "row @p:flag STR 120 255", "row @empty STR 120 255",
      "row v STR 120 255"},
     {"p=urn:example:p"}},
    {"PrefixedTableRecordsPrefixOnce", "prefixed.xml", "SELECT * FROM x:item", 120, false, S_OK,
     {"x:item rowid STR 120 255 ROWID", "x:item @code STR 120 255", "x:item x:name STR 120 255",
      "x:item x:price STR 120 255"},
     {"x=urn:example:one"}},
    {"PrefixUndeclaredInDocument", "unprefixed.xml", "SELECT * FROM x:item", 120, true, E_FAIL, {}, {}},
    {"ReservedTablePrefix", "stylesheet.xml", "SELECT * FROM xsl:template", 120, false, DB_E_BADTABLEID, {}, {}},
    {"MissingTableFails", "library.xml", "SELECT * FROM Book, Shelf", 120, false, DB_E_NOTABLE,
     // The entries appended before the failure stay; the rowset is then discarded.
     {"Book rowid STR 120 255 ROWID", "Book @id STR 120 255", "Book @lang STR 120 255", "Book Title STR 120 255",
      "Book Year STR 120 255"},
     {}},
    // A name no element can carry is no table, and never reaches XPath:
    // read as a path, "Book|//Title" would bind Book.
    {"NameNoElementCanCarry", "library.xml", "SELECT * FROM \"Book|//Title\"", 120, false, DB_E_NOTABLE, {}, {}},
    {"NameWithBlankProtected", "library.xml", "SELECT * FROM \"Book x\", Book", 120, true, S_OK,
     {"Book rowid STR 120 255 ROWID", "Book @id STR 120 255", "Book @lang STR 120 255", "Book Title STR 120 255",
      "Book Year STR 120 255"},
     {}},
    {"MissingTableProtected", "library.xml", "SELECT * FROM Shelf, Book", 120, true, S_OK,
     {"Book rowid STR 120 255 ROWID", "Book @id STR 120 255", "Book @lang STR 120 255", "Book Title STR 120 255",
      "Book Year STR 120 255"},
     {}},
    {"UnqualifiedAliasEveryTable", "shop.xml", "SELECT id AS anyid, Customer.Name AS cname FROM Customer, Purchase",
     120, false, S_OK,
     {"Customer rowid STR 120 255 ROWID", "Customer @id STR 120 255 AS anyid", "Customer Name STR 120 255 AS cname",
      "Purchase rowid STR 120 255 ROWID", "Purchase @id STR 120 255 AS anyid", "Purchase Item STR 120 255"},
     {}},
    {"QualifiedAliasOneTable", "shop.xml", "SELECT Purchase.id AS oid FROM Customer, Purchase", 120, false, S_OK,
     {"Customer rowid STR 120 255 ROWID", "Customer @id STR 120 255", "Customer Name STR 120 255",
      "Purchase rowid STR 120 255 ROWID", "Purchase @id STR 120 255 AS oid", "Purchase Item STR 120 255"},
     {}},
    {"LastAliasWins", "shop.xml", "SELECT id AS a, id AS b AS c, Name as n FROM Customer", 120, false, S_OK,
     {"Customer rowid STR 120 255 ROWID", "Customer @id STR 120 255 AS c", "Customer Name STR 120 255 AS n"}, {}},
    {"OnlyAsNamesAndNamesMatchExactly", "shop.xml",
     "SELECT rowid AS r, Name n, name AS lower, customer.id AS q FROM Customer", 120, false, S_OK,
     {"Customer rowid STR 120 255 ROWID", "Customer @id STR 120 255", "Customer Name STR 120 255"}, {}},
    {"XsdTypes", "typed-xsd.xml", "SELECT * FROM item", 120, false, S_OK,
     {"item rowid STR 120 255 ROWID", "item @id I4 4 10", "item @active BOOL 2 1", "item @ref STR 120 255",
      "item count I4 4 10", "item small I4 4 10", "item unsigned I4 4 10", "item big I8 8 24", "item whole I8 8 24",
      "item natural I8 8 24", "item ratio R4 4 8", "item measure R8 8 19", "item price R8 8 19",
      "item done BOOL 2 1", "item day DBDATE 6 255", "item stamp DBTIMESTAMP 16 255", "item label STR 120 255",
      "item tiny STR 120 255", "item plan I4 4 10", "item code STR 120 255", "item free STR 120 255"},
     {}},
    {"XdrDataTypes", "typed-xdr.xml", "SELECT * FROM sale", 120, false, S_OK,
     {"sale rowid STR 120 255 ROWID", "sale qty I4 4 10", "sale units I4 4 10", "sale pair I4 4 10",
      "sale count I4 4 10", "sale serial I8 8 24", "sale ratio R4 4 8", "sale amount R8 8 19",
      "sale weight R8 8 19", "sale total R8 8 19", "sale paid BOOL 2 1", "sale day DBDATE 6 255",
      "sale stamp DBTIMESTAMP 16 255", "sale zoned STR 120 255", "sale note STR 120 255", "sale key STR 120 255",
      "sale plain STR 120 255"},
     {}},
    // Column Scan Rows: the catalogue is the union over the scanned elements,
    // in the order the names are first met.
    {"ScanFirstOnly", "scan-iso-639-3.xml", "SELECT * FROM iso_639_3_entry", 120, false, S_OK,
     {"iso_639_3_entry rowid STR 120 255 ROWID", "iso_639_3_entry @id STR 120 255", "iso_639_3_entry @status STR 120 255",
      "iso_639_3_entry @scope STR 120 255", "iso_639_3_entry @type STR 120 255",
      "iso_639_3_entry @reference_name STR 120 255", "iso_639_3_entry @name STR 120 255"},
     {}, 1},
    {"ScanFirstThree", "scan-iso-639-3.xml", "SELECT * FROM iso_639_3_entry", 120, false, S_OK,
     {"iso_639_3_entry rowid STR 120 255 ROWID", "iso_639_3_entry @id STR 120 255", "iso_639_3_entry @status STR 120 255",
      "iso_639_3_entry @scope STR 120 255", "iso_639_3_entry @type STR 120 255",
      "iso_639_3_entry @reference_name STR 120 255", "iso_639_3_entry @name STR 120 255",
      "iso_639_3_entry @part1_code STR 120 255", "iso_639_3_entry @part2_code STR 120 255"},
     {}, 3},
    {"ScanAll", "scan-iso-639-3.xml", "SELECT part1_code AS p1 FROM iso_639_3_entry", 120, false, S_OK,
     {"iso_639_3_entry rowid STR 120 255 ROWID", "iso_639_3_entry @id STR 120 255", "iso_639_3_entry @status STR 120 255",
      "iso_639_3_entry @scope STR 120 255", "iso_639_3_entry @type STR 120 255",
      "iso_639_3_entry @reference_name STR 120 255", "iso_639_3_entry @name STR 120 255",
      "iso_639_3_entry @part1_code STR 120 255 AS p1", "iso_639_3_entry @part2_code STR 120 255",
      "iso_639_3_entry @inverted_name STR 120 255"},
     {}, 0},
    {"ScanAllChildrenPastComments", "scan-gschema.xml", "SELECT * FROM key", 120, false, S_OK,
     {"key rowid STR 120 255 ROWID", "key @name STR 120 255", "key @type STR 120 255", "key default STR 120 255",
      "key summary STR 120 255", "key range STR 120 255", "key @enum STR 120 255", "key description STR 120 255"},
     {}, 0},
    {"ScanSettlesTypes", "scan-typed.xml", "SELECT * FROM sale", 120, false, S_OK,
     {"sale rowid STR 120 255 ROWID", "sale qty STR 120 255", "sale day DBDATE 6 255", "sale extra I4 4 10"}, {}, 0},
    {"NamesOutsideAscii", "unicode.xml", "SELECT Titel AS Name FROM Bücher", 120, false, S_OK,
     {"Bücher rowid STR 120 255 ROWID", "Bücher @Jahr STR 120 255", "Bücher Titel STR 120 255 AS Name",
      "Bücher Überschrift STR 120 255", "Bücher 書名 STR 120 255"},
     {}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// BindCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.pszFixture << ": " << c.pszSql; }

class BindCaseTest : public testing::TestWithParam<BindCase> {};

TEST_P(BindCaseTest, Catalogue) {
    const BindCase& c = GetParam();
    CComPtr<IXMLDOMDocument> spDoc = LoadFixture(c.pszFixture);
    // LoadFixture has already reported why the document is null; stopping here keeps the binder
    // from being called with it.
    ASSERT_TRUE(spDoc);
    CBindOutcome outcome =
        BindStatement(spDoc, Wide(c.pszSql), c.lMaxStringLength, c.bProtectMissingTables, c.lColumnScanRows);
    // Fatal, because hrPrepare keeps its initial E_FAIL when the statement does not parse, and a
    // catalogue that was never bound would only add misleading differences.
    ASSERT_EQ(S_OK, outcome.hrPrepare);
    // Not fatal, so that the lists are compared after an expected failure too. MissingTableFails
    // depends on this: it expects DB_E_NOTABLE together with the five entries of Book.
    EXPECT_EQ(c.hrExpected, outcome.hrBind);
    EXPECT_EQ(c.columns, Catalogue(*outcome.spQuery));
    EXPECT_EQ(c.namespaces, Namespaces(*outcome.spQuery));
    CheckEntryInvariants(*outcome.spQuery);
}

// Uses the case's own name instead of its index, giving names such as
// Fixtures/BindCaseTest.Catalogue/XsdTypes that can be filtered on and do not shift when a row is
// inserted.
INSTANTIATE_TEST_SUITE_P(Fixtures, BindCaseTest, testing::ValuesIn(g_rgCases),
                         [](const testing::TestParamInfo<BindCase>& info) { return std::string(info.param.pszName); });

// With "Infer Types", a type the document declares wins: the catalogue of
// documents whose every column is declared (an XSD schema, XDR data types
// mixed between rows, type names the tables do not know) is the one without
// inference, although their values look like numbers and dates.
TEST(BindInferTypes, DeclaredTypesWin) {
    for (const char* pszFixture : {"typed-xsd.xml", "typed-xdr.xml", "scan-typed.xml"}) {
        SCOPED_TRACE(pszFixture);
        CComPtr<IXMLDOMDocument> spDoc = LoadFixture(pszFixture);
        ASSERT_TRUE(spDoc);
        // The XSD fixture holds its rows in item elements, the other two in sale elements.
        const std::u16string sql = std::string(pszFixture) == "typed-xsd.xml" ? u"SELECT * FROM item" : u"SELECT * FROM sale";
        // Both runs scan all rows (0) and differ only in the last argument. A scan of the first
        // row alone would miss the types that change between rows.
        CBindOutcome plain = BindStatement(spDoc, sql, 120, false, 0, false);
        CBindOutcome inferred = BindStatement(spDoc, sql, 120, false, 0, true);
        // Checking hrBind is enough here: it stays E_FAIL when parsing or PrepareTables fails,
        // since BindColumns is then not reached.
        ASSERT_EQ(S_OK, plain.hrBind);
        ASSERT_EQ(S_OK, inferred.hrBind);
        // The described lines include the flags, so a column that was inferred after all would
        // differ even if it arrived at the declared type: the test below shows inferred columns
        // with a FLAGS suffix.
        EXPECT_EQ(Catalogue(*plain.spQuery), Catalogue(*inferred.spQuery));
    }
}

// Undeclared columns take the type their values share; the own text of a
// table is typed like any column.
TEST(BindInferTypes, UndeclaredColumnsTakeTheirValuesType) {
    // Each attribute shows one rule. id holds 1 and -3 and becomes I8; v holds 2.5 and 4, and the
    // fraction makes the whole column R8; d holds a date and an empty value, which does not spoil
    // DBDATE; z holds 007 and stays STR although it is all digits. The text 7 and 8 of the rows
    // themselves becomes the column n. z is listed last because only the second row has it.
    CComPtr<IXMLDOMDocument> spDoc = LoadText(
        u"<r><n id='1' v='2.5' d='2020-01-02'>7</n><n id='-3' v='4' d='' z='007'>8</n></r>");
    ASSERT_TRUE(spDoc);
    CBindOutcome outcome = BindStatement(spDoc, u"SELECT * FROM n", 120, false, 0, true);
    ASSERT_EQ(S_OK, outcome.hrBind);
    EXPECT_EQ((std::vector<std::string>{"n rowid STR 120 255 ROWID", "n @id I8 8 24 FLAGS=100", "n @v R8 8 19 FLAGS=100",
                                        "n @d DBDATE 6 255 FLAGS=100", "n n I8 8 24 FLAGS=100", "n @z STR 120 255"}),
              Catalogue(*outcome.spQuery));
    // Over the first row only, the second row's shapes decide nothing.
    outcome = BindStatement(spDoc, u"SELECT * FROM n", 120, false, 1, true);
    // With one row scanned, z is gone from the catalogue altogether, while v is still R8 and d
    // still DBDATE on the strength of 2.5 and the date alone.
    ASSERT_EQ(S_OK, outcome.hrBind);
    EXPECT_EQ((std::vector<std::string>{"n rowid STR 120 255 ROWID", "n @id I8 8 24 FLAGS=100", "n @v R8 8 19 FLAGS=100",
                                        "n @d DBDATE 6 255 FLAGS=100", "n n I8 8 24 FLAGS=100"}),
              Catalogue(*outcome.spQuery));
}

// A missing table stays in the table list when it is protected; it only
// contributes no columns.
TEST(BindColumns, ProtectedMissingTableStaysInTableList) {
    CComPtr<IXMLDOMDocument> spDoc = LoadFixture("library.xml");
    ASSERT_TRUE(spDoc);
    CBindOutcome outcome = BindStatement(spDoc, u"SELECT * FROM Book, Shelf", 120, true);
    ASSERT_EQ(S_OK, outcome.hrBind);
    // Fatal because the next line reads index 1.
    ASSERT_EQ(2u, outcome.spQuery->m_aTables.GetCount());
    EXPECT_TRUE(outcome.spQuery->m_aTables[1].m_bstrName == u"Shelf");
    // The five columns are those of Book: rowid, id, lang, Title and Year.
    EXPECT_EQ(5u, outcome.spQuery->m_aColumns.GetCount());
}

// The path to a table is built whole: a name far longer than any fixed
// buffer, and outside ASCII, still finds its element.
TEST(BindColumns, LongTableNameIsNotCut) {
    // 301 UTF-16 units in all, with the non-ASCII letter at the very end, so a name cut short
    // anywhere would lose it and match no element.
    std::u16string name(300, u'n');
    name += u"é";
    CComPtr<IXMLDOMDocument> spDoc = LoadText(u"<r><" + name + u" a=\"1\"><v>2</v></" + name + u"></r>");
    ASSERT_TRUE(spDoc);
    // Works without the parser and PrepareTables: the table entry is filled by hand, so only
    // BindColumns handles the long name. The option that BindStatement would set has to be set
    // here as well.
    CBindingQuery query;
    query.m_lMaxStringLength = 120;
    CTableEntry table;
    table.m_bstrName = name.c_str();
    table.m_bstrPath = u".";
    query.m_aTables.Add(table);
    // A bare SELECT node has no select list and so brings no aliases.
    CSqlNode root(TOKEN_SELECT);
    ASSERT_EQ(S_OK, query.BindColumns(spDoc, &root));
    // rowid, the attribute a and the child v, in that order; the checks below index into them.
    ASSERT_EQ(3u, query.m_aColumns.GetCount());
    EXPECT_EQ(name, std::u16string(query.m_aColumns[1].m_bstrTable.m_str));
    EXPECT_TRUE(query.m_aColumns[2].m_bstrName == u"v");
}

TEST(BindColumns, FindNamespaceComparesExactly) {
    CComPtr<IXMLDOMDocument> spDoc = LoadFixture("prefixed.xml");
    ASSERT_TRUE(spDoc);
    CBindOutcome outcome = BindStatement(spDoc, u"SELECT * FROM x:item");
    ASSERT_EQ(S_OK, outcome.hrBind);
    // The result is an index into m_aNamespaces, and x is the only prefix this statement records.
    // Case matters, and an empty or null prefix gives -1 like an unknown one.
    EXPECT_EQ(0, outcome.spQuery->FindNamespace(u"x"));
    EXPECT_EQ(-1, outcome.spQuery->FindNamespace(u"X"));
    EXPECT_EQ(-1, outcome.spQuery->FindNamespace(u"y"));
    EXPECT_EQ(-1, outcome.spQuery->FindNamespace(u""));
    EXPECT_EQ(-1, outcome.spQuery->FindNamespace(nullptr));
}

// AddNamespace on its own: an empty prefix records nothing, a reserved one
// is refused, and a prefix is recorded once, with the URI it had first.
TEST(BindColumns, AddNamespace) {
    // One query takes all the calls below, from two documents, so the list builds up and the order
    // of the calls decides the final result.
    CBindingQuery query;
    // Evaluates the path with the prefixes ConfigureSelection declared for that document. These
    // may differ from the prefix written on the node: y:price finds an element whose own prefix is
    // x, and the node's own is what gets recorded.
    auto Node = [](IXMLDOMDocument* pDoc, const char16_t* pszPath) {
        CComPtr<IXMLDOMNode> spNode;
        EXPECT_EQ(S_OK, pDoc->selectSingleNode(CComBSTR(pszPath), &spNode)) << Narrow(pszPath);
        return spNode;
    };
    CComPtr<IXMLDOMDocument> spPrefixed = LoadFixture("prefixed.xml");
    CComPtr<IXMLDOMDocument> spReserved = LoadFixture("reserved-attributes.xml");
    ASSERT_TRUE(spPrefixed && spReserved);

    // An attribute without a prefix counts as success and adds nothing, although the element it
    // sits on has one.
    EXPECT_EQ(S_OK, query.AddNamespace(Node(spPrefixed, u"//x:item/@code")));
    EXPECT_EQ(0u, query.m_aNamespaces.GetCount());
    // x:price carries x bound to the second URI; x:item, met later, the first.
    EXPECT_EQ(S_OK, query.AddNamespace(Node(spPrefixed, u"//y:price")));
    EXPECT_EQ(S_OK, query.AddNamespace(Node(spPrefixed, u"//x:item")));
    // Both refusals leave the list as it was, so p below becomes the second entry, not a later
    // one.
    EXPECT_EQ(E_FAIL, query.AddNamespace(Node(spReserved, u"//row/@xml:lang")));
    EXPECT_EQ(E_FAIL, query.AddNamespace(Node(spReserved, u"//row/@xsi:type")));
    EXPECT_EQ(S_OK, query.AddNamespace(Node(spReserved, u"//row/@p:flag")));
    EXPECT_EQ((std::vector<std::string>{"x=urn:example:two", "p=urn:example:p"}), Namespaces(query));
}

}  // namespace
