// DomHooks.h - the process-wide libxml2 and libxslt hooks of the server.
//
// libxml2 fetches external DTDs, entities and schema parts through one
// process-wide loader, and libxslt reports stylesheet errors through one
// process-wide function. The server installs its own once, and each defers
// to the previous behaviour unless a load or transformation of this server
// runs on the calling thread, so other users of the libraries in the
// process see no change. Both are removed when the server unloads.
#pragma once

#include <libxml/xmlerror.h>

#include <string>

namespace xmldom {

void InstallHooks();

// While alive, governs the external resources libxml2 asks for on this
// thread: refused when externals are off, network URLs fetched by the
// server itself, local files refused to a document from the network, the
// first failure recorded.
class CLoadPolicyScope {
public:
    explicit CLoadPolicyScope(bool bAllowExternals, bool bFromNetwork = false);
    ~CLoadPolicyScope();
    CLoadPolicyScope(const CLoadPolicyScope&) = delete;
    CLoadPolicyScope& operator=(const CLoadPolicyScope&) = delete;

    bool m_bAllowExternals;
    bool m_bFromNetwork;      // the document being loaded was fetched from the network
    std::string m_szFailure;  // why the first external resource did not load
    std::string m_szFailedUrl;

private:
    CLoadPolicyScope* m_pPrevious;
};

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
