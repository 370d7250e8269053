// DomBatches.cpp - handing a transformation's output on while it runs.
//
// The hook is an element of the server's own namespace put after each
// literal result element of the row name in the compiled stylesheet, with
// an element pre-computation whose function libxslt calls as it calls an
// extension element's: the stylesheet's text and meaning are untouched
// (the hook writes nothing), and a stylesheet without such an element runs
// as it would without batches, its whole output being the one batch.
#include "DomBatches.h"

#include <libxslt/extensions.h>

#include <new>
#include <vector>

namespace xmldom {

namespace {

constexpr const char* kHookNamespace = "urn:xmldom-server:batch-hook";

struct CHookComp {
    xsltElemPreComp m_base;  // first: libxslt sees a plain pre-computation
    CBatches* m_pOwner;
};

void FreeHookComp(xsltElemPreCompPtr p) { delete reinterpret_cast<CHookComp*>(p); }

void RunHook(xsltTransformContextPtr ctxt, xmlNodePtr, xmlNodePtr, xsltElemPreCompPtr comp) {
    if (ctxt && comp) reinterpret_cast<CHookComp*>(comp)->m_pOwner->RowWritten(ctxt);
}

bool IsXsltElement(xmlNodePtr p) { return p->ns && xmlStrEqual(p->ns->href, XSLT_NAMESPACE); }

}  // namespace

bool CBatches::Prepare(xsltStylesheetPtr pStyle) {
    if (!pStyle || !pStyle->doc) return true;
    const xmlChar* pszRow = Xc(m_szRowName.c_str());
    // The literal row elements inside the stylesheet's templates, found
    // first and hooked after, so the walk never meets a hook.
    std::vector<xmlNodePtr> rows;
    std::vector<xmlNodePtr> pending{xmlDocGetRootElement(pStyle->doc)};
    while (!pending.empty()) {
        xmlNodePtr p = pending.back();
        pending.pop_back();
        for (; p; p = p->next) {
            if (p->type != XML_ELEMENT_NODE) continue;
            if (!p->ns && xmlStrEqual(p->name, pszRow) && p->parent && p->parent->type == XML_ELEMENT_NODE &&
                !(IsXsltElement(p->parent) && xmlStrEqual(p->parent->name, Xc("stylesheet"))))
                rows.push_back(p);
            if (p->children) pending.push_back(p->children);
        }
    }
    for (xmlNodePtr pRow : rows) {
        xmlNodePtr pHook = xmlNewDocNode(pStyle->doc, nullptr, Xc("hook"), nullptr);
        if (!pHook) return false;
        xmlNsPtr pNs = xmlNewNs(pHook, Xc(kHookNamespace), Xc("xmldom-batch"));
        auto* pComp = new (std::nothrow) CHookComp();
        if (!pNs || !pComp) {
            delete pComp;
            xmlFreeNode(pHook);
            return false;
        }
        xmlSetNs(pHook, pNs);
        pComp->m_pOwner = this;
        xsltInitElemPreComp(&pComp->m_base, pStyle, pHook, RunHook, FreeHookComp);
        pHook->psvi = &pComp->m_base;
        xmlAddNextSibling(pRow, pHook);
    }
    return true;
}

void CBatches::RowWritten(xsltTransformContextPtr ctxt) {
    if (FAILED(m_hr)) return;
    // Only rows of the output's document element count: a row written into
    // a variable's fragment (whose container libxslt names with a leading
    // space) or deeper in the output stays where it is.
    xmlDocPtr pOut = ctxt->output;
    xmlNodePtr pParent = ctxt->insert;
    if (!pOut || (pOut->name && pOut->name[0] == ' ') || !pParent || pParent->type != XML_ELEMENT_NODE ||
        pParent->parent != reinterpret_cast<xmlNodePtr>(pOut))
        return;
    if (++m_cWritten < m_cRows) return;
    m_cWritten = 0;

    XmlDocHolder spBatch(xmlNewDoc(Xc("1.0")));
    if (!spBatch) {
        m_hr = E_OUTOFMEMORY;
        ctxt->state = XSLT_STATE_STOPPED;
        return;
    }
    // The batch shares the output's dictionary, so the moved nodes' names
    // stay valid and are freed by whichever document holds them last.
    if (pOut->dict) {
        spBatch->dict = pOut->dict;
        xmlDictReference(spBatch->dict);
    }
    xmlNodePtr pRoot = xmlNewDocNode(spBatch.get(), nullptr, pParent->name, nullptr);
    if (!pRoot) {
        m_hr = E_OUTOFMEMORY;
        ctxt->state = XSLT_STATE_STOPPED;
        return;
    }
    xmlDocSetRootElement(spBatch.get(), pRoot);
    xmlNodePtr pFirst = pParent->children;
    xmlNodePtr pLast = pParent->last;
    pParent->children = pParent->last = nullptr;
    for (xmlNodePtr p = pFirst; p; p = p->next) p->parent = pRoot;
    pRoot->children = pFirst;
    pRoot->last = pLast;
    xmlSetListDoc(pFirst, spBatch.get());
    // libxslt appends text to the text node it wrote last, which may have
    // moved with the rows.
    ctxt->lasttext = nullptr;
    ctxt->lasttsize = 0;
    ctxt->lasttuse = 0;

    HRESULT hr = Deliver(std::move(spBatch));
    if (FAILED(hr)) {
        m_hr = hr;
        ctxt->state = XSLT_STATE_STOPPED;
    }
}

HRESULT CBatches::Finish(XmlDocHolder spOut) {
    if (FAILED(m_hr)) return m_hr;
    return Deliver(std::move(spOut));
}

HRESULT CBatches::Deliver(XmlDocHolder spDoc) {
    if (!m_pSink) return S_OK;
    auto* pDoc = new (std::nothrow) CDocument(CLSID_DOMDocument60);
    if (!pDoc) return E_OUTOFMEMORY;
    CRef<IXMLDOMDocument> spHold(pDoc, false);
    try {
        pDoc->AdoptTree(std::move(spDoc));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return m_pSink->OnBatch(pDoc);
}

}  // namespace xmldom
