// Commands.cpp - what each command of tarnwell does.
#include "Commands.h"

#include "Connection.h"
#include "Errors.h"
#include "Options.h"
#include "Register.h"
#include "SchemaViews.h"
#include "Shell.h"
#include "Statements.h"
#include "System.h"
#include "Version.h"


#include <iostream>

namespace tarnwell {

namespace {

// Carries out one parsed command line and turns whatever comes of it into an exit status.
// RunTarnwell settles usage errors, version and help itself and hands the rest to Run, which opens
// a DataSource for the commands that read data and a row formatter for those that print rows.
// Failures thrown below Run are caught in RunTarnwell, which flushes the output and writes the
// message to the error stream. Streams and terminal flags come in as parameters, so the caller
// decides what counts as a terminal.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int Run(const Invocation& inv, const Terminals& terminals, std::istream& in, std::ostream& out, std::ostream& err) {
    // An explicit format wins; without one a terminal gets a table, and a pipe or file gets CSV.
    const OutputFormat format = inv.format.value_or(terminals.bStdout ? OutputFormat::Table : OutputFormat::Csv);
    switch (inv.command) {
    case Command::Query: {
        DataSource source(inv.connection, terminals.bStderr, &err);
        source.SetStrictNames(inv.bStrict);
        std::unique_ptr<RowSink> sink = MakeFormatter(format, out, inv.bCrlf);
        // args[1] is read without a check, so an Invocation for this command must carry its
        // statement there.
        source.Query(StripStatementEnd(inv.args[1]), inv.bBookmarks, *sink);
        return kExitOk;
    }
    case Command::Explain: {
        DataSource source(inv.connection, terminals.bStderr, &err);
        source.SetStrictNames(inv.bStrict);
        std::string strategy, plan;
        std::string stylesheet = source.Explain(StripStatementEnd(inv.args[1]), &strategy, inv.bPlan ? &plan : nullptr);
        if (inv.bPlan) {
            out << plan;
            if (plan.empty() || plan.back() != '\n') out << '\n';
            out.flush();
            return kExitOk;
        }
        // How the document is read goes in a comment after the XML
        // declaration, so the output stays the stylesheet.
        size_t iHead = stylesheet.rfind("<?xml", 0) == 0 ? stylesheet.find('\n') : std::string::npos;
        // XML forbids a double hyphen inside a comment, so a strategy that contains one is left
        // out to keep the stylesheet well-formed.
        if (!strategy.empty() && strategy.find("--") == std::string::npos) {
            std::string comment = "<!-- strategy: " + strategy + " -->\n";
            // If the first line is <?xml version="1.0"?>, its newline is at index 21 and the
            // comment goes in at 22, the start of the second line. A stylesheet without a
            // declaration gets the comment at index 0.
            stylesheet.insert(iHead == std::string::npos ? 0 : iHead + 1, comment);
        }
        out << stylesheet;
        if (stylesheet.empty() || stylesheet.back() != '\n') out << '\n';
        out.flush();
        return kExitOk;
    }
    case Command::Tables: {
        DataSource source(inv.connection, terminals.bStderr, &err);
        std::unique_ptr<RowSink> sink = MakeFormatter(format, out, inv.bCrlf);
        ListTables(source, inv.args.size() > 1 ? &inv.args[1] : nullptr, inv.bFull, *sink);
        return kExitOk;
    }
    case Command::Columns: {
        DataSource source(inv.connection, terminals.bStderr, &err);
        std::unique_ptr<RowSink> sink = MakeFormatter(format, out, inv.bCrlf);
        DescribeColumns(source, inv.args[1], inv.bFull, *sink);
        return kExitOk;
    }
    case Command::Types: {
        // PROVIDER_TYPES loads no document; the data source only needs a
        // Location that passes Initialize.
        ConnectionOptions connection = inv.connection;
        if (connection.location.empty()) connection.location.assign(1, '.');  // the current directory
        DataSource source(connection, terminals.bStderr, &err);
        std::unique_ptr<RowSink> sink = MakeFormatter(format, out, inv.bCrlf);
        ListTypes(source, inv.bFull, *sink, err);
        return kExitOk;
    }
    case Command::Shell: {
        DataSource source(inv.connection, terminals.bStderr, &err);
        source.SetStrictNames(inv.bStrict);
        ShellSettings settings;
        settings.format = format;
        settings.bBookmarks = inv.bBookmarks;
        settings.bFull = inv.bFull;
        settings.bCrlf = inv.bCrlf;
        // This flag and the choice of line source below both follow standard input, so piped
        // statements are read from the stream even when the output is a terminal.
        settings.bInteractive = terminals.bStdin;
        std::unique_ptr<LineSource> lines = terminals.bStdin ? MakeTerminalLineSource() : MakeStreamLineSource(in);
        return RunShell(source, settings, *lines, out, err);
    }
    case Command::Register:
    case Command::Unregister:
        // Needs no DataSource; an empty libDir falls back to the program's own library directory.
        return RegisterServers(inv.libDir.empty() ? ProgramLibraryDir() : inv.libDir,
                               inv.command == Command::Unregister, out, err);
    default:
        err << HelpText(Command::None);
        return kExitUsage;
    }
}

}  // namespace

Terminals DetectTerminals() {
    Terminals t;
    t.bStdin = StreamIsTerminal(0);
    t.bStdout = StreamIsTerminal(1);
    t.bStderr = StreamIsTerminal(2);
    return t;
}

int RunTarnwell(const std::vector<std::string>& args, const Terminals& terminals, std::istream& in, std::ostream& out,
                std::ostream& err) {
    ParseOutcome parsed = ParseCommandLine(args);
    if (!parsed.bOk) {
        const Command command = parsed.invocation.command;
        err << "tarnwell: " << parsed.error << '\n';
        // A command recognised before the error leads the user to that command's help, otherwise
        // to the general one.
        if (command != Command::None && command != Command::Help)
            err << "Run 'tarnwell " << CommandName(command) << " --help' for its options.\n";
        else
            err << "Run 'tarnwell --help' for the commands.\n";
        return kExitUsage;
    }
    const Invocation& inv = parsed.invocation;
    // Tested before help, so a command line with both prints the version.
    if (inv.bVersion) {
        out << VersionText();
        return kExitOk;
    }
    if (inv.bHelp) {
        out << HelpText(inv.command);
        return kExitOk;
    }
    try {
        return Run(inv, terminals, in, out, err);
    } catch (const ProviderFailure& failure) {
        // Rows written before the failure are pushed out first, so they appear ahead of the
        // message when both streams go to the same place.
        out.flush();
        err << FormatFailure(failure);
        return kExitRefused;
    } catch (const std::exception& e) {
        out.flush();
        err << "tarnwell: " << e.what() << '\n';
        return kExitRefused;
    }
}

}  // namespace tarnwell
