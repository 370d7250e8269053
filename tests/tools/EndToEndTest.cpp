// The built tarnwell and regsvr programs, run as a user runs them.
//
// Every test gets a registry store of its own (COMRT_REGISTRY in a temporary
// directory). The tests that query documents need the provider, the DOM
// server and the conversion library; while they are not part of the build
// those tests are skipped. The others (usage errors, an unregistered
// provider, regsvr on files that are no servers) run always.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef TOOLS_PROVIDER_BUILT
#define TOOLS_PROVIDER_BUILT 0
#endif

namespace {

using tools_test::ToolResult;

const std::string kTool = TARNWELL_TOOL;
const std::string kRegsvr = REGSVR_TOOL;
const std::string kFixtures = TOOLS_FIXTURES;
const std::string kShop = kFixtures + "/shop.xml";
const std::string kRealDocs = REALDOCS_FIXTURES;

// A run under the sanitizers that reports a fault fails the test, whatever
// its exit status (a refusal exits with 1 as well).
ToolResult Checked(ToolResult r) {
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
    return r;
}

ToolResult RunChecked(const std::string& program, const std::vector<std::string>& args,
               const std::string& input = std::string()) {
    return Checked(tools_test::RunProgram(program, args, input));
}

ToolResult Tarnwell(const std::vector<std::string>& args, const std::string& input = std::string()) {
    return RunChecked(kTool, args, input);
}

std::string Describe(const ToolResult& r) {
    return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The fields of one CSV line without quotes (the values read here have none).
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

// The values of one column of a CSV result, by the column's name.
std::vector<std::string> CsvColumn(const std::string& csv, const std::string& name) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(csv);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> values;
    if (lines.empty()) return values;
    std::vector<std::string> header = Fields(lines[0]);
    size_t index = 0;
    while (index < header.size() && header[index] != name) ++index;
    if (index == header.size()) return {"<no column " + name + ">"};
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = Fields(lines[i]);
        values.push_back(index < f.size() ? f[index] : "<short row>");
    }
    return values;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.path();
        setenv("COMRT_REGISTRY", (m_dir + "/registry").c_str(), 1);
    }
    tools_test::TempDir m_scratch;
    std::string m_dir;
};

