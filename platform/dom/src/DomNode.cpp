// DomNode.cpp - node objects, node lists, attribute maps and XPath selection.
//
// A node object is made each time a node is handed out and only names the
// libxml2 node; two objects for one node behave alike. Attribute maps show
// an element's namespace declarations as attributes (prefix "xmlns"), first,
// followed by its attributes.
#include "DomBatches.h"
#include "DomCommon.h"
#include "DomDiagnostics.h"
#include "DomHooks.h"

#include <libxml/xpathInternals.h>

#include <cstring>

namespace xmldom {

namespace {

// Reported as the namespace URI of a namespace declaration, which libxml2 keeps as an xmlNs with
// no namespace of its own.
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr const char* kDataTypesNamespace = "urn:schemas-microsoft-com:datatypes";

// Joins both interfaces so that one class can serve every node kind. IXMLDOMNode is inherited
// through each of them, so a cast to it must name a path; this code goes through IXMLDOMElement.
struct CElementAndAttribute : IXMLDOMElement, IXMLDOMAttribute {};

// Holds one node, the tree it lives in and the document it came from. A namespace declaration is
// held as its element in m_pNode plus the xmlNs in m_pNsDecl, so m_pNsDecl has to be tested before
// the type of m_pNode is trusted.
class CNode final : public CNodeImpl<CElementAndAttribute> {
public:
    CNode(CDocument* pDoc, TreePtr spTree, CNodeRef ref) : m_spDoc(pDoc), m_spTree(std::move(spTree)), m_ref(ref) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Without the m_pNsDecl test a namespace declaration would pass for its element, since
        // m_pNode is that element.
        bool bElement = !m_ref.m_pNsDecl && m_ref.m_pNode->type == XML_ELEMENT_NODE;
        bool bAttribute = m_ref.m_pNsDecl || m_ref.m_pNode->type == XML_ATTRIBUTE_NODE;
        // The shared base interfaces are answered with the same pointer for elements and
        // attributes, which keeps the object's COM identity stable. Two objects made for one node
        // still have different identities.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode ||
            (riid == IID_IXMLDOMElement && bElement))
            *ppv = static_cast<IXMLDOMElement*>(this);
        else if (riid == IID_IXMLDOMAttribute && bAttribute)
            *ppv = static_cast<IXMLDOMAttribute*>(this);
        else if (riid == IID_IDomNodeInternal)
            *ppv = static_cast<IDomNodeInternal*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    } DOM_CATCH

    CNodeRef NodeRef() override { return m_ref; }
    // The tree is returned as a shared pointer and stays valid by itself; the document below is
    // returned without AddRef and is good only while this object or another holder keeps it.
    TreePtr Tree() override { return m_spTree; }
    CDocument* OwnerDocument() override { return m_spDoc.get(); }

    // IXMLDOMElement
    STDMETHODIMP get_tagName(BSTR* p) override try { return get_nodeName(p); } DOM_CATCH
    STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override try {
        if (!value) return E_INVALIDARG;
        VariantInit(value);
        xmlAttrPtr pAttr = FindAttribute(name);
        if (!pAttr) {
            // A missing attribute is VT_NULL with S_FALSE, which tells it apart from an attribute
            // whose value is empty.
            value->vt = VT_NULL;
            return S_FALSE;
        }
        // xmlNodeGetContent allocates a new string joining the attribute's text and entity
        // children, so the holder has to free it.
        XmlCharHolder v(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(pAttr)));
        return MakeBstrVariant(Sz(v.get()), value);
    } DOM_CATCH
    STDMETHODIMP setAttribute(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP removeAttribute(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode) override try {
        if (!attributeNode) return E_INVALIDARG;
        *attributeNode = nullptr;
        xmlAttrPtr pAttr = FindAttribute(name);
        if (!pAttr) return S_FALSE;
        CRef<IXMLDOMNode> spNode;
        HRESULT hr = MakeNode(m_spDoc.get(), m_spTree, reinterpret_cast<xmlNodePtr>(pAttr), spNode.out());
        if (FAILED(hr)) return hr;
        // This takes a second reference for the caller; the one from MakeNode is dropped when
        // spNode goes out of scope.
        return spNode->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(attributeNode));
    } DOM_CATCH
    STDMETHODIMP setAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP removeAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** p) override try {
        return NotImpl(p);
    } DOM_CATCH
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) override;
    // Reports success without touching the tree, while the calls that would change attributes
    // return E_NOTIMPL.
    STDMETHODIMP normalize() override { return S_OK; }

    // IXMLDOMAttribute
    STDMETHODIMP get_name(BSTR* p) override try { return get_nodeName(p); } DOM_CATCH
    STDMETHODIMP get_value(VARIANT* p) override try { return ops::get_nodeValue(Ctx(), p); } DOM_CATCH
    STDMETHODIMP put_value(VARIANT) override { return E_NOTIMPL; }

private:
    // Compares names as written, prefix included, and not by namespace URI: an attribute written
    // p:id is found by "p:id" but not by "id" or by another prefix bound to the same URI.
    xmlAttrPtr FindAttribute(BSTR name) {
        // The properties field exists only on elements, and for a namespace declaration m_pNode is
        // the element, whose attributes must not be taken for the declaration's own.
        if (m_ref.m_pNsDecl || m_ref.m_pNode->type != XML_ELEMENT_NODE) return nullptr;
        std::string sz = ToUtf8(name);
        for (xmlAttrPtr a = m_ref.m_pNode->properties; a; a = a->next) {
            std::string q = a->ns && a->ns->prefix ? std::string(Sz(a->ns->prefix)) + ":" + Sz(a->name) : Sz(a->name);
            if (q == sz) return a;
        }
        return nullptr;
    }

    CRef<CDocument> m_spDoc;
    // Keeps the libxml2 memory behind m_ref alive. The document can come to hold another tree
    // while this node is still in use, so holding m_spDoc alone would not be enough.
    TreePtr m_spTree;
    CNodeRef m_ref;
};

// A list of nodes: the live children of a node, or a selection.
class CNodeList final : public CDispatchBase<IXMLDOMNodeList> {
public:
    // The factories choose the mode by the public fields they set after construction: m_pParent
    // for live children, m_aNodes with m_spSet for an evaluated query, or m_aSteps with m_pPathDoc
    // for a child path walked on demand.
    CNodeList(CDocument* pDoc, TreePtr spTree) : m_spDoc(pDoc), m_spTree(std::move(spTree)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IXMLDOMNodeList) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMNodeList*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH

