// Version.h - what "tarnwell --version" prints.
#pragma once

#include <string>

namespace tarnwell {

// The tool's own version, from the build.
std::string ToolVersion();

// The provider's version information: the shared object registered for
// progId is loaded and asked through its export DllQueryVersionValue for its
// string block (FileDescription, ProductName, FileVersion, ProductVersion)
// and its fixed block. False, with *pText saying why, when the provider is
// not registered or offers no version query.
bool QueryProviderVersion(const std::string& progId, std::string* pText);

// The whole --version text.
std::string VersionText();

}  // namespace tarnwell
