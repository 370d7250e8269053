// DomDiagnostics.h - a record of which selections took the server's quick
// paths, for tests.
//
// The server answers the commonest selections itself (DomFirstMatch.cpp,
// DomValueOf.cpp, the child-path node lists). Whether a given text takes
// such a path depends on its spelling, so a test of a client that writes
// those texts needs to see which way each one went. When the environment
// variable XMLDOM_FAST_PATH_LOG names a file at the server's first
// selection, the server appends one line per decision to it:
//   value-of quick|xpath SELECT        (when a stylesheet is compiled)
//   select-nodes quick|xpath QUERY
//   select-single-node quick|xpath QUERY
// Without the variable nothing is written and the check costs one load.
#pragma once

#include <string_view>

namespace xmldom {

// True when the record is on.
bool FastPathLogOn();
// Appends one line; does nothing when the record is off.
void NoteFastPath(const char* pszKind, bool bQuick, std::string_view szText);

}  // namespace xmldom
