// Version.h - what "tarnwell --version" prints.
#pragma once

#include <string>

namespace tarnwell {

// The tool's own version, from the build.
std::string ToolVersion();

// The provider's version information, read through the query that
// libtarnwell.so exports. False while the provider offers no such query;
// the text is then left empty.
bool QueryProviderVersion(std::string* pText);

// The whole --version text.
std::string VersionText();

}  // namespace tarnwell
