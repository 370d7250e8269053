// TablesWalkFaultsTest.cpp - the TABLES walk over nodes whose DOM calls
// fail: which failures end the walk, which only hide a name, a child or a
// sibling, and that the attribute map is asked for only when everything
// else already makes the node a table.
#include "binding/TablesRowset.h"

#include <xmldom.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A node of a small hand-built tree. Every call the walk does not make
// answers E_NOTIMPL.
class CFakeNode : public IXMLDOMNode {
public:
    std::u16string m_name;
    DOMNodeType m_type = NODE_ELEMENT;
    bool m_bAttributeMap = true;    // an element has a map; other kinds have none
    LONG m_cAttributes = 0;
    HRESULT m_hrName = S_OK;
    HRESULT m_hrFirstChild = S_OK;
    HRESULT m_hrNextSibling = S_OK;
    HRESULT m_hrAttributes = S_OK;
    std::vector<CFakeNode*> m_rgChildren;
    CFakeNode* m_pParent = nullptr;
    int m_cAttributeCalls = 0;
    std::u16string m_text = u"text";  // what get_text gives

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, IID_IXMLDOMNode))
            return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMNode*>(this);
        return S_OK;
    }
    // The tree owns its nodes; references are not counted.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

    STDMETHOD(get_nodeName)(BSTR* name) override {
        *name = nullptr;
        if (FAILED(m_hrName)) return m_hrName;
        *name = ::SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return S_OK;
    }
    STDMETHOD(get_nodeType)(DOMNodeType* type) override {
        *type = m_type;
        return S_OK;
    }
    STDMETHOD(get_firstChild)(IXMLDOMNode** ppChild) override {
        *ppChild = nullptr;
        if (FAILED(m_hrFirstChild)) return m_hrFirstChild;
        if (m_rgChildren.empty()) return S_FALSE;
        *ppChild = m_rgChildren.front();
        return S_OK;
    }
    STDMETHOD(get_nextSibling)(IXMLDOMNode** ppNext) override {
        *ppNext = nullptr;
        if (FAILED(m_hrNextSibling)) return m_hrNextSibling;
        if (m_pParent == nullptr) return S_FALSE;
        auto& siblings = m_pParent->m_rgChildren;
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == this) {
                *ppNext = siblings[i + 1];
                return S_OK;
            }
        return S_FALSE;
    }
    STDMETHOD(get_text)(BSTR* text) override {
        *text = ::SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return S_OK;
    }
    STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** ppMap) override;

