// The command line: what each line parses to, and exit status 2 with a
// message for every usage error.
#include "Commands.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwell {
namespace {

// Feeds literal argument lists to the parser and compares the resulting Invocation field by field,
// then runs the whole tool over string streams and compares exit status, standard output and
// standard error. Names such as lib.xml and f are just words to the parser tests, which look at
// where a word lands and not at what it refers to. Larger sets of cases sit in tables that a loop
// walks, with SCOPED_TRACE naming the case at fault. The accepted limits here have their refused
// neighbours in the usage error table, so a changed rule needs both places changed.
TEST(ParseCommandLine, Accepted) {
    {
        ParseOutcome p = ParseCommandLine({"query", "lib.xml", "SELECT Title FROM Book"});
        // ASSERT ends the test here on a refused line, because the checks below would otherwise
        // read an invocation that means nothing.
        ASSERT_TRUE(p.bOk) << p.error;
        const Invocation& inv = p.invocation;
        EXPECT_EQ(inv.command, Command::Query);
        // The command word is not part of args, and the statement stays one argument with its
        // blanks, as the parser gets words that are already split.
        EXPECT_EQ(inv.args, (std::vector<std::string>{"lib.xml", "SELECT Title FROM Book"}));
        // The first word after the command lands in two places, args[0] and the connection's
        // location, and the two must agree.
        EXPECT_EQ(inv.connection.location, "lib.xml");
        EXPECT_EQ(inv.connection.progId, "Tarnwell.XML");
        // The format is an optional, so a line that names no format can be told from one that asks
        // for a particular format.
        EXPECT_FALSE(inv.format.has_value());
        EXPECT_FALSE(inv.bBookmarks);
        // Both fields are optionals, so this tests whether a value is present and not whether it
        // is zero or empty.
        EXPECT_FALSE(inv.connection.xmlRoot || inv.connection.maxStringLength);
        // The tool's loading defaults: no validation, externals from local
        // files with a retry without them, nothing from the network.
        EXPECT_FALSE(inv.connection.bValidate || inv.connection.bNetwork || inv.connection.bProtectMissingTables ||
                     inv.connection.bNewParser || inv.bFull || inv.bCrlf);
        EXPECT_EQ(inv.connection.externals, Externals::LocalOrWithout);
    }
    {
        // Options before, between and after the words, in both spellings.
        ParseOutcome p = ParseCommandLine({"--format=json", "query", "--xml-root", "/Library", "lib.xml",
                                           "--max-string-length=300", "SELECT a FROM b", "--protect-missing-tables",
                                           "--no-validate", "--no-resolve-externals", "--new-parser", "--bookmarks",
                                           "--provider", "Tarnwell.XML.1"});
        ASSERT_TRUE(p.bOk) << p.error;
        const Invocation& inv = p.invocation;
        // The words "/Library" and "Tarnwell.XML.1" are missing here because each was taken as the
        // value of the option before it. Without that, args would hold four words and the query
        // would fail its FILE SQL count.
        EXPECT_EQ(inv.args, (std::vector<std::string>{"lib.xml", "SELECT a FROM b"}));
        EXPECT_EQ(inv.format, OutputFormat::Json);
        EXPECT_EQ(inv.connection.xmlRoot, std::optional<std::string>("/Library"));
        EXPECT_EQ(inv.connection.maxStringLength, std::optional<int32_t>(300));
        // Validation is off by default too, so this shows just that --no-validate is accepted and
        // does not turn it on. The --validate case further down shows the switch moving.
        EXPECT_TRUE(inv.connection.bProtectMissingTables && !inv.connection.bValidate &&
                    inv.connection.bNewParser && inv.bBookmarks);
        // None differs from the default LocalOrWithout, so this proves that the option was
        // applied.
        EXPECT_EQ(inv.connection.externals, Externals::None);
        EXPECT_EQ(inv.connection.progId, "Tarnwell.XML.1");
    }
    {
        // "--" ends the options; a statement may then start with "-".
        ParseOutcome p = ParseCommandLine({"query", "--", "-odd.xml", "--format"});
        ASSERT_TRUE(p.bOk) << p.error;
        // The "--" itself is dropped. Read as an option, the last word "--format" would fail the
        // parse for want of a value.
        EXPECT_EQ(p.invocation.args, (std::vector<std::string>{"-odd.xml", "--format"}));
        EXPECT_FALSE(p.invocation.format.has_value());
    }
    {
        ParseOutcome p = ParseCommandLine({"tables", "lib.xml"});
        ASSERT_TRUE(p.bOk);
        EXPECT_EQ(p.invocation.command, Command::Tables);
        // The optional NAME counts as a second argument; the command word does not count.
        EXPECT_EQ(ParseCommandLine({"tables", "lib.xml", "Book"}).invocation.args.size(), 2u);
        EXPECT_TRUE(ParseCommandLine({"types"}).bOk);
        EXPECT_TRUE(ParseCommandLine({"types", "lib.xml", "--format", "tsv"}).bOk);
        EXPECT_TRUE(ParseCommandLine({"register", "--lib-dir", "/opt/lib"}).bOk);
        EXPECT_EQ(ParseCommandLine({"register", "--lib-dir", "/opt/lib"}).invocation.libDir, "/opt/lib");
        EXPECT_TRUE(ParseCommandLine({"shell", "lib.xml", "--format", "table", "--bookmarks"}).bOk);
        // 2147483647 is the largest int32_t and the upper limit. One more, 2147483648, is refused
        // in the usage error table, so a parser must check the range before it narrows the number.
        EXPECT_TRUE(ParseCommandLine({"--max-string-length", "2147483647", "columns", "f", "t"}).bOk);
    }
    {
        // The provider's own loading defaults, restored; the output options.
        ParseOutcome p = ParseCommandLine({"columns", "f", "t", "--validate", "--resolve-externals", "--full", "--crlf"});
        ASSERT_TRUE(p.bOk) << p.error;
        EXPECT_TRUE(p.invocation.connection.bValidate && p.invocation.bFull && p.invocation.bCrlf);
        EXPECT_EQ(p.invocation.connection.externals, Externals::Resolve);
        // Column Scan Rows: every element unless --scan-rows says otherwise.
        EXPECT_EQ(p.invocation.connection.scanRows, 0);
        EXPECT_FALSE(p.invocation.bStrict);
        // 1 is the smallest count that can be typed. A typed 0 is a usage error, although 0 is
        // what the field holds for "all".
        EXPECT_EQ(ParseCommandLine({"columns", "f", "t", "--scan-rows", "1"}).invocation.connection.scanRows, 1);
        EXPECT_EQ(ParseCommandLine({"tables", "f", "--scan-rows=250"}).invocation.connection.scanRows, 250);
        // A repeated option with a value is no contradiction: the last one wins, so 1 followed by
        // "all" ends as 0. The paired switches such as --validate and --no-validate behave
        // differently and are refused together.
        EXPECT_EQ(ParseCommandLine({"query", "f", "s", "--scan-rows", "1", "--scan-rows", "all"})
                      .invocation.connection.scanRows,
                  0);
        EXPECT_TRUE(ParseCommandLine({"shell", "f", "--strict"}).invocation.bStrict);
        // Streaming: Auto unless --streaming says otherwise.
        EXPECT_EQ(p.invocation.connection.streaming, TARNWELL_STREAMING_AUTO);
        EXPECT_EQ(ParseCommandLine({"query", "f", "s", "--streaming", "on"}).invocation.connection.streaming,
                  TARNWELL_STREAMING_ON);
        EXPECT_EQ(ParseCommandLine({"tables", "f", "--streaming=off"}).invocation.connection.streaming,
                  TARNWELL_STREAMING_OFF);
        // Saying the same twice is no contradiction.
        EXPECT_TRUE(ParseCommandLine({"tables", "f", "--validate", "--validate", "--no-resolve-externals",
                                      "--no-resolve-externals"}).bOk);
    }
}

// A request for help or the version makes the parse succeed whatever else is missing or wrong:
// "query f --version" lacks its SQL and still passes. The command word is kept where there is one,
// so help can be given for that command, and Command::None stands for a line without one.
TEST(ParseCommandLine, HelpAndVersionWin) {
    const struct {
        std::vector<std::string> args;
        Command command;
        bool bHelp;
        bool bVersion;
    } cases[] = {
        {{"--help"}, Command::None, true, false},
        {{"-h"}, Command::None, true, false},
        {{"query", "--help"}, Command::Query, true, false},
        // Help is shown even when the rest of the line is wrong.
        {{"query", "--format", "xml", "--help"}, Command::Query, true, false},
        {{"columns", "--bogus", "-h"}, Command::Columns, true, false},
        {{"help", "shell"}, Command::Shell, true, false},
        {{"help"}, Command::None, true, false},
        {{"--version"}, Command::None, false, true},
        {{"query", "f", "--version"}, Command::Query, false, true},
    };
    for (const auto& c : cases) {
        ParseOutcome p = ParseCommandLine(c.args);
        // args[0] exists in each case of this table; the second word is added just when there is
        // one.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ASSERT_TRUE(p.bOk) << p.error;
        EXPECT_EQ(p.invocation.command, c.command);
        EXPECT_EQ(p.invocation.bHelp, c.bHelp);
        EXPECT_EQ(p.invocation.bVersion, c.bVersion);
    }
}

// These cases go through RunTarnwell and not the parser alone, so they also pin down the exit
// status and the stream that carries the message.
TEST(RunTarnwell, UsageErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> args;
        const char* message;  // part of the first line on standard error
    } cases[] = {
        {{}, "no command given"},
        {{"select"}, "unknown command 'select'"},
        {{"query", "lib.xml"}, "usage: tarnwell query FILE SQL"},
        {{"query", "lib.xml", "SELECT a FROM b", "extra"}, "usage: tarnwell query FILE SQL"},
        {{"explain"}, "usage: tarnwell explain FILE SQL"},
        {{"tables"}, "usage: tarnwell tables FILE [NAME]"},
        {{"tables", "f", "a", "b"}, "usage: tarnwell tables FILE [NAME]"},
        {{"columns", "f"}, "usage: tarnwell columns FILE TABLE"},
        {{"types", "a", "b"}, "usage: tarnwell types [FILE]"},
        {{"shell"}, "usage: tarnwell shell FILE"},
        {{"register", "x"}, "usage: tarnwell register"},
        {{"query", "f", "s", "--format", "xml"}, "unknown format 'xml'"},
        {{"query", "f", "s", "--format"}, "option '--format' needs a value"},
        {{"query", "f", "s", "--bookmarks=yes"}, "option '--bookmarks' takes no value"},
        {{"query", "f", "s", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"query", "f", "s", "-x"}, "unknown option '-x'"},
        {{"query", "f", "s", "--max-string-length", "0"}, "--max-string-length' needs a whole number"},
        {{"query", "f", "s", "--max-string-length", "12abc"}, "--max-string-length' needs a whole number"},
        {{"query", "f", "s", "--max-string-length", "2147483648"}, "--max-string-length' needs a whole number"},
        {{"query", "f", "s", "--provider="}, "option '--provider' needs a ProgID"},
        {{"explain", "f", "s", "--format", "csv"}, "option '--format' does not apply to 'explain'"},
        {{"tables", "f", "--bookmarks"}, "option '--bookmarks' does not apply to 'tables'"},
        {{"register", "--xml-root", "/"}, "option '--xml-root' does not apply to 'register'"},
        {{"query", "f", "s", "--lib-dir", "d"}, "option '--lib-dir' does not apply to 'query'"},
        {{"help", "nothing"}, "unknown command 'nothing'"},
        {{"query", "f", "s", "--validate", "--no-validate"}, "'--validate' and '--no-validate' contradict"},
        {{"tables", "f", "--no-resolve-externals", "--resolve-externals"},
         "'--resolve-externals' and '--no-resolve-externals' contradict"},
        {{"query", "f", "s", "--full"}, "option '--full' does not apply to 'query'"},
        {{"explain", "f", "s", "--crlf"}, "option '--crlf' does not apply to 'explain'"},
        {{"query", "f", "s", "--scan-rows", "0"}, "option '--scan-rows' needs 'all' or a whole number"},
        {{"query", "f", "s", "--scan-rows", "ALL"}, "option '--scan-rows' needs 'all' or a whole number"},
        {{"query", "f", "s", "--scan-rows"}, "option '--scan-rows' needs a value"},
        {{"columns", "f", "t", "--strict"}, "option '--strict' does not apply to 'columns'"},
        {{"query", "f", "s", "--streaming", "yes"}, "option '--streaming' needs 'on', 'off' or 'auto'"},
    };
    for (const auto& c : cases) {
        std::string line;
        // The trace is the whole command line, as many cases differ in their last word alone. For
        // the case with no arguments it is empty.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(RunTarnwell(c.args, Terminals{}, in, out, err), 2);
        // Standard output stays empty on a usage error, so a program that reads the tool's output
        // does not take a message for data.
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // rfind with position 0 can match at the start alone, which makes it a prefix test; a
        // match gives 0 and anything else npos.
        EXPECT_EQ(err.str().rfind("tarnwell: ", 0), 0u) << err.str();
    }
}

