// SelectionNamespaces.cpp - preparing the loaded document for XPath queries
// that name its elements and attributes by prefix.
//
// Binding and the stylesheet refer to a namespaced node by the prefix the
// node carries in the file ("b:price"), so every prefix the document uses
// must be declared for the document's queries, not only the first one found
// for each namespace. The declarations are written namespace by namespace in
// the order of the document's collection, each namespace's prefixes in
// document order of the first element or attribute that carries them
// (an element comes before its attributes, and they before its children).
//
// Two ways find the prefixes, with the same result. The DOM answers "the
// first element or attribute of namespace U whose prefix is none of P" with
// a walk of its own that stops at the first match, so a document with one
// or two namespaces needs a handful of such queries: one per prefix, and one
// more per namespace that finds nothing. Each costs up to a pass over the
// document, so with many namespaces or prefixes they would cost a pass
// each; past a small budget of queries the scan gives up on them and walks
// the tree once instead, through the DOM's nodes, collecting every pair of
// prefix and namespace as it goes. The walk is linear in the size of the
// document whatever the number of namespaces, but makes a node object for
// every node, which costs about as much as the budget's queries.
//
// Namespace URIs are arbitrary text. An apostrophe or quotation mark in one
// must not end the XPath literal early or break the declaration text, so
// the XPath query writes it as a literal that holds any text (XPathLiteral),
// and the declaration uses the quote the URI does not hold.
#include "datasource/XMLSource.h"

#include "common/XPathLiteral.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// First-match queries tried before the scan walks the tree instead: enough
// for two namespaces of two prefixes each (a query per prefix and one per
// namespace that finds no more).
constexpr int kQueryBudget = 6;

// The namespace of namespace declarations: the DOM lists declarations among
// an element's attributes, but XPath never sees them as attributes.
constexpr const OLECHAR* kXmlnsNamespace = OLESTR("http://www.w3.org/2000/xmlns/");

// The first element or attribute of namespace uri whose prefix is none of
// aPrefixes. An unprefixed node's prefix is the empty text.
OleString FirstNodeQuery(const OleString& uri, const std::vector<OleString>& aPrefixes) {
    OleString query = OLESTR("(//*|//@*)[namespace-uri()=") + XPathLiteral(uri);
    for (const OleString& prefix : aPrefixes) query += OLESTR(" and substring-before(name(),':')!='") + prefix + OLESTR("'");
    query += OLESTR("]");
    return query;
}

OleString ToString(BSTR bstr) { return bstr ? OleString(bstr, ::SysStringLen(bstr)) : OleString(); }

// One declaration line: xmlns:prefix='uri' (an unprefixed node gives
// "xmlns:='uri'"), quoted with the quote the URI does not hold. False when
// the URI holds both quotes and so cannot be declared.
bool AppendDeclaration(OleString& text, const OleString& prefix, const OleString& uri) {
    OLECHAR quote = OLECHR('\'');
    if (uri.find(OLECHR('\'')) != OleString::npos) {
        if (uri.find(OLECHR('"')) != OleString::npos) return false;
        quote = OLECHR('"');
    }
    text += OLESTR("xmlns:") + prefix + OLESTR("=") + quote + uri + quote + OLESTR("\n");
    return true;
}

HRESULT SetStringProperty(IXMLDOMDocument2* pDoc, LPCOLESTR pszName, const OleString& value) {
    CComBSTR bstrName(pszName);
    CComVariant varValue;
    varValue.vt = VT_BSTR;
    varValue.bstrVal = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!varValue.bstrVal) return E_OUTOFMEMORY;
    return pDoc->setProperty(bstrName, varValue);
}

// The distinct (prefix, namespace) pairs of a document's elements and
// attributes, in the order they are first met.
class CPrefixCollector {
public:
    // aNamespaces: the document's namespace collection, in its order.
    explicit CPrefixCollector(std::vector<OleString> aNamespaces) : m_aNamespaces(std::move(aNamespaces)) {
        for (size_t i = 0; i < m_aNamespaces.size(); ++i) m_mapNamespace.emplace(m_aNamespaces[i], i);
    }

