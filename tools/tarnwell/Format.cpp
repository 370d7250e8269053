// Format.cpp - the four output formats and the spelling of each value.
#include "Format.h"

#include "Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>

namespace tarnwell {

namespace {

// Writes result rows as a table, CSV, TSV or JSON. MakeFormatter picks a RowSink, which then
// expects Begin once, Row for each row and End last. A cell is first spelled by FormatValueText or
// FormatValueJson, and the format's own escaping is applied to that. The table keeps its rows
// until End because the column widths depend on all of them; the others write each row as it
// comes. The sinks hold only a reference to the stream, so it must outlive them.
bool IsNumeric(const Cell& cell) {
    return cell.kind == CellKind::Integer || cell.kind == CellKind::Unsigned || cell.kind == CellKind::Real;
}

// The high half of each byte comes first: the bytes 10 and 255 give "0x0aff". An empty value gives
// just "0x", which still differs from NULL.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string FormatTime(const DBTIME& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return buf;
}

std::string Year(SHORT year) {
    char buf[16];
    // The sign is written apart because %04d counts it in the width: -44 would come out as "-044"
    // instead of "-0044". Negating as int also keeps the lowest SHORT in range.
    if (year < 0)
        std::snprintf(buf, sizeof buf, "-%04d", -int(year));
    else
        std::snprintf(buf, sizeof buf, "%04d", int(year));
    return buf;
}

// A table cell shows control characters as escapes so that one value stays
// on one line, the columns stay aligned and nothing in a value reaches the
// terminal as a control. That covers C0, DEL and C1 (U+0080 to U+009F, which
// terminals take as ESC sequences: U+009B opens one as "ESC [" does); in
// UTF-8, C1 is 0xC2 followed by 0x80 to 0x9F.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        unsigned char c = static_cast<unsigned char>(ch);
        // The mask accepts 0x80 to 0x9F only, so 0xC2 0x9B becomes "\x9b" while 0xC2 0xA0, the
        // no-break space, passes unchanged. The length test keeps a 0xC2 at the very end from
        // reading past the text.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            char buf[8];
            // The increment consumes the second byte, which would otherwise be copied to the
            // output on the next turn.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[++i]));
            out += buf;
        } else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += ch;
    }
    return out;
}

class TableFormatter : public RowSink {
public:
    explicit TableFormatter(std::ostream& out) : m_out(out) {}

    void Begin(const std::vector<ColumnDesc>& columns) override {
        for (const ColumnDesc& c : columns) m_header.push_back(Printable(c.name));
    }
    void Row(const std::vector<Cell>& cells) override {
        std::vector<Entry> row;
        row.reserve(cells.size());
        // Alignment is decided per cell, not per column, so a NULL among numbers stands on the
        // left.
        for (const Cell& c : cells) row.push_back({Printable(FormatValueText(c)), IsNumeric(c)});
        m_rows.push_back(std::move(row));
    }
    void End() override {
        std::vector<size_t> widths(m_header.size(), 0);
        // Widths are counted with DisplayWidth, not in bytes, because a UTF-8 character can take
        // several bytes.
        for (size_t i = 0; i < m_header.size(); ++i) widths[i] = DisplayWidth(m_header[i]);
        for (const auto& row : m_rows)
            for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
                widths[i] = std::max(widths[i], DisplayWidth(row[i].text));
        // A result without columns prints only the row count.
        if (!m_header.empty()) {
            Rule(widths);
            Line(widths, m_header, nullptr);
            Rule(widths);
            for (const auto& row : m_rows) {
                std::vector<std::string> texts;
                std::vector<bool> right;
                for (const Entry& e : row) {
                    texts.push_back(e.text);
                    right.push_back(e.bRight);
                }
                Line(widths, texts, &right);
            }
            // With no rows, the rule under the header already closes the table.
            if (!m_rows.empty()) Rule(widths);
        }
        m_out << '(' << m_rows.size() << (m_rows.size() == 1 ? " row)" : " rows)") << '\n';
        m_out.flush();
    }

private:
    struct Entry {
        std::string text;
        bool bRight;
    };
    void Rule(const std::vector<size_t>& widths) {
        m_out << '+';
        // The extra two are the blanks that Line puts on either side of a value; change both
        // together.
        for (size_t w : widths) m_out << std::string(w + 2, '-') << '+';
        m_out << '\n';
    }
    // Loops over the widths, so a short row is filled with blank cells and surplus cells are
    // dropped. A null pRight, as for the header, sets everything left.
    void Line(const std::vector<size_t>& widths, const std::vector<std::string>& texts, const std::vector<bool>* pRight) {
        m_out << '|';
        for (size_t i = 0; i < widths.size(); ++i) {
            const std::string& t = i < texts.size() ? texts[i] : std::string();
            // The min keeps the unsigned subtraction from wrapping to a huge padding if a text
            // were wider than its column.
            size_t pad = widths[i] - std::min(widths[i], DisplayWidth(t));
            bool right = pRight && i < pRight->size() && (*pRight)[i];
            m_out << ' ';
            if (right) m_out << std::string(pad, ' ') << t;
            else m_out << t << std::string(pad, ' ');
            m_out << " |";
        }
        m_out << '\n';
    }

