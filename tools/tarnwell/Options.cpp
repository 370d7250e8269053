// Options.cpp - parsing the command line and the help texts.
#include "Options.h"

#include <cerrno>
#include <cstdlib>

namespace tarnwell {

namespace {

// Which commands an option applies to.
enum : unsigned {
    // Each command owns one bit, so a set of commands is an OR of bits and membership is a single
    // AND. ParseCommandLine tests an option's set against the command's bit, and HelpText picks
    // its sections with the same sets. A new command that takes options needs a bit of its own.
    kQuery = 1u << 0,
    kExplain = 1u << 1,
    kTables = 1u << 2,
    kColumns = 1u << 3,
    kTypes = 1u << 4,
    kShell = 1u << 5,
    kRegister = 1u << 6,
    kUnregister = 1u << 7,
    // Membership does more than admit options: for these commands ParseCommandLine also takes the
    // first argument as the connection's location.
    kDataSource = kQuery | kExplain | kTables | kColumns | kTypes | kShell,
    // explain is absent because it prints a stylesheet or a plan, not rows, so "explain --format
    // csv" is refused.
    kFormatted = kQuery | kTables | kColumns | kTypes | kShell,
    kSchema = kTables | kColumns | kTypes | kShell,
};

// One row of the command table. The name, bit and argument counts drive the parser; the usage and
// summary strings are only printed.
struct CommandInfo {
    Command command;
    const char* pszName;
    // Zero for help, which belongs to no option's set; the parser returns for help before it tests
    // this field.
    unsigned bit;
    // Both bounds are inclusive and count the words after the command name: 1 and 2 for tables
    // mean FILE with an optional NAME.
    size_t minArgs;
    size_t maxArgs;
    const char* pszUsage;
    const char* pszSummary;
};

// The general help lists the commands in this order. The usage string is also the text of the
// wrong-argument-count error, so it has to agree with the two counts beside it.
constexpr CommandInfo kCommands[] = {
    {Command::Query, "query", kQuery, 2, 2, "query FILE SQL", "run a SELECT and print its rows"},
    {Command::Explain, "explain", kExplain, 2, 2, "explain FILE SQL", "print the XSLT stylesheet that the query runs"},
    {Command::Tables, "tables", kTables, 1, 2, "tables FILE [NAME]", "list the tables of the document (TABLES schema rowset)"},
    {Command::Columns, "columns", kColumns, 2, 2, "columns FILE TABLE", "describe the columns of a table (COLUMNS schema rowset)"},
    {Command::Types, "types", kTypes, 0, 1, "types [FILE]", "the provider's types (PROVIDER_TYPES schema rowset)"},
    {Command::Shell, "shell", kShell, 1, 1, "shell FILE", "an interactive shell on one document"},
    {Command::Register, "register", kRegister, 0, 0, "register", "register the provider and its servers in the user's store"},
    {Command::Unregister, "unregister", kUnregister, 0, 0, "unregister", "remove those registrations again"},
    {Command::Help, "help", 0, 0, 1, "help [COMMAND]", "show the help of a command"},
};

// Ties a row of kOptions to its case in the switch of ParseCommandLine. That switch has no
// default, so an id added here without a case would be accepted on the command line and then do
// nothing.
enum class OptionId {
    Format, Bookmarks, Full, Crlf, Provider, XmlRoot, MaxStringLength, ProtectMissingTables, Validate, NoValidate,
    ResolveExternals, NoResolveExternals, NewParser, Network, ScanRows, NoInferTypes, Streaming, Strict, Plan, LibDir,
};

struct OptionInfo {
    OptionId id;
    const char* pszName;  // without the leading "--"
    // True: a value is required, as "--name=value" or as the next word. False: an inline value is
    // an error.
    bool bValue;
    unsigned commands;
};

// The command sets here and the sections HelpText appends are kept in step by hand; widening an
// option's set may call for a change in the help as well.
constexpr OptionInfo kOptions[] = {
    {OptionId::Format, "format", true, kFormatted},
    {OptionId::Bookmarks, "bookmarks", false, kQuery | kShell},
    {OptionId::Full, "full", false, kSchema},
    {OptionId::Crlf, "crlf", false, kFormatted},
    {OptionId::Provider, "provider", true, kDataSource},
    {OptionId::XmlRoot, "xml-root", true, kDataSource},
    {OptionId::MaxStringLength, "max-string-length", true, kDataSource},
    {OptionId::ProtectMissingTables, "protect-missing-tables", false, kDataSource},
    {OptionId::Validate, "validate", false, kDataSource},
    {OptionId::NoValidate, "no-validate", false, kDataSource},
    {OptionId::ResolveExternals, "resolve-externals", false, kDataSource},
    {OptionId::NoResolveExternals, "no-resolve-externals", false, kDataSource},
    {OptionId::NewParser, "new-parser", false, kDataSource},
    {OptionId::Network, "network", false, kDataSource},
    {OptionId::ScanRows, "scan-rows", true, kDataSource},
    {OptionId::NoInferTypes, "no-infer-types", false, kDataSource},
    {OptionId::Streaming, "streaming", true, kDataSource},
    {OptionId::Strict, "strict", false, kQuery | kExplain | kShell},
    {OptionId::Plan, "plan", false, kExplain},
    {OptionId::LibDir, "lib-dir", true, kRegister | kUnregister},
};

// The match is exact: case counts and abbreviations are not accepted. The pointer leads into the
// static table, so it stays valid for the whole run; null means no such command.
const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& c : kCommands)
        if (name == c.pszName) return &c;
    return nullptr;
}

