// DomHooks.h - the process-wide libxml2 and libxslt hooks of the server.
//
// libxml2 fetches external DTDs, entities and schema parts through one
// process-wide loader, and libxslt reports stylesheet errors through one
// process-wide function. The server installs its own once, and each defers
// to the previous behaviour unless a load or transformation of this server
// runs on the calling thread, so other users of the libraries in the
// process see no change. Both are removed when the server unloads.
#pragma once

#include "DomCommon.h"

#include <libxml/xmlerror.h>

#include <string>
#include <unordered_map>

namespace xmldom {

void InstallHooks();

// While alive, governs the external resources libxml2 asks for on this
// thread, and those the server reads for a document itself (schemas):
// refused when externals are off; network URLs fetched by the server
// itself within the load's limits, and refused when network externals are
// off; local files refused to anything of network origin; the first
// failure recorded. Whatever came over the network is of network origin,
// and so is everything it names, at any depth: a document or DTD fetched
// over http, the entities it declares and the references in its text.
class CLoadPolicyScope {
public:
    CLoadPolicyScope(const CLoadOptions& opts, bool bFromNetwork);
    ~CLoadPolicyScope();
    CLoadPolicyScope(const CLoadPolicyScope&) = delete;
    CLoadPolicyScope& operator=(const CLoadPolicyScope&) = delete;

    // The innermost scope of the calling thread, or null.
    static CLoadPolicyScope* Current();

    // Whether szUrl may be read for something of the given origin; when
    // not, the reason is recorded (the first one stays).
    bool Admit(const std::string& szUrl, bool bNetworkOrigin);
    // Fetches an admitted resource within the limits; a failure is recorded.
    bool Fetch(const std::string& szUrl, std::string* pData);
    // The same, but what was read is kept for the load, and libxml2 asking
    // for the same URL again (compiling a schema the server read) gets it
    // from memory; null on failure.
    const std::string* Read(const std::string& szUrl);
    // Records a failure unless one is recorded already.
    void Fail(const std::string& szUrl, const std::string& szWhy);

    bool m_bAllowExternals;
    bool m_bNetworkExternals;
    bool m_bFromNetwork;      // the document being loaded was fetched from the network
    CFetchLimits m_limits;
    std::string m_szFailure;  // why the first external resource did not load
    std::string m_szFailedUrl;
    std::string m_szLastFailure;  // why the latest one did not
    // Set while libxml2 compiles the schemas the server read: a schema
    // document it asks for that was not read is refused.
    bool m_bSchemasRead = false;
    std::unordered_map<std::string, std::string> m_mapRead;  // URL, what was read

private:
    CLoadPolicyScope* m_pPrevious;
};

// True when any input open on the context came over the network: the
// parser is reading a network resource, or text that one of them holds.
bool ReadsFromNetwork(xmlParserCtxtPtr ctxt);

// While alive, collects the messages libxslt and libxml2 report on this
// thread outside any context of their own (stylesheet compilation).
class CMessageScope {
public:
    CMessageScope();
    ~CMessageScope();
    CMessageScope(const CMessageScope&) = delete;
    CMessageScope& operator=(const CMessageScope&) = delete;

    void Add(const std::string& sz);
    std::string m_szFirst;  // the first message, without its line end
    bool m_bOutOfMemory = false;  // libxml2 reported that an allocation failed

private:
    CMessageScope* m_pPrevious;
    xmlStructuredErrorFunc m_pfnPrevStructured;
    void* m_pvPrevStructuredCtx;
};

// A libxml2 error as one line: "message (file, line n, column m)".
std::string DescribeError(const xmlError* pErr);
std::string TrimMessage(const char* psz);

}  // namespace xmldom