    std::ostream& m_out;
    std::vector<std::string> m_header;
    std::vector<std::vector<Entry>> m_rows;
};

class CsvFormatter : public RowSink {
public:
    CsvFormatter(std::ostream& out, bool bTabs, bool bCrlf) : m_out(out), m_bTabs(bTabs), m_bCrlf(bCrlf) {}

    void Begin(const std::vector<ColumnDesc>& columns) override {
        std::vector<std::string> names;
        for (const ColumnDesc& c : columns) names.push_back(Field(c.name));
        Write(names);
    }
    void Row(const std::vector<Cell>& cells) override {
        std::vector<std::string> fields;
        // NULL bypasses Field and stays a bare empty field, while an empty text becomes "" in CSV,
        // so a reader can tell them apart. In TSV both are empty.
        for (const Cell& c : cells) fields.push_back(c.kind == CellKind::Null ? std::string() : Field(FormatValueText(c)));
        Write(fields);
    }
    void End() override { m_out.flush(); }

private:
    std::string Field(std::string_view text) const { return m_bTabs ? TsvField(text) : CsvField(text); }
    void Write(const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) m_out << (m_bTabs ? '\t' : ',');
            m_out << fields[i];
        }
        m_out << (m_bCrlf && !m_bTabs ? "\r\n" : "\n");
    }

    std::ostream& m_out;
    bool m_bTabs;
    bool m_bCrlf;
};

class JsonFormatter : public RowSink {
public:
    explicit JsonFormatter(std::ostream& out) : m_out(out) {}

    // Column names become keys; a name that repeats (two tables with the
    // same column) gets a suffix so that no key of an object is lost.
    void Begin(const std::vector<ColumnDesc>& columns) override {
        // Holds all the original names up front, so that a suffixed key cannot take the name of a
        // later column. The columns id, id, id_2 become id, id_3, id_2.
        std::set<std::string> used;
        for (const ColumnDesc& c : columns) used.insert(c.name);
        std::set<std::string> taken;
        for (const ColumnDesc& c : columns) {
            std::string key = c.name;
            if (taken.count(key)) {
                for (int n = 2;; ++n) {
                    std::string candidate = c.name + "_" + std::to_string(n);
                    if (!used.count(candidate) && !taken.count(candidate)) {
                        key = candidate;
                        break;
                    }
                }
            }
            taken.insert(key);
            // Keys are stored already quoted and escaped; Row writes them as they are.
            m_keys.push_back(JsonString(key));
        }
        m_out << '[';
    }
    void Row(const std::vector<Cell>& cells) override {
        // The comma goes before each row except the first, since Row cannot know whether another
        // one follows.
        m_out << (m_nRows ? ",\n  {" : "\n  {");
        for (size_t i = 0; i < cells.size() && i < m_keys.size(); ++i) {
            if (i) m_out << ", ";
            m_out << m_keys[i] << ": " << FormatValueJson(cells[i]);
        }
        m_out << '}';
        ++m_nRows;
    }
    void End() override {
        // Without rows this completes the bracket from Begin to "[]".
        m_out << (m_nRows ? "\n]\n" : "]\n");
        m_out.flush();
    }

private:
    std::ostream& m_out;
    std::vector<std::string> m_keys;
    size_t m_nRows = 0;
};

}  // namespace

// Names must match exactly, in lower case. On false *pFormat is left untouched, so a default set
// by the caller survives.
bool ParseOutputFormat(std::string_view name, OutputFormat* pFormat) {
    if (name == "table") *pFormat = OutputFormat::Table;
    else if (name == "csv") *pFormat = OutputFormat::Csv;
    else if (name == "tsv") *pFormat = OutputFormat::Tsv;
    else if (name == "json") *pFormat = OutputFormat::Json;
    else return false;
    return true;
}

