// SchemaViews.cpp - projecting the schema rowsets onto their compact views.
#include "SchemaViews.h"

#include "Connection.h"

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace tarnwell {

namespace {

// A result held whole, so that it can be looked at before it is written.
class HeldResult : public RowSink {
public:
    void Begin(const std::vector<ColumnDesc>& columns) override { m_columns = columns; }
    void Row(const std::vector<Cell>& cells) override { m_rows.push_back(cells); }
    void End() override {}

    // The index of the column of that name, or -1.
    int Index(const std::string& name) const {
        // The first column of that name wins, and case matters. The index also addresses the cells
        // of a row, which stand in the same order as the columns.
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // Begin comes once, then the rows in the order they arrived, then End, so a formatter gets one
    // complete result even when no rows were held.
    void WriteTo(RowSink& sink) const {
        sink.Begin(m_columns);
        for (const auto& row : m_rows) sink.Row(row);
        sink.End();
    }

    std::vector<ColumnDesc> m_columns;
    std::vector<std::vector<Cell>> m_rows;
};

// One column of a compact view: its header, and its value made from the
// whole row of the rowset.
struct ViewColumn {
    std::string header;
    // Only describes the column to the sink. Nothing converts the cell to this type, so value must
    // yield a fitting one.
    DBTYPE wType;
    std::function<Cell(const HeldResult&, const std::vector<Cell>&)> value;
};

// A column of the rowset as it is; NULL when the rowset lacks it.
ViewColumn Copy(std::string header, std::string source, DBTYPE wType) {
    // The source name is captured by copy because the function outlives the parameter. The column
    // is looked up again for each row, since Copy is not given the rowset's layout.
    return {std::move(header), wType, [source](const HeldResult& held, const std::vector<Cell>& row) {
                int i = held.Index(source);
                return i < 0 || static_cast<size_t>(i) >= row.size() ? Cell::Null() : row[i];
            }};
}

// A type number of the rowset shown by its name.
ViewColumn TypeOf(std::string header, std::string source) {
    return {std::move(header), DBTYPE_WSTR, [source](const HeldResult& held, const std::vector<Cell>& row) {
                int i = held.Index(source);
                if (i < 0 || static_cast<size_t>(i) >= row.size()) return Cell::Null();
                const Cell& c = row[i];
                // The number may be held signed or unsigned; 130 in either form becomes
                // DBTYPE_WSTR. A NULL or text cell falls through and is shown unchanged.
                if (c.kind == CellKind::Integer) return Cell::OfText(DbTypeName(static_cast<DBTYPE>(c.i)));
                if (c.kind == CellKind::Unsigned) return Cell::OfText(DbTypeName(static_cast<DBTYPE>(c.u)));
                return c;
            }};
}

void WriteView(const HeldResult& held, const std::vector<ViewColumn>& view, RowSink& sink) {
    std::vector<ColumnDesc> columns;
    for (size_t i = 0; i < view.size(); ++i) {
        ColumnDesc d;
        d.name = view[i].header;
        d.wType = view[i].wType;
        // Ordinals count from 1, so the five columns of DescribeColumns get 1 to 5; in OLE DB, 0
        // belongs to the bookmark column.
        d.iOrdinal = i + 1;
        columns.push_back(d);
    }
    sink.Begin(columns);
    for (const auto& row : held.m_rows) {
        std::vector<Cell> cells;
        for (const ViewColumn& c : view) cells.push_back(c.value(held, row));
        sink.Row(cells);
    }
    sink.End();
}

// Gives 0 for NULL and other kinds, which suits both uses in DescribeColumns: 0 has no flag bit
// set, and the ordinals read from a stylesheet start at 1.
int64_t IntegerOf(const Cell& c) {
    if (c.kind == CellKind::Integer) return c.i;
    if (c.kind == CellKind::Unsigned) return static_cast<int64_t>(c.u);
    return 0;
}

}  // namespace

std::string DbTypeName(DBTYPE type) {
    static const std::pair<DBTYPE, const char*> kNames[] = {
        {DBTYPE_EMPTY, "DBTYPE_EMPTY"}, {DBTYPE_NULL, "DBTYPE_NULL"}, {DBTYPE_I2, "DBTYPE_I2"},
        {DBTYPE_I4, "DBTYPE_I4"}, {DBTYPE_R4, "DBTYPE_R4"}, {DBTYPE_R8, "DBTYPE_R8"}, {DBTYPE_CY, "DBTYPE_CY"},
        {DBTYPE_DATE, "DBTYPE_DATE"}, {DBTYPE_BSTR, "DBTYPE_BSTR"}, {DBTYPE_IDISPATCH, "DBTYPE_IDISPATCH"},
        {DBTYPE_ERROR, "DBTYPE_ERROR"}, {DBTYPE_BOOL, "DBTYPE_BOOL"}, {DBTYPE_VARIANT, "DBTYPE_VARIANT"},
        {DBTYPE_IUNKNOWN, "DBTYPE_IUNKNOWN"}, {DBTYPE_DECIMAL, "DBTYPE_DECIMAL"}, {DBTYPE_I1, "DBTYPE_I1"},
        {DBTYPE_UI1, "DBTYPE_UI1"}, {DBTYPE_UI2, "DBTYPE_UI2"}, {DBTYPE_UI4, "DBTYPE_UI4"},
        {DBTYPE_I8, "DBTYPE_I8"}, {DBTYPE_UI8, "DBTYPE_UI8"}, {DBTYPE_GUID, "DBTYPE_GUID"},
        {DBTYPE_BYTES, "DBTYPE_BYTES"}, {DBTYPE_STR, "DBTYPE_STR"}, {DBTYPE_WSTR, "DBTYPE_WSTR"},
        {DBTYPE_NUMERIC, "DBTYPE_NUMERIC"}, {DBTYPE_UDT, "DBTYPE_UDT"}, {DBTYPE_DBDATE, "DBTYPE_DBDATE"},
        {DBTYPE_DBTIME, "DBTYPE_DBTIME"}, {DBTYPE_DBTIMESTAMP, "DBTYPE_DBTIMESTAMP"},
        {DBTYPE_HCHAPTER, "DBTYPE_HCHAPTER"}, {DBTYPE_FILETIME, "DBTYPE_FILETIME"},
        {DBTYPE_PROPVARIANT, "DBTYPE_PROPVARIANT"}, {DBTYPE_VARNUMERIC, "DBTYPE_VARNUMERIC"},
    };
    static const std::pair<DBTYPE, const char*> kModifiers[] = {
        {DBTYPE_BYREF, "DBTYPE_BYREF"}, {DBTYPE_ARRAY, "DBTYPE_ARRAY"}, {DBTYPE_VECTOR, "DBTYPE_VECTOR"}};
    // The modifiers are bits on top of the base number, so they are cleared before the lookup.
    // 16514 (0x4082) loses DBTYPE_BYREF (0x4000), leaves 130 and comes out as "DBTYPE_WSTR |
    // DBTYPE_BYREF".
    DBTYPE base = type;
    for (const auto& [bit, name] : kModifiers) base = static_cast<DBTYPE>(base & ~bit);
    std::string out;
    for (const auto& [value, name] : kNames)
        if (value == base) out = name;
    // The number is given with its modifier bits still in it, so nothing of an unknown type is
    // lost.
    if (out.empty()) return std::to_string(type);
    for (const auto& [bit, name] : kModifiers)
        if (type & bit) out += std::string(" | ") + name;
    return out;
}

std::map<DBORDINAL, std::string> ColumnSourcesOfStylesheet(const std::string& stylesheet) {
    // Each column of a result row is written as <cN><xsl:value-of select="X"/></cN>,
    // N counting from 0; X reads an attribute when it starts with "@".
    std::map<DBORDINAL, std::string> sources;
    const std::string kSelect = "<xsl:value-of select=\"";
    size_t pos = 0;
    // Other tags starting with "<c" are found too and dropped by the checks below. Closing tags
    // are not found, since they start with "</".
    while ((pos = stylesheet.find("<c", pos)) != std::string::npos) {
        size_t digits = pos + 2, end = digits;
        while (end < stylesheet.size() && stylesheet[end] >= '0' && stylesheet[end] <= '9') ++end;
        // Moving on before the checks lets each continue resume past this tag; otherwise the loop
        // would find the same one forever.
        pos = end;
        if (end == digits || end >= stylesheet.size() || stylesheet[end] != '>') continue;
        if (stylesheet.compare(end + 1, kSelect.size(), kSelect) != 0) continue;
        // The tag <c0> is column 1, to match ORDINAL_POSITION. A number too large for stoull
        // throws, which DescribeColumns treats as no origin known.
        const DBORDINAL ordinal = std::stoull(stylesheet.substr(digits, end - digits)) + 1;
        // Sixteen characters are enough to recognise "generate-id(", which has twelve; the rest of
        // the expression does not matter.
        const std::string select = stylesheet.substr(end + 1 + kSelect.size(), 16);
        sources[ordinal] = select.rfind("generate-id(", 0) == 0 ? "row id"
                           : !select.empty() && select[0] == '@' ? "attribute"
                                                                 : "element";
    }
    return sources;
}

std::string SelectAllOf(const std::string& table) {
    // The dialect's quotes have no escapes: one the name does not hold.
    std::string quoted;
    // A name such as a"b goes into backquotes, since a double quote inside double quotes would end
    // the name early.
    if (table.find('"') == std::string::npos) quoted = '"' + table + '"';
    else if (table.find('`') == std::string::npos) quoted = '`' + table + '`';
    else quoted = '[' + table + '[';
    // The condition is false for each row, so the statement covers every column yet would select
    // no rows.
    return "SELECT * FROM " + quoted + " WHERE 1 = 0";
}

void ListTables(DataSource& source, const std::string* pName, bool bFull, RowSink& sink) {
    if (bFull) return source.Tables(pName, sink);
    HeldResult held;
    source.Tables(pName, held);
    WriteView(held, {Copy("name", "TABLE_NAME", DBTYPE_WSTR)}, sink);
}

void DescribeColumns(DataSource& source, const std::string& table, bool bFull, RowSink& sink) {
    if (bFull) return source.Columns(table, sink);
    HeldResult held;
    source.Columns(table, held);
    std::map<DBORDINAL, std::string> sources;
    // A table without reported columns has nothing to annotate, so no statement is explained for
    // it.
    if (!held.m_rows.empty()) {
        try {
            sources = ColumnSourcesOfStylesheet(source.Explain(SelectAllOf(table)));
        } catch (const std::exception&) {
            // Another provider, or a table no statement can name: the
            // view goes without the column's origin.
        }
    }
    // The map is captured by reference, which holds because WriteView below calls the function
    // before this one returns.
    ViewColumn from{"from", DBTYPE_WSTR, [&sources](const HeldResult& h, const std::vector<Cell>& row) {
                        int flags = h.Index("COLUMN_FLAGS"), ordinal = h.Index("ORDINAL_POSITION");
                        // The provider's own flag comes first, so a row id is named even when the
                        // stylesheet could not be read.
                        if (flags >= 0 && IntegerOf(row[flags]) & DBCOLUMNFLAGS_ISROWID) return Cell::OfText("row id");
                        if (ordinal < 0) return Cell::Null();
                        auto it = sources.find(static_cast<DBORDINAL>(IntegerOf(row[ordinal])));
                        return it == sources.end() ? Cell::Null() : Cell::OfText(it->second);
                    }};
    WriteView(held,
              {Copy("name", "COLUMN_NAME", DBTYPE_WSTR), TypeOf("type", "DATA_TYPE"),
               Copy("size", "CHARACTER_MAXIMUM_LENGTH", DBTYPE_UI8), Copy("nullable", "IS_NULLABLE", DBTYPE_BOOL),
               from},
              sink);
}

void ListTypes(DataSource& source, bool bFull, RowSink& sink, std::ostream& err) {
    // Held even for the full view, because whether there were rows must be known after the output
    // is written.
    HeldResult held;
    source.ProviderTypes(held);
    if (bFull)
        held.WriteTo(sink);
    else
        WriteView(held,
                  {Copy("name", "TYPE_NAME", DBTYPE_WSTR), TypeOf("type", "DATA_TYPE"),
                   Copy("size", "COLUMN_SIZE", DBTYPE_UI8)},
                  sink);
    // The sink has already received its columns and End by now. The message is an addition on err
    // and nothing is thrown, so the shell does not count it as a failure.
    if (held.m_rows.empty())
        err << "tarnwell: the provider publishes no types: its PROVIDER_TYPES schema rowset has no rows\n";
}

}  // namespace tarnwell
