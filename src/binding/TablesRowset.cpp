// TablesRowset.cpp - the walk of the TABLES schema rowset over the DOM.
//
// The walk is iterative, so a deeply nested document cannot exhaust the
// stack: visiting a node pushes its next sibling and then its first child,
// which keeps document order (a node, its children, then its following
// siblings) and holds at most one pending sibling per level. Attributes
// are never visited. An element with attributes or element children is a
// table; so is one that holds text and repeats under one parent, whose rows
// are its occurrences and whose column is its own text. The children of
// each element are counted once, when the element is visited.
#include "binding/TablesRowset.h"

#include "binding/BoundSelect.h"
#include "common/ValueShape.h"

#include <xmldom.h>

#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

HRESULT NodeName(IXMLDOMNode* pNode, OleString* pName) {
    pName->clear();
    CComBSTR bstrName;
    HRESULT hr = pNode->get_nodeName(&bstrName);
    if (FAILED(hr)) return hr;
    if (bstrName.m_str) pName->assign(bstrName.m_str, ::SysStringLen(bstrName.m_str));
    return S_OK;
}

// A first content child of these kinds (comments and processing
// instructions passed over) makes its parent a value, not a table.
bool IsValueChild(IXMLDOMNode* pChild) {
    DOMNodeType type = NODE_INVALID;
    if (FAILED(pChild->get_nodeType(&type))) return false;
    return type == NODE_TEXT || type == NODE_CDATA_SECTION;
}

// Whether the node carries at least one attribute. A node without an
// attribute map (anything but an element) has none.
HRESULT HasAttributes(IXMLDOMNode* pNode, bool* pbHas) {
    *pbHas = false;
    CComPtr<IXMLDOMNamedNodeMap> spAttributes;
    HRESULT hr = pNode->get_attributes(&spAttributes);
    if (FAILED(hr)) return hr;
    if (!spAttributes) return S_OK;
    LONG cAttributes = 0;
    hr = spAttributes->get_length(&cAttributes);
    if (FAILED(hr)) return hr;
    *pbHas = cAttributes > 0;
    return S_OK;
}

// Text columns hold 128 characters; a longer name is cut in both.
void AppendRow(const OleString& name, CAtlArray<CTABLESRow>& rgRows) {
    CTABLESRow row;
    AtlCopyText(row.m_szTable, std::size(row.m_szTable), name.c_str());
    AtlCopyText(row.m_szType, std::size(row.m_szType), OLESTR("TABLE"));
    AtlCopyText(row.m_szDesc, std::size(row.m_szDesc), name.c_str());
    rgRows.Add(row);
}

// Whether pNode holds text of its own: a text or CDATA child that is not
// blank, whatever else it holds.
HRESULT HoldsText(IXMLDOMNode* pNode, bool* pbText) {
    *pbText = false;
    CComPtr<IXMLDOMNode> spChild;
    HRESULT hr = pNode->get_firstChild(&spChild);
    if (FAILED(hr)) return hr;
    while (spChild && !*pbText) {
        if (IsValueChild(spChild)) {
            CComBSTR bstrText;
            hr = spChild->get_text(&bstrText);
            if (FAILED(hr)) return hr;
            *pbText = ShapeOfValue(OleStringView(bstrText.m_str ? bstrText.m_str : OLESTR(""), bstrText.Length())) !=
                      ValueShape::Empty;
        }
        CComPtr<IXMLDOMNode> spNext;
        hr = spChild->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spChild = std::move(spNext);
    }
    return S_OK;
}

// The children of pParent that hold text and repeat under it (a list of
// categories, a dictionary entry's meanings) are tables of their own text:
// appended in the order their names first occur, each name once.
HRESULT AddRepeatedTextChildren(IXMLDOMNode* pParent, const OleString& filter, std::unordered_set<OleString>& listed,
                                CAtlArray<CTABLESRow>& rgRows) {
    std::vector<OleString> order;
    std::unordered_map<OleString, size_t> counts;
    CComPtr<IXMLDOMNode> spChild;
    HRESULT hr = pParent->get_firstChild(&spChild);
    if (FAILED(hr)) return hr;
    OleString name;
    while (spChild) {
        DOMNodeType type = NODE_INVALID;
        hr = spChild->get_nodeType(&type);
        if (FAILED(hr)) return hr;
        if (type == NODE_ELEMENT) {
            hr = NodeName(spChild, &name);
            if (FAILED(hr)) return hr;
            if ((filter.empty() || filter == name) && listed.find(name) == listed.end()) {
                bool bText = false;
                hr = HoldsText(spChild, &bText);
                if (FAILED(hr)) return hr;
                if (bText && counts[name]++ == 0) order.push_back(name);
            }
        }
        CComPtr<IXMLDOMNode> spNext;
        hr = spChild->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spChild = std::move(spNext);
    }
    for (const OleString& candidate : order) {
        if (counts[candidate] < 2) continue;
        AppendRow(candidate, rgRows);
        listed.insert(candidate);
    }
    return S_OK;
}

}  // namespace

HRESULT AddTableRows(IXMLDOMNode* pStart, LPCOLESTR pszFilter, CAtlArray<CTABLESRow>& rgRows) {
    try {
        const OleString filter(pszFilter ? pszFilter : OLESTR(""));
        // Names are kept whole here, so that a name is listed once even
        // when it is longer than the text columns.
        std::unordered_set<OleString> listed;
        for (size_t i = 0; i < rgRows.GetCount(); ++i) listed.insert(rgRows[i].m_szTable);

        std::vector<CComPtr<IXMLDOMNode>> pending;
        if (pStart) pending.emplace_back(pStart);
        while (!pending.empty()) {
            CComPtr<IXMLDOMNode> spNode = std::move(pending.back());
            pending.pop_back();

            // A failed call ends the walk: skipping the node, its children
            // or its siblings would drop tables without a word.
            OleString name;
            HRESULT hr = NodeName(spNode, &name);
            if (FAILED(hr)) return hr;
            CComPtr<IXMLDOMNode> spFirstChild;
            hr = spNode->get_firstChild(&spFirstChild);
            if (FAILED(hr)) return hr;
            CComPtr<IXMLDOMNode> spContent;
            hr = binder::FirstContentChild(spNode, spContent);
            if (FAILED(hr)) return hr;

            // The tests in this order; the attribute map is asked for only
            // when all the others hold.
            bool bTable = (filter.empty() || filter == name) && !name.empty() && name[0] != OLECHR('#') &&
                          listed.find(name) == listed.end() && (!spContent || !IsValueChild(spContent));
            if (bTable) {
                bool bAttributes = false;
                hr = HasAttributes(spNode, &bAttributes);
                if (FAILED(hr)) return hr;
                bTable = bAttributes || spContent;
            }
            if (bTable) {
                AppendRow(name, rgRows);
                listed.insert(name);
            }
            if (spContent) {
                hr = AddRepeatedTextChildren(spNode, filter, listed, rgRows);
                if (FAILED(hr)) return hr;
            }

            CComPtr<IXMLDOMNode> spNext;
            hr = spNode->get_nextSibling(&spNext);
            if (FAILED(hr)) return hr;
            if (spNext) pending.push_back(std::move(spNext));
            if (spFirstChild) pending.push_back(std::move(spFirstChild));
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
