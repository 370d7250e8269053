// DomTransform.cpp - running an XSLT stylesheet over a loaded tree.
//
// Every transformation runs under security preferences that refuse reading
// and writing files, creating directories and the network, and document()
// fails the transformation. generate-id is the server's own: the id of a
// node is derived from the node itself, so it costs constant time and is the
// same in every transformation of one loaded document (libxslt's numbers
// its ids afresh per transformation). The result tree is handed over as it
// is, never serialised and parsed again.
#include "DomBatches.h"
#include "DomCommon.h"
#include "DomHooks.h"
#include "DomValueOf.h"

#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/templates.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace xmldom {

namespace {

// What one transformation learns about its own failure.
struct CTransformState {
    std::string m_szError;
    bool m_bPlaceOnly = false;  // m_szError only says where: the next message says what
    bool m_bRefused = false;
    bool m_bOutOfMemory = false;  // a callback of ours ran out of memory
};

CTransformState* StateOf(xsltTransformContextPtr ctxt) {
    return ctxt ? static_cast<CTransformState*>(ctxt->_private) : nullptr;
}

void Refuse(xsltTransformContextPtr ctxt, const std::string& szWhat) {
    if (CTransformState* pState = StateOf(ctxt)) {
        if (!pState->m_bRefused) {
            pState->m_bRefused = true;
            pState->m_szError = szWhat;
        }
    }
    if (ctxt) ctxt->state = XSLT_STATE_STOPPED;
}

int RefuseAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* value) {
    Refuse(ctxt, std::string("The transformation may not read or write files or reach the network ('") +
                     (value ? value : "") + "').");
    return 0;
}

xsltSecurityPrefsPtr SecurityPrefs() {
    static xsltSecurityPrefsPtr s_pPrefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        for (auto opt : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                         XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(p, opt, RefuseAccess);
        return p;
    }();
    return s_pPrefs;
}

// generate-id(node-set?), with the server's own ids.
void GenerateId(xmlXPathParserContextPtr ctxt, int nargs) {
    xmlNodePtr pNode = nullptr;
    XPathObjHolder spArg;
    if (nargs == 0) {
        pNode = ctxt->context->node;
    } else if (nargs == 1) {
        if (!ctxt->value || (ctxt->value->type != XPATH_NODESET && ctxt->value->type != XPATH_XSLT_TREE)) {
            xmlXPathSetError(ctxt, XPATH_INVALID_TYPE);
            return;
        }
        spArg.reset(valuePop(ctxt));
        xmlNodeSetPtr pSet = spArg->nodesetval;
        if (!pSet || pSet->nodeNr <= 0) {
            valuePush(ctxt, xmlXPathNewCString(""));
            return;
        }
        pNode = pSet->nodeTab[0];
    } else {
        xmlXPathSetArityError(ctxt);
        return;
    }
    char sz[kNodeIdSize];
    FormatNodeId(pNode, sz);
    valuePush(ctxt, xmlXPathNewCString(sz));
}

// document() is refused outright.
void RefuseDocument(xmlXPathParserContextPtr ctxt, int nargs) {
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    Refuse(tctxt, "The document() function is not allowed.");
    for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(valuePop(ctxt));
    valuePush(ctxt, xmlXPathNewNodeSet(nullptr));
    xmlXPathSetError(ctxt, XPATH_FORBID_VARIABLE_ERROR);
}

// One node's first sort key, compact. Text keys hold their first eight
// bytes big-endian, so comparing the numbers compares those bytes as
// xmlStrcmp does; number keys hold the double mapped to an unsigned number
// of the same order, NaN lowest and both zeros equal.
constexpr unsigned kSortMissing = 1;  // the key could not be computed
constexpr unsigned kSortLong = 2;     // text of eight bytes or more
constexpr unsigned kSortExact = 4;    // compare the whole text (no string)

struct CSortRecord {
    uint64_t m_ullKey = 0;
    const xmlChar* m_pszText = nullptr;
    int m_iNode = 0;
    unsigned m_fFlags = 0;
};

