// Loading.cpp - warnings and advice about loading the document.
#include "Loading.h"

namespace tarnwell {

namespace {

// The top bit is set, so the literal is written unsigned and then converted to HRESULT.
// IsLoadFailure compares with exactly this code; no other failure code counts as a failed load.
constexpr HRESULT kLoadFailed = HRESULT(0x80020009U);  // DISP_E_EXCEPTION

// The parser says so when an external is on the network and this load
// resolves externals from local files only.
bool NamesNetworkResource(const std::string& description) {
    // The match is on the parser's wording, not on a code. If that wording changes, LoadWarning
    // stops offering --network and WithLoadAdvice may say that no option helps.
    return description.find("is on the network") != std::string::npos;
}

void AddLine(std::string* pDetails, const std::string& line) {
    if (!pDetails->empty()) *pDetails += '\n';
    *pDetails += line;
}

}  // namespace

bool IsLoadFailure(HRESULT hr) { return hr == kLoadFailed; }

std::string LoadWarning(const ProviderFailure& first, const ConnectionOptions& options) {
    std::string reason = first.description.empty() ? HResultLabel(first.hr) : first.description;
    std::string line = "tarnwell: warning: the document was loaded without its external DTD, entities and "
                       "schemas: " + reason;
    // The network hint would be useless when --network is already on, so both conditions must
    // hold.
    if (!options.bNetwork && NamesNetworkResource(first.description))
        line += " (--network fetches it; --resolve-externals makes this an error)";
    else
        line += " (--resolve-externals makes this an error)";
    return line + "\n";
}

ProviderFailure WithLoadAdvice(const ProviderFailure& first, const ConnectionOptions& options,
                               const ProviderFailure* pWithoutExternals) {
    // Advice goes into a copy: hr and description stay as the provider gave them, and lines are
    // appended after any details already there.
    ProviderFailure out = first;
    // A second failure with the same description would tell the user nothing new, so it gets no
    // line.
    if (pWithoutExternals && pWithoutExternals->description != first.description) {
        const std::string& reason = pWithoutExternals->description.empty() ? HResultLabel(pWithoutExternals->hr)
                                                                           : pWithoutExternals->description;
        AddLine(&out.details, "Loaded again without externals, it fails as well: " + reason);
    }
    const bool bNetwork = NamesNetworkResource(first.description);
    if (options.bValidate)
        AddLine(&out.details, "The document was validated (--validate); without that option it is loaded "
                              "without validation.");
    if (!options.bNetwork && bNetwork)
        AddLine(&out.details, "--network lets the DTDs, entities and schemas the document names come over "
                              "http(s).");
    if (options.externals == Externals::Resolve && !pWithoutExternals)
        AddLine(&out.details, "Without --resolve-externals the tool loads the document without the externals "
                              "it cannot have (--no-resolve-externals: without any).");
    // The closing "No option" line needs a failed second attempt, a reason that names no network
    // resource, and validation off; otherwise one of the lines above already names something to
    // try.
    if (options.externals == Externals::None)
        AddLine(&out.details, "Without --no-resolve-externals the tool resolves the document's externals from "
                              "local files.");
    else if (pWithoutExternals && !bNetwork && !options.bValidate)
        AddLine(&out.details, "No option of the tool makes it load.");
    return out;
}

}  // namespace tarnwell
