// DomHooks.cpp - the external-resource loader and the message sink.
#include "DomHooks.h"

#include "DomCommon.h"

#include <libxml/parserInternals.h>
#include <libxslt/xsltutils.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xmldom {

namespace {

// The loader in place before InstallHooks. LoadEntity hands it the requests of threads without a
// policy scope and the local files it has admitted; RemoveHooks puts it back.
xmlExternalEntityLoader s_pfnPreviousLoader = nullptr;
bool s_bInstalled = false;
// Each scope saves the pointer it replaces and restores it when it ends, so scopes must end on the
// thread that made them, innermost first.
thread_local CLoadPolicyScope* t_pPolicy = nullptr;
thread_local CMessageScope* t_pMessages = nullptr;

xmlParserInputPtr MemoryInput(xmlParserCtxtPtr ctxt, const std::string& szUrl, const std::string& data) {
    xmlParserInputBufferPtr pBuf =
        xmlParserInputBufferCreateMem(data.data(), static_cast<int>(data.size()), XML_CHAR_ENCODING_NONE);
    if (!pBuf) return nullptr;
    xmlParserInputPtr pInput = xmlNewIOInputStream(ctxt, pBuf, XML_CHAR_ENCODING_NONE);
    if (!pInput) {
        // The input takes over the buffer only once it exists, so a failure here has to free it.
        xmlFreeParserInputBuffer(pBuf);
        return nullptr;
    }
    // The input's name is its URL: the base of what it names, and the
    // mark of its origin.
    pInput->filename = reinterpret_cast<const char*>(xmlStrdup(Xc(szUrl.c_str())));
    return pInput;
}

// Null tells libxml2 that the resource is not loaded. Each refusal is recorded through Fail, which
// makes LoadTreeOnce fail the load, except when externals are off: then nothing is recorded and
// parsing goes on.
xmlParserInputPtr LoadEntity(const char* pszUrl, const char* pszId, xmlParserCtxtPtr ctxt) {
    CLoadPolicyScope* pPolicy = t_pPolicy;
    if (!pPolicy) return s_pfnPreviousLoader(pszUrl, pszId, ctxt);
    std::string szUrl = pszUrl ? pszUrl : "";
    if (!pPolicy->m_bAllowExternals) return nullptr;  // not resolved, by choice
    // What the server read for this load already (a schema) was admitted
    // then; it is not read twice.
    bool bRead = pPolicy->m_mapRead.count(szUrl) != 0;
    // No input on the context means that a whole document is asked for, not an entity or DTD named
    // inside one. An entity referenced within a schema finds inputNr at 1 or more and goes on to
    // Admit.
    if (!bRead && pPolicy->m_bSchemasRead && (!ctxt || ctxt->inputNr == 0)) {
        pPolicy->Fail(szUrl, "The schema document '" + szUrl + "' was not read.");
        return nullptr;
    }
    if (!bRead && !pPolicy->Admit(szUrl, pPolicy->m_bFromNetwork || ReadsFromNetwork(ctxt))) return nullptr;
    if (bRead || IsNetworkUrl(szUrl)) {
        std::string fetched;
        if (!bRead && !pPolicy->Fetch(szUrl, &fetched)) return nullptr;
        xmlParserInputPtr pInput = MemoryInput(ctxt, szUrl, bRead ? pPolicy->m_mapRead[szUrl] : fetched);
        if (!pInput) pPolicy->Fail(szUrl, "out of memory");
        return pInput;
    }
    std::string szPath;
    // The result needs no check: Admit has already converted the same URL successfully.
    UrlToPath(szUrl, &szPath);
    // A pipe would block the parser until a writer came and a device could
    // be endless: only a regular file is handed to the parser's own reader.
    struct stat st {};
    // A failed stat is not reported here; the fopen below fails for a missing file too and
    // supplies the errno text.
    if (::stat(szPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const char* pszKind = S_ISDIR(st.st_mode)    ? "a directory"
                              : S_ISFIFO(st.st_mode) ? "a pipe"
                              : S_ISSOCK(st.st_mode) ? "a socket"
                                                     : "a device";
        pPolicy->Fail(szUrl, "The external resource '" + szUrl + "' is not a regular file (" + pszKind +
                                 ") and is not read.");
        return nullptr;
    }
    FILE* pf = std::fopen(szPath.c_str(), "rb");
    if (!pf) {
        pPolicy->Fail(szUrl, "The external resource '" + szUrl + "' could not be opened: " + std::strerror(errno) + ".");
        return nullptr;
    }
    std::fclose(pf);
    xmlParserInputPtr pInput = s_pfnPreviousLoader(szPath.c_str(), pszId, ctxt);
    if (!pInput) pPolicy->Fail(szUrl, "The external resource '" + szUrl + "' could not be loaded.");
    return pInput;
}

// Text beyond 2047 characters is cut off. When a message arrives in several calls, Add keeps just
// the first piece that is not blank.
void XsltMessage(void*, const char* pszFormat, ...) {
    char sz[2048];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    if (t_pMessages)
        t_pMessages->Add(sz);
    else
        std::fputs(sz, stderr);
}

void StructuredMessage(void*, xmlErrorPtr pErr) {
    if (!t_pMessages || !pErr) return;
    // Set even when an earlier message already fills m_szFirst, because LoadTreeOnce turns this
    // flag into E_OUTOFMEMORY.
    if (pErr->code == XML_ERR_NO_MEMORY) t_pMessages->m_bOutOfMemory = true;
    t_pMessages->Add(DescribeError(pErr));
}

// Runs at unload or process exit, so that the libraries keep no pointers into code that is gone.
// Without the flag, a server that never installed its hooks would set a null loader.
__attribute__((destructor)) void RemoveHooks() {
    if (!s_bInstalled) return;
    xmlSetExternalEntityLoader(s_pfnPreviousLoader);
    xsltSetGenericErrorFunc(nullptr, nullptr);
    s_bInstalled = false;
}

}  // namespace

// Must run once: a second call would save LoadEntity as its own predecessor, and a request without
// a policy scope would then recurse without end.
void InstallHooks() {
    s_pfnPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LoadEntity);
    xsltSetGenericErrorFunc(nullptr, XsltMessage);
    s_bInstalled = true;
}