uint64_t TextKey(const xmlChar* psz, unsigned* pfFlags) {
    if (!psz) {
        *pfFlags |= kSortExact;
        return 0;
    }
    uint64_t u = 0;
    int i = 0;
    for (; i < 8 && psz[i]; ++i) u |= static_cast<uint64_t>(psz[i]) << (56 - 8 * i);
    if (i == 8) *pfFlags |= kSortLong;
    return u;
}

uint64_t NumberKey(double d) {
    if (std::isnan(d)) return 0;
    if (d == 0) d = 0.0;
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return (u >> 63) ? ~u : u | (uint64_t{1} << 63);
}

// xsl:sort with XSLT's ordering (numbers with NaN first, text by code
// point, document order among equal keys) as one stable O(n log n) sort;
// the library's own sort is a Shell sort. Sorts that name a language keep
// the library's collation. A sort of more keys than either takes stops the
// transformation: left alone, the nodes would stay unsorted.
void StableSort(xsltTransformContextPtr ctxt, xmlNodePtr* sorts, int nbsorts) {
    if (!ctxt || !sorts || nbsorts <= 0) return;
    if (nbsorts > XSLT_MAX_SORT) {
        Refuse(ctxt, "A sort may have at most " + std::to_string(XSLT_MAX_SORT) + " keys.");
        return;
    }
    xmlNodeSetPtr pList = ctxt->nodeList;
    if (!pList || pList->nodeNr <= 1) return;
    xsltStylePreCompPtr comps[XSLT_MAX_SORT];
    for (int j = 0; j < nbsorts; ++j) {
        comps[j] = sorts[j] ? static_cast<xsltStylePreCompPtr>(sorts[j]->psvi) : nullptr;
        if (!comps[j]) return;
        if (comps[j]->has_lang || comps[j]->locale) {
            // The library's collation sorts fewer keys than the library
            // lets a stylesheet give.
            if (nbsorts >= XSLT_MAX_SORT) {
                Refuse(ctxt, "A sort that names a language may have at most " + std::to_string(XSLT_MAX_SORT - 1) +
                                 " keys.");
                return;
            }
            xsltDefaultSortFunction(ctxt, sorts, nbsorts);
            return;
        }
    }
    // data-type and order written as templates are evaluated for this sort.
    bool tempType[XSLT_MAX_SORT] = {}, tempOrder[XSLT_MAX_SORT] = {};
    for (int j = 0; j < nbsorts; ++j) {
        xsltStylePreCompPtr comp = comps[j];
        if (!comp->stype && comp->has_stype) {
            comp->stype = xsltEvalAttrValueTemplate(ctxt, sorts[j], Xc("data-type"), XSLT_NAMESPACE);
            if (comp->stype) {
                tempType[j] = true;
                comp->number = xmlStrEqual(comp->stype, Xc("number"));
            }
        }
        if (!comp->order && comp->has_order) {
            comp->order = xsltEvalAttrValueTemplate(ctxt, sorts[j], Xc("order"), XSLT_NAMESPACE);
            if (comp->order) {
                tempOrder[j] = true;
                comp->descending = xmlStrEqual(comp->order, Xc("descending"));
            }
        }
    }
    int len = pList->nodeNr;
    xmlXPathObjectPtr* keys[XSLT_MAX_SORT] = {};
    bool bComplete = true;
    for (int j = 0; j < nbsorts && bComplete; ++j) {
        keys[j] = xsltComputeSortResult(ctxt, sorts[j]);
        bComplete = keys[j] != nullptr;
    }
    // The sort is called from libxslt's C code: a failed allocation stops
    // the transformation instead of unwinding through it.
    if (bComplete) try {
        // The first key of every node as one compact record: an unsigned
        // number ordered as the key is, and for text the string for ties.
        std::vector<CSortRecord> records(static_cast<size_t>(len));
        bool bNumber = comps[0]->number, bDescending = comps[0]->descending;
        for (int i = 0; i < len; ++i) {
            CSortRecord& r = records[static_cast<size_t>(i)];
            r.m_iNode = i;
            xmlXPathObjectPtr k = keys[0][i];
            if (!k) {
                r.m_fFlags = kSortMissing;
            } else if (bNumber) {
                r.m_ullKey = NumberKey(k->floatval);
            } else {
                r.m_ullKey = TextKey(k->stringval, &r.m_fFlags);
                r.m_pszText = k->stringval;
            }
        }
        // The keys after the first, compared as XSLT compares them.
        auto laterKeys = [&](int a, int b) {
            for (int j = 1; j < nbsorts; ++j) {
                xmlXPathObjectPtr ra = keys[j][a], rb = keys[j][b];
                if (!ra || !rb) {
                    if (ra || rb) return ra != nullptr ? -1 : 1;  // keys that could not be computed go last
                    continue;
                }
                int tst;
                if (comps[j]->number) {
                    bool na = std::isnan(ra->floatval), nb = std::isnan(rb->floatval);
                    tst = na ? (nb ? 0 : -1) : nb ? 1 : ra->floatval == rb->floatval ? 0 : ra->floatval > rb->floatval ? 1 : -1;
                } else {
                    tst = xmlStrcmp(ra->stringval, rb->stringval);
                }
                if (comps[j]->descending) tst = -tst;
                if (tst != 0) return tst;
            }
            return 0;
        };
        auto before = [&](const CSortRecord& a, const CSortRecord& b) {
            unsigned missing = (a.m_fFlags | b.m_fFlags) & kSortMissing;
            if (missing) {
                if ((a.m_fFlags ^ b.m_fFlags) & kSortMissing) return (b.m_fFlags & kSortMissing) != 0;
            } else {
                int tst = 0;
                if (a.m_ullKey != b.m_ullKey) {
                    tst = a.m_ullKey < b.m_ullKey ? -1 : 1;
                } else if ((a.m_fFlags | b.m_fFlags) & kSortExact) {
                    tst = xmlStrcmp(a.m_pszText, b.m_pszText);
                } else if (a.m_fFlags & b.m_fFlags & kSortLong) {
                    tst = xmlStrcmp(a.m_pszText + 8, b.m_pszText + 8);
                }
                if (bDescending) tst = -tst;
                if (tst != 0) return tst < 0;
            }
            return nbsorts > 1 && laterKeys(a.m_iNode, b.m_iNode) < 0;
        };
        std::stable_sort(records.begin(), records.end(), before);
        std::vector<xmlNodePtr> nodes(pList->nodeTab, pList->nodeTab + len);
        for (int i = 0; i < len; ++i)
            pList->nodeTab[i] = nodes[static_cast<size_t>(records[static_cast<size_t>(i)].m_iNode)];
    } catch (const std::bad_alloc&) {
        if (CTransformState* pState = StateOf(ctxt)) pState->m_bOutOfMemory = true;
        ctxt->state = XSLT_STATE_STOPPED;
    }
    for (int j = 0; j < nbsorts; ++j) {
        if (keys[j]) {
            for (int i = 0; i < len; ++i)
                if (keys[j][i]) xmlXPathFreeObject(keys[j][i]);
            xmlFree(keys[j]);
        }
        if (tempType[j]) {
            xmlFree(const_cast<xmlChar*>(comps[j]->stype));
            comps[j]->stype = nullptr;
        }
        if (tempOrder[j]) {
            xmlFree(const_cast<xmlChar*>(comps[j]->order));
            comps[j]->order = nullptr;
        }
    }
}

