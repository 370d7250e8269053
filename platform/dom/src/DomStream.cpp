// DomStream.cpp - reading a document as a stream: its head, and a
// stylesheet run over batches of its rows.
//
// Both reads go through the tree load itself (LoadTree with hooks), so a
// streamed document is parsed under exactly the rules of a loaded one: the
// same options, whitespace rule, entity allowance, network policy and
// limits. The hooks keep the tree small as it grows:
// - the head keeps the first element of every name, with what a reader of
//   its columns sees (CHeadRead), and frees every other element as it
//   closes unless something kept lies in it; all of it in document order;
// - the stream moves each complete outermost row element into a batch
//   document, under copies of its ancestors (their names and namespace
//   declarations, which its nodes are then made to use), and frees
//   everything outside rows once it is complete. Elements are numbered as
//   they open, in document order, so generate-id gives a row the id the
//   tree of the whole document gives it. A batch is transformed with the
//   stylesheet compiled once, and its output goes to the sink, when the
//   rows in it cover the batch size of the source, and at the end.
#include "DomCommon.h"
#include "DomValueOf.h"

#include <libxml/dict.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xmldom {

namespace {

constexpr size_t kDefaultBatchBytes = 4u << 20;

bool IsNumbered(xmlNodePtr p) { return reinterpret_cast<ptrdiff_t>(p->content) < 0; }
ptrdiff_t NumberOf(xmlNodePtr p) { return -reinterpret_cast<ptrdiff_t>(p->content); }
// An element's number goes where xmlXPathOrderDocElems puts it, while it
// is in the tree being read, and where generate-id reads it in a batch.
void SetNumber(xmlNodePtr p, ptrdiff_t n) {
    p->content = reinterpret_cast<xmlChar*>(-n);
    p->psvi = reinterpret_cast<void*>(n);
}

// Frees a complete node of the tree being built. The parser's fast path
// for joining text rests on the last child it made, which this may change.
void FreeBuilt(xmlParserCtxtPtr ctxt, xmlNodePtr p) {
    xmlUnlinkNode(p);
    xmlFreeNode(p);
    ctxt->nodemem = 0;
}

// ---------------------------------------------------------------- head
// What readers of a document's first elements see:
// - the columns of a table come from its first element: its attributes,
//   and its children up to where the first child's name comes round again,
//   each a value or a structure by its own first content child;
// - a name is a table when one of its elements has a first content child
//   that is no text, or none and attributes: the first such element counts.
// So the first element of each name is kept with those children and theirs,
// and so is every later element of a name until one qualifies as a table
// (a candidate, kept like a first element until it closes, and freed then
// when it does not qualify). Every other element is freed as it closes
// unless something kept for its own sake lies in it.
class CHeadRead final : public CStreamHooks {
public:
    bool OnOpen(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) override {
        CKey key = KeyOf(ctxt, pElement);
        COpen open;
        open.m_bFirst = m_setSeen.insert(key).second;
        open.m_bCandidate = !m_setTables.count(key);
        if (open.m_bFirst || open.m_bCandidate) open.m_depth = 0;
        if (!m_aOpen.empty()) {
            COpen& parent = m_aOpen.back();
            if (parent.m_depth < kKeptDepth && !parent.m_bScanEnded) {
                open.m_bInScan = true;
                open.m_depth = std::min(open.m_depth, parent.m_depth + 1);
                if (!parent.m_firstChild.m_pName) parent.m_firstChild = key;
                else parent.m_bScanEnded = key == parent.m_firstChild;
            }
        }
        open.m_key = key;
        m_aOpen.push_back(std::move(open));
        return true;
    }
    bool OnClose(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) override {
        if (m_aOpen.empty()) return true;
        COpen open = std::move(m_aOpen.back());
        m_aOpen.pop_back();
        bool bNeeded = open.m_bFirst;
        if (open.m_bCandidate && QualifiesAsTable(pElement) && m_setTables.insert(open.m_key).second)
            bNeeded = true;
        bool bHolds = bNeeded || open.m_bHolds;
        if (!m_aOpen.empty()) m_aOpen.back().m_bHolds = m_aOpen.back().m_bHolds || bHolds;
        // Kept until the element that holds it closes: the children of a
        // first element or candidate.
        bool bTentative = open.m_bInScan;
        if (!bHolds && !bTentative && pElement->parent && pElement->parent->type == XML_ELEMENT_NODE)
            FreeBuilt(ctxt, pElement);
        return true;
    }

private:
    static constexpr int kKeptDepth = 2;
    static constexpr int kFar = 1 << 20;
    // A name: its local part, prefix and namespace URI, each as the
    // parser's dictionary holds it, so that equal names are equal pointers.
    struct CKey {
        const xmlChar* m_pName = nullptr;
        const xmlChar* m_pPrefix = nullptr;
        const xmlChar* m_pUri = nullptr;
        bool operator==(const CKey& o) const {
            return m_pName == o.m_pName && m_pPrefix == o.m_pPrefix && m_pUri == o.m_pUri;
        }
    };
    struct CKeyHash {
        size_t operator()(const CKey& k) const {
            std::hash<const void*> h;
            return h(k.m_pName) ^ (h(k.m_pPrefix) * 31) ^ (h(k.m_pUri) * 131);
        }
    };
    static const xmlChar* Interned(xmlParserCtxtPtr ctxt, const xmlChar* psz) {
        if (!psz) return nullptr;
        if (ctxt->dict && xmlDictOwns(ctxt->dict, psz) == 1) return psz;
        const xmlChar* p = ctxt->dict ? xmlDictLookup(ctxt->dict, psz, -1) : nullptr;
        if (!p) throw std::bad_alloc();
        return p;
    }
    static CKey KeyOf(xmlParserCtxtPtr ctxt, xmlNodePtr p) {
        CKey key;
        key.m_pName = Interned(ctxt, p->name);
        if (p->ns) {
            key.m_pPrefix = Interned(ctxt, p->ns->prefix);
            key.m_pUri = Interned(ctxt, p->ns->href);
        }
        return key;
    }
    // A first content child (comments and processing instructions passed
    // over) that is no text, or none and attributes.
    static bool QualifiesAsTable(xmlNodePtr p) {
        for (xmlNodePtr c = p->children; c; c = c->next) {
            if (c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE) continue;
            return c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE;
        }
        return p->properties != nullptr;
    }
    struct COpen {
        CKey m_key;
        int m_depth = kFar;          // below the nearest first element or candidate that holds it
        bool m_bFirst = false;       // the first element of its name
        bool m_bCandidate = false;   // no element of its name qualified as a table before it
        bool m_bHolds = false;       // something kept for its own sake lies in it
        bool m_bInScan = false;      // a child its parent's reader reads
        CKey m_firstChild;           // the name of its first child element
        bool m_bScanEnded = false;   // that key came round again
    };
    std::unordered_set<CKey, CKeyHash> m_setSeen;
    std::unordered_set<CKey, CKeyHash> m_setTables;
    std::vector<COpen> m_aOpen;
};

// ---------------------------------------------------------------- stream
class CStreamRun final : public CStreamHooks {
public:
    CStreamRun(xsltStylesheetPtr pStyle, std::string szName, std::string szUri, size_t cbBatch,
               IXMLDOMStreamSink* pSink)
        : m_pStyle(pStyle), m_szName(std::move(szName)), m_szUri(std::move(szUri)),
          m_cbBatch(cbBatch ? cbBatch : kDefaultBatchBytes), m_pSink(pSink) {}