// Gives null for Command::None, which has no row; HelpText relies on that to fall back to the
// general help.
const CommandInfo* InfoOf(Command command) {
    for (const CommandInfo& c : kCommands)
        if (c.command == command) return &c;
    return nullptr;
}

// Expects the name without its dashes and without "=value". An empty name, as "--=x" leaves it,
// matches no row.
const OptionInfo* FindOption(const std::string& name) {
    for (const OptionInfo& o : kOptions)
        if (name == o.pszName) return &o;
    return nullptr;
}

// The defaults quoted here are plain text, not taken from ConnectionOptions, so a changed default
// has to be changed here too. The same holds for option names and their accepted values.
const char kDataSourceHelp[] =
    "Data source options:\n"
    "  --provider PROGID          create the data source by this ProgID (default Tarnwell.XML)\n"
    "  --xml-root XPATH           \"XML Root\": the pattern that the query's first template\n"
    "                             matches (default /)\n"
    "  --max-string-length N      \"Max String Length\": size of a text column in bytes, values\n"
    "                             keep at most N-1 of them (default 1048576; the provider's\n"
    "                             is 120); a value that reaches it is warned about\n"
    "  --protect-missing-tables   \"Protect Missing Tables\": a table the document lacks gives\n"
    "                             no rows instead of DB_E_NOTABLE\n"
    "  --validate                 \"Validate on Parse\" on: validate against the document's\n"
    "                             DTD or schemas while loading (the tool does not)\n"
    "  --no-validate              \"Validate on Parse\" off, the tool's default\n"
    "  --resolve-externals        \"Resolve Externals\" on, and an external that cannot be\n"
    "                             had fails the load, as the provider does\n"
    "  --no-resolve-externals     \"Resolve Externals\" off: load no external DTDs, entities\n"
    "                             or schemas\n"
    "  --new-parser               \"Use New Parser\" on\n"
    "  --network                  \"Network Externals\" on: DTDs, entities and schemas the\n"
    "                             document names may come over http(s); without it only\n"
    "                             local files are resolved (a document named by its URL is\n"
    "                             still fetched, but nothing it names)\n"
    "  --scan-rows N|all          \"Column Scan Rows\": read a table's columns from its\n"
    "                             first N elements, or from all of them (the tool's\n"
    "                             default; the provider alone reads the first only)\n"
    "  --no-infer-types           \"Infer Types\" off: a column the document declares no\n"
    "                             type for stays text; by default the tool makes it\n"
    "                             DBTYPE_I8, DBTYPE_R8, DBTYPE_DBDATE or DBTYPE_DBTIMESTAMP\n"
    "                             when all its scanned values are integers, decimals, ISO\n"
    "                             dates or ISO date-times (the provider alone does not)\n"
    "  --streaming on|off|auto    \"Streaming\": read the document as a stream with bounded\n"
    "                             memory (on), as a tree (off), or as a stream when it is\n"
    "                             a local file of 256 MiB or more (auto, the tool's\n"
    "                             default; the provider's is off). A stream reads\n"
    "                             columns from a table's first element: with on, or\n"
    "                             auto on such a file, --scan-rows defaults to 1\n"
    "\n"
    "Loading: the tool loads without validation and resolves externals from local\n"
    "files only. When the load fails on an external (a DTD on the network, a file\n"
    "that is missing), the document is loaded again without externals and one\n"
    "warning names the resource; when it cannot load at all, the message names the\n"
    "option that helps. --validate, --resolve-externals and --network restore the\n"
    "provider's own defaults.\n"
    "\n";