// Tests that need the provider: the servers are registered into the
// test's own store first.
class ProviderTest : public ToolTest {
protected:
    void SetUp() override {
        if (!TOOLS_PROVIDER_BUILT)
            GTEST_SKIP() << "the provider (libtarnwell.so), the DOM server or the conversion library is not built";
        ToolTest::SetUp();
        ToolResult r = Tarnwell({"register"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        ASSERT_TRUE(Contains(r.out, "libtarnwell.so")) << Describe(r);
    }
};

// ---------------------------------------------------------------- queries

TEST_F(ProviderTest, QueryEachFormat) {
    const struct {
        const char* format;
        const char* sql;
        const char* expected;
        bool bCrlf = false;
    } cases[] = {
        {"csv", "SELECT sku, Name, Qty FROM Item ORDER BY sku",
         "sku,Name,Qty\nA1,\"Hammer, claw\",12\nB2,Kite 凧,3\nC3,Saw,0\n"},
        {"csv", "SELECT sku, Note FROM Item ORDER BY sku",
         "sku,Note\r\nA1,\"says \"\"sturdy\"\"\"\r\nB2,\"\"\r\nC3,\"two\nlines\"\r\n", true},
        {"tsv", "SELECT sku, Note FROM Item ORDER BY sku", "sku\tNote\nA1\tsays \"sturdy\"\nB2\t\nC3\ttwo\\nlines\n"},
        {"table", "SELECT sku, Qty FROM Item WHERE kind = 'tool' ORDER BY sku;",
         "+-----+-----+\n"
         "| sku | Qty |\n"
         "+-----+-----+\n"
         "| A1  |  12 |\n"
         "| C3  |   0 |\n"
         "+-----+-----+\n"
         "(2 rows)\n"},
        {"json", "SELECT sku, Price, InStock, Added, Checked, Note FROM Item ORDER BY sku",
         "[\n"
         "  {\"sku\": \"A1\", \"Price\": 9.5, \"InStock\": true, \"Added\": \"2021-04-01\", "
         "\"Checked\": \"2021-04-01T08:30:00\", \"Note\": \"says \\\"sturdy\\\"\"},\n"
         "  {\"sku\": \"B2\", \"Price\": 24.25, \"InStock\": false, \"Added\": \"2022-11-30\", "
         "\"Checked\": \"2022-12-01T17:05:09.5\", \"Note\": \"\"},\n"
         "  {\"sku\": \"C3\", \"Price\": 15, \"InStock\": true, \"Added\": \"2020-01-15\", "
         "\"Checked\": \"2020-01-15T00:00:00\", \"Note\": \"two\\nlines\"}\n"
         "]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::string> args = {"query", kShop, c.sql, "--format", c.format};
        if (c.bCrlf) args.push_back("--crlf");
        ToolResult r = Tarnwell(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.expected) << Describe(r);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ProviderTest, QueryDefaultsToCsvOffTheTerminal) {
    ToolResult r = Tarnwell({"query", kShop, "SELECT sku FROM Item WHERE Qty > 5"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "sku\nA1\n");
}

TEST_F(ProviderTest, BookmarksAreShownOnlyWhenAskedFor) {
    ToolResult r = Tarnwell({"query", kShop, "SELECT sku FROM Item ORDER BY sku", "--bookmarks"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Bookmark,sku\n0x0000000000000000,A1\n0x0100000000000000,B2\n0x0200000000000000,C3\n");
}

TEST_F(ProviderTest, InitializationPropertiesReachTheProvider) {
    // "Max String Length" 5 keeps 4 bytes of each text; the two values that
    // reach it give one warning for their column.
    ToolResult r = Tarnwell({"query", kShop, "SELECT Name, sku FROM Item ORDER BY sku", "--max-string-length", "5"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Name,sku\nHamm,A1\nKite,B2\nSaw,C3\n");
    EXPECT_EQ(r.err, "tarnwell: warning: values of column \"Name\" reach the \"Max String Length\" of 5 bytes and "
                     "may be cut (--max-string-length N keeps more)\n");

    // "Protect Missing Tables": a missing table gives no rows instead of an error.
    r = Tarnwell({"query", kShop, "SELECT x FROM Nothing", "--protect-missing-tables"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");

    // The parser options are accepted and the document still loads.
    r = Tarnwell({"query", kShop, "SELECT sku FROM Item WHERE sku = 'C3'", "--no-validate", "--no-resolve-externals",
                  "--new-parser", "--xml-root", "/"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "sku\nC3\n");
}

// The tool keeps text up to a mebibyte: a path of a few hundred bytes comes
// out whole; a value past the limit is cut and its column warned about once
// however many of its values reach the limit.
TEST_F(ProviderTest, TextIsKeptWholeAndALimitReachedIsWarnedOnce) {
    const std::string doc = m_dir + "/long.xml";
    std::string path = "M 0 0";
    for (int i = 1; path.size() < 300; ++i) path += " l " + std::to_string(i) + " " + std::to_string(i * 7);
    const std::string huge(3 << 20, 'x');
    {
        std::ofstream out(doc);
        out << "<svg><path id='p1' d='" << path << "'/><path id='p2' d='" << huge << "'/><path id='p3' d='"
            << huge << "'/></svg>\n";
    }
    ToolResult r = Tarnwell({"query", doc, "SELECT d FROM path WHERE id = 'p1'"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "d\n" + path + "\n");
    EXPECT_EQ(r.err, "");

    r = Tarnwell({"query", doc, "SELECT id, d FROM path"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string cut = huge.substr(0, (1 << 20) - 1);
    EXPECT_TRUE(r.out == "id,d\np1," + path + "\np2," + cut + "\np3," + cut + "\n")
        << r.out.size() << " bytes: " << r.out.substr(0, 400);
    EXPECT_EQ(r.err, "tarnwell: warning: values of column \"d\" reach the \"Max String Length\" of 1048576 bytes "
                     "and may be cut (--max-string-length N keeps more)\n");
}

// A row's rowid is its element's place in the document: the same in every
// run, different for every element, and a key that finds the row again.
TEST_F(ProviderTest, RowidsAreTheSameInEveryRun) {
    const std::string sql = "SELECT Item.rowid, sku, Supplier.rowid FROM Item, Supplier";
    ToolResult r = Tarnwell({"query", kShop, sql});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "rowid,sku,rowid\nid2,A1,ida\nidc,B2,id14\nid16,C3,id1e\n");
    EXPECT_EQ(Tarnwell({"query", kShop, sql}).out, r.out);
    r = Tarnwell({"query", kShop, "SELECT sku FROM Item WHERE rowid = 'idc'"});
    EXPECT_EQ(r.out, "sku\nB2\n") << Describe(r);
}

TEST_F(ProviderTest, ExplainPrintsTheStylesheet) {
    ToolResult r = Tarnwell({"explain", kShop, "SELECT sku, Name FROM Item WHERE Qty > 2 ORDER BY sku DESC"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("<?xml version='1.0'?>\n", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "<xsl:template match=\"Item\">\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  <xsl:sort select=\"@sku\" order=\"descending\"/>\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  <c0><xsl:value-of select=\"@sku\"/></c0>\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  <c1><xsl:value-of select=\"Name\"/></c1>\n")) << r.out;
    const std::string end = "</xsl:stylesheet>\n";
    EXPECT_TRUE(r.out.size() > end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << r.out;

    // --plan: the bound plan instead of the stylesheet.
    r = Tarnwell({"explain", "--plan", kShop, "SELECT sku, Name FROM Item WHERE Qty > 2 ORDER BY sku DESC"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("options ", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "\noutput 0 Item.@sku\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nsort Item.@sku text descending\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "xsl:stylesheet")) << r.out;
}

// --streaming: the same rows as the tree, and explain says which strategy
// ran; a statement the stream cannot run is refused with its reason.
TEST_F(ProviderTest, StreamingGivesTheTreesRows) {
    const std::vector<std::string> sql = {"query", kShop, "SELECT sku, Name FROM Item WHERE Qty > 2 ORDER BY sku DESC"};
    ToolResult tree = Tarnwell({sql[0], sql[1], sql[2], "--streaming", "off"});
    ToolResult stream = Tarnwell({sql[0], sql[1], sql[2], "--streaming", "on"});
    ASSERT_EQ(tree.status, 0) << Describe(tree);
    ASSERT_EQ(stream.status, 0) << Describe(stream);
    EXPECT_EQ(tree.out, stream.out);
    ToolResult r = Tarnwell({"explain", kShop, "SELECT sku FROM Item", "--streaming", "on"});
    EXPECT_TRUE(Contains(r.out, "<?xml version='1.0'?>\n<!-- strategy: stream: Streaming is On -->\n")) << r.out;
    r = Tarnwell({"explain", kShop, "SELECT sku FROM Item"});
    EXPECT_TRUE(Contains(r.out, "<!-- strategy: tree: Streaming is Auto and the file is smaller than 256 MiB -->"))
        << r.out;
    r = Tarnwell({"query", kShop, "SELECT sku FROM Item", "--streaming", "on", "--xml-root", "/Shop"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "cannot run on the document as a stream")) << Describe(r);
}

// ---------------------------------------------------------------- schema rowsets

// The compact views: tables by name; columns by name, type, size, nullable
// and origin, where the origin comes from the stylesheet (the COLUMNS rowset
// does not say it).
TEST_F(ProviderTest, SchemaViews) {
    ToolResult r = Tarnwell({"tables", kShop});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "name\nShop\nItem\nSupplier\n");
    r = Tarnwell({"tables", kShop, "Item"});
    EXPECT_EQ(r.out, "name\nItem\n") << Describe(r);

    // Text columns are as wide as the tool's "Max String Length".
    r = Tarnwell({"columns", kShop, "Item"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out,
              "name,type,size,nullable,from\n"
              "rowid,DBTYPE_STR,1048576,false,row id\n"
              "sku,DBTYPE_STR,1048576,false,attribute\n"
              "kind,DBTYPE_STR,1048576,false,attribute\n"
              "Name,DBTYPE_STR,1048576,false,element\n"
              "Qty,DBTYPE_I4,4,false,element\n"
              "Price,DBTYPE_R8,8,false,element\n"
              "InStock,DBTYPE_BOOL,2,false,element\n"
              "Added,DBTYPE_DBDATE,6,false,element\n"
              "Checked,DBTYPE_DBTIMESTAMP,16,false,element\n"
              "Note,DBTYPE_STR,1048576,false,element\n")
        << r.out;
    EXPECT_EQ(r.err, "");

    // The provider publishes no types: said on standard error.
    r = Tarnwell({"types"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "name,type,size\n");
    EXPECT_EQ(r.err, "tarnwell: the provider publishes no types: its PROVIDER_TYPES schema rowset has no rows\n");
}

TEST_F(ProviderTest, SchemaRowsetsWhole) {
    ToolResult r = Tarnwell({"tables", kShop, "--format", "csv", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(CsvColumn(r.out, "TABLE_NAME"), (std::vector<std::string>{"Shop", "Item", "Supplier"})) << r.out;
    EXPECT_EQ(CsvColumn(r.out, "TABLE_TYPE"), (std::vector<std::string>{"TABLE", "TABLE", "TABLE"}));
    // TABLE_CATALOG is NULL: an empty CSV field, where an empty text is "".
    EXPECT_EQ(CsvColumn(r.out, "TABLE_CATALOG"), (std::vector<std::string>{"", "", ""}));

    r = Tarnwell({"tables", kShop, "Item", "--format", "csv", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(CsvColumn(r.out, "TABLE_NAME"), (std::vector<std::string>{"Item"}));

    r = Tarnwell({"columns", kShop, "Item", "--format", "csv", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(CsvColumn(r.out, "COLUMN_NAME"),
              (std::vector<std::string>{"rowid", "sku", "kind", "Name", "Qty", "Price", "InStock", "Added", "Checked",
                                        "Note"}))
        << r.out;
    // DBTYPE_STR, DBTYPE_STR, DBTYPE_STR, DBTYPE_STR, DBTYPE_I4, DBTYPE_R8,
    // DBTYPE_BOOL, DBTYPE_DBDATE, DBTYPE_DBTIMESTAMP, DBTYPE_STR
    EXPECT_EQ(CsvColumn(r.out, "DATA_TYPE"),
              (std::vector<std::string>{"129", "129", "129", "129", "3", "5", "11", "133", "135", "129"}));

    r = Tarnwell({"types", "--format", "csv", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out,
              "TYPE_NAME,DATA_TYPE,COLUMN_SIZE,LITERAL_PREFIX,LITERAL_SUFFIX,CREATE_PARAMS,IS_NULLABLE,"
              "CASE_SENSITIVE,SEARCHABLE,UNSIGNED_ATTRIBUTE,FIXED_PREC_SCALE,AUTO_UNIQUE_VALUE,LOCAL_TYPE_NAME,"
              "MINIMUM_SCALE,MAXIMUM_SCALE,GUID,TYPELIB,VERSION,IS_LONG,BEST_MATCH,IS_FIXEDLENGTH\n");

    r = Tarnwell({"types", "--format", "table", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "| TYPE_NAME | DATA_TYPE |")) << r.out;
    EXPECT_TRUE(Contains(r.out, "(0 rows)\n")) << r.out;

    r = Tarnwell({"tables", kShop, "--format", "json", "--full"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "\"TABLE_CATALOG\": null")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"TABLE_NAME\": \"Supplier\"")) << r.out;
}

// Decimal numbers and both not-equal operators, on an OpenStreetMap
// extract (its source is in the file's header comment).
TEST_F(ProviderTest, DecimalLiteralsAndNotEqual) {
    const std::string osm = kRealDocs + "/boundaries.osm";
    const struct {
        const char* sql;
        const char* out;
    } cases[] = {
        {"SELECT id FROM node WHERE lon < 13.6", "id\n-10\n-14\n"},
        {"SELECT id FROM node WHERE lat > -4.8 AND lon >= .5 ORDER BY id", "id\n-12\n-10\n"},
        {"SELECT id FROM node WHERE id <> -8 AND id != -12", "id\n-10\n-14\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ToolResult r = Tarnwell({"query", osm, c.sql});
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.out) << Describe(r);
    }
}

// An element that holds text is a table of its own text: every category of
// an AppStream file is a row, and TABLES lists the repeated element.
TEST_F(ProviderTest, TextElementsAsRows) {
    const std::string appdata = kRealDocs + "/josm.appdata.xml";
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"query", appdata, "SELECT category FROM categories, category"}, "category\nEducation\nGeoscience\nMaps\n"},
        {{"query", appdata, "SELECT category FROM category WHERE category != 'Maps' ORDER BY category DESC"},
         "category\nGeoscience\nEducation\n"},
        {{"tables", appdata}, "name\ncomponent\ndescription\np\ncategories\ncategory\ncontent_rating\nscreenshots\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolResult r = Tarnwell(c.args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.out) << Describe(r);
    }
}

// The tool types columns from their values unless --no-infer-types is
// given: numbers sort as numbers and print unquoted in JSON.
TEST_F(ProviderTest, TypesInferredFromTheValues) {
    const std::string osm = kRealDocs + "/boundaries.osm";
    const std::string sql = "SELECT id, lat FROM node ORDER BY lat";
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"query", osm, sql, "--format", "json"},
         "[\n  {\"id\": -14, \"lat\": -4.89897},\n  {\"id\": -8, \"lat\": -4.80838},\n"
         "  {\"id\": -10, \"lat\": -4.77818},\n  {\"id\": -12, \"lat\": -4.72601}\n]\n"},
        {{"query", osm, sql, "--format", "json", "--no-infer-types"},
         "[\n  {\"id\": \"-12\", \"lat\": \"-4.72601\"},\n  {\"id\": \"-10\", \"lat\": \"-4.77818\"},\n"
         "  {\"id\": \"-8\", \"lat\": \"-4.80838\"},\n  {\"id\": \"-14\", \"lat\": \"-4.89897\"}\n]\n"},
        {{"columns", osm, "node"},
         "name,type,size,nullable,from\nrowid,DBTYPE_STR,1048576,false,row id\nid,DBTYPE_I8,8,true,attribute\n"
         "lat,DBTYPE_R8,8,true,attribute\nlon,DBTYPE_R8,8,true,attribute\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolResult r = Tarnwell(c.args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.out) << Describe(r);
    }
}

// ---------------------------------------------------------------- errors

// A refused statement shows the provider's account of it; the hint that
// the statement could not be parsed is left to refusals that come without
// one (FakeProviderTest.FailuresNameTheHResultAndTheProviderMessage).
TEST_F(ProviderTest, RefusedStatementsSayWhatAndWhere) {
    const std::string osm = kRealDocs + "/boundaries.osm";
    const struct {
        const char* sql;
        const char* part;
    } cases[] = {
        {"SELECT id FORM node", "does not parse: syntax error at the end of the statement (offset 19); expected \",\" or FROM."},
        {"SELECT id FROM node WHERE lat < 1.2.3", "syntax error near \".3\" at offset 35"},
        {"SELECT id FROM node WHERE lat = 'x", "quoted token without its closing character near \"'x\" at offset 32."},
        {"SELECT id FROM nodes", "no table \"nodes\": no element of that name holds rows; the closest table names: \"node\","},
        {"SELECT id FROM node WHERE latt > 1", "the column \"latt\", which no table of the FROM list has; the columns of \"node\": rowid, id, lat, lon."},
        {"SELECT id FROM node, node", "The FROM list names the table node twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ToolResult r = Tarnwell({"query", osm, c.sql});
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_TRUE(Contains(r.err, "  Provider message")) << Describe(r);
        EXPECT_TRUE(Contains(r.err, c.part)) << c.part << "\n" << Describe(r);
        EXPECT_FALSE(Contains(r.err, "could not be parsed")) << Describe(r);
    }
}

TEST_F(ProviderTest, RefusalsExitWithOneAndNameTheHResult) {
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> err;  // parts of standard error
    } cases[] = {
        {{"query", kShop, "SELECT x FROM Nothing"}, {"running the query failed: DB_E_NOTABLE (0x80040E37)\n"}},
        {{"query", kShop, "SELECT FROM WHERE"}, {"DB_E_ERRORSINCOMMAND (0x80040E14)"}},
        {{"query", kFixtures + "/absent.xml", "SELECT a FROM b"},
         {"opening the data source failed: provider message 1001 (0x800403E9)",
          "The XML file could not be found or contained errors."}},
        {{"query", kFixtures + "/broken.xml", "SELECT sku FROM Item"},
         {"DISP_E_EXCEPTION (0x80020009)", "  Provider message"}},
        {{"columns", kShop, "Nothing"}, {"DB_E_NOTABLE (0x80040E37)"}},
        {{"query", kShop, "SELECT a FROM b", "--provider", "No.Such.Provider"},
         {"looking up the provider \"No.Such.Provider\" failed: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ToolResult r = Tarnwell(c.args);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        for (const char* part : c.err) EXPECT_TRUE(Contains(r.err, part)) << part << "\n" << Describe(r);
    }
}

// ---------------------------------------------------------------- columns

// Columns come from every row by default (--scan-rows 1 restores the
// provider's first-row catalogue), and comments decide nothing: the D-Bus
// configuration's busconfig holds a comment before every setting.
TEST_F(ProviderTest, ColumnsFromEveryRow) {
    const std::string dbus = kRealDocs + "/dbus-system.conf";
    const std::string docx = kRealDocs + "/docx-styles.xml";
    const struct {
        std::vector<std::string> args;
        const char* out;  // the whole standard output, or a part of it when partOut
        bool partOut;
        const char* err;  // the whole standard error
    } cases[] = {
        {{"query", dbus, "SELECT user, send_type FROM allow"}, "user,send_type\n*,\"\"\n\"\",signal\n\"\",method_return\n",
         true, ""},
        {{"query", dbus, "SELECT user, send_type FROM allow", "--scan-rows", "1"}, "user\n*\n\"\"\n", true,
         "tarnwell: warning: select item \"send_type\" names no column of allow and was left out; the columns: "
         "rowid, user; the closest is user\n"},
        {{"query", dbus, "SELECT user, send_type FROM allow", "--scan-rows", "4"},
         "user,send_type\n*,\"\"\n\"\",signal\n", true, ""},
        {{"columns", docx, "w:style"}, "\nw:basedOn,", true, ""},
        // include and includedir hold text and repeat under busconfig.
        {{"tables", dbus}, "name\nbusconfig\ninclude\nincludedir\npolicy\nallow\ndeny\n", false, ""},
        {{"columns", dbus, "busconfig"}, "\ntype,DBTYPE_STR,1048576,false,element\nuser,", true, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--no-resolve-externals");  // the DTD is on the network
        ToolResult r = Tarnwell(args);
        SCOPED_TRACE(args[0] + " " + args[2]);
        EXPECT_EQ(r.status, 0) << Describe(r);
        if (c.partOut) EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // The first row only does not have them.
    ToolResult r = Tarnwell({"columns", docx, "w:style", "--scan-rows", "1"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.find("w:basedOn"), std::string::npos) << r.out;
}

// A select or ORDER BY item that names no column: the designed result with
// one warning per name, or under --strict an error and no rows.
TEST_F(ProviderTest, DroppedNamesWarnOrFail) {
    const char* kColumns = "the columns: rowid, sku, kind, Name, Qty, Price, InStock, Added, Checked, Note";
    ToolResult r = Tarnwell({"query", kShop, "SELECT Nmae, sku FROM Item ORDER BY SKU"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "sku\nA1\nB2\nC3\n");
    EXPECT_EQ(r.err, std::string("tarnwell: warning: select item \"Nmae\" names no column of Item and was left out; ") +
                         kColumns + "; the closest is Name\n" +
                         "tarnwell: warning: ORDER BY item \"SKU\" names no column of Item and was left out; " +
                         kColumns + "; the closest is sku\n");

    for (const char* command : {"query", "explain"}) {
        SCOPED_TRACE(command);
        r = Tarnwell({command, kShop, "SELECT Nmae, sku FROM Item", "--strict"});
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("(--strict) failed: DB_E_ERRORSINCOMMAND"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("select item \"Nmae\" names no column of Item"), std::string::npos) << r.err;
        // The name is what is wrong; the statement itself parsed.
        EXPECT_EQ(r.err.find("could not be parsed"), std::string::npos) << r.err;
    }
    // Names that all bind say nothing, strict or not.
    r = Tarnwell({"query", kShop, "SELECT Name FROM Item WHERE sku = 'A1'", "--strict"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Name\n\"Hammer, claw\"\n");
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------- loading

// The tool's loading defaults on real documents: no validation, externals
// from local files only, and a document that loads only without an
// external loads with one warning that names it; a load that fails names
// the option that helps.
TEST_F(ProviderTest, LoadingDefaults) {
    const std::string dbus = kRealDocs + "/dbus-system.conf";  // DTD on the network
    const std::string xkb = kRealDocs + "/xkb-base.xml";       // DTD in a local file that is missing
    const std::string pom = kRealDocs + "/commons-text.pom";   // XSD named by xsi:schemaLocation
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;                // part of standard output
        std::vector<const char*> err;   // parts of standard error
        size_t warnings;                // lines of standard error that are warnings
    } cases[] = {
        {{"tables", dbus}, 0, "\npolicy\n",
         {"warning: the document was loaded without its external DTD, entities and schemas: The resource "
          "'http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd' is on the network",
          "(--network fetches it; --resolve-externals makes this an error)\n"},
         1},
        {{"query", xkb, "SELECT name FROM configItem"}, 0, "name\npc86\n",
         {"xkb.dtd' could not be opened", "(--resolve-externals makes this an error)\n"}, 1},
        // Without validation the schema is not needed, and not looked for.
        {{"tables", pom}, 0, "\ndependency\n", {}, 0},
        {{"tables", dbus, "--no-resolve-externals"}, 0, "\npolicy\n", {}, 0},
        // The provider's own defaults, restored: the failure is final.
        {{"tables", pom, "--validate"}, 1, "",
         {"DISP_E_EXCEPTION (0x80020009)", "maven-4.0.0.xsd",
          "The document was validated (--validate); without that option it is loaded without validation.",
          "--network lets the DTDs, entities and schemas the document names come over http(s)."},
         0},
        {{"tables", dbus, "--resolve-externals"}, 1, "",
         {"busconfig.dtd' is on the network", "--network lets the DTDs",
          "Without --resolve-externals the tool loads the document without the externals it cannot have"},
         0},
        // Not well-formed: tried once more without externals, then no option helps.
        {{"query", kFixtures + "/broken.xml", "SELECT sku FROM Item"}, 1, "",
         {"DISP_E_EXCEPTION (0x80020009)", "  No option of the tool makes it load.\n"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        ToolResult r = Tarnwell(c.args);
        EXPECT_EQ(r.status, c.status) << Describe(r);
        EXPECT_TRUE(Contains(r.out, c.out)) << Describe(r);
        for (const char* part : c.err) EXPECT_TRUE(Contains(r.err, part)) << part << "\n" << Describe(r);
        size_t warnings = 0;
        for (size_t at = r.err.find("warning:"); at != std::string::npos; at = r.err.find("warning:", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.warnings) << Describe(r);
        if (c.status == 0 && c.warnings == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
}

// ---------------------------------------------------------- default namespaces

// Real documents whose elements are in a default namespace answer by the
// names the file writes, from the schema views to queries and explain.
TEST_F(ProviderTest, DefaultNamespaces) {
    const struct {
        std::vector<std::string> args;
        const char* out;  // part of standard output
    } cases[] = {
        {{"columns", kRealDocs + "/kmlsamples.kml", "Placemark"}, "\nname,DBTYPE_STR,1048576,false,element\n"},
        {{"columns", kRealDocs + "/emerald.svg", "stop"}, "\noffset,DBTYPE_I8,8,true,attribute\n"},
        {{"query", kRealDocs + "/atom-entry-links.xml", "SELECT href FROM link WHERE rel = 'alternate'"},
         "href\nhttp://www.example.org\n"},
        {{"query", kRealDocs + "/commons-text.pom", "SELECT artifactId, version FROM dependency ORDER BY artifactId"},
         "artifactId,version\ncommons-lang3,debian\n"},
        {{"query", kRealDocs + "/docbook5-manpage.xml",
          "SELECT refentrytitle FROM citerefentry WHERE manvolnum = 1"},
         "refentrytitle\nxyzzy\n"},
        {{"explain", kRealDocs + "/docbook5-manpage.xml", "SELECT refentrytitle FROM citerefentry"},
         "xmlns:d='http://docbook.org/ns/docbook'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        ToolResult r = Tarnwell(c.args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_TRUE(Contains(r.out, c.out)) << Describe(r);
    }
}

// A document that does not load fails each statement the same way: the
// second attempt without externals does not stick to the session.
TEST_F(ProviderTest, ShellReportsAFailedLoadAlike) {
    ToolResult r = Tarnwell({"shell", kFixtures + "/broken.xml"}, "SELECT sku FROM Item;\nSELECT sku FROM Item;\n");
    EXPECT_EQ(r.status, 1) << Describe(r);
    const std::string advice = "  No option of the tool makes it load.\n";
    ASSERT_NE(r.err.find(advice), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find(advice), r.err.rfind(advice)) << Describe(r);
    EXPECT_FALSE(Contains(r.err, "--no-resolve-externals")) << Describe(r);
}

// The shell loads once: one warning for the session, however many
// statements run on it.
TEST_F(ProviderTest, ShellWarnsOnceAboutTheLoad) {
    ToolResult r = Tarnwell({"shell", kRealDocs + "/dbus-system.conf"},
                            "SELECT context FROM policy WHERE context = 'default';\n.tables policy\nSELECT user FROM policy;\n");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "context\ndefault\n")) << Describe(r);
    EXPECT_EQ(r.err.find("warning:"), r.err.rfind("warning:")) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "busconfig.dtd")) << Describe(r);
}

// ---------------------------------------------------------------- shell

TEST_F(ProviderTest, ShellReadsStatementsFromAPipe) {
    const std::string input =
        "SELECT sku FROM Item\n"
        "  ORDER BY sku;\n"
        ".mode json\n"
        "SELECT Qty FROM Item WHERE sku = 'B2'; SELECT x FROM Nothing;\n"
        ".tables Item\n"
        ".mode tsv\n"
        ".columns Item\n"
        ".quit\n"
        "SELECT sku FROM Item;\n";
    ToolResult r = Tarnwell({"shell", kShop}, input);
    EXPECT_EQ(r.status, 1) << Describe(r);  // one statement failed
    EXPECT_EQ(r.out.rfind("sku\nA1\nB2\nC3\n[\n  {\"Qty\": 3}\n]\n[\n  {", 0), 0u) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "[\n  {\"name\": \"Item\"}\n]\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "name\ttype\tsize\tnullable\tfrom\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "tarnwell>")) << "no prompts off the terminal";
    // The failing statement is reported once, and the shell went on.
    EXPECT_TRUE(Contains(r.err, "DB_E_NOTABLE (0x80040E37)")) << r.err;
    EXPECT_EQ(r.err.find("DB_E_NOTABLE"), r.err.rfind("DB_E_NOTABLE"));
    // Nothing after .quit ran: the only sku list is the first one.
    EXPECT_EQ(r.out.find("sku\n"), r.out.rfind("sku\n"));
}

TEST_F(ProviderTest, ShellSucceedsWhenEveryStatementDoes) {
    const std::string input =
        ".mode csv\n"
        "SELECT sku\n"
        "FROM Item WHERE Name = 'Saw';\n"
        ".explain SELECT sku FROM Item;\n"
        "SELECT kind FROM Item WHERE sku = 'B2'";  // the end of the input ends the last statement
    ToolResult r = Tarnwell({"shell", kShop, "--format", "table"}, input);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("sku\nC3\n<?xml version='1.0'?>\n", 0), 0u) << r.out;
    const std::string end = "</xsl:stylesheet>\nkind\ntoy\n";
    EXPECT_TRUE(r.out.size() > end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << r.out;
}

TEST_F(ProviderTest, ShellDotCommandsAndErrorsDoNotStopIt) {
    const std::string input =
        ".mode\n"
        ".mode yaml\n"
        ".columns\n"
        ".frobnicate\n"
        ".explain SELECT sku FROM Item\n"
        "SELECT sku FROM Item WHERE Name = 'Saw';\n"
        ".help\n";
    ToolResult r = Tarnwell({"shell", kShop}, input);
    EXPECT_EQ(r.status, 1) << Describe(r);  // the three usage mistakes count as failures
    EXPECT_EQ(r.out.rfind("csv\n<?xml version='1.0'?>\n", 0), 0u) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "</xsl:stylesheet>\nsku\nC3\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, ".columns TABLE")) << r.out;
    EXPECT_TRUE(Contains(r.err, "unknown mode 'yaml'")) << r.err;
    EXPECT_TRUE(Contains(r.err, "usage: .columns TABLE")) << r.err;
    EXPECT_TRUE(Contains(r.err, "unknown command '.frobnicate'")) << r.err;
}

// On a terminal, Ctrl-C abandons the statement being typed, over one line
// or several, and the shell goes on with the next one.
TEST_F(ProviderTest, ShellCtrlCAbandonsTheStatementBeingTyped) {
    setenv("HOME", m_dir.c_str(), 1);  // the history goes to the test's directory
    tools_test::TerminalProgram shell(kTool, {"shell", kShop, "--format", "csv"});
    const std::string prompt = "tarnwell> ";
    ASSERT_TRUE(Contains(shell.ReadUntil(prompt), prompt));
    const struct {
        const char* name;
        std::vector<const char*> lines;  // typed with Enter between them, then Ctrl-C
    } cases[] = {
        {"one line", {"SELECT sku FROM Item WHERE"}},
        {"the second line of a statement", {"SELECT sku FROM Item", "WHERE Qty >"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            shell.Type(c.lines[i]);
            // Ctrl-C is the user's after the line editor has taken the text,
            // as it has once it echoes it; a slow (sanitized, loaded) shell
            // would otherwise see the signal before the typing.
            ASSERT_TRUE(Contains(shell.ReadUntil(c.lines[i]), c.lines[i]));
            if (i + 1 < c.lines.size()) {
                shell.Type("\r");
                shell.ReadUntil("...> ");
            }
        }
        shell.Type("\x03");
        std::string seen = shell.ReadUntil(prompt);
        EXPECT_TRUE(Contains(seen, "^C\r\n" + prompt)) << seen;
        // Had the abandoned text stayed, this would continue it and fail to parse.
        shell.Type("SELECT sku FROM Item WHERE sku = 'B2';\r");
        seen = shell.ReadUntil(prompt);
        EXPECT_TRUE(Contains(seen, "sku\r\nB2\r\n")) << seen;
        EXPECT_FALSE(Contains(seen, "DB_E_ERRORSINCOMMAND")) << seen;
    }
    shell.Type(".quit\r");
    EXPECT_EQ(shell.Wait(), 0);
}

// A running statement cannot be cancelled: Ctrl-C says so and the statement
// runs to its end; a second Ctrl-C while it runs ends the shell.
TEST_F(ProviderTest, ShellCtrlCWhileAStatementRuns) {
    // A join whose equality stands inside an OR has no key: it searches the
    // whole document for each row, so this one runs long enough (seconds)
    // for the elapsed time to show.
    const std::string doc = m_dir + "/join.xml";
    {
        std::ofstream out(doc);
        out << "<r>";
        for (int i = 0; i < 2000; ++i) out << "<a k=\"" << i << "\"/>";
        for (int i = 0; i < 2000; ++i) out << "<b k=\"" << i << "\" y=\"" << i << "\"/>";
        out << "</r>\n";
    }
    setenv("HOME", m_dir.c_str(), 1);
    tools_test::TerminalProgram shell(kTool, {"shell", doc, "--format", "csv"});
    const std::string prompt = "tarnwell> ";
    const std::string note = "the statement cannot be cancelled";
    const std::string join = "SELECT a.k, b.y FROM a, b WHERE (a.k = b.k OR a.k = b.y) AND b.k > 1997;\r";
    ASSERT_TRUE(Contains(shell.ReadUntil(prompt), prompt));

    shell.Type(join);
    ASSERT_TRUE(Contains(shell.ReadUntil("elapsed", 60), "elapsed"));
    shell.Type("\x03");
    EXPECT_TRUE(Contains(shell.ReadUntil(note, 30), note));
    std::string seen = shell.ReadUntil(prompt, 300);
    EXPECT_TRUE(Contains(seen, "k,y\r\n1998,1998\r\n1999,1999\r\n")) << seen;

    shell.Type(join);
    ASSERT_TRUE(Contains(shell.ReadUntil("elapsed", 60), "elapsed"));
    shell.Type("\x03");
    EXPECT_TRUE(Contains(shell.ReadUntil(note, 30), note));
    shell.Type("\x03");
    EXPECT_EQ(shell.Wait(60), 128 + SIGINT);
}

// ---------------------------------------------------------------- registration

TEST_F(ProviderTest, UnregisterRemovesTheProvider) {
    ToolResult r = Tarnwell({"unregister"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "unregistered ")) << r.out;
    r = Tarnwell({"query", kShop, "SELECT sku FROM Item"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "\"Tarnwell.XML\" failed: ")) << r.err;
    // Registering again brings it back.
    ASSERT_EQ(Tarnwell({"register"}).status, 0);
    EXPECT_EQ(Tarnwell({"query", kShop, "SELECT sku FROM Item WHERE sku = 'A1'"}).out, "sku\nA1\n");
}

TEST_F(ProviderTest, RegsvrReportsTheHResult) {
    const std::string xmldom = XMLDOM_LIBRARY;
    ToolResult r = RunChecked(kRegsvr, {"-u", xmldom});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "DllUnregisterServer in " + xmldom + ": S_OK (0x00000000)")) << r.out;
    r = RunChecked(kRegsvr, {xmldom});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, "DllRegisterServer in " + xmldom + ": S_OK (0x00000000)")) << r.out;
}

TEST_F(ProviderTest, VersionNamesToolAndProvider) {
    ToolResult r = Tarnwell({"--version"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("tarnwell ", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "/libtarnwell.so\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  FileDescription: OLE DB Provider for XML\n")) << r.out;
    // The string block and the fixed block name different versions; both show.
    EXPECT_TRUE(Contains(r.out, "  FileVersion: 1.0.0.3 (fixed block 1.0.0.2)\n")) << r.out;
}

// Without COMRT_REGISTRY, the program in the build tree uses the store the
// build registered into; register still writes the user's own store.
TEST_F(ProviderTest, BuildTreeStoreWithoutCOMRT_REGISTRY) {
    if (access(BUILD_STORE, R_OK) != 0) GTEST_SKIP() << "the build has not registered its servers yet";
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("COMRT_REGISTRY");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", m_dir.c_str(), 1);
    ToolResult query = Tarnwell({"query", kShop, "SELECT sku FROM Item WHERE sku = 'B2'"});
    ToolResult reg = Tarnwell({"register"});
    const bool bUserStore = access((m_dir + "/.local/share/tarnwell/registry.reg").c_str(), R_OK) == 0;
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(query.status, 0) << Describe(query);
    EXPECT_EQ(query.out, "sku\nB2\n");
    EXPECT_EQ(reg.status, 0) << Describe(reg);
    EXPECT_TRUE(bUserStore) << "register writes the user's store";
}

// ---------------------------------------------------------------- over the test's own provider
//
// The fake provider (FakeProvider.cpp) answers with data of its own, so these
// cases test the tool's side of every call while the real provider is built
// elsewhere.

class FakeProviderTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        ToolResult r = RunChecked(kRegsvr, {FAKE_PROVIDER});
        ASSERT_EQ(r.status, 0) << Describe(r);
        ASSERT_TRUE(Contains(r.out, ": S_OK (0x00000000)")) << r.out;
    }
    ToolResult Fake(std::vector<std::string> args, const std::string& input = std::string()) {
        args.push_back("--provider");
        args.push_back("Tarnwell.Fake");
        return Tarnwell(args, input);
    }
};

TEST_F(FakeProviderTest, EachFormatOfTypedRows) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"csv",
         "id,name,ok,price,day,at\n"
         "-5,row 0,false,0.25,2020-02-29,2024-01-02T03:04:05\n"
         "5,\"a, \"\"quoted\"\" 日\",true,1.25,2021-02-29,2024-01-02T03:04:05.5\n"
         "15,,false,2.25,2022-02-29,2024-01-02T03:04:05.5\n"},
        {"tsv",
         "id\tname\tok\tprice\tday\tat\n"
         "-5\trow 0\tfalse\t0.25\t2020-02-29\t2024-01-02T03:04:05\n"
         "5\ta, \"quoted\" 日\ttrue\t1.25\t2021-02-29\t2024-01-02T03:04:05.5\n"
         "15\t\tfalse\t2.25\t2022-02-29\t2024-01-02T03:04:05.5\n"},
        {"json",
         "[\n"
         "  {\"id\": -5, \"name\": \"row 0\", \"ok\": false, \"price\": 0.25, \"day\": \"2020-02-29\", "
         "\"at\": \"2024-01-02T03:04:05\"},\n"
         "  {\"id\": 5, \"name\": \"a, \\\"quoted\\\" 日\", \"ok\": true, \"price\": 1.25, \"day\": \"2021-02-29\", "
         "\"at\": \"2024-01-02T03:04:05.5\"},\n"
         "  {\"id\": 15, \"name\": null, \"ok\": false, \"price\": 2.25, \"day\": \"2022-02-29\", "
         "\"at\": \"2024-01-02T03:04:05.5\"}\n"
         "]\n"},
        {"table",
         "+----+----------------+-------+-------+------------+-----------------------+\n"
         "| id | name           | ok    | price | day        | at                    |\n"
         "+----+----------------+-------+-------+------------+-----------------------+\n"
         "| -5 | row 0          | false |  0.25 | 2020-02-29 | 2024-01-02T03:04:05   |\n"
         "|  5 | a, \"quoted\" 日 | true  |  1.25 | 2021-02-29 | 2024-01-02T03:04:05.5 |\n"
         "| 15 | NULL           | false |  2.25 | 2022-02-29 | 2024-01-02T03:04:05.5 |\n"
         "+----+----------------+-------+-------+------------+-----------------------+\n"
         "(3 rows)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ToolResult r = Fake({"query", kShop, "SELECT rows 3;", "--format", c.format});
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.expected) << Describe(r);
        EXPECT_EQ(r.err, "");
    }
    // Off the terminal the default is CSV.
    EXPECT_EQ(Fake({"query", kShop, "SELECT rows 1"}).out,
              "id,name,ok,price,day,at\n-5,row 0,false,0.25,2020-02-29,2024-01-02T03:04:05\n");
}

TEST_F(FakeProviderTest, BookmarksAskedForAndShown) {
    ToolResult r = Fake({"query", kShop, "SELECT rows 2", "--bookmarks", "--format", "tsv"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Bookmark\tid\tname\tok\tprice\tday\tat");
    EXPECT_TRUE(Contains(r.out, "\n0x0000000000000000\t-5\t")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\n0x0100000000000000\t5\t")) << r.out;
}

TEST_F(FakeProviderTest, InitializationPropertiesAsGiven) {
    ToolResult r = Fake({"query", kShop, "SELECT properties"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    // The tool's loading defaults: no validation, network externals off;
    // "Resolve Externals" keeps the provider's default; text is kept whole.
    EXPECT_EQ(r.out, "name,value\nLocation," + kShop + "\n1001,1048576\n1003,false\n1006,false\n1009,0\n1010,true\n1011,2\n");

    r = Fake({"query", kShop, "SELECT properties", "--xml-root", "/Shop", "--max-string-length", "200",
              "--no-resolve-externals", "--no-validate", "--protect-missing-tables", "--new-parser", "--network"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "name,value\nLocation," + kShop +
                         "\n1000,/Shop\n1001,200\n1002,false\n1003,false\n1004,true\n1005,true\n1009,0\n1010,true\n1011,2\n");

    // The provider's own defaults, restored.
    r = Fake({"query", kShop, "SELECT properties", "--validate", "--resolve-externals", "--no-infer-types"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "name,value\nLocation," + kShop + "\n1001,1048576\n1003,true\n1006,false\n1009,0\n1010,false\n1011,2\n");
}

TEST_F(FakeProviderTest, FailuresNameTheHResultAndTheProviderMessage) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> err;
    } cases[] = {
        {{"query", kShop, "FAIL 80040E37"},
         {"tarnwell: running the query failed: DB_E_NOTABLE (0x80040E37)\n",
          "  Provider message (Tarnwell.Fake): fake failure\n"}},
        {{"query", kShop, "SELECT nonsense"}, {"DB_E_ERRORSINCOMMAND (0x80040E14)", "The statement could not be parsed"}},
        {{"query", kFixtures + "/absent.xml", "SELECT rows 1"},
         {"tarnwell: opening the data source failed: provider message 1001 (0x800403E9)\n",
          "Provider message (Tarnwell.Fake): The XML file could not be found or contained errors.\n"}},
        // One property refused, the others set: the refused one is named.
        {{"query", kShop, "SELECT rows 1", "--max-string-length", "3000000"},
         {"setting the data source's properties failed: DB_S_ERRORSOCCURRED (0x00040EDA)",
          "  \"Max String Length\" (1001): DBPROPSTATUS_BADVALUE"}},
        {{"columns", kShop, "Nothing"}, {"reading the COLUMNS schema rowset failed: DB_E_NOTABLE (0x80040E37)"}},
        {{"explain", kShop, "FAIL 80004005"}, {"running the query failed: E_FAIL (0x80004005)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolResult r = Fake(c.args);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        for (const std::string& part : c.err) EXPECT_TRUE(Contains(r.err, part)) << part << "\n" << Describe(r);
    }
}

TEST_F(FakeProviderTest, ExplainAndSchemaRowsets) {
    ToolResult r = Fake({"explain", kShop, "SELECT rows 1"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "<?xml version='1.0'?>\n<!-- strategy: tree: the fake provider reads no document -->\n"
                     "<fake>SELECT rows 1</fake>\n");

    const std::string kNull = "{00000000-0000-0000-0000-000000000000}";
    r = Fake({"tables", kShop, "--format", "csv", "--full"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "TABLE_CATALOG,TABLE_NAME,TABLE_GUID\n,Shop," + kNull + "\n,Item," + kNull + "\n");
    r = Fake({"tables", kShop, "Item", "--format", "csv"});
    EXPECT_EQ(r.out, "name\nItem\n") << Describe(r);
    r = Fake({"columns", kShop, "Item", "--format", "json", "--full"});
    EXPECT_EQ(r.out, "[\n  {\"COLUMN_NAME\": \"sku\", \"DATA_TYPE\": 129},\n  {\"COLUMN_NAME\": \"Qty\", \"DATA_TYPE\": 3}\n]\n")
        << Describe(r);
    // A rowset without the columns the view shows gives NULL for them; a
    // provider whose stylesheet does not tell attributes from elements
    // leaves "from" empty.
    r = Fake({"columns", kShop, "Item", "--format", "json"});
    EXPECT_EQ(r.out,
              "[\n  {\"name\": \"sku\", \"type\": \"DBTYPE_STR\", \"size\": null, \"nullable\": null, \"from\": null},\n"
              "  {\"name\": \"Qty\", \"type\": \"DBTYPE_I4\", \"size\": null, \"nullable\": null, \"from\": null}\n]\n")
        << Describe(r);
    r = Fake({"types", "--format", "csv", "--full"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "TYPE_NAME,DATA_TYPE\n");
}

TEST_F(FakeProviderTest, ShellFromAPipe) {
    const std::string input =
        "SELECT rows\n"
        "  1;\n"
        ".mode json\n"
        "FAIL 80040E37; SELECT nonsense;\n"
        "SELECT rows 1;\n"
        ".tables Item\n"
        ".explain SELECT rows 2;\n"
        ".mode tsv\n"
        ".columns Item\n"
        ".types\n"
        "SELECT properties";
    ToolResult r = Fake({"shell", kShop}, input);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out,
              "id,name,ok,price,day,at\n"
              "-5,row 0,false,0.25,2020-02-29,2024-01-02T03:04:05\n"
              "[\n  {\"id\": -5, \"name\": \"row 0\", \"ok\": false, \"price\": 0.25, \"day\": \"2020-02-29\", "
              "\"at\": \"2024-01-02T03:04:05\"}\n]\n"
              "[\n  {\"name\": \"Item\"}\n]\n"
              "<?xml version='1.0'?>\n<fake>SELECT rows 2</fake>\n"
              "name\ttype\tsize\tnullable\tfrom\nsku\tDBTYPE_STR\t\t\t\nQty\tDBTYPE_I4\t\t\t\n"
              "name\ttype\tsize\n"
              "name\tvalue\nLocation\t" + kShop + "\n1001\t1048576\n1003\tfalse\n1006\tfalse\n1009\t0\n1010\ttrue\n1011\t2\n")
        << Describe(r);
    // Both failures reported, each with its own HRESULT; the provider's
    // message of the first does not stick to the second.
    EXPECT_TRUE(Contains(r.err, "DB_E_NOTABLE (0x80040E37)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "DB_E_ERRORSINCOMMAND (0x80040E14)")) << r.err;
    EXPECT_EQ(r.err.find("fake failure"), r.err.rfind("fake failure")) << r.err;
    EXPECT_GT(r.err.find("DB_E_ERRORSINCOMMAND"), r.err.find("fake failure")) << r.err;

    r = Fake({"shell", kShop, "--format", "csv"}, "SELECT rows 1;\n.quit\nFAIL 80004005;\n");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
}

// Text handed to the provider ends at a NUL, so a statement holding one would
// run cut short (its WHERE lost): the shell refuses it whole, and goes on.
TEST_F(FakeProviderTest, ShellRefusesTextHoldingNul) {
    using namespace std::string_literals;
    const std::string input = "SELECT properties\0 WHERE 1 = 0;\n"s
                              ".explain SELECT rows 2\0 WHERE 1 = 0\n"s
                              "SELECT rows 1;\n";
    ToolResult r = Fake({"shell", kShop, "--format", "csv"}, input);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out,
              "id,name,ok,price,day,at\n"
              "-5,row 0,false,0.25,2020-02-29,2024-01-02T03:04:05\n")
        << Describe(r);
    EXPECT_EQ(r.err,
              "tarnwell: the statement holds a NUL character (U+0000); it was not run\n"
              "tarnwell: the command holds a NUL character (U+0000); it was not run\n");
}

// ---------------------------------------------------------------- without the provider

TEST_F(ToolTest, UsageErrorsExitWithTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"query"}, {"query", kShop, "SELECT a FROM b", "--format", "xml"}, {"nonsense"}}) {
        ToolResult r = Tarnwell(args);
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tarnwell: ", 0), 0u) << r.err;
    }
    ToolResult r = Tarnwell({"shell", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: tarnwell shell FILE", 0), 0u) << r.out;
    // --version works without a registered provider, and says so.
    r = Tarnwell({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "provider: Tarnwell.XML is not registered")) << r.out;
}

TEST_F(ToolTest, AnEmptyStoreHasNoProvider) {
    ToolResult r = Tarnwell({"query", kShop, "SELECT sku FROM Item"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "tarnwell: looking up the provider \"Tarnwell.XML\" failed: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "tarnwell register")) << "the explanation says how to mend it\n" << r.err;
}

// The runtime refuses a store that others could have written, and there is
// no store without COMRT_REGISTRY, XDG_DATA_HOME and HOME; either way the
// failure says why.
TEST_F(ToolTest, RefusedOrMissingStoreIsNamed) {
    ASSERT_EQ(RunChecked(kRegsvr, {FAKE_PROVIDER}).status, 0);
    ASSERT_EQ(chmod((m_dir + "/registry").c_str(), 0666), 0);
    ToolResult r = Tarnwell({"query", kShop, "SELECT rows 1", "--provider", "Tarnwell.Fake"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "failed: REGDB_E_READREGDB (0x80040150)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "registry\" can be written by others (mode 0666)")) << r.err;

    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("COMRT_REGISTRY");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    r = RunChecked(kRegsvr, {FAKE_PROVIDER});
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "there is no registry store")) << r.err;
}

TEST_F(ToolTest, RegisterNeedsTheServers) {
    ToolResult r = Tarnwell({"register", "--lib-dir", m_dir + "/nothing-here"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "libtarnwell.so not found")) << r.err;
}

TEST_F(ToolTest, RegsvrOnWhatIsNoServer) {
    ToolResult r = RunChecked(kRegsvr, {});
    EXPECT_EQ(r.status, 2) << Describe(r);
    r = RunChecked(kRegsvr, {m_dir + "/absent.so"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (0x8007007E)")) << r.err;
    // A shared object that exports no registration entry.
    r = RunChecked(kRegsvr, {COMRT_LIBRARY});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) (0x8007007F)")) << r.err;
}

}  // namespace