void TransformMessage(void* pv, const char* pszFormat, ...) {
    auto* ctxt = static_cast<xsltTransformContextPtr>(pv);
    CTransformState* pState = StateOf(ctxt);
    if (!pState || (!pState->m_szError.empty() && !pState->m_bPlaceOnly)) return;
    char sz[2048];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    // libxslt reports where a runtime error happened as a message of its
    // own, before the one that says what happened.
    if (pState->m_bPlaceOnly) {
        pState->m_szError += ": " + TrimMessage(sz);
        pState->m_bPlaceOnly = false;
        return;
    }
    pState->m_szError = TrimMessage(sz);
    pState->m_bPlaceOnly = pState->m_szError.compare(0, 14, "runtime error:") == 0;
}

}  // namespace

StylesheetHolder CompileStylesheet(xmlDocPtr pStylesheetDoc, HRESULT* phr) {
    InitLibraries();
    *phr = S_OK;
    CMessageScope messages;
    // The stylesheet takes ownership of the document it is built from, and
    // the stylesheet's DOM document keeps its own, so it works on a copy.
    xmlDocPtr pCopy = xmlCopyDoc(pStylesheetDoc, 1);
    if (!pCopy) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    StylesheetHolder spStyle(xsltParseStylesheetDoc(pCopy));
    if (!spStyle) {
        xmlFreeDoc(pCopy);
        *phr = ReportFailure(E_FAIL, messages.m_szFirst.empty() ? "The stylesheet is not a valid XSLT stylesheet."
                                                                : "The stylesheet is not valid: " + messages.m_szFirst);
        return nullptr;
    }
    if (spStyle->errors > 0) {
        *phr = ReportFailure(E_FAIL, messages.m_szFirst.empty() ? "The stylesheet is not valid."
                                                                : "The stylesheet is not valid: " + messages.m_szFirst);
        return nullptr;
    }
    UseQuickValueOf(spStyle.get());
    return spStyle;
}