// The parser does not apply the default described here; without --format it leaves the
// invocation's format untouched.
const char kFormatHelp[] =
    "  --format FORMAT            table, csv, tsv or json; the default is table on a\n"
    "                             terminal and csv otherwise\n"
    "  --crlf                     CSV rows end with CRLF, as RFC 4180 writes them (LF\n"
    "                             otherwise)\n";

const char kFullHelp[] =
    "  --full                     the whole schema rowset instead of the compact view\n";

const char kBookmarksHelp[] = "  --bookmarks                show the bookmark column (hidden otherwise)\n";

// HelpText appends this for query, explain and shell, the same three commands that the strict row
// of kOptions allows.
const char kStrictHelp[] =
    "Names: a select or ORDER BY item that names no column of its table is left out\n"
    "of the result, and one warning on standard error names it, the table's columns\n"
    "and the closest of them.\n"
    "  --strict                   such a name is an error instead (exit status 1)\n"
    "\n";

const char kExitHelp[] =
    "Exit status: 0 on success, 1 when the provider refuses (standard error names the\n"
    "HRESULT and explains it), 2 for a usage error.\n";

}  // namespace

const char* CommandName(Command command) {
    const CommandInfo* c = InfoOf(command);
    // An unlisted command gives an empty string instead of null, so the result can be used as text
    // without a check.
    return c ? c->pszName : "";
}

// Accepts an optional sign followed by decimal digits and nothing else, within min and max
// inclusive. *pValue is written only on success, so a caller's initial value survives a failure.
bool ParseInt32(const std::string& text, int32_t min, int32_t max, int32_t* pValue) {
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A sign with no digits after it is not a number.
    if (i == text.size()) return false;
    // strtoll alone would skip leading blanks and stop quietly at the first odd character, so "
    // 12" and "12x" would pass as 12 without this check.
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    char* pEnd = nullptr;
    long long v = std::strtoll(text.c_str(), &pEnd, 10);
    // The wider type lets values just past 32 bits be compared instead of wrapped: 2147483648
    // parses and then fails against INT32_MAX, while a number too long even for long long is
    // caught by ERANGE.
    if (errno == ERANGE || v < min || v > max) return false;
    *pValue = static_cast<int32_t>(v);
    return true;
}

