// DomHooks.cpp - the external-resource loader and the message sink.
#include "DomHooks.h"

#include "DomCommon.h"

#include <libxml/parserInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xmldom {

namespace {

xmlExternalEntityLoader s_pfnPreviousLoader = nullptr;
bool s_bInstalled = false;
thread_local CLoadPolicyScope* t_pPolicy = nullptr;
thread_local CMessageScope* t_pMessages = nullptr;

xmlParserInputPtr LoadEntity(const char* pszUrl, const char* pszId, xmlParserCtxtPtr ctxt) {
    CLoadPolicyScope* pPolicy = t_pPolicy;
    if (!pPolicy) return s_pfnPreviousLoader(pszUrl, pszId, ctxt);
    std::string szUrl = pszUrl ? pszUrl : "";
    auto fail = [&](const std::string& szWhy) -> xmlParserInputPtr {
        if (pPolicy->m_szFailure.empty()) {
            pPolicy->m_szFailure = szWhy;
            pPolicy->m_szFailedUrl = szUrl;
        }
        return nullptr;
    };
    if (!pPolicy->m_bAllowExternals) return nullptr;  // not resolved, by choice
    // A document from the network resolves its DTDs, entities and schemas
    // over the network only: it may not read the consumer's local files
    // into its text.
    if (pPolicy->m_bFromNetwork && !IsNetworkUrl(szUrl))
        return fail("The resource '" + szUrl + "' is a local file, and a document from the network may not read local files.");
    if (IsNetworkUrl(szUrl)) {
        std::string data, szError;
        if (!FetchResource(szUrl, &data, &szError)) return fail(szError);
        xmlParserInputBufferPtr pBuf =
            xmlParserInputBufferCreateMem(data.data(), static_cast<int>(data.size()), XML_CHAR_ENCODING_NONE);
        if (!pBuf) return fail("out of memory");
        xmlParserInputPtr pInput = xmlNewIOInputStream(ctxt, pBuf, XML_CHAR_ENCODING_NONE);
        if (!pInput) {
            xmlFreeParserInputBuffer(pBuf);
            return fail("out of memory");
        }
        pInput->filename = reinterpret_cast<const char*>(xmlStrdup(Xc(szUrl.c_str())));
        return pInput;
    }
    if (szUrl.find("://") != std::string::npos && szUrl.compare(0, 7, "file://") != 0)
        return fail("The resource '" + szUrl + "' uses a protocol that is not supported.");
    std::string szPath;
    if (!UrlToPath(szUrl, &szPath)) return fail("The resource '" + szUrl + "' is not a valid location.");
    FILE* pf = std::fopen(szPath.c_str(), "rb");
    if (!pf) return fail("The external resource '" + szUrl + "' could not be opened: " + std::strerror(errno) + ".");
    std::fclose(pf);
    xmlParserInputPtr pInput = s_pfnPreviousLoader(szPath.c_str(), pszId, ctxt);
    if (!pInput) return fail("The external resource '" + szUrl + "' could not be loaded.");
    return pInput;
}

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
    if (pErr->code == XML_ERR_NO_MEMORY) t_pMessages->m_bOutOfMemory = true;
    t_pMessages->Add(DescribeError(pErr));
}

__attribute__((destructor)) void RemoveHooks() {
    if (!s_bInstalled) return;
    xmlSetExternalEntityLoader(s_pfnPreviousLoader);
    xsltSetGenericErrorFunc(nullptr, nullptr);
    s_bInstalled = false;
}

}  // namespace

void InstallHooks() {
    s_pfnPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LoadEntity);
    xsltSetGenericErrorFunc(nullptr, XsltMessage);
    s_bInstalled = true;
}

CLoadPolicyScope::CLoadPolicyScope(bool bAllowExternals, bool bFromNetwork)
    : m_bAllowExternals(bAllowExternals), m_bFromNetwork(bFromNetwork), m_pPrevious(t_pPolicy) {
    t_pPolicy = this;
}
CLoadPolicyScope::~CLoadPolicyScope() { t_pPolicy = m_pPrevious; }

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
    if (m_szFirst.empty() && !t.empty()) m_szFirst = t;
}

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