    ~CStreamRun() override { DropBatch(); }

    bool OnOpen(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) override {
        if (!m_bDictLooked) {
            m_bDictLooked = true;
            if (ctxt->dict && ctxt->dictNames && xmlDictOwns(ctxt->dict, pElement->name) == 1)
                m_pDictName = xmlDictLookup(ctxt->dict, Xc(m_szName.c_str()), static_cast<int>(m_szName.size()));
        }
        if (pElement->prev && !NumberTail(ctxt, pElement->prev)) return false;
        SetNumber(pElement, ++m_cElements);
        if (m_pCapture) return true;
        // Outside rows, what came before the element is complete and unread.
        if (pElement->parent && pElement->parent->type == XML_ELEMENT_NODE)
            while (pElement->prev) FreeBuilt(ctxt, pElement->prev);
        if (IsRow(pElement)) m_pCapture = pElement;
        return true;
    }

    bool OnClose(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) override {
        if (pElement->last && !NumberTail(ctxt, pElement->last)) return false;
        bool bTop = !pElement->parent || pElement->parent->type != XML_ELEMENT_NODE;
        if (pElement == m_pCapture) {
            m_pCapture = nullptr;
            AddToBatch(ctxt, pElement);
            if (!bTop && xmlByteConsumed(ctxt) - m_lBatchStart >= static_cast<long>(m_cbBatch) && !Flush(ctxt))
                return false;
        } else if (!m_pCapture && !bTop) {
            FreeBuilt(ctxt, pElement);
        }
        // The document element has closed: every row is in.
        return bTop ? Flush(ctxt) : true;
    }

private:
    bool IsRow(xmlNodePtr p) const {
        if (p->type != XML_ELEMENT_NODE) return false;
        // Names are the parser's dictionary's: one comparison of pointers
        // rules out the other names.
        if (m_pDictName ? p->name != m_pDictName : m_szName != Sz(p->name)) return false;
        return m_szUri.empty() ? !p->ns || !p->ns->href || !*p->ns->href : p->ns && m_szUri == Sz(p->ns->href);
    }