// Works in stages: look for help and version, split the words into positionals and options, find
// the command, then apply the options. Options are collected first because they may stand before
// the command, as in "--format csv query FILE SQL", and whether one applies is known only once the
// command is. The first error ends the parse, so a misspelt option is reported before an unknown
// command.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome out;
    Invocation& inv = out.invocation;
    // Captures out by reference and returns a copy of it, so a failed outcome still carries
    // whatever had been parsed up to then.
    auto fail = [&](std::string message) {
        out.bOk = false;
        out.error = std::move(message);
        return out;
    };

    // --help and --version win over everything, even a line with errors,
    // so that "tarnwell query --help" works without FILE and SQL.
    const CommandInfo* pCommand = nullptr;
    for (const std::string& a : args) {
        // Words after "--" are arguments, so a "--help" among them is not a request for help.
        if (a == "--") break;
        if (a == "--help" || a == "-h") inv.bHelp = true;
        else if (a == "--version") inv.bVersion = true;
    }

    std::vector<std::string> positional;
    struct Given {
        const OptionInfo* pOption;
        std::string word;
    };
    // Holds options in the order given, with an empty word for those that take no value. Of
    // repeated --format options, for example, the last one wins.
    std::vector<Given> given;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty word count as arguments. SQL text that itself begins with a
        // dash, such as a leading "--" comment, has to come after a separate "--" word to be taken
        // as an argument.
        if (bOptionsEnded || a == "-" || a.empty() || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Already recorded by the first loop; skipped here because neither is in kOptions and
        // would be called unknown.
        if (a == "--help" || a == "-h" || a == "--version") continue;
        // Catches "-x" and "-name": apart from -h there are no single-dash options.
        if (a.size() < 3 || a[1] != '-') {
            // When help or version is wanted, a faulty option is passed over here and in the
            // checks below instead of hiding the answer.
            if (inv.bHelp || inv.bVersion) continue;
            return fail("unknown option '" + a + "'");
        }
        std::string name = a.substr(2), value;
        bool bInline = false;
        // Only the first "=" splits, so "--xml-root=/a[@b='c']" gives the name "xml-root" and the
        // value "/a[@b='c']" with its own equals sign intact.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            bInline = true;
        }
        const OptionInfo* pOption = FindOption(name);
        if (!pOption) {
            if (inv.bHelp || inv.bVersion) continue;
            return fail("unknown option '--" + name + "'");
        }
        if (pOption->bValue && !bInline) {
            if (i + 1 >= args.size()) {
                if (inv.bHelp || inv.bVersion) continue;
                return fail("option '--" + name + "' needs a value");
            }
            // Takes the next word whatever it looks like and steps past it. "--scan-rows -5"
            // therefore reaches the number check and gets its message, rather than "-5" being
            // reported as an unknown option.
            value = args[++i];
        } else if (!pOption->bValue && bInline) {
            if (inv.bHelp || inv.bVersion) continue;
            return fail("option '--" + name + "' takes no value");
        }
        given.push_back({pOption, value});
    }

    if (!positional.empty()) {
        pCommand = FindCommand(positional[0]);
        if (!pCommand) {
            // With help or version an unknown command is no error; the command is simply left as
            // it was.
            if (inv.bHelp || inv.bVersion) {
                out.bOk = true;
                return out;
            }
            return fail("unknown command '" + positional[0] + "'");
        }
        inv.command = pCommand->command;
        inv.args.assign(positional.begin() + 1, positional.end());
    }

    // Returns before the checks for a missing command, for options that do not apply and for the
    // argument count, so none of them can block help or version.
    if (inv.bHelp || inv.bVersion) {
        out.bOk = true;
        return out;
    }

    if (!pCommand) return fail("no command given");

    // "help query" is rewritten into the same outcome as "query --help": bHelp set, the topic as
    // the command, and no arguments. Options given with it must be known ones but are otherwise
    // ignored, since this returns before they are applied.
    if (inv.command == Command::Help) {
        if (inv.args.size() > 1) return fail("help takes at most one command name");
        inv.bHelp = true;
        if (inv.args.empty()) {
            // None stands for no topic, for which HelpText prints the general help.
            inv.command = Command::None;
        } else {
            const CommandInfo* pTopic = FindCommand(inv.args[0]);
            if (!pTopic) return fail("unknown command '" + inv.args[0] + "'");
            inv.command = pTopic->command;
        }
        inv.args.clear();
        out.bOk = true;
        return out;
    }

    // bValidate alone cannot tell its default from an explicit --no-validate, so this flag records
    // that one of the pair was seen. Repeating the same option is allowed; only opposite ones
    // clash.
    bool bValidateGiven = false;
    for (const Given& g : given) {
        const std::string name = std::string("--") + g.pOption->pszName;
        if (!(g.pOption->commands & pCommand->bit))
            return fail("option '" + name + "' does not apply to '" + pCommand->pszName + "'");
        switch (g.pOption->id) {
        case OptionId::Format: {
            OutputFormat f;
            if (!ParseOutputFormat(g.word, &f))
                return fail("unknown format '" + g.word + "' (use table, csv, tsv or json)");
            inv.format = f;
            break;
        }
        case OptionId::Bookmarks: inv.bBookmarks = true; break;
        case OptionId::Full: inv.bFull = true; break;
        case OptionId::Crlf: inv.bCrlf = true; break;
        case OptionId::Provider:
            // Reached by "--provider=" or an empty next word; the earlier check only makes sure
            // that a value is present, not that it has content.
            if (g.word.empty()) return fail("option '--provider' needs a ProgID");
            inv.connection.progId = g.word;
            break;
        case OptionId::XmlRoot: inv.connection.xmlRoot = g.word; break;
        case OptionId::MaxStringLength: {
            int32_t n = 0;
            if (!ParseInt32(g.word, 1, INT32_MAX, &n))
                return fail("option '--max-string-length' needs a whole number from 1 to 2147483647, not '" +
                            g.word + "'");
            inv.connection.maxStringLength = n;
            break;
        }
        case OptionId::ProtectMissingTables: inv.connection.bProtectMissingTables = true; break;
        case OptionId::Validate:
        case OptionId::NoValidate:
            if (bValidateGiven && inv.connection.bValidate != (g.pOption->id == OptionId::Validate))
                return fail("options '--validate' and '--no-validate' contradict each other");
            inv.connection.bValidate = g.pOption->id == OptionId::Validate;
            bValidateGiven = true;
            break;
        case OptionId::ResolveExternals:
        case OptionId::NoResolveExternals: {
            Externals externals =
                g.pOption->id == OptionId::ResolveExternals ? Externals::Resolve : Externals::None;
            // LocalOrWithout serves as "neither option seen yet", so this pair needs no extra
            // flag. Giving the same option twice passes.
            if (inv.connection.externals != Externals::LocalOrWithout && inv.connection.externals != externals)
                return fail("options '--resolve-externals' and '--no-resolve-externals' contradict each other");
            inv.connection.externals = externals;
            break;
        }
        case OptionId::NewParser: inv.connection.bNewParser = true; break;
        case OptionId::Network: inv.connection.bNetwork = true; break;
        case OptionId::ScanRows: {
            int32_t n = 0;
            if (g.word == "all") {
                // Zero encodes "all". It cannot be confused with a typed number, because the
                // numeric branch starts at 1 and refuses "0".
                n = 0;
            } else if (!ParseInt32(g.word, 1, INT32_MAX, &n)) {
                return fail("option '--scan-rows' needs 'all' or a whole number from 1 to 2147483647, not '" +
                            g.word + "'");
            }
            inv.connection.scanRows = n;
            // Records an explicit choice apart from the number, since the help promises a
            // different default of 1 when the document is streamed.
            inv.connection.bScanRowsGiven = true;
            break;
        }
        case OptionId::NoInferTypes: inv.connection.bInferTypes = false; break;
        case OptionId::Streaming:
            if (g.word == "on") inv.connection.streaming = TARNWELL_STREAMING_ON;
            else if (g.word == "off") inv.connection.streaming = TARNWELL_STREAMING_OFF;
            else if (g.word == "auto") inv.connection.streaming = TARNWELL_STREAMING_AUTO;
            else return fail("option '--streaming' needs 'on', 'off' or 'auto', not '" + g.word + "'");
            break;
        case OptionId::Strict: inv.bStrict = true; break;
        case OptionId::Plan: inv.bPlan = true; break;
        case OptionId::LibDir:
            if (g.word.empty()) return fail("option '--lib-dir' needs a directory");
            inv.libDir = g.word;
            break;
        }
    }

    // Runs after the options, so a wrong option is reported before a wrong count. "query a.xml"
    // has one argument where two are needed and gets query's usage line.
    if (inv.args.size() < pCommand->minArgs || inv.args.size() > pCommand->maxArgs)
        return fail(std::string("usage: tarnwell ") + pCommand->pszUsage);
    // Of these commands only types may have no arguments, its minimum being 0; the location then
    // keeps its initial value.
    if (pCommand->bit & kDataSource && !inv.args.empty()) inv.connection.location = inv.args[0];

    out.bOk = true;
    return out;
}