    STDMETHODIMP get_item(LONG index, IXMLDOMNode** listItem) override try {
        if (!listItem) return E_INVALIDARG;
        *listItem = nullptr;
        // An index outside the list is not an error: the result is a null item with S_FALSE, as
        // for one past the end.
        if (index < 0) return S_FALSE;
        xmlNodePtr p = nullptr;
        if (m_pParent) {
            p = FirstChild();
            // Live children are counted from the first child on each call, so reading a long list
            // by index costs quadratic time; nextNode moves one sibling at a time.
            for (LONG i = 0; p && i < index; ++i) p = p->next;
        } else if (Fill(static_cast<size_t>(index))) {
            p = m_aNodes[static_cast<size_t>(index)];
        }
        // When p is still null the index was past the end, and MakeNode turns that into S_FALSE.
        return MakeNode(m_spDoc.get(), m_spTree, p, listItem);
    } DOM_CATCH
    STDMETHODIMP get_length(LONG* listLength) override try {
        if (!listLength) return E_INVALIDARG;
        if (m_pParent) {
            LONG n = 0;
            for (xmlNodePtr p = FirstChild(); p; p = p->next) ++n;
            *listLength = n;
        } else {
            // No index reaches SIZE_MAX, so this runs a child path to its end and the size is then
            // final. For an evaluated query it does nothing.
            Fill(SIZE_MAX);
            *listLength = static_cast<LONG>(m_aNodes.size());
        }
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP nextNode(IXMLDOMNode** nextItem) override try {
        if (!nextItem) return E_INVALIDARG;
        *nextItem = nullptr;
        xmlNodePtr p = nullptr;
        if (m_pParent) {
            // The first call starts at the first child, later calls take the sibling of the node
            // last handed out. Once the cursor runs off the end it stays null, so further calls
            // give S_FALSE until reset.
            p = m_bStarted ? (m_pCursor ? m_pCursor->next : nullptr) : FirstChild();
            m_bStarted = true;
            m_pCursor = p;
        } else if (Fill(m_iNext)) {
            // The index moves only when a node was found, so calls past the end keep returning
            // S_FALSE.
            p = m_aNodes[m_iNext++];
        }
        return MakeNode(m_spDoc.get(), m_spTree, p, nextItem);
    } DOM_CATCH
    STDMETHODIMP reset() override try {
        // Only the reading position is rewound. Nodes already found for a child path stay in
        // m_aNodes and are not searched for again.
        m_bStarted = false;
        m_pCursor = nullptr;
        m_iNext = 0;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get__newEnum(IUnknown** ppUnk) override try {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH

    xmlNodePtr m_pParent = nullptr;
    // A selection: its nodes so far. For a child path they are found as
    // they are read, in document order, and kept for get_item.
    std::vector<xmlNodePtr> m_aNodes;
    NodeSetHolder m_spSet;
    // One name test for each step, beginning at the top level of the document. Empty for the other
    // two modes, which is how Fill tells that there is nothing to walk.
    std::vector<CNameTest> m_aSteps;
    // Borrowed from m_spTree, which must be held as long as the walk can go on.
    xmlDocPtr m_pPathDoc = nullptr;

private:
    // True when the selection has a node at index i.
    bool Fill(size_t i) {
        // Finds only as many nodes as the index needs: with one node held, Fill(2) calls WalkNext
        // up to twice. For an evaluated query m_aSteps is empty and only the bounds check below
        // remains.
        while (m_aNodes.size() <= i && !m_aSteps.empty()) {
            xmlNodePtr p = WalkNext();
            if (!p) break;
            m_aNodes.push_back(p);
        }
        return i < m_aNodes.size();
    }
    // Tests p itself before its siblings, so a caller that wants to move on must pass the next
    // sibling. A null p gives null.
    static xmlNodePtr NextMatch(const CNameTest& t, xmlNodePtr p) {
        for (; p; p = p->next)
            if (t.Matches(p)) return p;
        return nullptr;
    }
    // The next node of the child path: each step's current node, depth first.
    xmlNodePtr WalkNext() {
        // m_aSteps is not empty here, as Fill checks it. Take steps a, b over <a><b/><c/><b/></a>:
        // the first call goes down from a to the first b; the second starts at the deepest level,
        // skips c and returns the second b; the third finds no sibling, climbs to a, finds no
        // other a and ends.
        size_t n = m_aSteps.size(), level = 0;
        if (m_aWalk.empty()) {
            m_aWalk.assign(n, nullptr);
            // Only the top entry is set here; the loop below starts at level 0 and fills the
            // deeper ones as it goes down.
            m_aWalk[0] = NextMatch(m_aSteps[0], m_pPathDoc->children);
        } else {
            // The deepest entry is the node returned last time, so the search resumes with its
            // next sibling.
            level = n - 1;
            if (!m_aWalk[level]) return nullptr;  // the walk has ended
            m_aWalk[level] = NextMatch(m_aSteps[level], m_aWalk[level]->next);
        }
        for (;;) {
            if (!m_aWalk[level]) {
                if (level == 0) {
                    // A null in the deepest entry is the mark that the check above reads as the
                    // end of the walk, so later calls return at once instead of starting over.
                    m_aWalk.back() = nullptr;
                    return nullptr;
                }
                --level;
                // This level has no more matches under its current parent, so the parent moves to
                // its own next match and the loop goes down again from there.
                m_aWalk[level] = NextMatch(m_aSteps[level], m_aWalk[level]->next);
                continue;
            }
            if (level == n - 1) return m_aWalk[level];
            // A node without children gives null here, and the next turn of the loop climbs back
            // up. A partial match is thus dropped and never returned.
            m_aWalk[level + 1] = NextMatch(m_aSteps[level + 1], m_aWalk[level]->children);
            ++level;
        }
    }
    // The current node for each step, with each entry a child of the one before it while the walk
    // goes down. Empty until the first search.
    std::vector<xmlNodePtr> m_aWalk;

    xmlNodePtr FirstChild() const {
        // In libxml2 the children of an entity reference lead to the entity's declaration, and
        // those of a DTD are its declarations. Both are shown as having no children, so callers do
        // not stray into the DTD.
        if (m_pParent->type == XML_DTD_NODE || m_pParent->type == XML_ENTITY_REF_NODE) return nullptr;
        return m_pParent->children;
    }

    CRef<CDocument> m_spDoc;
    TreePtr m_spTree;
    bool m_bStarted = false;
    // The node last handed out by nextNode. It is null both before the first call and after the
    // last node; m_bStarted tells the two apart.
    xmlNodePtr m_pCursor = nullptr;
    size_t m_iNext = 0;
};

// An element's attributes, its namespace declarations first.
class CAttributeMap final : public CDispatchBase<IXMLDOMNamedNodeMap> {
public:
    // pElement is not owned: it must be an element of spTree, which the map keeps alive.
    CAttributeMap(CDocument* pDoc, TreePtr spTree, xmlNodePtr pElement)
        : m_spDoc(pDoc), m_spTree(std::move(spTree)), m_pElement(pElement) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IXMLDOMNamedNodeMap) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMNamedNodeMap*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH

    STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** namedItem) override try {
        if (!namedItem) return E_INVALIDARG;
        *namedItem = nullptr;
        std::string sz = ToUtf8(name);
        // Names are compared as written, so "xmlns" finds the default namespace declaration and
        // "xmlns:p" the one for prefix p.
        for (CNodeRef r = First(); r.m_pNode; r = Next(r))
            if (QName(r) == sz) return Make(r, namedItem);
        return S_FALSE;
    } DOM_CATCH
    STDMETHODIMP setNamedItem(IXMLDOMNode*, IXMLDOMNode** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP removeNamedItem(BSTR, IXMLDOMNode** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP get_item(LONG index, IXMLDOMNode** listItem) override try {
        if (!listItem) return E_INVALIDARG;
        *listItem = nullptr;
        if (index < 0) return S_FALSE;
        CNodeRef r = First();
        // Indexes run through the declarations first: with one declaration and two attributes,
        // index 0 is the declaration, 1 and 2 are the attributes, and 3 gives S_FALSE.
        for (LONG i = 0; r.m_pNode && i < index; ++i) r = Next(r);
        return r.m_pNode ? Make(r, listItem) : S_FALSE;
    } DOM_CATCH
    STDMETHODIMP get_length(LONG* listLength) override try {
        if (!listLength) return E_INVALIDARG;
        LONG n = 0;
        for (CNodeRef r = First(); r.m_pNode; r = Next(r)) ++n;
        *listLength = n;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) override try {
        if (!qualifiedItem) return E_INVALIDARG;
        *qualifiedItem = nullptr;
        std::string szBase = ToUtf8(baseName), szNs = ToUtf8(namespaceURI);
        // Matches by local name and namespace URI, whatever prefix the attribute is written with.
        // An empty URI matches attributes that are in no namespace.
        for (xmlAttrPtr a = m_pElement->properties; a; a = a->next)
            if (szBase == Sz(a->name) && szNs == (a->ns ? Sz(a->ns->href) : ""))
                return Make(CNodeRef{reinterpret_cast<xmlNodePtr>(a), nullptr}, qualifiedItem);
        return S_FALSE;
    } DOM_CATCH
    STDMETHODIMP removeQualifiedItem(BSTR, BSTR, IXMLDOMNode** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP nextNode(IXMLDOMNode** nextItem) override try {
        if (!nextItem) return E_INVALIDARG;
        *nextItem = nullptr;
        // An ended cursor has a null m_pNode and stays that way until reset, because Next is not
        // called on it again.
        m_cursor = m_bStarted ? (m_cursor.m_pNode ? Next(m_cursor) : CNodeRef{}) : First();
        m_bStarted = true;
        return m_cursor.m_pNode ? Make(m_cursor, nextItem) : S_FALSE;
    } DOM_CATCH
    STDMETHODIMP reset() override try {
        m_bStarted = false;
        m_cursor = CNodeRef{};
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get__newEnum(IUnknown** ppUnk) override try {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH

private:
    // Together with Next this defines the order of the map. A ref with a null m_pNode means the
    // end, so loops test m_pNode and not m_pNsDecl.
    CNodeRef First() const {
        if (m_pElement->nsDef) return CNodeRef{m_pElement, m_pElement->nsDef};
        // The cast holds because xmlAttr begins with the same fields as xmlNode, through to ns.
        // Fields after that, such as content, must not be read through it. With no attributes the
        // result is the end ref.
        return CNodeRef{reinterpret_cast<xmlNodePtr>(m_pElement->properties), nullptr};
    }
    CNodeRef Next(CNodeRef r) const {
        if (r.m_pNsDecl) {
            if (r.m_pNsDecl->next) return CNodeRef{m_pElement, r.m_pNsDecl->next};
            // After the last declaration the map goes on with the first attribute, or ends if the
            // element has none.
            return CNodeRef{reinterpret_cast<xmlNodePtr>(m_pElement->properties), nullptr};
        }
        return CNodeRef{r.m_pNode ? r.m_pNode->next : nullptr, nullptr};
    }
    static std::string QName(CNodeRef r) {
        if (r.m_pNsDecl) return r.m_pNsDecl->prefix ? std::string("xmlns:") + Sz(r.m_pNsDecl->prefix) : "xmlns";
        xmlNodePtr p = r.m_pNode;
        return p->ns && p->ns->prefix ? std::string(Sz(p->ns->prefix)) + ":" + Sz(p->name) : Sz(p->name);
    }
    HRESULT Make(CNodeRef r, IXMLDOMNode** pp) { return MakeNode(m_spDoc.get(), m_spTree, r, pp); }

    CRef<CDocument> m_spDoc;
    TreePtr m_spTree;
    xmlNodePtr m_pElement;
    bool m_bStarted = false;
    CNodeRef m_cursor;
};

HRESULT CNode::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) {
    if (!resultList) return E_INVALIDARG;
    *resultList = nullptr;
    std::string sz = ToUtf8(tagName);
    std::u16string q = ToUtf16(sz == "*" ? std::string(".//*") : ".//*[name()='" + sz + "']");
    BSTR bstr = SysAllocStringLen(q.data(), static_cast<UINT>(q.size()));
    if (!bstr) return E_OUTOFMEMORY;
    HRESULT hr = ops::selectNodes(Ctx(), bstr, resultList);
    // The query string belongs to this method, so it is freed whether or not the selection
    // succeeded.
    SysFreeString(bstr);
    return hr;
}

bool IsDocumentNode(xmlNodePtr p) {
    return p && (p->type == XML_DOCUMENT_NODE || p->type == XML_HTML_DOCUMENT_NODE);
}

// For elements and attributes only: other libxml2 structures, such as the document, have different
// data where ns is read.
std::string QualifiedName(xmlNodePtr p) {
    if (p->ns && p->ns->prefix) return std::string(Sz(p->ns->prefix)) + ":" + Sz(p->name);
    return Sz(p->name);
}

// Clears the caller's pointer before any work, so that the early S_FALSE and failure returns leave
// it null.
HRESULT Out(IXMLDOMNode** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    return S_OK;
}

void TrimBlanks(std::string* ps) {
    const char* ws = " \t\r\n";
    size_t b = ps->find_first_not_of(ws);
    // A string of blanks only is cleared here, which means the search from the end below is sure
    // to find something. For "\n a b " b is 2 and e is 4, so three characters, "a b", are kept.
    if (b == std::string::npos) {
        ps->clear();
        return;
    }
    size_t e = ps->find_last_not_of(ws);
    *ps = ps->substr(b, e - b + 1);
}

}  // namespace

// ---------------------------------------------------------------- factories
TreePtr MakeEmptyTree() {
    auto spTree = std::make_shared<CTree>();
    // The document node exists but has no children, so navigation from it works and finds nothing.
    spTree->m_pDoc.reset(xmlNewDoc(Xc("1.0")));
    LoadSchemas(spTree.get(), {}, nullptr);
    return spTree;
}

// The common way out for navigation and selection. Callers pass a null node for "there is none"
// and get S_FALSE with a null result, so they need no check of their own.
HRESULT MakeNode(CDocument* pDoc, const TreePtr& spTree, CNodeRef ref, IXMLDOMNode** ppNode) {
    if (!ppNode) return E_INVALIDARG;
    *ppNode = nullptr;
    if (!ref.m_pNode) return S_FALSE;
    // The document node of the document's current tree is handed out as the document object
    // itself. If the document holds another tree by now, or there is no document object, the old
    // document node gets an ordinary node object.
    if (!ref.m_pNsDecl && IsDocumentNode(ref.m_pNode) && pDoc && pDoc->Tree() == spTree) {
        *ppNode = static_cast<IXMLDOMDocument2*>(pDoc);
        pDoc->AddRef();
        return S_OK;
    }
    // The new object's first reference goes to the caller, so no AddRef follows, unlike for the
    // existing document above.
    auto* p = new (std::nothrow) CNode(pDoc, spTree, ref);
    if (!p) return E_OUTOFMEMORY;
    *ppNode = static_cast<IXMLDOMElement*>(p);
    return S_OK;
}

// ppList is not checked here or in the next two factories; it must already be known to be
// non-null.
HRESULT MakeChildList(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pParent, IXMLDOMNodeList** ppList) {
    auto* p = new (std::nothrow) CNodeList(pDoc, spTree);
    if (!p) return E_OUTOFMEMORY;
    p->m_pParent = pParent;
    *ppList = p;
    return S_OK;
}

// Takes over the node set. A null set is allowed and gives an empty list.
HRESULT MakeSelectionList(CDocument* pDoc, const TreePtr& spTree, NodeSetHolder spSet, IXMLDOMNodeList** ppList) {
    auto* p = new (std::nothrow) CNodeList(pDoc, spTree);
    if (!p) return E_OUTOFMEMORY;
    if (spSet) {
        p->m_aNodes.reserve(static_cast<size_t>(spSet->nodeNr));
        // Namespace nodes in an XPath result are xmlNs structures behind a node pointer. Only
        // their type can be read that way, not their links or content, so they are left out and
        // the list may be shorter than nodeNr.
        for (int i = 0; i < spSet->nodeNr; ++i)
            if (spSet->nodeTab[i]->type != XML_NAMESPACE_DECL) p->m_aNodes.push_back(spSet->nodeTab[i]);
    }
    p->m_spSet = std::move(spSet);
    *ppList = p;
    return S_OK;
}

// Nothing is searched here; the walk starts when the list is first read. aSteps must not be empty,
// or the list would have no nodes.
HRESULT MakePathList(CDocument* pDoc, const TreePtr& spTree, std::vector<CNameTest> aSteps, IXMLDOMNodeList** ppList) {
    auto* p = new (std::nothrow) CNodeList(pDoc, spTree);
    if (!p) return E_OUTOFMEMORY;
    p->m_aSteps = std::move(aSteps);
    p->m_pPathDoc = spTree->m_pDoc.get();
    *ppList = p;
    return S_OK;
}

// pElement must be an element, because the map reads its nsDef and properties fields directly.
HRESULT MakeAttributeMap(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pElement, IXMLDOMNamedNodeMap** ppMap) {
    auto* p = new (std::nothrow) CAttributeMap(pDoc, spTree, pElement);
    if (!p) return E_OUTOFMEMORY;
    *ppMap = p;
    return S_OK;
}

// Recognizes this library's own objects by their internal interface; any other COM object gives
// false and leaves the outputs untouched. The document comes back without a reference, so the
// caller must keep pUnk or the document alive while using it.
bool GetNodeRef(IUnknown* pUnk, CNodeRef* pRef, TreePtr* pspTree, CDocument** ppDoc) {
    if (!pUnk) return false;
    IDomNodeInternal* pInternal = nullptr;
    if (FAILED(pUnk->QueryInterface(IID_IDomNodeInternal, reinterpret_cast<void**>(&pInternal))) || !pInternal)
        return false;
    *pRef = pInternal->NodeRef();
    if (pspTree) *pspTree = pInternal->Tree();
    if (ppDoc) *ppDoc = pInternal->OwnerDocument();
    // Balances the QueryInterface above. The object lives on through the reference the caller has
    // on pUnk.
    pInternal->Release();
    return true;
}

// ---------------------------------------------------------------- XPath
namespace {
void OnXPathError(void* pv, xmlErrorPtr pErr) {
    auto* psz = static_cast<std::string*>(pv);
    // Keeps the first message only, so later errors from the same evaluation do not replace it.
    if (psz->empty() && pErr) {
        *psz = TrimMessage(pErr->message);
        if (pErr->str1) *psz += std::string(" in '") + pErr->str1 + "'";
    }
}
}  // namespace

HRESULT SelectNodes(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pContext, BSTR bstrQuery,
                    NodeSetHolder* pspSet) {
    InitLibraries();
    if (!bstrQuery) return E_INVALIDARG;
    std::string szQuery = ToUtf8(bstrQuery);
    XPathCtxtHolder x(xmlXPathNewContext(spTree->m_pDoc.get()));
    if (!x) return E_OUTOFMEMORY;
    // Prefixes in a query are resolved from these selection namespaces, not from the declarations
    // in the document. XPath 1.0 has no default namespace, so an empty prefix is skipped, and an
    // unprefixed name matches only nodes in no namespace.
    if (pDoc)
        for (auto& [prefix, uri] : pDoc->SelectionNamespaces())
            if (!prefix.empty()) xmlXPathRegisterNs(x.get(), Xc(prefix.c_str()), Xc(uri.c_str()));
    std::string szError;
    // Must be set before evaluation, so that syntax and evaluation errors end up in szError for
    // the report below.
    x->error = OnXPathError;
    x->userData = &szError;
    // Relative paths start here. For a namespace declaration the callers pass its element.
    x->node = pContext;
    xmlDocPtr pTreeDoc = spTree->m_pDoc.get();
    // Numbers the elements so that XPath can compare document order quickly. The numbers are
    // written into the tree's nodes, which other threads may be querying too, so this is done once
    // for each tree and the others wait for it.
    std::call_once(spTree->m_orderOnce, [pTreeDoc] { xmlXPathOrderDocElems(pTreeDoc); });
    XPathObjHolder obj(xmlXPathEvalExpression(Xc(szQuery.c_str()), x.get()));
    if (!obj) {
        if (szError.empty()) szError = "Invalid XPath expression";
        return ReportFailure(E_FAIL, szError + ": " + szQuery);
    }
    // An expression such as count(//a) is valid XPath but gives a number, which cannot be returned
    // as nodes.
    if (obj->type != XPATH_NODESET)
        return ReportFailure(E_FAIL, "The expression does not evaluate to a node set: " + szQuery);
    // The set is moved out of the result object, and clearing the field keeps that object from
    // freeing it as well. The set may be null when nothing matched, so callers must allow for
    // that.
    pspSet->reset(obj->nodesetval);
    obj->nodesetval = nullptr;
    return S_OK;
}

// ---------------------------------------------------------------- node operations
namespace ops {

HRESULT get_nodeName(const CNodeCtx& c, BSTR* name) {
    if (!name) return E_INVALIDARG;
    *name = nullptr;
    // As in the other operations, the declaration is handled first; otherwise the name of its
    // element would be returned.
    if (c.m_ref.m_pNsDecl) {
        const xmlChar* prefix = c.m_ref.m_pNsDecl->prefix;
        return MakeBstr(prefix ? std::string("xmlns:") + Sz(prefix) : std::string("xmlns"), name);
    }
    xmlNodePtr p = c.m_ref.m_pNode;
    switch (p->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return MakeBstr(QualifiedName(p), name);
    case XML_TEXT_NODE: return MakeBstr("#text", name);
    case XML_CDATA_SECTION_NODE: return MakeBstr("#cdata-section", name);
    case XML_COMMENT_NODE: return MakeBstr("#comment", name);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return MakeBstr("#document", name);
    case XML_DOCUMENT_FRAG_NODE: return MakeBstr("#document-fragment", name);
    // Covers kinds that carry their own name, such as the target of a processing instruction or
    // the name of a DTD.
    default: return MakeBstr(p->name, name);
    }
}

HRESULT get_nodeValue(const CNodeCtx& c, VARIANT* value) {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    if (c.m_ref.m_pNsDecl) return MakeBstrVariant(Sz(c.m_ref.m_pNsDecl->href), value);
    xmlNodePtr p = c.m_ref.m_pNode;
    switch (p->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        XmlCharHolder v(xmlNodeGetContent(p));
        return MakeBstrVariant(Sz(v.get()), value);
    }
    // Elements, documents and the other kinds have no value of their own: VT_NULL with S_FALSE.
    default: value->vt = VT_NULL; return S_FALSE;
    }
}

HRESULT get_nodeType(const CNodeCtx& c, DOMNodeType* type) {
    if (!type) return E_INVALIDARG;
    if (c.m_ref.m_pNsDecl) {
        *type = NODE_ATTRIBUTE;
        return S_OK;
    }
    switch (c.m_ref.m_pNode->type) {
    case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
    case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
    case XML_TEXT_NODE: *type = NODE_TEXT; break;
    case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
    case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: *type = NODE_ENTITY; break;
    case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
    case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
    case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
    case XML_NOTATION_NODE: *type = NODE_NOTATION; break;
    default: *type = NODE_INVALID; break;
    }
    return S_OK;
}

HRESULT get_parentNode(const CNodeCtx& c, IXMLDOMNode** parent) {
    HRESULT hr = Out(parent);
    if (FAILED(hr)) return hr;
    // libxml2 links an attribute to its element as parent, but in the DOM an attribute has no
    // parent.
    if (c.m_ref.m_pNsDecl || c.m_ref.m_pNode->type == XML_ATTRIBUTE_NODE) return S_FALSE;
    xmlNodePtr p = c.m_ref.m_pNode->parent;
    // Nodes inside an entity declaration or a DTD are shown as having no parent. For the root
    // element the parent is the document node, which MakeNode can turn into the document object.
    if (!p || p->type == XML_ENTITY_DECL || p->type == XML_DTD_NODE) return S_FALSE;
    return MakeNode(c.m_pDoc, c.m_spTree, p, parent);
}

HRESULT get_childNodes(const CNodeCtx& c, IXMLDOMNodeList** childList) {
    if (!childList) return E_INVALIDARG;
    *childList = nullptr;
    // A declaration has no child nodes, but the caller still gets a list, an empty one.
    if (c.m_ref.m_pNsDecl) return MakeSelectionList(c.m_pDoc, c.m_spTree, nullptr, childList);
    return MakeChildList(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode, childList);
}

// Must follow the same rules as CNodeList::FirstChild, or hasChildNodes and firstChild would
// disagree with the child list.
static xmlNodePtr Children(const CNodeCtx& c) {
    if (c.m_ref.m_pNsDecl) return nullptr;
    xmlNodePtr p = c.m_ref.m_pNode;
    if (p->type == XML_DTD_NODE || p->type == XML_ENTITY_REF_NODE) return nullptr;
    return p->children;
}

HRESULT get_firstChild(const CNodeCtx& c, IXMLDOMNode** firstChild) {
    HRESULT hr = Out(firstChild);
    if (FAILED(hr)) return hr;
    return MakeNode(c.m_pDoc, c.m_spTree, Children(c), firstChild);
}

HRESULT get_lastChild(const CNodeCtx& c, IXMLDOMNode** lastChild) {
    HRESULT hr = Out(lastChild);
    if (FAILED(hr)) return hr;
    // The last pointer is read only when Children allows it, so entity references and DTDs do not
    // give out declarations here either.
    return MakeNode(c.m_pDoc, c.m_spTree, Children(c) ? c.m_ref.m_pNode->last : nullptr, lastChild);
}

HRESULT get_previousSibling(const CNodeCtx& c, IXMLDOMNode** previousSibling) {
    HRESULT hr = Out(previousSibling);
    if (FAILED(hr)) return hr;
    // libxml2 chains an element's attributes through prev and next; without this test they would
    // appear as siblings of each other.
    if (c.m_ref.m_pNsDecl || c.m_ref.m_pNode->type == XML_ATTRIBUTE_NODE) return S_FALSE;
    return MakeNode(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode->prev, previousSibling);
}

HRESULT get_nextSibling(const CNodeCtx& c, IXMLDOMNode** nextSibling) {
    HRESULT hr = Out(nextSibling);
    if (FAILED(hr)) return hr;
    if (c.m_ref.m_pNsDecl || c.m_ref.m_pNode->type == XML_ATTRIBUTE_NODE || IsDocumentNode(c.m_ref.m_pNode))
        return S_FALSE;
    return MakeNode(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode->next, nextSibling);
}

HRESULT get_attributes(const CNodeCtx& c, IXMLDOMNamedNodeMap** attributeMap) {
    if (!attributeMap) return E_INVALIDARG;
    *attributeMap = nullptr;
    // Only elements have a map. The other kinds give S_FALSE and null, not an empty map.
    if (c.m_ref.m_pNsDecl || c.m_ref.m_pNode->type != XML_ELEMENT_NODE) return S_FALSE;
    return MakeAttributeMap(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode, attributeMap);
}

HRESULT hasChildNodes(const CNodeCtx& c, VARIANT_BOOL* hasChild) {
    if (!hasChild) return E_INVALIDARG;
    *hasChild = Children(c) ? VARIANT_TRUE : VARIANT_FALSE;
    return *hasChild ? S_OK : S_FALSE;
}

HRESULT get_ownerDocument(const CNodeCtx& c, IXMLDOMDocument** ppDoc) {
    if (!ppDoc) return E_INVALIDARG;
    *ppDoc = nullptr;
    // A document has no owner, and a node made without a document object has none to return.
    if ((!c.m_ref.m_pNsDecl && IsDocumentNode(c.m_ref.m_pNode)) || !c.m_pDoc) return S_FALSE;
    *ppDoc = static_cast<IXMLDOMDocument2*>(c.m_pDoc);
    c.m_pDoc->AddRef();
    return S_OK;
}

HRESULT get_nodeTypeString(const CNodeCtx& c, BSTR* nodeType) {
    if (!nodeType) return E_INVALIDARG;
    *nodeType = nullptr;
    DOMNodeType t = NODE_INVALID;
    get_nodeType(c, &t);
    // Indexed by the DOMNodeType value, from NODE_INVALID at 0 to NODE_NOTATION at 12, so the
    // order must stay that of the enumeration.
    static const char* const s_names[] = {"",        "element",  "attribute", "text",
                                          "cdatasection", "entityreference", "entity", "processinginstruction",
                                          "comment", "document", "documenttype", "documentfragment", "notation"};
    return MakeBstr(s_names[t], nodeType);
}

HRESULT get_text(const CNodeCtx& c, BSTR* text) {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    if (c.m_ref.m_pNsDecl) return MakeBstr(c.m_ref.m_pNsDecl->href, text);
    xmlNodePtr p = c.m_ref.m_pNode;
    bool bPreserve = c.m_pDoc && c.m_pDoc->PreserveWhiteSpace();
    // An element with no content or one text node, as every value of a
    // query's output is: its text read in place, trimmed as below.
    if (p->type == XML_ELEMENT_NODE && (!p->children || (p->children == p->last && p->children->type == XML_TEXT_NODE))) {
        // A view into the tree's own memory: trimming only moves its ends, and nothing is copied
        // until the result string is made.
        std::string_view sz = p->children ? Sz(p->children->content) : "";
        auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
        // The check for xml:space comes last because it may climb through all ancestors; text
        // without blanks at its ends never gets that far. " 12 " becomes "12" unless the document
        // preserves white space or xml:space="preserve" is in force.
        if (!sz.empty() && (blank(sz.front()) || blank(sz.back())) && !bPreserve && xmlNodeGetSpacePreserve(p) != 1) {
            while (!sz.empty() && blank(sz.front())) sz.remove_prefix(1);
            while (!sz.empty() && blank(sz.back())) sz.remove_suffix(1);
        }
        return MakeBstr(sz, text);
    }
    XmlCharHolder v(xmlNodeGetContent(p));
    std::string sz = Sz(v.get());
    // Element text is trimmed unless white space is preserved, as the
    // document's default white-space handling promises.
    bool bContainer = p->type == XML_ELEMENT_NODE || IsDocumentNode(p) || p->type == XML_DOCUMENT_FRAG_NODE;
    // Only the ends of the joined text are trimmed: <a> x <b>y</b> </a> gives "x y", with the
    // inner blank kept.
    if (bContainer && !bPreserve && !(p->type == XML_ELEMENT_NODE && xmlNodeGetSpacePreserve(p) == 1))
        TrimBlanks(&sz);
    return MakeBstr(sz, text);
}

HRESULT get_specified(const CNodeCtx&, VARIANT_BOOL* isSpecified) {
    if (!isSpecified) return E_INVALIDARG;
    *isSpecified = VARIANT_TRUE;
    return S_OK;
}

HRESULT get_dataType(const CNodeCtx& c, VARIANT* dataTypeName) {
    if (!dataTypeName) return E_INVALIDARG;
    VariantInit(dataTypeName);
    // Set before the checks so that each S_FALSE return below leaves a null value.
    dataTypeName->vt = VT_NULL;
    if (c.m_ref.m_pNsDecl || c.m_ref.m_pNode->type != XML_ELEMENT_NODE) return S_FALSE;
    // Looked up by namespace URI, so the prefix used in the document does not matter.
    XmlCharHolder v(xmlGetNsProp(c.m_ref.m_pNode, Xc("dt"), Xc(kDataTypesNamespace)));
    if (!v) return S_FALSE;
    return MakeBstrVariant(Sz(v.get()), dataTypeName);
}

HRESULT get_xml(const CNodeCtx& c, BSTR* xmlString) {
    if (!xmlString) return E_INVALIDARG;
    *xmlString = nullptr;
    if (c.m_ref.m_pNsDecl) {
        std::string sz;
        // Builds text such as xmlns:p="uri" from the name. The temporary BSTR in xmlString is
        // converted and freed before the final one is stored there, so it does not leak.
        get_nodeName(c, xmlString);
        sz = ToUtf8(*xmlString);
        SysFreeString(*xmlString);
        *xmlString = nullptr;
        return MakeBstr(sz + "=\"" + Sz(c.m_ref.m_pNsDecl->href) + "\"", xmlString);
    }
    xmlBufferPtr pBuf = xmlBufferCreate();
    if (!pBuf) return E_OUTOFMEMORY;
    xmlNodePtr p = c.m_ref.m_pNode;
    std::string sz;
    if (IsDocumentNode(p)) {
        // The top-level nodes are written one by one, each followed by a line break. No XML
        // declaration is written, because the document itself is not dumped.
        for (xmlNodePtr k = p->children; k; k = k->next) {
            // xmlNodeDump appends to the buffer; without this each top-level node would be
            // repeated before all that follow it.
            xmlBufferEmpty(pBuf);
            xmlNodeDump(pBuf, p->doc ? p->doc : reinterpret_cast<xmlDocPtr>(p), k, 0, 0);
            sz.append(reinterpret_cast<const char*>(xmlBufferContent(pBuf)));
            sz += "\r\n";
        }
    } else {
        xmlNodeDump(pBuf, p->doc, p, 0, 0);
        sz = reinterpret_cast<const char*>(xmlBufferContent(pBuf));
    }
    xmlBufferFree(pBuf);
    return MakeBstr(sz, xmlString);
}

HRESULT selectNodes(const CNodeCtx& c, BSTR queryString, IXMLDOMNodeList** resultList) {
    if (!resultList) return E_INVALIDARG;
    *resultList = nullptr;
    if (!queryString) return E_INVALIDARG;
    std::vector<CNameTest> aSteps;
    // A path list walks from the top of the document and ignores the context node, so this way
    // fits only paths that mean the same from every node. All other queries get the full
    // evaluation below.
    const bool bQuick = ParseChildPath(c.m_pDoc, ToUtf8(queryString), &aSteps) && c.m_spTree && c.m_spTree->m_pDoc;
    // Testing the switch first saves converting the query again when nothing is logged.
    if (FastPathLogOn()) NoteFastPath("select-nodes", bQuick, ToUtf8(queryString));
    if (bQuick) return MakePathList(c.m_pDoc, c.m_spTree, std::move(aSteps), resultList);
    NodeSetHolder spSet;
    HRESULT hr = SelectNodes(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode, queryString, &spSet);
    if (FAILED(hr)) return hr;
    return MakeSelectionList(c.m_pDoc, c.m_spTree, std::move(spSet), resultList);
}

HRESULT selectSingleNode(const CNodeCtx& c, BSTR queryString, IXMLDOMNode** resultNode) {
    HRESULT hr = Out(resultNode);
    if (FAILED(hr)) return hr;
    if (!queryString) return E_INVALIDARG;
    xmlNodePtr pFirst = nullptr;
    // When the quick search answers but pFirst is null, there was no match, and MakeNode returns
    // S_FALSE; the full evaluation is not tried.
    const bool bQuick = SelectFirstMatch(c.m_pDoc, c.m_spTree, ToUtf8(queryString), &pFirst);
    if (FastPathLogOn()) NoteFastPath("select-single-node", bQuick, ToUtf8(queryString));
    if (bQuick) return MakeNode(c.m_pDoc, c.m_spTree, pFirst, resultNode);
    NodeSetHolder spSet;
    hr = SelectNodes(c.m_pDoc, c.m_spTree, c.m_ref.m_pNode, queryString, &spSet);
    if (FAILED(hr)) return hr;
    // Takes the first node in the set that can be handed out, skipping namespace nodes as
    // MakeSelectionList does. A null set, or one with namespace nodes only, ends in S_FALSE.
    if (spSet)
        for (int i = 0; i < spSet->nodeNr; ++i)
            if (spSet->nodeTab[i]->type != XML_NAMESPACE_DECL)
                return MakeNode(c.m_pDoc, c.m_spTree, spSet->nodeTab[i], resultNode);
    return S_FALSE;
}

HRESULT get_namespaceURI(const CNodeCtx& c, BSTR* namespaceURI) {
    if (!namespaceURI) return E_INVALIDARG;
    *namespaceURI = nullptr;
    if (c.m_ref.m_pNsDecl) return MakeBstr(kXmlnsNamespace, namespaceURI);
    xmlNodePtr p = c.m_ref.m_pNode;
    // The ns field may be read only on these kinds, so the test has to come before p->ns.
    bool bNamed = p->type == XML_ELEMENT_NODE || p->type == XML_ATTRIBUTE_NODE;
    return MakeBstr(bNamed && p->ns ? p->ns->href : nullptr, namespaceURI);
}

HRESULT get_prefix(const CNodeCtx& c, BSTR* prefixString) {
    if (!prefixString) return E_INVALIDARG;
    *prefixString = nullptr;
    if (c.m_ref.m_pNsDecl) return MakeBstr("xmlns", prefixString);
    xmlNodePtr p = c.m_ref.m_pNode;
    bool bNamed = p->type == XML_ELEMENT_NODE || p->type == XML_ATTRIBUTE_NODE;
    return MakeBstr(bNamed && p->ns ? p->ns->prefix : nullptr, prefixString);
}

HRESULT get_baseName(const CNodeCtx& c, BSTR* nameString) {
    if (!nameString) return E_INVALIDARG;
    *nameString = nullptr;
    // For xmlns:p the base name is p, the prefix being declared, while get_prefix gives "xmlns".
    if (c.m_ref.m_pNsDecl) return MakeBstr(c.m_ref.m_pNsDecl->prefix, nameString);
    xmlNodePtr p = c.m_ref.m_pNode;
    bool bNamed = p->type == XML_ELEMENT_NODE || p->type == XML_ATTRIBUTE_NODE || p->type == XML_PI_NODE ||
                  p->type == XML_ENTITY_REF_NODE;
    return MakeBstr(bNamed ? p->name : nullptr, nameString);
}

// Accepts a stylesheet document or any node inside one; for the latter the whole document around
// it is used. The caller must hold the returned tree for as long as it uses ppDoc, which is only a
// borrowed pointer.
static HRESULT StylesheetDoc(IXMLDOMNode* stylesheet, TreePtr* pspTree, xmlDocPtr* ppDoc) {
    CNodeRef ref;
    if (!GetNodeRef(stylesheet, &ref, pspTree, nullptr) || !ref.m_pNode) return E_INVALIDARG;
    *ppDoc = IsDocumentNode(ref.m_pNode) ? reinterpret_cast<xmlDocPtr>(ref.m_pNode) : ref.m_pNode->doc;
    return *ppDoc ? S_OK : E_INVALIDARG;
}

HRESULT transformNode(const CNodeCtx& c, IXMLDOMNode* stylesheet, BSTR* xmlString) {
    if (!xmlString) return E_INVALIDARG;
    *xmlString = nullptr;
    // Not read again after StylesheetDoc, but it keeps pStyleDoc alive during the transformation.
    TreePtr spStyleTree;
    xmlDocPtr pStyleDoc = nullptr;
    HRESULT hr = StylesheetDoc(stylesheet, &spStyleTree, &pStyleDoc);
    if (FAILED(hr)) return hr;
    XmlDocHolder pResult;
    hr = TransformTree(c.m_spTree, c.m_ref.m_pNode, pStyleDoc, &pResult);
    if (FAILED(hr)) return hr;
    // Wraps the result in a temporary context so that get_xml can write it. The node pointer is
    // taken before pResult is moved into the tree below; the move does not change the address, and
    // the tree frees the result on return.
    CNodeCtx r{nullptr, std::make_shared<CTree>(), CNodeRef{reinterpret_cast<xmlNodePtr>(pResult.get()), nullptr}};
    r.m_spTree->m_pDoc = std::move(pResult);
    return get_xml(r, xmlString);
}

HRESULT transformNodeToObject(const CNodeCtx& c, IXMLDOMNode* stylesheet, VARIANT outputObject) {
    TreePtr spStyleTree;
    xmlDocPtr pStyleDoc = nullptr;
    HRESULT hr = StylesheetDoc(stylesheet, &spStyleTree, &pStyleDoc);
    if (FAILED(hr)) return hr;
    VARIANT* pv = &outputObject;
    // Unwraps one level of reference, the form in which a caller may pass a variable that holds
    // the object.
    if (pv->vt == (VT_VARIANT | VT_BYREF) && pv->pvarVal) pv = pv->pvarVal;
    IUnknown* pOut = nullptr;
    if (pv->vt == VT_DISPATCH) pOut = pv->pdispVal;
    else if (pv->vt == VT_UNKNOWN) pOut = pv->punkVal;
    if (!pOut) return E_INVALIDARG;
    IXMLDOMDocument* pOutDoc = nullptr;
    if (FAILED(pOut->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&pOutDoc))) || !pOutDoc)
        return E_INVALIDARG;
    // Takes over the reference from QueryInterface without adding one. It also keeps pTarget
    // alive, which GetNodeRef returns without a reference.
    CRef<IXMLDOMDocument> spOutDoc(pOutDoc, false);
    CDocument* pTarget = nullptr;
    CNodeRef outRef;
    // An object that offers the document interface but comes from another implementation is
    // refused, since its tree cannot be replaced here.
    if (!GetNodeRef(pOutDoc, &outRef, nullptr, &pTarget) || !pTarget) return E_INVALIDARG;
    XmlDocHolder pResult;
    hr = TransformTree(c.m_spTree, c.m_ref.m_pNode, pStyleDoc, &pResult);
    if (FAILED(hr)) return hr;
    // Done only after the transformation has succeeded, so a failure leaves the target as it was.
    // The source and stylesheet trees are held until return, so the target may even be one of
    // those documents.
    pTarget->AdoptTree(std::move(pResult));
    return S_OK;
}

HRESULT transformNodeToBatches(const CNodeCtx& c, IXMLDOMNode* stylesheet, BSTR rowName, LONG cRows,
                               IXMLDOMStreamSink* sink) {
    // SysStringLen gives 0 for a null BSTR too, so a missing and an empty row name are both
    // refused.
    if (!sink || ::SysStringLen(rowName) == 0) return E_INVALIDARG;
    TreePtr spStyleTree;
    xmlDocPtr pStyleDoc = nullptr;
    HRESULT hr = StylesheetDoc(stylesheet, &spStyleTree, &pStyleDoc);
    if (FAILED(hr)) return hr;
    CBatches batches(ToUtf8(rowName), cRows, sink);
    XmlDocHolder pResult;
    // The batches object takes part in the transformation and must outlive it. Finish is called
    // with the resulting document only after success, and its outcome becomes that of the whole
    // call.
    hr = TransformTree(c.m_spTree, c.m_ref.m_pNode, pStyleDoc, &pResult, &batches);
    if (FAILED(hr)) return hr;
    return batches.Finish(std::move(pResult));
}

}  // namespace ops

}  // namespace xmldom
