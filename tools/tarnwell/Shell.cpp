// Shell.cpp - reading statements and dot-commands and running them.
#include "Shell.h"

#include "Connection.h"
#include "Errors.h"
#include "SchemaViews.h"
#include "Statements.h"
#include "System.h"

#include <cstdlib>
#include <iostream>

namespace tarnwell {

namespace {

// Reads lines from a source, gathers them into statements and runs each against one data source,
// until the input ends or .quit is given. A line goes to the dot-commands only while no statement
// is pending; otherwise it joins the buffer, which may then release several statements or none.
// Work that reaches the provider runs inside Guarded, which turns exceptions into messages and
// counts them, so one failure does not stop the loop. That count, together with the usage errors,
// decides the exit status of a non-interactive run.
class StreamLineSource : public LineSource {
public:
    explicit StreamLineSource(std::istream& in) : m_in(in) {}
    bool ReadLine(const char*, std::string* pLine) override {
        if (!std::getline(m_in, *pLine)) return false;
        // Input with CRLF line ends reads the same as with LF. Only one CR is dropped; other
        // trailing blanks stay.
        if (!pLine->empty() && pLine->back() == '\r') pLine->pop_back();
        return true;
    }

private:
    std::istream& m_in;
};

// A name given to a dot-command, with double quotes around it removed.
std::string Argument(const std::string& text) {
    std::string arg = StripStatementEnd(text);
    // The ";" is already gone here, so "Order Details"; gives Order Details. The length check
    // keeps a lone quote from being taken as both ends.
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
    return arg;
}

class Shell {
public:
    Shell(DataSource& source, const ShellSettings& settings, std::ostream& out, std::ostream& err)
        : m_source(source),
          m_format(settings.format),
          m_bBookmarks(settings.bBookmarks),
          m_bFull(settings.bFull),
          m_bCrlf(settings.bCrlf),
          m_out(out),
          m_err(err) {}

    // Runs the input until its end or .quit.
    void Run(LineSource& lines) {
        StatementBuffer buffer;
        std::string line;
        // The buffer counts as empty while it holds only blank lines, so after them the first
        // prompt is shown again and dot-commands still work.
        while (lines.ReadLine(buffer.Empty() ? "tarnwell> " : "     ...> ", &line)) {
            if (lines.TakeInterrupt()) {
                buffer.TakeRest();  // the statement being typed is dropped
                continue;
            }
            if (buffer.Empty()) {
                std::string trimmed = TrimBlanks(line);
                if (!trimmed.empty() && trimmed[0] == '.') {
                    buffer.TakeRest();  // drop blank lines before it
                    if (!DotCommand(trimmed)) return;
                    continue;
                }
            }
            buffer.AddLine(line);
            while (std::optional<std::string> statement = buffer.Next()) Statement(*statement);
        }
        // The last statement may lack its ";". After .quit this is not reached, but .quit is
        // recognised only when no statement is pending, so none is lost.
        std::string rest = buffer.TakeRest();
        if (!rest.empty()) Statement(rest);
    }

    int Failures() const { return m_nFailures; }

private:
    template <class F>
    void Guarded(F&& action) {
        // Lives through the handlers too, so the mark is lifted only after an error has been
        // printed.
        RunningStatementMark running;
        try {
            action();
        } catch (const ProviderFailure& f) {
            // Rows already written are pushed out first, so on a shared terminal the error appears
            // after them.
            m_out.flush();
            m_err << FormatFailure(f);
            m_err.flush();
            ++m_nFailures;
        } catch (const std::exception& e) {
            m_out.flush();
            m_err << "tarnwell: " << e.what() << '\n';
            ++m_nFailures;
        }
    }

    // Text handed on to the provider ends at its first NUL, so a statement
    // holding one would run as a shorter statement than the one typed (a
    // WHERE cut off, say): it is refused whole.
    bool RefusedForNul(const std::string& text, const char* pszWhat) {
        if (text.find('\0') == std::string::npos) return false;
        UsageError(std::string(pszWhat) + " holds a NUL character (U+0000); it was not run");
        return true;
    }

    void Statement(const std::string& sql) {
        if (RefusedForNul(sql, "the statement")) return;
        Guarded([&] {
            // Made anew for each statement, so an earlier .mode takes effect and no formatter
            // state carries over from the last result.
            std::unique_ptr<RowSink> sink = MakeFormatter(m_format, m_out, m_bCrlf);
            m_source.Query(sql, m_bBookmarks, *sink);
        });
    }