    const std::vector<OleString>& Namespaces() const { return m_aNamespaces; }

    // Records that prefix is used with namespace iNamespace of the
    // collection; false when that pair was recorded before.
    bool Add(const OleString& prefix, size_t iNamespace) {
        // A prefix is a name without a colon, so the colon keeps the keys of
        // distinct pairs apart.
        if (!m_setSeen.insert(prefix + OLECHR(':') + m_aNamespaces[iNamespace]).second) return false;
        m_aUses.push_back(CUse{prefix, iNamespace});
        return true;
    }

    // Forgets every pair.
    void Clear() {
        m_setSeen.clear();
        m_aUses.clear();
    }

    // An element's own pair, then its attributes' pairs.
    HRESULT NoteElement(IXMLDOMNode* pElement) {
        HRESULT hr = Note(pElement, false);
        if (FAILED(hr)) return hr;
        CComPtr<IXMLDOMNamedNodeMap> spAttributes;
        hr = pElement->get_attributes(&spAttributes);
        if (FAILED(hr)) return hr;
        if (!spAttributes) return S_OK;
        // nextNode walks the map once; reading it by index would start over
        // at every item.
        for (;;) {
            CComPtr<IXMLDOMNode> spAttribute;
            hr = spAttributes->nextNode(&spAttribute);
            if (FAILED(hr)) return hr;
            if (!spAttribute) return S_OK;
            hr = Note(spAttribute, true);
            if (FAILED(hr)) return hr;
        }
    }

    // The SelectionNamespaces text: namespace by namespace in the
    // collection's order, each with its prefixes in the order first met. A
    // prefix bound to two URIs in the file keeps its first namespace, since
    // a second declaration would replace it and hide the nodes that carry
    // it.
    OleString Declarations() {
        std::stable_sort(m_aUses.begin(), m_aUses.end(),
                         [](const CUse& a, const CUse& b) { return a.m_iNamespace < b.m_iNamespace; });
        OleString text;
        std::unordered_set<OleString> setDeclared;
        for (const CUse& use : m_aUses) {
            if (setDeclared.count(use.m_prefix)) continue;
            if (AppendDeclaration(text, use.m_prefix, m_aNamespaces[use.m_iNamespace])) setDeclared.insert(use.m_prefix);
        }
        return text;
    }

private:
    struct CUse {
        OleString m_prefix;
        size_t m_iNamespace;
    };

    HRESULT Note(IXMLDOMNode* pNode, bool bAttribute) {
        CComBSTR bstrUri;
        HRESULT hr = pNode->get_namespaceURI(&bstrUri);
        if (FAILED(hr)) return hr;
        if (bstrUri.Length() == 0) return S_OK;
        OleString uri = ToString(bstrUri);
        if (bAttribute && uri == kXmlnsNamespace) return S_OK;
        auto it = m_mapNamespace.find(uri);
        if (it == m_mapNamespace.end()) return S_OK;
        CComBSTR bstrPrefix;
        hr = pNode->get_prefix(&bstrPrefix);
        if (FAILED(hr)) return hr;
        Add(ToString(bstrPrefix), it->second);
        return S_OK;
    }

    std::vector<OleString> m_aNamespaces;
    std::unordered_map<OleString, size_t> m_mapNamespace;
    std::unordered_set<OleString> m_setSeen;
    std::vector<CUse> m_aUses;
};