#define FAKE_NOTIMPL(method, ...) \
    STDMETHOD(method)(__VA_ARGS__) override { return E_NOTIMPL; }
    FAKE_NOTIMPL(GetTypeInfoCount, UINT*)
    FAKE_NOTIMPL(GetTypeInfo, UINT, LCID, ITypeInfo**)
    FAKE_NOTIMPL(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    FAKE_NOTIMPL(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
    FAKE_NOTIMPL(get_nodeValue, VARIANT*)
    FAKE_NOTIMPL(put_nodeValue, VARIANT)
    FAKE_NOTIMPL(get_parentNode, IXMLDOMNode**)
    FAKE_NOTIMPL(get_childNodes, IXMLDOMNodeList**)
    FAKE_NOTIMPL(get_lastChild, IXMLDOMNode**)
    FAKE_NOTIMPL(get_previousSibling, IXMLDOMNode**)
    FAKE_NOTIMPL(insertBefore, IXMLDOMNode*, VARIANT, IXMLDOMNode**)
    FAKE_NOTIMPL(replaceChild, IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode**)
    FAKE_NOTIMPL(removeChild, IXMLDOMNode*, IXMLDOMNode**)
    FAKE_NOTIMPL(appendChild, IXMLDOMNode*, IXMLDOMNode**)
    FAKE_NOTIMPL(hasChildNodes, VARIANT_BOOL*)
    FAKE_NOTIMPL(get_ownerDocument, IXMLDOMDocument**)
    FAKE_NOTIMPL(cloneNode, VARIANT_BOOL, IXMLDOMNode**)
    FAKE_NOTIMPL(get_nodeTypeString, BSTR*)
    FAKE_NOTIMPL(put_text, BSTR)
    FAKE_NOTIMPL(get_specified, VARIANT_BOOL*)
    FAKE_NOTIMPL(get_definition, IXMLDOMNode**)
    FAKE_NOTIMPL(get_nodeTypedValue, VARIANT*)
    FAKE_NOTIMPL(put_nodeTypedValue, VARIANT)
    FAKE_NOTIMPL(get_dataType, VARIANT*)
    FAKE_NOTIMPL(put_dataType, BSTR)
    FAKE_NOTIMPL(get_xml, BSTR*)
    FAKE_NOTIMPL(transformNode, IXMLDOMNode*, BSTR*)
    FAKE_NOTIMPL(selectNodes, BSTR, IXMLDOMNodeList**)
    FAKE_NOTIMPL(selectSingleNode, BSTR, IXMLDOMNode**)
    FAKE_NOTIMPL(get_parsed, VARIANT_BOOL*)
    FAKE_NOTIMPL(get_namespaceURI, BSTR*)
    FAKE_NOTIMPL(get_prefix, BSTR*)
    FAKE_NOTIMPL(get_baseName, BSTR*)
    FAKE_NOTIMPL(transformNodeToObject, IXMLDOMNode*, VARIANT)
};

// The attribute map of a fake node: only its length is ever read.
class CFakeAttributes final : public IXMLDOMNamedNodeMap {
public:
    explicit CFakeAttributes(LONG cAttributes) : m_cAttributes(cAttributes) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IXMLDOMNamedNodeMap)) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMNamedNodeMap*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_cRef; }
    STDMETHOD_(ULONG, Release)() override {
        ULONG c = --m_cRef;
        if (c == 0) delete this;
        return c;
    }
    STDMETHOD(get_length)(LONG* pcLength) override {
        *pcLength = m_cAttributes;
        return S_OK;
    }
    FAKE_NOTIMPL(GetTypeInfoCount, UINT*)
    FAKE_NOTIMPL(GetTypeInfo, UINT, LCID, ITypeInfo**)
    FAKE_NOTIMPL(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    FAKE_NOTIMPL(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
    FAKE_NOTIMPL(getNamedItem, BSTR, IXMLDOMNode**)
    FAKE_NOTIMPL(setNamedItem, IXMLDOMNode*, IXMLDOMNode**)
    FAKE_NOTIMPL(removeNamedItem, BSTR, IXMLDOMNode**)
    FAKE_NOTIMPL(get_item, LONG, IXMLDOMNode**)
    FAKE_NOTIMPL(getQualifiedItem, BSTR, BSTR, IXMLDOMNode**)
    FAKE_NOTIMPL(removeQualifiedItem, BSTR, BSTR, IXMLDOMNode**)
    FAKE_NOTIMPL(nextNode, IXMLDOMNode**)
    FAKE_NOTIMPL(reset)
    FAKE_NOTIMPL(get__newEnum, IUnknown**)
#undef FAKE_NOTIMPL

private:
    ULONG m_cRef = 1;
    LONG m_cAttributes;
};

HRESULT CFakeNode::get_attributes(IXMLDOMNamedNodeMap** ppMap) {
    ++m_cAttributeCalls;
    *ppMap = nullptr;
    if (FAILED(m_hrAttributes)) return m_hrAttributes;
    if (!m_bAttributeMap) return S_FALSE;
    *ppMap = new CFakeAttributes(m_cAttributes);
    return S_OK;
}

// A tree under one root; nodes live as long as the tree.
class CFakeTree {
public:
    CFakeNode* Add(CFakeNode* pParent, const char16_t* pszName, LONG cAttributes = 0,
                   DOMNodeType type = NODE_ELEMENT) {
        m_rgNodes.push_back(std::make_unique<CFakeNode>());
        CFakeNode* p = m_rgNodes.back().get();
        p->m_name = pszName;
        p->m_type = type;
        p->m_bAttributeMap = type == NODE_ELEMENT;
        p->m_cAttributes = cAttributes;
        p->m_pParent = pParent;
        if (pParent) pParent->m_rgChildren.push_back(p);
        return p;
    }

private:
    std::vector<std::unique_ptr<CFakeNode>> m_rgNodes;
};

std::vector<std::u16string> Names(const CAtlArray<CTABLESRow>& rgRows) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < rgRows.GetCount(); ++i) names.push_back(rgRows[i].m_szTable);
    return names;
}