    // Numbers the elements an entity reference copied in after the last
    // numbered sibling up to pLast, and hands on the rows among them that
    // lie outside any open row.
    bool NumberTail(xmlParserCtxtPtr ctxt, xmlNodePtr pLast) {
        xmlNodePtr pFirst = nullptr;
        for (xmlNodePtr c = pLast; c && !(c->type == XML_ELEMENT_NODE && IsNumbered(c)); c = c->prev) pFirst = c;
        if (!pFirst) return true;
        std::vector<xmlNodePtr> aRows;
        xmlNodePtr pEnd = pLast->next;
        for (xmlNodePtr c = pFirst; c && c != pEnd; c = c->next)
            if (c->type == XML_ELEMENT_NODE) NumberSubtree(c, &aRows);
        for (xmlNodePtr pRow : aRows) AddToBatch(ctxt, pRow);
        return true;
    }

    // Numbers a copied subtree in document order; its outermost rows go
    // to paRows when no row is open.
    void NumberSubtree(xmlNodePtr pTop, std::vector<xmlNodePtr>* paRows) {
        xmlNodePtr pRowAbove = nullptr;
        for (xmlNodePtr c = pTop; c;) {
            if (c->type == XML_ELEMENT_NODE) {
                SetNumber(c, ++m_cElements);
                if (!m_pCapture && !pRowAbove && IsRow(c)) {
                    pRowAbove = c;
                    paRows->push_back(c);
                }
                if (c->children) {
                    c = c->children;
                    continue;
                }
            }
            while (c != pTop && !c->next) {
                c = c->parent;
                if (c == pRowAbove) pRowAbove = nullptr;
            }
            if (c == pTop) break;
            c = c->next;
        }
    }

    void NewBatch(xmlParserCtxtPtr ctxt) {
        m_pBatch = xmlNewDoc(Xc("1.0"));
        if (!m_pBatch) throw std::bad_alloc();
        MarkStreamBatch(m_pBatch);
        // The rows' names and texts are the parser's dictionary's.
        if (ctxt->dict) {
            m_pBatch->dict = ctxt->dict;
            xmlDictReference(ctxt->dict);
        }
    }

    void DropBatch() {
        if (m_pBatch) xmlFreeDoc(m_pBatch);
        m_pBatch = nullptr;
        m_aSpine.clear();
        m_cRows = 0;
    }

