// DomDiagnostics.cpp - the quick-path record (see DomDiagnostics.h).
#include "DomDiagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace xmldom {

namespace {

// The file named by the environment when first asked; empty for none.
const std::string& LogPath() {
    static const std::string s_path = [] {
        const char* psz = std::getenv("XMLDOM_FAST_PATH_LOG");
        return std::string(psz ? psz : "");
    }();
    return s_path;
}

std::mutex g_logLock;

}  // namespace

bool FastPathLogOn() { return !LogPath().empty(); }

void NoteFastPath(const char* pszKind, bool bQuick, std::string_view szText) {
    if (!FastPathLogOn()) return;
    std::lock_guard<std::mutex> lock(g_logLock);
    if (FILE* pFile = std::fopen(LogPath().c_str(), "a")) {
        std::fprintf(pFile, "%s %s %.*s\n", pszKind, bQuick ? "quick" : "xpath", static_cast<int>(szText.size()),
                     szText.data());
        std::fclose(pFile);
    }
}

}  // namespace xmldom