// Builds the general help for None and Help, and otherwise a usage line, a description, the
// sections that fit the command's bits and the exit statuses. Help itself arrives here from "help
// help" or "help --help".
std::string HelpText(Command command) {
    const CommandInfo* c = InfoOf(command);
    if (!c || command == Command::Help) {
        std::string text =
            "Usage: tarnwell COMMAND [OPTIONS] ARGUMENTS\n"
            "\n"
            "Query XML files with SQL through the Tarnwell OLE DB provider.\n"
            "\n"
            "Commands:\n";
        for (const CommandInfo& k : kCommands) {
            std::string usage = k.pszUsage;
            // Pads the usage to 22 columns: "query FILE SQL" has 14 characters and gets 8 spaces.
            // A usage of 22 or more gets one space, which also keeps the unsigned subtraction from
            // wrapping.
            text += "  " + usage + std::string(usage.size() < 22 ? 22 - usage.size() : 1, ' ') + k.pszSummary + "\n";
        }
        text +=
            "\n"
            "FILE is a path or a URL. \"tarnwell COMMAND --help\" shows a command's options.\n"
            "A table's columns are read from all of its elements (--scan-rows N|all) and\n"
            "typed from their values (--no-infer-types); a name that is no column is left\n"
            "out with a warning (--strict: an error).\n"
            "\n"
            "  --help, -h                 show help and exit\n"
            "  --version                  show the version and exit\n"
            "\n";
        text += kExitHelp;
        return text;
    }

    std::string text = std::string("Usage: tarnwell ") + c->pszUsage + " [OPTIONS]\n\n";
    switch (command) {
    case Command::Query:
        text +=
            "Runs one SELECT on the XML document FILE and prints its rows. A table is an\n"
            "element name; its rows are the elements of that name and its columns their\n"
            "attributes and leaf child elements. A trailing \";\" is allowed.\n"
            "\n"
            "  tarnwell query examples/library.xml \"SELECT Title, Year FROM Book WHERE Year > 2000\"\n";
        break;
    case Command::Explain:
        text +=
            "Runs the SELECT like 'query' and prints, instead of its rows, the exact XSLT\n"
            "stylesheet that the provider built for it.\n"
            "\n"
            "  --plan                     print the bound plan instead: the tables and how\n"
            "                             each is reached, the columns, the outputs, the\n"
            "                             condition and the sort keys as binding made them\n";
        break;
    case Command::Tables:
        text +=
            "Lists the tables of FILE: every element name that can serve as a table, in\n"
            "document order, from the TABLES schema rowset. With NAME, only that table (if\n"
            "it qualifies). --full prints the whole rowset.\n";
        break;
    case Command::Columns:
        text +=
            "Describes the columns a query of the whole TABLE returns: name, type, size,\n"
            "whether it may be NULL, and whether it comes from an attribute or a child\n"
            "element (\"row id\" for the generated rowid). --full prints the whole COLUMNS\n"
            "schema rowset instead.\n";
        break;
    case Command::Types:
        text +=
            "Lists the types the provider publishes (name, type, size) from the\n"
            "PROVIDER_TYPES schema rowset, or says that it publishes none. --full prints\n"
            "the whole rowset. No document is loaded; FILE, when given, is only the data\n"
            "source's Location (the current directory otherwise).\n";
        break;
    case Command::Shell:
        text +=
            "Opens FILE once and reads statements, each ending in \";\", with line editing\n"
            "and history (~/.tarnwell_history). When standard input is not a terminal it\n"
            "reads the statements from it without prompts. Dot-commands:\n"
            "  .tables [NAME]   .columns TABLE   .types   .explain SQL\n"
            "  .mode table|csv|tsv|json   .help   .quit\n"
            "A failing statement prints its error and the shell goes on; reading from a\n"
            "pipe, the exit status is 1 when any statement failed. On a terminal, Ctrl-C\n"
            "abandons the statement being typed; a running statement cannot be cancelled,\n"
            "and a second Ctrl-C while it runs leaves the shell.\n";
        break;
    case Command::Register:
    case Command::Unregister:
        // One text serves both commands, with only the verb differing.
        text += std::string(command == Command::Register ? "Registers" : "Unregisters") +
                " libdataconv.so, libxmldom.so and libtarnwell.so from the library\n"
                "directory beside the program (../lib from the program's own directory) in\n"
                "the registry store that COMRT_REGISTRY names (else the user's default store).\n"
                "\n"
                "  --lib-dir DIR              take the servers from DIR instead\n";
        break;
    default:
        break;
    }
    text += "\n";
    // From here on the command's bits decide, not its name, so a command added to a set gets the
    // matching section without a change here. register and unregister match none of these; their
    // one option is described in their own text above.
    if (c->bit & kDataSource) text += kDataSourceHelp;
    if (c->bit & (kQuery | kExplain | kShell)) text += kStrictHelp;
    if (c->bit & kFormatted) {
        text += "Output options:\n";
        text += kFormatHelp;
        // Nested because --bookmarks applies to query and shell only, and --full to the schema
        // commands and shell; shell is in both sets and shows both.
        if (c->bit & (kQuery | kShell)) text += kBookmarksHelp;
        if (c->bit & kSchema) text += kFullHelp;
    }
    text += "\n";
    text += kExitHelp;
    return text;
}

}  // namespace tarnwell