    // Moves a complete row into the batch, under copies of its ancestors.
    void AddToBatch(xmlParserCtxtPtr ctxt, xmlNodePtr pRow) {
        if (!m_pBatch) NewBatch(ctxt);
        std::vector<xmlNodePtr> aChain;
        for (xmlNodePtr a = pRow->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent) aChain.push_back(a);
        size_t cDepth = aChain.size();
        // An ancestor is known by its number: a freed one's address may
        // come back for another.
        size_t i = 0;
        while (i < m_aSpine.size() && i < cDepth && m_aSpine[i].first == NumberOf(aChain[cDepth - 1 - i])) ++i;
        m_aSpine.resize(i);
        bool bNamespaces = false;
        for (size_t j = 0; j < cDepth; ++j) bNamespaces = bNamespaces || aChain[j]->nsDef;
        for (; i < cDepth; ++i) {
            xmlNodePtr pSource = aChain[cDepth - 1 - i];
            // The copy has the name and the namespace declarations, which
            // is all of an ancestor the stylesheet can reach: it reads rows
            // only, and no ancestor of an outermost row is a row.
            xmlNodePtr pCopy = xmlNewDocNode(m_pBatch, nullptr, pSource->name, nullptr);
            if (!pCopy) throw std::bad_alloc();
            if (pSource->nsDef && !(pCopy->nsDef = xmlCopyNamespaceList(pSource->nsDef))) {
                xmlFreeNode(pCopy);
                throw std::bad_alloc();
            }
            SetNumber(pCopy, NumberOf(pSource));
            xmlNodePtr pParent = i ? m_aSpine[i - 1].second : reinterpret_cast<xmlNodePtr>(m_pBatch);
            if (!xmlAddChild(pParent, pCopy)) {
                xmlFreeNode(pCopy);
                throw std::bad_alloc();
            }
            if (pSource->ns && pSource->ns->href) pCopy->ns = xmlSearchNsByHref(m_pBatch, pCopy, pSource->ns->href);
            m_aSpine.emplace_back(NumberOf(pSource), pCopy);
        }
        xmlUnlinkNode(pRow);
        ctxt->nodemem = 0;
        xmlNodePtr pParent = cDepth ? m_aSpine.back().second : reinterpret_cast<xmlNodePtr>(m_pBatch);
        xmlAddChild(pParent, pRow);
        // The row's nodes may use declarations of ancestors that will be
        // freed: they are made to use the copies'.
        if (bNamespaces) xmlReconciliateNs(m_pBatch, pRow);
        ++m_cRows;
    }

    bool Flush(xmlParserCtxtPtr ctxt) {
        m_lBatchStart = xmlByteConsumed(ctxt);
        if (!m_pBatch) return true;
        XmlDocHolder spOut;
        std::string szError;
        HRESULT hr = ApplyStylesheet(m_pStyle, m_pBatch, &spOut, &szError);
        DropBatch();
        if (FAILED(hr)) return Stop(hr, szError);
        CRef<CDocument> spDoc(new CDocument(CLSID_DOMDocument60), false);
        spDoc->AdoptTree(std::move(spOut));
        hr = m_pSink->OnBatch(static_cast<IXMLDOMDocument*>(spDoc.get()));
        if (FAILED(hr)) return Stop(hr, "The consumer of the rows stopped the read.");
        return true;
    }

    bool Stop(HRESULT hr, const std::string& szWhy) {
        m_hrStop = hr;
        m_szStop = szWhy;
        return false;
    }

    xsltStylesheetPtr m_pStyle;
    std::string m_szName;
    std::string m_szUri;
    size_t m_cbBatch;
    IXMLDOMStreamSink* m_pSink;
    ptrdiff_t m_cElements = 0;
    xmlNodePtr m_pCapture = nullptr;  // the open outermost row
    bool m_bDictLooked = false;
    const xmlChar* m_pDictName = nullptr;  // the row name in the parser's dictionary
    xmlDocPtr m_pBatch = nullptr;
    // The copies of the last row's ancestors in the batch, outermost first,
    // each with the number of the element it copies.
    std::vector<std::pair<ptrdiff_t, xmlNodePtr>> m_aSpine;
    size_t m_cRows = 0;
    long m_lBatchStart = 0;
};

}  // namespace

TreePtr LoadHead(const std::string& szSource, const CLoadOptions& opts, CParseErrorData* pErr) {
    CHeadRead head;
    return LoadTree(szSource, false, opts, pErr, &head);
}

HRESULT TransformStream(const std::string& szSource, const CLoadOptions& opts, xsltStylesheetPtr pStyle,
                        const std::string& szRowName, const std::string& szRowUri, size_t cbBatch,
                        IXMLDOMStreamSink* pSink, CParseErrorData* pErr) {
    CStreamRun run(pStyle, szRowName, szRowUri, cbBatch, pSink);
    TreePtr spRest = LoadTree(szSource, false, opts, pErr, &run);
    if (spRest) return S_OK;
    if (FAILED(run.m_hrStop)) return run.m_hrStop;
    if (pErr->m_lErrorCode == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    return ReportFailure(pErr->m_lErrorCode == XMLSTREAM_E_NEEDSTREE ? XMLSTREAM_E_NEEDSTREE : E_FAIL,
                         pErr->m_szReason);
}

}  // namespace xmldom
