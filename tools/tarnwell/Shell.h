// Shell.h - the interactive shell on one data source.
//
// Statements end in ";" and may span lines; a line that starts with "." when
// no statement is pending is a dot-command. A failing statement prints its
// error and the shell goes on. On a terminal the lines come from the line
// editor with history; otherwise they are read from standard input without
// prompts, and the exit status says whether every statement succeeded.
#pragma once

#include "Format.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace tarnwell {

class DataSource;

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line without its line end; false at the end of the input.
    virtual bool ReadLine(const char* pszPrompt, std::string* pLine) = 0;
    // True once after a line was abandoned with Ctrl-C: what ReadLine gave
    // then is not input, and the statement being typed is dropped.
    virtual bool TakeInterrupt() { return false; }
};

// Lines from the terminal through the line editor, with the history kept in
// ~/.tarnwell_history. While it exists, Ctrl-C abandons the line being
// typed (and the statement it belongs to) instead of ending the program.
// A running statement cannot be cancelled (the provider runs it to its
// end): the first Ctrl-C then says so, a second one ends the program.
std::unique_ptr<LineSource> MakeTerminalLineSource();
// Lines from a stream, without prompts.
std::unique_ptr<LineSource> MakeStreamLineSource(std::istream& in);

struct ShellSettings {
    OutputFormat format = OutputFormat::Table;
    bool bBookmarks = false;
    bool bFull = false;         // .tables, .columns, .types: the whole schema rowset
    bool bCrlf = false;         // CSV rows end with CRLF
    bool bInteractive = false;  // prompts and a greeting; exit status always 0
};

// Runs the shell until .quit or the end of the input. Returns the exit
// status: 0, or 1 when not interactive and a statement failed.
int RunShell(DataSource& source, const ShellSettings& settings, LineSource& lines, std::ostream& out,
             std::ostream& err);

// The text of .help.
std::string ShellHelpText();

}  // namespace tarnwell