using Names16 = std::vector<std::u16string>;

// <R><A x/><B/><C y/></R>, with B's attribute map failing: the walk ends
// there with that code, and the rows before it stay.
TEST(TablesWalkFaults, AttributeMapFailureEndsTheWalk) {
    CFakeTree tree;
    CFakeNode* pRoot = tree.Add(nullptr, u"R");
    tree.Add(pRoot, u"A", 1);
    tree.Add(pRoot, u"B")->m_hrAttributes = E_UNEXPECTED;
    tree.Add(pRoot, u"C", 1);
    CAtlArray<CTABLESRow> rgRows;
    EXPECT_EQ(E_UNEXPECTED, AddTableRows(pRoot, nullptr, rgRows));
    EXPECT_EQ((Names16{u"R", u"A"}), Names(rgRows));
}

// Only a node that would otherwise be a table has its attributes read: a
// repeated name, a filtered-out name, a "#" name and a node whose first
// child is text never reach a failing map.
TEST(TablesWalkFaults, AttributeMapIsAskedForLast) {
    CFakeTree tree;
    CFakeNode* pRoot = tree.Add(nullptr, u"R");
    CFakeNode* pFirst = tree.Add(pRoot, u"A", 1);
    CFakeNode* pRepeat = tree.Add(pRoot, u"A");
    CFakeNode* pText = tree.Add(pRoot, u"V");
    tree.Add(pText, u"#text", 0, NODE_TEXT);
    CFakeNode* pHash = tree.Add(pRoot, u"#weird");
    for (CFakeNode* p : {pRepeat, pText, pHash}) p->m_hrAttributes = E_UNEXPECTED;
    CAtlArray<CTABLESRow> rgRows;
    EXPECT_EQ(S_OK, AddTableRows(pRoot, nullptr, rgRows));
    EXPECT_EQ((Names16{u"R", u"A"}), Names(rgRows));
    EXPECT_EQ(1, pFirst->m_cAttributeCalls);
    for (CFakeNode* p : {pRepeat, pText, pHash}) EXPECT_EQ(0, p->m_cAttributeCalls);

    // With a filter, the other names are not asked either.
    pFirst->m_hrAttributes = E_UNEXPECTED;
    CAtlArray<CTABLESRow> rgFiltered;
    EXPECT_EQ(S_OK, AddTableRows(pRoot, u"R", rgFiltered));
    EXPECT_EQ((Names16{u"R"}), Names(rgFiltered));
}

// A failed name, first child or next sibling ends the walk with its
// HRESULT, as a failed attribute map does: going on would leave out the
// tables below or after the node without a word. The rows found before
// stay.
TEST(TablesWalkFaults, FailedNavigationEndsTheWalk) {
    struct Case {
        const char* what;
        HRESULT CFakeNode::*phr;
        Names16 before;
    };
    const Case cases[] = {
        {"name", &CFakeNode::m_hrName, Names16{u"R"}},
        {"first child", &CFakeNode::m_hrFirstChild, Names16{u"R"}},
        // asked first when R's children are counted for repeated text
        {"next sibling", &CFakeNode::m_hrNextSibling, Names16{u"R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeTree tree;
        CFakeNode* pRoot = tree.Add(nullptr, u"R");
        CFakeNode* pFailing = tree.Add(pRoot, u"Failing", 1);
        tree.Add(pFailing, u"Under", 1);
        tree.Add(pRoot, u"After", 1);
        pFailing->*c.phr = E_UNEXPECTED;
        CAtlArray<CTABLESRow> rgRows;
        EXPECT_EQ(E_UNEXPECTED, AddTableRows(pRoot, nullptr, rgRows));
        EXPECT_EQ(c.before, Names(rgRows));
    }
}

}  // namespace