CLoadPolicyScope::CLoadPolicyScope(const CLoadOptions& opts, bool bFromNetwork)
    : m_bAllowExternals(opts.m_bResolveExternals), m_bNetworkExternals(opts.m_bNetworkExternals),
      m_bFromNetwork(bFromNetwork), m_limits(opts.m_limits), m_pPrevious(t_pPolicy) {
    t_pPolicy = this;
}
CLoadPolicyScope::~CLoadPolicyScope() { t_pPolicy = m_pPrevious; }

CLoadPolicyScope* CLoadPolicyScope::Current() { return t_pPolicy; }

void CLoadPolicyScope::Fail(const std::string& szUrl, const std::string& szWhy) {
    m_szLastFailure = szWhy;
    // An empty m_szFailure is the mark for no failure yet, so szWhy must not be empty.
    if (!m_szFailure.empty()) return;
    m_szFailure = szWhy;
    m_szFailedUrl = szUrl;
}

// The order matters: network URLs are decided by m_bNetworkExternals whatever the origin, and the
// origin counts only for local files.
bool CLoadPolicyScope::Admit(const std::string& szUrl, bool bNetworkOrigin) {
    if (!m_bAllowExternals) return false;
    if (IsNetworkUrl(szUrl)) {
        if (m_bNetworkExternals) return true;
        Fail(szUrl, "The resource '" + szUrl +
                        "' is on the network, and this load resolves externals from local files only.");
        return false;
    }
    if (szUrl.find("://") != std::string::npos && szUrl.compare(0, 7, "file://") != 0) {
        Fail(szUrl, "The resource '" + szUrl + "' uses a protocol that is not supported.");
        return false;
    }
    // The same answer whether or not such a file exists: a document from
    // the network learns nothing of the consumer's files.
    if (bNetworkOrigin) {
        Fail(szUrl, "The resource '" + szUrl +
                        "' is a local file, and a document from the network may not read local files.");
        return false;
    }
    std::string szPath;
    if (!UrlToPath(szUrl, &szPath)) {
        Fail(szUrl, "The resource '" + szUrl + "' is not a valid location.");
        return false;
    }
    return true;
}

