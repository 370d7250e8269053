// Format.h - writing a result as a table, CSV, TSV or JSON.
//
// The value functions are the whole contract of each format, so that the
// shell, the commands and the tests agree on one spelling of every value:
//   text formats (table, CSV, TSV): numbers in their shortest exact decimal
//     form, booleans true/false, DBDATE YYYY-MM-DD, DBTIMESTAMP
//     YYYY-MM-DDTHH:MM:SS with a fraction when it is not zero, bytes as 0x
//     and hex digits, GUIDs in braces;
//   JSON: numbers as JSON numbers (a value that is not finite is null),
//     booleans true/false, dates and timestamps as strings in the form
//     above, text as strings, NULL as null.
#pragma once

#include "Values.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwell {

enum class OutputFormat { Table, Csv, Tsv, Json };

// "table", "csv", "tsv", "json"; false for any other name.
bool ParseOutputFormat(std::string_view name, OutputFormat* pFormat);
const char* OutputFormatName(OutputFormat format);

// One value in the text formats; NULL gives "NULL" (the table shows it so;
// CSV and TSV write an empty field instead).
std::string FormatValueText(const Cell& cell);
// One value as a JSON token.
std::string FormatValueJson(const Cell& cell);

std::string FormatDate(const DBDATE& date);
std::string FormatTimestamp(const DBTIMESTAMP& ts);
std::string FormatGuid(const GUID& guid);
std::string FormatReal(double value, bool bSingle);

// A field as RFC 4180 writes it: quoted when it holds a comma, a double
// quote, CR or LF (quotes doubled inside), or when it is empty, so that an
// empty text differs from NULL, which is written as nothing at all.
std::string CsvField(std::string_view text);
// A TSV field: backslash, tab, CR and LF written as \\, \t, \r and \n.
std::string TsvField(std::string_view text);
// A JSON string literal with its quotes.
std::string JsonString(std::string_view text);

// A sink that writes the result to out in the given format. The table
// holds its rows until End, to size its columns; the others write each row
// as it comes. CSV rows end with LF, or with CRLF as RFC 4180 writes them
// when bCrlf is set; TSV rows always end with LF.
std::unique_ptr<RowSink> MakeFormatter(OutputFormat format, std::ostream& out, bool bCrlf = false);

}  // namespace tarnwell