HRESULT ApplyStylesheet(xsltStylesheetPtr pStyle, xmlDocPtr pSourceDoc, XmlDocHolder* pResult, std::string* pszError,
                        CBatches* pBatches) {
    pResult->reset();
    std::string szIgnored;
    if (!pszError) pszError = &szIgnored;
    CMessageScope messages;
    TransformCtxtHolder ctxt(xsltNewTransformContext(pStyle, pSourceDoc));
    if (!ctxt) return E_OUTOFMEMORY;
    CTransformState state;
    ctxt->_private = &state;
    xsltSetCtxtSecurityPrefs(SecurityPrefs(), ctxt.get());
    xsltSetTransformErrorFunc(ctxt.get(), ctxt.get(), TransformMessage);
    xsltSetCtxtSortFunc(ctxt.get(), StableSort);
    xmlXPathContextPtr x = ctxt->xpathCtxt;
    xmlXPathRegisterFuncNS(x, Xc("generate-id"), nullptr, nullptr);
    xmlXPathRegisterFunc(x, Xc("generate-id"), GenerateId);
    xmlXPathRegisterFuncNS(x, Xc("document"), nullptr, nullptr);
    xmlXPathRegisterFunc(x, Xc("document"), RefuseDocument);

    XmlDocHolder spOut(xsltApplyStylesheetUser(pStyle, pSourceDoc, nullptr, nullptr, nullptr, ctxt.get()));
    if (state.m_bOutOfMemory) return ReportFailure(E_OUTOFMEMORY, *pszError = "Out of memory while sorting.");
    if (pBatches && FAILED(pBatches->Result())) return pBatches->Result();
    // libxslt goes on past a selection that ran out of memory, with fewer
    // nodes: the output would lack rows.
    if (messages.m_bOutOfMemory)
        return ReportFailure(E_OUTOFMEMORY, *pszError = "Out of memory while transforming.");
    if (state.m_bRefused) return ReportFailure(E_FAIL, *pszError = state.m_szError);
    if (!spOut || ctxt->state != XSLT_STATE_OK) {
        std::string sz = !state.m_szError.empty() ? state.m_szError : messages.m_szFirst;
        *pszError = sz.empty() ? "The transformation failed." : "The transformation failed: " + sz;
        return ReportFailure(E_FAIL, *pszError);
    }
    *pResult = std::move(spOut);
    return S_OK;
}

HRESULT TransformTree(const TreePtr& spSource, xmlNodePtr pContext, xmlDocPtr pStylesheetDoc, XmlDocHolder* pResult,
                      CBatches* pBatches) {
    pResult->reset();
    HRESULT hr = S_OK;
    StylesheetHolder spStyle = CompileStylesheet(pStylesheetDoc, &hr);
    if (!spStyle) return hr;
    if (pBatches && !pBatches->Prepare(spStyle.get())) return E_OUTOFMEMORY;
    xmlDocPtr pSourceDoc = spSource->m_pDoc.get();
    // The element numbers are the ids generate-id() gives; they are set
    // here so the ids do not rest on libxslt numbering the source too.
    std::call_once(spSource->m_orderOnce, [pSourceDoc] { xmlXPathOrderDocElems(pSourceDoc); });
    (void)pContext;  // the transformation always starts at the document root
    return ApplyStylesheet(spStyle.get(), pSourceDoc, pResult, nullptr, pBatches);
}

}  // namespace xmldom
