// Formatting of values and whole results in the four output formats.
#include "Format.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tarnwell {
namespace {

// Pins down the exact bytes the formatting functions produce, at three levels. Single cells go
// through FormatValueText and FormatValueJson, single strings through CsvField, TsvField and
// JsonString, and whole results through Render, which drives a formatter from MakeFormatter and
// returns what it wrote. The whole-result tests build their input with Columns and literal cells
// and compare one complete string, so a changed space, quote or line end fails them. Ts builds
// timestamps whose last argument counts billionths of a second. The tests share no mutable state
// and can run in any order.
DBTIMESTAMP Ts(SHORT y, USHORT mo, USHORT d, USHORT h, USHORT mi, USHORT s, ULONG fraction) {
    return DBTIMESTAMP{y, mo, d, h, mi, s, fraction};
}

// The pointers refer to string literals, so the copies of a case that the test framework makes
// stay valid.
struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    Cell cell;
    const char* text;
    const char* json;
};

class ValueFormat : public ::testing::TestWithParam<ValueCase> {};

// Both expectations are non-fatal, so a case that fails as text still reports its JSON form.
TEST_P(ValueFormat, TextAndJson) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(FormatValueText(c.cell), c.text);
    EXPECT_EQ(FormatValueJson(c.cell), c.json);
}