// Does not check admission itself, so callers use Admit first. After a failure *pData is not to be
// used: a 404 answer leaves its body there.
bool CLoadPolicyScope::Fetch(const std::string& szUrl, std::string* pData) {
    std::string szError;
    if (FetchResource(szUrl, m_limits, pData, &szError)) return true;
    Fail(szUrl, szError);
    return false;
}

// The pointer stays valid while the scope lives, as later insertions into an unordered_map do not
// move its elements. Failures are not kept, so asking again fetches again.
const std::string* CLoadPolicyScope::Read(const std::string& szUrl) {
    auto it = m_mapRead.find(szUrl);
    if (it != m_mapRead.end()) return &it->second;
    std::string data;
    if (!Fetch(szUrl, &data)) return nullptr;
    return &m_mapRead.emplace(szUrl, std::move(data)).first->second;
}

// The whole input stack is searched because an internal entity's text has no name of its own:
// above an http DTD, it is that DTD's entry that gives the answer.
bool ReadsFromNetwork(xmlParserCtxtPtr ctxt) {
    if (!ctxt) return false;
    if (ctxt->input && ctxt->input->filename && IsNetworkUrl(ctxt->input->filename)) return true;
    for (int i = 0; i < ctxt->inputNr; ++i) {
        xmlParserInputPtr p = ctxt->inputTab[i];
        if (p && p->filename && IsNetworkUrl(p->filename)) return true;
    }
    return false;
}

// The previous handler and its context are saved before the new one is set, so a nested scope,
// like the one around DTD validation in LoadTreeOnce, hands reporting back to the outer one.
CMessageScope::CMessageScope()
    : m_pPrevious(t_pMessages), m_pfnPrevStructured(xmlStructuredError),
      m_pvPrevStructuredCtx(xmlStructuredErrorContext) {
    t_pMessages = this;
    xmlSetStructuredErrorFunc(nullptr, StructuredMessage);
}
CMessageScope::~CMessageScope() {
    t_pMessages = m_pPrevious;
    xmlSetStructuredErrorFunc(m_pvPrevStructuredCtx, m_pfnPrevStructured);
}
void CMessageScope::Add(const std::string& sz) {
    std::string t = TrimMessage(sz.c_str());
    // Blank messages are passed over, so a lone line end does not take the place of the first real
    // message.
    if (m_szFirst.empty() && !t.empty()) m_szFirst = t;
}

// Line ends become spaces before the trimming, so "a\nb\n" gives "a b". Null gives an empty
// string.
std::string TrimMessage(const char* psz) {
    std::string s = psz ? psz : "";
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string DescribeError(const xmlError* pErr) {
    std::string s = TrimMessage(pErr->message);
    if (s.empty()) s = "error " + std::to_string(pErr->code);
    if (pErr->file || pErr->line > 0) {
        s += " (";
        if (pErr->file) s += std::string("file '") + pErr->file + "'";
        if (pErr->line > 0) {
            if (pErr->file) s += ", ";
            s += "line " + std::to_string(pErr->line);
            if (pErr->int2 > 0) s += ", column " + std::to_string(pErr->int2);
        }
        s += ")";
    }
    return s;
}

}  // namespace xmldom