    // Counts like a failed statement, so a script with a mistyped dot-command also ends with
    // status 1.
    void UsageError(const std::string& message) {
        m_err << "tarnwell: " << message << '\n';
        ++m_nFailures;
    }

    // Returns false for .quit.
    bool DotCommand(const std::string& line) {
        if (RefusedForNul(line, "the command")) return true;
        std::string::size_type space = line.find_first_of(" \t");
        // The name may carry the ";" itself, as in ".quit;". The line is split at its first blank
        // only, so the rest may contain blanks.
        std::string name = StripStatementEnd(line.substr(0, space));
        std::string rest = space == std::string::npos ? std::string() : TrimBlanks(line.substr(space));

        if (name == ".quit" || name == ".exit") return false;
        if (name == ".help") {
            m_out << ShellHelpText();
        } else if (name == ".tables") {
            std::string table = Argument(rest);
            Guarded([&] {
                std::unique_ptr<RowSink> sink = MakeFormatter(m_format, m_out, m_bCrlf);
                // No name, or a pair of quotes with nothing inside, is passed as a null pointer
                // rather than as an empty name.
                ListTables(m_source, table.empty() ? nullptr : &table, m_bFull, *sink);
            });
        } else if (name == ".columns") {
            std::string table = Argument(rest);
            if (table.empty()) {
                UsageError("usage: .columns TABLE");
            } else {
                Guarded([&] {
                    std::unique_ptr<RowSink> sink = MakeFormatter(m_format, m_out, m_bCrlf);
                    DescribeColumns(m_source, table, m_bFull, *sink);
                });
            }
        } else if (name == ".types") {
            Guarded([&] {
                std::unique_ptr<RowSink> sink = MakeFormatter(m_format, m_out, m_bCrlf);
                ListTypes(m_source, m_bFull, *sink, m_err);
            });
        } else if (name == ".mode") {
            std::string mode = StripStatementEnd(rest);
            // Parsed into a local first, so an unknown mode leaves the current format in force.
            OutputFormat format;
            if (mode.empty())
                m_out << OutputFormatName(m_format) << '\n';
            else if (ParseOutputFormat(mode, &format))
                m_format = format;
            else
                UsageError("unknown mode '" + mode + "' (use table, csv, tsv or json)");
        } else if (name == ".explain") {
            std::string sql = StripStatementEnd(rest);
            if (sql.empty()) {
                UsageError("usage: .explain SQL");
            } else {
                Guarded([&] {
                    // Fetched whole before anything is written, so a failure prints only its
                    // error.
                    std::string stylesheet = m_source.Explain(sql);
                    m_out << stylesheet;
                    // Makes sure that the next prompt starts on its own line, also after an empty
                    // stylesheet.
                    if (stylesheet.empty() || stylesheet.back() != '\n') m_out << '\n';
                });
            }
        } else {
            UsageError("unknown command '" + name + "'; .help lists the commands");
        }
        m_out.flush();
        return true;
    }

    // The data source and both streams are borrowed and must outlive the shell. Of the settings,
    // only m_format changes later.
    DataSource& m_source;
    OutputFormat m_format;
    bool m_bBookmarks;
    bool m_bFull;
    bool m_bCrlf;
    std::ostream& m_out;
    std::ostream& m_err;
    int m_nFailures = 0;
};

}  // namespace

std::unique_ptr<LineSource> MakeStreamLineSource(std::istream& in) { return std::make_unique<StreamLineSource>(in); }

std::string ShellHelpText() {
    return "Statements end with \";\" and may span lines. Dot-commands:\n"
           "  .tables [NAME]       the TABLES schema rowset\n"
           "  .columns TABLE       the COLUMNS schema rowset of TABLE\n"
           "  .types               the PROVIDER_TYPES schema rowset\n"
           "  .explain SQL         the XSLT stylesheet that SQL runs\n"
           "  .mode [FORMAT]       show or set the output format: table, csv, tsv, json\n"
           "  .help                this text\n"
           "  .quit                leave the shell (also .exit or end of input)\n";
}

int RunShell(DataSource& source, const ShellSettings& settings, LineSource& lines, std::ostream& out,
             std::ostream& err) {
    Shell shell(source, settings, out, err);
    if (settings.bInteractive) out << "Enter SQL statements ending in \";\", or .help for the commands.\n";
    shell.Run(lines);
    // The .quit command returns before the flush in DotCommand, so output still pending is written
    // here.
    out.flush();
    if (settings.bInteractive) return 0;
    return shell.Failures() ? 1 : 0;
}

}  // namespace tarnwell
