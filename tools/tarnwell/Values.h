// Values.h - what the tool reads from a rowset: column descriptions, typed
// cells, and the sink that a formatter implements.
//
// Cells keep the value in the type the provider reported, so that each output
// format can write numbers as numbers, booleans as booleans and dates in its
// own way. Text is always UTF-8 here; the reader converts wide text on the
// way in.
#pragma once

#include <oledb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

struct ColumnDesc {
    std::string name;            // UTF-8
    DBTYPE wType = DBTYPE_EMPTY;  // the column's own type as the rowset reports it
    DBLENGTH ulColumnSize = 0;
    DBCOLUMNFLAGS dwFlags = 0;
    DBORDINAL iOrdinal = 0;
};

enum class CellKind {
    Null,       // DBSTATUS_S_ISNULL
    Text,       // DBTYPE_STR, DBTYPE_WSTR and types read through a text binding
    Integer,    // I1, I2, I4, I8
    Unsigned,   // UI1, UI2, UI4, UI8
    Real,       // R4, R8
    Boolean,    // BOOL
    Date,       // DBDATE
    Timestamp,  // DBTIMESTAMP, DATE
    Time,       // DBTIME
    Bytes,      // BYTES (the bookmark column among them)
    Guid,       // GUID
    Error,      // the value could not be read; text names the status
};

struct Cell {
    CellKind kind = CellKind::Null;
    std::string text;  // Text, Error
    int64_t i = 0;     // Integer
    uint64_t u = 0;    // Unsigned
    double r = 0;      // Real
    bool bSingle = false;  // Real held as a single-precision value
    bool b = false;        // Boolean
    DBDATE date{};
    DBTIMESTAMP ts{};
    DBTIME time{};
    std::vector<uint8_t> bytes;
    GUID guid{};

    static Cell Null() { return Cell(); }
    static Cell OfText(std::string s) { Cell c; c.kind = CellKind::Text; c.text = std::move(s); return c; }
    static Cell OfInteger(int64_t v) { Cell c; c.kind = CellKind::Integer; c.i = v; return c; }
    static Cell OfUnsigned(uint64_t v) { Cell c; c.kind = CellKind::Unsigned; c.u = v; return c; }
    static Cell OfReal(double v) { Cell c; c.kind = CellKind::Real; c.r = v; return c; }
    static Cell OfSingle(float v) { Cell c; c.kind = CellKind::Real; c.r = v; c.bSingle = true; return c; }
    static Cell OfBoolean(bool v) { Cell c; c.kind = CellKind::Boolean; c.b = v; return c; }
    static Cell OfDate(DBDATE v) { Cell c; c.kind = CellKind::Date; c.date = v; return c; }
    static Cell OfTimestamp(DBTIMESTAMP v) { Cell c; c.kind = CellKind::Timestamp; c.ts = v; return c; }
    static Cell OfTime(DBTIME v) { Cell c; c.kind = CellKind::Time; c.time = v; return c; }
    static Cell OfBytes(std::vector<uint8_t> v) { Cell c; c.kind = CellKind::Bytes; c.bytes = std::move(v); return c; }
    static Cell OfGuid(GUID v) { Cell c; c.kind = CellKind::Guid; c.guid = v; return c; }
    static Cell OfError(std::string s) { Cell c; c.kind = CellKind::Error; c.text = std::move(s); return c; }
};

// Receives one result: the columns once, then every row, then the end.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Begin(const std::vector<ColumnDesc>& columns) = 0;
    virtual void Row(const std::vector<Cell>& cells) = 0;
    virtual void End() = 0;
};

}  // namespace tarnwell
