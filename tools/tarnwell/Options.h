// Options.h - the command line of tarnwell: commands, options, help texts.
//
// Parsing only looks at the words; it opens nothing. A usage error comes back
// as a message (the program exits with 2); --help and --version win over
// everything else on the line.
#pragma once

#include "Format.h"

#include <tarnwell.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

enum class Command { None, Query, Explain, Tables, Columns, Types, Shell, Register, Unregister, Help };

// How externals (DTDs, entities, schemas) are resolved.
enum class Externals {
    LocalOrWithout,  // the tool's default: from local files; a load that fails
                     // on one is retried without externals, with a warning
    Resolve,         // --resolve-externals: as the provider does, a failure is final
    None,            // --no-resolve-externals: "Resolve Externals" off
};

// What the data source is opened with: the ProgID to create and its
// initialization properties. The tool's loading defaults differ from the
// provider's: "Validate on Parse" off unless --validate is given, and
// "Network Externals" off unless --network is given, and "Max String
// Length" kToolMaxStringLength unless --max-string-length is given, so text
// is kept whole; the other properties are set only when the user gave them.
constexpr int32_t kToolMaxStringLength = int32_t(1) << 20;
struct ConnectionOptions {
    std::string progId = "Tarnwell.XML";
    std::string location;                    // DBPROP_INIT_LOCATION
    std::optional<std::string> xmlRoot;      // 1000 "XML Root"
    std::optional<int32_t> maxStringLength;  // 1001 "Max String Length" as given
    Externals externals = Externals::LocalOrWithout;  // 1002 "Resolve Externals"
    bool bValidate = false;                  // 1003 "Validate on Parse"
    bool bProtectMissingTables = false;      // 1004 "Protect Missing Tables" = true
    bool bNewParser = false;                 // 1005 "Use New Parser" = true
    // 1006 "Network Externals": the tool sets it off unless --network is
    // given, so what a document names is never fetched from the network
    // unless the user asks.
    bool bNetwork = false;
    // 1009 "Column Scan Rows": the tool reads a table's columns from every
    // element (0) unless --scan-rows N says otherwise; the provider's own
    // default is the first element only.
    int32_t scanRows = 0;
    // 1010 "Infer Types": the tool types undeclared columns from their
    // scanned values unless --no-infer-types is given; the provider's own
    // default leaves them text.
    bool bInferTypes = true;
    bool bScanRowsGiven = false;
    // 1011 "Streaming": Auto unless --streaming says otherwise. When the
    // document is streamed (On, or Auto on a local file of the provider's
    // size for it) and --scan-rows is not given, columns come from the first
    // element, the only one a stream keeps.
    int32_t streaming = TARNWELL_STREAMING_AUTO;
};

struct Invocation {
    Command command = Command::None;
    std::vector<std::string> args;  // the words after the command
    std::optional<OutputFormat> format;
    bool bBookmarks = false;
    bool bFull = false;     // tables, columns, types: the whole schema rowset
    bool bCrlf = false;     // CSV rows end with CRLF instead of LF
    bool bStrict = false;   // query, explain, shell: a name the provider left out is an error
    bool bPlan = false;     // explain: the bound plan instead of the stylesheet
    bool bHelp = false;     // show the help of `command` (None: the general help)
    bool bVersion = false;  // show the version
    std::string libDir;     // register/unregister: where the servers are
    ConnectionOptions connection;
};

struct ParseOutcome {
    bool bOk = false;
    Invocation invocation;
    std::string error;  // the usage error when !bOk
};

// args are the words after the program name.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

const char* CommandName(Command command);
// The help of one command, or the general help for Command::None/Help.
std::string HelpText(Command command);

// A decimal 32-bit integer in [min, max], the whole word and nothing else.
bool ParseInt32(const std::string& text, int32_t min, int32_t max, int32_t* pValue);

}  // namespace tarnwell