const char* OutputFormatName(OutputFormat format) {
    switch (format) {
    case OutputFormat::Table: return "table";
    case OutputFormat::Csv: return "csv";
    case OutputFormat::Tsv: return "tsv";
    case OutputFormat::Json: return "json";
    }
    return "table";
}

std::string FormatReal(double value, bool bSingle) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same value of
    // that type. The cast matters: 0.1 held as a float prints "0.1", but widened to double it
    // would print 0.10000000149011612.
    std::to_chars_result r = bSingle ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                                     : std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminator, so the end must come from r.ptr.
    return std::string(buf, r.ptr);
}

std::string FormatDate(const DBDATE& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%02u-%02u", unsigned(date.month), unsigned(date.day));
    return Year(date.year) + buf;
}

std::string FormatTimestamp(const DBTIMESTAMP& ts) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "-%02u-%02uT%02u:%02u:%02u", unsigned(ts.month), unsigned(ts.day),
                  unsigned(ts.hour), unsigned(ts.minute), unsigned(ts.second));
    std::string out = Year(ts.year) + buf;
    if (ts.fraction != 0) {
        // fraction counts billionths of a second
        char frac[16];
        // Padding to nine digits keeps the leading zeros that carry the value: 5000000 gives
        // "005000000", trimmed to "005", so the seconds end in ".005".
        std::snprintf(frac, sizeof frac, "%09lu", static_cast<unsigned long>(ts.fraction));
        std::string digits = frac;
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        out += '.';
        out += digits;
    }
    return out;
}

std::string FormatGuid(const GUID& g) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::string FormatValueText(const Cell& cell) {
    switch (cell.kind) {
    // Only the table shows this word; the CSV and JSON paths deal with NULL before they get here.
    case CellKind::Null: return "NULL";
    case CellKind::Text: return cell.text;
    case CellKind::Integer: return std::to_string(cell.i);
    case CellKind::Unsigned: return std::to_string(cell.u);
    case CellKind::Real: return FormatReal(cell.r, cell.bSingle);
    case CellKind::Boolean: return cell.b ? "true" : "false";
    case CellKind::Date: return FormatDate(cell.date);
    case CellKind::Timestamp: return FormatTimestamp(cell.ts);
    case CellKind::Time: return FormatTime(cell.time);
    case CellKind::Bytes: return Hex(cell.bytes);
    case CellKind::Guid: return FormatGuid(cell.guid);
    case CellKind::Error: return "#" + cell.text;
    }
    return std::string();
}

std::string FormatValueJson(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Null: return "null";
    case CellKind::Integer:
    case CellKind::Unsigned: return FormatValueText(cell);
    // JSON has no spelling for NaN or the infinities, so they become null.
    case CellKind::Real: return std::isfinite(cell.r) ? FormatReal(cell.r, cell.bSingle) : "null";
    case CellKind::Boolean: return cell.b ? "true" : "false";
    // Dates, times, bytes, GUIDs and error cells have no JSON type of their own and go out as
    // strings.
    default: return JsonString(FormatValueText(cell));
    }
}

std::string CsvField(std::string_view text) {
    // Empty text is quoted to keep it apart from NULL, which CsvFormatter writes as nothing at
    // all.
    bool quote = text.empty() || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string TsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Escaping the backslash itself keeps the result reversible: a real tab and the two
        // characters \t stay different.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            // The loop relies on DecodeUtf8 to move pos forward, since the continue skips the
            // increment below.
            AppendUtf8(out, DecodeUtf8(text, pos));  // invalid bytes become U+FFFD
            continue;
        }
        ++pos;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::unique_ptr<RowSink> MakeFormatter(OutputFormat format, std::ostream& out, bool bCrlf) {
    switch (format) {
    case OutputFormat::Table: return std::make_unique<TableFormatter>(out);
    case OutputFormat::Csv: return std::make_unique<CsvFormatter>(out, false, bCrlf);
    // bCrlf is ignored for TSV, whose lines always end in a plain line feed.
    case OutputFormat::Tsv: return std::make_unique<CsvFormatter>(out, true, false);
    case OutputFormat::Json: return std::make_unique<JsonFormatter>(out);
    }
    return std::make_unique<TableFormatter>(out);
}

}  // namespace tarnwell