// The first three members print as hexadecimal numbers with leading zeros kept (0C733A8B); the
// eight bytes follow in array order with a dash after the second, so AD E5 gives "ADE5-" and the
// other six "00AA0044773D".
const GUID kGuid = {0x0C733A8B, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// Integers keep all their digits, up to 18446744073709551615, which a double could not hold
// exactly. NaN and the infinities have no JSON number form, so they become null there but stay
// readable in text. A timestamp's fraction counts as nine digits and loses its trailing zeros:
// 5000 is 000005000, written .000005, and 0 drops the point as well. The function at the end names
// the tests after the cases instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueFormat,
    ::testing::Values(
        ValueCase{"Null", Cell::Null(), "NULL", "null"},
        ValueCase{"Text", Cell::OfText("Salt and Iron"), "Salt and Iron", "\"Salt and Iron\""},
        ValueCase{"EmptyText", Cell::OfText(""), "", "\"\""},
        ValueCase{"NumericText", Cell::OfText("12"), "12", "\"12\""},
        ValueCase{"NegativeInteger", Cell::OfInteger(-2147483648LL), "-2147483648", "-2147483648"},
        ValueCase{"LargestI8", Cell::OfInteger(std::numeric_limits<int64_t>::max()), "9223372036854775807",
                  "9223372036854775807"},
        ValueCase{"LargestUI8", Cell::OfUnsigned(18446744073709551615ULL), "18446744073709551615",
                  "18446744073709551615"},
        ValueCase{"RealFraction", Cell::OfReal(12.5), "12.5", "12.5"},
        ValueCase{"RealWhole", Cell::OfReal(18.0), "18", "18"},
        ValueCase{"RealShortestExact", Cell::OfReal(0.1), "0.1", "0.1"},
        ValueCase{"RealNegativeExponent", Cell::OfReal(-1.5e-7), "-1.5e-07", "-1.5e-07"},
        ValueCase{"RealLarge", Cell::OfReal(1e21), "1e+21", "1e+21"},
        // A single-precision value is written with the digits of a float, not of
        // the double it was widened to.
        ValueCase{"Single", Cell::OfSingle(24.95f), "24.95", "24.95"},
        ValueCase{"NaN", Cell::OfReal(std::nan("")), "NaN", "null"},
        ValueCase{"Infinity", Cell::OfReal(-std::numeric_limits<double>::infinity()), "-Infinity", "null"},
        ValueCase{"True", Cell::OfBoolean(true), "true", "true"},
        ValueCase{"False", Cell::OfBoolean(false), "false", "false"},
        ValueCase{"Date", Cell::OfDate(DBDATE{2004, 9, 1}), "2004-09-01", "\"2004-09-01\""},
        // Dates are stored without range checks; they are written as stored.
        ValueCase{"DateYearZero", Cell::OfDate(DBDATE{0, 0, 0}), "0000-00-00", "\"0000-00-00\""},
        ValueCase{"DateOutOfRange", Cell::OfDate(DBDATE{2024, 2, 30}), "2024-02-30", "\"2024-02-30\""},
        ValueCase{"DateNegativeYear", Cell::OfDate(DBDATE{-44, 3, 15}), "-0044-03-15", "\"-0044-03-15\""},
        ValueCase{"TimestampWhole", Cell::OfTimestamp(Ts(2024, 2, 3, 4, 5, 6, 0)), "2024-02-03T04:05:06",
                  "\"2024-02-03T04:05:06\""},
        ValueCase{"TimestampTenths", Cell::OfTimestamp(Ts(2024, 2, 3, 4, 5, 6, 700000000)),
                  "2024-02-03T04:05:06.7", "\"2024-02-03T04:05:06.7\""},
        ValueCase{"TimestampNanos", Cell::OfTimestamp(Ts(1999, 12, 31, 23, 59, 59, 123456789)),
                  "1999-12-31T23:59:59.123456789", "\"1999-12-31T23:59:59.123456789\""},
        ValueCase{"TimestampSmallFraction", Cell::OfTimestamp(Ts(1970, 1, 1, 0, 0, 0, 5000)),
                  "1970-01-01T00:00:00.000005", "\"1970-01-01T00:00:00.000005\""},
        ValueCase{"Time", Cell::OfTime(DBTIME{7, 8, 9}), "07:08:09", "\"07:08:09\""},
        ValueCase{"Bookmark", Cell::OfBytes({2, 0, 0, 0, 0, 0, 0, 0}), "0x0200000000000000",
                  "\"0x0200000000000000\""},
        ValueCase{"NoBytes", Cell::OfBytes({}), "0x", "\"0x\""},
        ValueCase{"Guid", Cell::OfGuid(kGuid), "{0C733A8B-2A1C-11CE-ADE5-00AA0044773D}",
                  "\"{0C733A8B-2A1C-11CE-ADE5-00AA0044773D}\""},
        ValueCase{"Error", Cell::OfError("DBSTATUS_E_CANTCONVERTVALUE"), "#DBSTATUS_E_CANTCONVERTVALUE",
                  "\"#DBSTATUS_E_CANTCONVERTVALUE\""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

struct FieldCase {
    // A C string ends at its first zero byte, so an embedded NUL cannot be a case here.
    const char* input;
    const char* csv;
    const char* tsv;
    const char* json;
};

TEST(Fields, QuotingAndEscaping) {
    // CSV quotes a field that is empty or holds a comma, a quote or a line break, and doubles
    // inner quotes; tabs, backslashes and outer spaces leave it bare. TSV adds no quotes but
    // escapes tab, line feed, carriage return and backslash, the last so that a real line break
    // and a typed \n stay distinct. JSON escapes controls below U+0020, by short form where one
    // exists. The cut text ends in two stray bytes, each replaced by U+FFFD, hence EF BF BD twice.
    const FieldCase cases[] = {
        {"plain", "plain", "plain", "\"plain\""},
        {"", "\"\"", "", "\"\""},
        {"a,b", "\"a,b\"", "a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"two\nlines", "\"two\nlines\"", "two\\nlines", "\"two\\nlines\""},
        {"cr\rhere", "\"cr\rhere\"", "cr\\rhere", "\"cr\\rhere\""},
        {"tab\there", "tab\there", "tab\\there", "\"tab\\there\""},
        {"back\\slash", "back\\slash", "back\\\\slash", "\"back\\\\slash\""},
        {" padded ", " padded ", " padded ", "\" padded \""},
        {"\x01\x1f", "\x01\x1f", "\x01\x1f", "\"\\u0001\\u001f\""},
        {"\b\f", "\b\f", "\b\f", "\"\\b\\f\""},
        {"/ and \x7f", "/ and \x7f", "/ and \x7f", "\"/ and \x7f\""},
        {"Grüße, 日本", "\"Grüße, 日本\"", "Grüße, 日本", "\"Grüße, 日本\""},
        // A text cut inside a multibyte character must not make the JSON unreadable.
        {"cut \xE6\x97", "cut \xE6\x97", "cut \xE6\x97", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(CsvField(c.input), c.csv);
        EXPECT_EQ(TsvField(c.input), c.tsv);
        EXPECT_EQ(JsonString(c.input), c.json);
    }
}

// Sets only name and position; the other members of ColumnDesc keep their defaults. The alignment
// seen in the table tests therefore comes from the cells, not from a column type.
std::vector<ColumnDesc> Columns(std::initializer_list<const char*> names) {
    std::vector<ColumnDesc> columns;
    // Ordinals count from 1 because OLE DB keeps ordinal 0 for the bookmark column.
    DBORDINAL ordinal = 1;
    for (const char* n : names) {
        ColumnDesc c;
        c.name = n;
        c.iOrdinal = ordinal++;
        columns.push_back(c);
    }
    return columns;
}

// Takes one formatter through its whole life: Begin with the columns, Row once per row in order,
// End last. The string is read only after End, since the closing text, such as the table's row
// count, depends on there being no more rows. The callers give each row one cell per column.
std::string Render(OutputFormat format, const std::vector<ColumnDesc>& columns,
                   const std::vector<std::vector<Cell>>& rows, bool bCrlf = false) {
    // Declared before the sink that writes to it, so it is destroyed after the sink.
    std::ostringstream out;
    std::unique_ptr<RowSink> sink = MakeFormatter(format, out, bCrlf);
    sink->Begin(columns);
    for (const auto& r : rows) sink->Row(r);
    sink->End();
    return out.str();
}

// Widths count terminal columns, not bytes or characters. The widest title takes 17, so the rule
// has 19 dashes with one space on each side. The four Japanese characters take two columns each
// and get 9 spaces of padding; the combining accent takes none, so that title counts 4 and gets
// 13. Null stays left-aligned even among numbers.
TEST(Table, AlignsByDisplayWidthAndRightAlignsNumbers) {
    std::string text = Render(OutputFormat::Table, Columns({"Title", "Year", "Price"}),
                              {
                                  {Cell::OfText("Le Jardin d'hiver"), Cell::OfInteger(2019), Cell::OfReal(9.99)},
                                  {Cell::OfText("日本の庭"), Cell::OfInteger(7), Cell::Null()},
                                  {Cell::OfText("Cafe\xCC\x81"), Cell::OfInteger(-12), Cell::OfReal(31)},
                              });
    EXPECT_EQ(text,
              "+-------------------+------+-------+\n"
              "| Title             | Year | Price |\n"
              "+-------------------+------+-------+\n"
              "| Le Jardin d'hiver | 2019 |  9.99 |\n"
              "| 日本の庭          |    7 | NULL  |\n"
              "| Cafe\xCC\x81              |  -12 |    31 |\n"
              "+-------------------+------+-------+\n"
              "(3 rows)\n");
}

// The width is measured after escaping: the line break and tab become two characters each and ESC
// becomes four, so the value takes 19 columns and the rule 21 dashes.
TEST(Table, KeepsEachValueOnOneLine) {
    std::string text =
        Render(OutputFormat::Table, Columns({"a"}), {{Cell::OfText("two\nlines\tand\x1b")}});
    EXPECT_EQ(text,
              "+---------------------+\n"
              "| a                   |\n"
              "+---------------------+\n"
              "| two\\nlines\\tand\\x1b |\n"
              "+---------------------+\n"
              "(1 row)\n");
}

// C1 controls (U+0080 to U+009F) act on a terminal as ESC sequences do; in
// a name or a value they are escaped like C0, while other text just past
// them (U+00A0, U+00E9) stays as it is.
TEST(Table, EscapesC1ControlsToo) {
    // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
    // and the 2 would join it. The escape shows the code point, not the UTF-8 bytes: C2 9B becomes
    // \x9b.
    std::string text = Render(OutputFormat::Table, Columns({"n\xC2\x85"}),
                              {{Cell::OfText("\xC2\x9B" "2J\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9")}});
    EXPECT_EQ(text,
              "+------------------+\n"
              "| n\\x85            |\n"
              "+------------------+\n"
              "| \\x9b2J\\x80\\x9f\xC2\xA0\xC3\xA9 |\n"
              "+------------------+\n"
              "(1 row)\n");
}

// With no rows the headers alone set the widths, and the rule that would close the rows is left
// out.
TEST(Table, NoRowsShowsTheHeader) {
    EXPECT_EQ(Render(OutputFormat::Table, Columns({"TYPE_NAME", "DATA_TYPE"}), {}),
              "+-----------+-----------+\n"
              "| TYPE_NAME | DATA_TYPE |\n"
              "+-----------+-----------+\n"
              "(0 rows)\n");
}

// Rows end with LF, or with CRLF as RFC 4180 writes them; a line break
// inside a quoted field stays as the value has it either way.
TEST(Csv, LineEndsAndNullDiffersFromEmpty) {
    // Null and the empty string must stay apart in CSV: null leaves nothing after the comma in the
    // first row, while the empty text opens the second row with a pair of quotes.
    const std::vector<std::vector<Cell>> rows = {
        {Cell::OfText("a \"quoted\" one"), Cell::Null()},
        {Cell::OfText(""), Cell::OfBoolean(true)},
        {Cell::OfText("multi\nline"), Cell::OfDate(DBDATE{2011, 3, 20})},
    };
    const struct {
        bool bCrlf;
        const char* end;
    } cases[] = {{false, "\n"}, {true, "\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bCrlf ? "crlf" : "lf");
        const std::string e = c.end;
        // Only the row ends use e; the break in "multi\nline" is the same in both cases. The
        // header follows the quoting rules of the values.
        EXPECT_EQ(Render(OutputFormat::Csv, Columns({"name", "note,with comma"}), rows, c.bCrlf),
                  "name,\"note,with comma\"" + e + "\"a \"\"quoted\"\" one\"," + e + "\"\",true" + e +
                      "\"multi\nline\",2011-03-20" + e);
    }
}

// Null is written as an empty field, not as NULL, so the last row ends right after its tab.
// TsvField gives the same for an empty string, so TSV does not tell the two apart.
TEST(Tsv, HeaderAndEscapes) {
    for (bool bCrlf : {false, true}) {  // TSV ends its rows with LF either way
        std::string text = Render(OutputFormat::Tsv, Columns({"id", "text"}),
                                  {{Cell::OfInteger(1), Cell::OfText("a\tb\\c")}, {Cell::OfInteger(2), Cell::Null()}},
                                  bCrlf);
        EXPECT_EQ(text, "id\ttext\n1\ta\\tb\\\\c\n2\t\n");
    }
}

TEST(Json, ArrayOfObjectsWithTypedValues) {
    // 250000000 billionths is a quarter of a second, expected below as .25.
    DBTIMESTAMP ts = Ts(2023, 6, 30, 12, 0, 1, 250000000);
    std::string text = Render(OutputFormat::Json, Columns({"Title", "Year", "Price", "InPrint", "Published", "At"}),
                              {
                                  {Cell::OfText("Engines \"North\""), Cell::OfInteger(2023), Cell::OfReal(31.5),
                                   Cell::OfBoolean(false), Cell::OfDate(DBDATE{2023, 6, 30}), Cell::OfTimestamp(ts)},
                                  {Cell::Null(), Cell::OfInteger(0), Cell::OfReal(0), Cell::OfBoolean(true),
                                   Cell::Null(), Cell::Null()},
                              });
    EXPECT_EQ(text,
              "[\n"
              "  {\"Title\": \"Engines \\\"North\\\"\", \"Year\": 2023, \"Price\": 31.5, \"InPrint\": false, "
              "\"Published\": \"2023-06-30\", \"At\": \"2023-06-30T12:00:01.25\"},\n"
              "  {\"Title\": null, \"Year\": 0, \"Price\": 0, \"InPrint\": true, \"Published\": null, \"At\": null}\n"
              "]\n");
}

// The brackets share a line here, while a result with rows has a line break after the opening one.
TEST(Json, EmptyResultIsAnEmptyArray) { EXPECT_EQ(Render(OutputFormat::Json, Columns({"a"}), {}), "[]\n"); }

// Many JSON readers keep only one of two members with the same name, so each column needs a key of
// its own. Only the later repeat is renamed; the first "id" and the real "id_2" keep their names.
TEST(Json, RepeatedColumnNamesKeepEveryValue) {
    // Two joined tables with a column of the same name; "id_2" is taken by a
    // real column, so the repeat becomes "id_3".
    std::string text = Render(OutputFormat::Json, Columns({"id", "id_2", "id"}),
                              {{Cell::OfText("a"), Cell::OfText("b"), Cell::OfText("c")}});
    EXPECT_EQ(text, "[\n  {\"id\": \"a\", \"id_2\": \"b\", \"id_3\": \"c\"}\n]\n");
}

TEST(FormatNames, RoundTrip) {
    for (const char* name : {"table", "csv", "tsv", "json"}) {
        OutputFormat f;
        // Fatal on purpose: if parsing failed, f might hold no value, and the next line would read
        // it.
        ASSERT_TRUE(ParseOutputFormat(name, &f)) << name;
        EXPECT_STREQ(OutputFormatName(f), name);
    }
    OutputFormat f;
    // Names match by exact case, so "CSV" is refused although "csv" is known.
    EXPECT_FALSE(ParseOutputFormat("CSV", &f));
    EXPECT_FALSE(ParseOutputFormat("xml", &f));
}

}  // namespace
}  // namespace tarnwell
