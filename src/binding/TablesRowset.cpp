// TablesRowset.cpp - the walk of the TABLES schema rowset over the DOM.
//
// The walk is iterative, so a deeply nested document cannot exhaust the
// stack: visiting a node pushes its next sibling and then its first child,
// which keeps document order (a node, its children, then its following
// siblings) and holds at most one pending sibling per level. Attributes
// are never visited. An element with attributes or element children is a
// table; so is one that holds text and repeats under one parent, whose rows
// are its occurrences and whose column is its own text. The children of
// each element are counted once, when the element is visited, and only a
// name that comes round again there is looked into.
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

// What the walk knows of one name among an element's children.
struct CChildName {
    OleString name;
    size_t cText = 0;                 // occurrences looked into that hold text
    bool bDecided = false;            // to be listed, or known to be a structure
    bool bList = false;
    CComPtr<IXMLDOMNode> spFirst;     // the first occurrence, until a second one comes
};

// Looks into one occurrence of a repeated name: an element first (after
// notes) makes it a structure, which the walk lists by itself if it is a
// table; the second occurrence that holds text that is not blank makes it a
// table of its own text. An empty or blank occurrence decides nothing.
HRESULT LookInto(IXMLDOMNode* pChild, CChildName& state) {
    CComPtr<IXMLDOMNode> spContent;
    HRESULT hr = binder::FirstContentChild(pChild, spContent);
    if (FAILED(hr)) return hr;
    if (!spContent) return S_OK;
    if (!IsValueChild(spContent)) {
        state.bDecided = true;
        return S_OK;
    }
    bool bText = false;
    hr = HoldsText(pChild, &bText);
    if (FAILED(hr)) return hr;
    if (bText && ++state.cText == 2) state.bDecided = state.bList = true;
    return S_OK;
}

// The names of one element's children, kept from one element to the next
// so that counting the children of a row allocates nothing once the walk is
// under way: most elements have a few names, looked up in order; an
// element with many gets an index.
class CChildNames {
public:
    void Clear() {
        m_cUsed = 0;
        m_index.clear();
    }
    // The entry of name, and whether it is new.
    CChildName& Find(const OleString& name, bool& bNew) {
        bNew = false;
        if (m_cUsed > kLinear) {
            auto it = m_index.find(name);
            if (it != m_index.end()) return m_entries[it->second];
        } else {
            for (size_t i = 0; i < m_cUsed; ++i)
                if (m_entries[i].name == name) return m_entries[i];
        }
        bNew = true;
        if (m_cUsed == m_entries.size()) m_entries.emplace_back();
        CChildName& entry = m_entries[m_cUsed++];
        entry.name.assign(name);
        entry.cText = 0;
        entry.bDecided = entry.bList = false;
        entry.spFirst.Release();
        if (m_cUsed == kLinear + 1)
            for (size_t i = 0; i < m_cUsed; ++i) m_index.emplace(m_entries[i].name, i);
        else if (m_cUsed > kLinear + 1)
            m_index.emplace(entry.name, m_cUsed - 1);
        return entry;
    }
    size_t Count() const { return m_cUsed; }
    CChildName& operator[](size_t i) { return m_entries[i]; }

private:
    static constexpr size_t kLinear = 16;
    std::vector<CChildName> m_entries;
    size_t m_cUsed = 0;
    std::unordered_map<OleString, size_t> m_index;
};

// The children of pParent that hold text and repeat under it (a list of
// categories, a dictionary entry's meanings) are tables of their own text,
// appended in the order their names first occur. A name met once is never
// looked into, so the leaves of ordinary rows cost no text read.
HRESULT AddRepeatedTextChildren(IXMLDOMNode* pParent, const OleString& filter, std::unordered_set<OleString>& listed,
                                CChildNames& names, CAtlArray<CTABLESRow>& rgRows) {
    names.Clear();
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
                bool bNew = false;
                CChildName& state = names.Find(name, bNew);
                if (bNew) {
                    state.spFirst = spChild;
                } else if (!state.bDecided) {
                    if (state.spFirst) {
                        CComPtr<IXMLDOMNode> spFirst = std::move(state.spFirst);
                        hr = LookInto(spFirst, state);
                        if (FAILED(hr)) return hr;
                    }
                    if (!state.bDecided) hr = LookInto(spChild, state);
                    if (FAILED(hr)) return hr;
                }
            }
        }
        CComPtr<IXMLDOMNode> spNext;
        hr = spChild->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spChild = std::move(spNext);
    }
    // Names are listed in the order they first occur; the entries are in it.
    for (size_t i = 0; i < names.Count(); ++i) {
        CChildName& state = names[i];
        state.spFirst.Release();
        if (!state.bList) continue;
        AppendRow(state.name, rgRows);
        listed.insert(state.name);
    }
    return S_OK;
}

}  // namespace

HRESULT AddTableRows(IXMLDOMNode* pStart, LPCOLESTR pszFilter, CAtlArray<CTABLESRow>& rgRows) {
    return RunStageStep([&]() -> HRESULT {
        const OleString filter(pszFilter ? pszFilter : OLESTR(""));
        // Names are kept whole here, so that a name is listed once even
        // when it is longer than the text columns.
        std::unordered_set<OleString> listed;
        for (size_t i = 0; i < rgRows.GetCount(); ++i) listed.insert(rgRows[i].m_szTable);

        CChildNames childNames;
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
                hr = AddRepeatedTextChildren(spNode, filter, listed, childNames, rgRows);
                if (FAILED(hr)) return hr;
            }

            CComPtr<IXMLDOMNode> spNext;
            hr = spNode->get_nextSibling(&spNext);
            if (FAILED(hr)) return hr;
            if (spNext) pending.push_back(std::move(spNext));
            if (spFirstChild) pending.push_back(std::move(spFirstChild));
        }
        return S_OK;
    });
}