// Help is an ordinary result, so it goes to standard output with status 0 and leaves standard
// error empty. The command list stands twice in this test, and a new command belongs in both: one
// loop asks for its own help, the other looks for it in the general help.
TEST(RunTarnwell, HelpForEveryCommandExitsWithZero) {
    for (const char* command : {"query", "explain", "tables", "columns", "types", "shell", "register", "unregister"}) {
        SCOPED_TRACE(command);
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(RunTarnwell({command, "--help"}, Terminals{}, in, out, err), 0);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(out.str().rfind(std::string("Usage: tarnwell ") + command, 0), 0u) << out.str();
    }
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunTarnwell({"--help"}, Terminals{}, in, out, err), 0);
    // The two blanks before the name look for an indented entry in the list of commands, so a
    // mention after a single blank in running text does not satisfy the check.
    for (const char* command : {"query", "explain", "tables", "columns", "types", "shell", "register", "unregister"})
        EXPECT_NE(out.str().find(std::string("  ") + command), std::string::npos) << command;

    // The version needs a fresh stream, because out still holds the general help and the prefix
    // test would look at that text.
    std::ostringstream vout;
    EXPECT_EQ(RunTarnwell({"--version"}, Terminals{}, in, vout, err), 0);
    EXPECT_EQ(vout.str().rfind("tarnwell ", 0), 0u);
}

}  // namespace
}  // namespace tarnwell
