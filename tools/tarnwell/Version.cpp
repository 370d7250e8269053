// Version.cpp - the tool's version and the provider's.
#include "Version.h"

#ifndef TARNWELL_TOOL_VERSION
#define TARNWELL_TOOL_VERSION "0.0"
#endif

namespace tarnwell {

std::string ToolVersion() { return TARNWELL_TOOL_VERSION; }

bool QueryProviderVersion(std::string* pText) {
    // The provider's version query (the string block's FileVersion and
    // ProductVersion and the fixed block's version) is an export of
    // libtarnwell.so that is not defined yet. Once it is, load the provider
    // found under the CLSID of "Tarnwell.XML" and ask it here.
    pText->clear();
    return false;
}

std::string VersionText() {
    std::string text = "tarnwell " + ToolVersion() + "\n";
    std::string provider;
    if (QueryProviderVersion(&provider))
        text += provider;
    else
        text += "provider version: not available from this provider\n";
    return text;
}

}  // namespace tarnwell