// The prefixes of every namespace by first-match queries, while they fit
// in the budget. bComplete is false when the budget ran out first; the
// collector then holds only part of the pairs.
HRESULT CollectPrefixesByQuery(IXMLDOMDocument2* pDoc, CPrefixCollector& collector, bool& bComplete) {
    bComplete = false;
    int cQueries = 0;
    const std::vector<OleString>& aNamespaces = collector.Namespaces();
    for (size_t i = 0; i < aNamespaces.size(); ++i) {
        std::vector<OleString> aPrefixes;
        for (;;) {
            if (cQueries++ == kQueryBudget) return S_OK;
            OleString query = FirstNodeQuery(aNamespaces[i], aPrefixes);
            CComBSTR bstrQuery(static_cast<int>(query.size()), query.data());
            CComPtr<IXMLDOMNode> spNode;
            HRESULT hr = pDoc->selectSingleNode(bstrQuery, &spNode);
            if (FAILED(hr) || !spNode) break;
            CComBSTR bstrPrefix;
            hr = spNode->get_prefix(&bstrPrefix);
            if (FAILED(hr)) return hr;
            OleString prefix = ToString(bstrPrefix);
            // A parser whose prefix does not match its own query would repeat
            // the same node forever.
            if (std::find(aPrefixes.begin(), aPrefixes.end(), prefix) != aPrefixes.end()) break;
            aPrefixes.push_back(prefix);
            collector.Add(prefix, i);
        }
    }
    bComplete = true;
    return S_OK;
}

// Every element below pDoc, in document order, through the DOM's child and
// sibling links. The walk keeps the open elements on a list of its own, so
// a deeply nested document does not deepen the call stack.
HRESULT CollectPrefixesByWalk(IXMLDOMNode* pDoc, CPrefixCollector& collector) {
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hr = pDoc->get_firstChild(&spNode);
    if (FAILED(hr)) return hr;
    std::vector<CComPtr<IXMLDOMNode>> aOpen;
    while (spNode) {
        DOMNodeType type = NODE_INVALID;
        hr = spNode->get_nodeType(&type);
        if (FAILED(hr)) return hr;
        if (type == NODE_ELEMENT) {
            hr = collector.NoteElement(spNode);
            if (FAILED(hr)) return hr;
            CComPtr<IXMLDOMNode> spChild;
            hr = spNode->get_firstChild(&spChild);
            if (FAILED(hr)) return hr;
            if (spChild) {
                aOpen.push_back(std::move(spNode));
                spNode = std::move(spChild);
                continue;
            }
        }
        // The next sibling of this node or of the nearest open element.
        for (;;) {
            CComPtr<IXMLDOMNode> spNext;
            hr = spNode->get_nextSibling(&spNext);
            if (FAILED(hr)) return hr;
            if (spNext) {
                spNode = std::move(spNext);
                break;
            }
            if (aOpen.empty()) {
                spNode.Release();
                break;
            }
            spNode = std::move(aOpen.back());
            aOpen.pop_back();
        }
    }
    return S_OK;
}

}  // namespace

HRESULT CXMLSource::ConfigureSelection(IXMLDOMDocument* pDoc) {
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
    if (!spDoc2) return E_NOINTERFACE;
    SetStringProperty(spDoc2, OLESTR("SelectionLanguage"), OLESTR("XPath"));

    CComPtr<IXMLDOMSchemaCollection> spNamespaces;
    HRESULT hr = spDoc2->get_namespaces(&spNamespaces);
    if (FAILED(hr)) return hr;
    LONG cNamespaces = 0;
    if (spNamespaces) {
        hr = spNamespaces->get_length(&cNamespaces);
        if (FAILED(hr)) return hr;
    }
    std::vector<OleString> aNamespaces;
    for (LONG i = 0; i < cNamespaces; ++i) {
        CComBSTR bstrUri;
        hr = spNamespaces->get_namespaceURI(i, &bstrUri);
        if (FAILED(hr)) return hr;
        // The empty namespace name cannot be bound to a prefix.
        if (bstrUri.Length() != 0) aNamespaces.push_back(ToString(bstrUri));
    }

    OleString text;
    if (!aNamespaces.empty()) {
        CPrefixCollector collector(std::move(aNamespaces));
        bool bComplete = false;
        hr = CollectPrefixesByQuery(spDoc2, collector, bComplete);
        if (FAILED(hr)) return hr;
        if (!bComplete) {
            collector.Clear();
            hr = CollectPrefixesByWalk(spDoc2, collector);
            if (FAILED(hr)) return hr;
        }
        text = collector.Declarations();
    }
    SetStringProperty(spDoc2, OLESTR("SelectionNamespaces"), text);
    return S_OK;
}
