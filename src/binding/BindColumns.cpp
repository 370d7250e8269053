// BindColumns.cpp - table and column names meet the document.
//
// A table is an element name; its columns are read off the first element of
// that name in document order: the "rowid" pseudo-column, then the
// attributes in the order of the attribute map, then the leaf children in
// document order up to the first repetition of the first child's name (the
// point where a row's children start to repeat as a list). Only that one
// element is inspected, never the other rows, so binding costs the same for
// a document of ten rows or ten million.
//
// Names are compared as exact UTF-16 texts. Paths are built as growing wide
// strings, so a table name of any length or script is looked up as written.
#include "binding/BoundSelect.h"
#include "binding/ColumnType.h"
#include "binding/XmlName.h"
#include "query/SqlNode.h"

#include <xmldom.h>

#include <cstring>
#include <new>

namespace {

bool EqualText(const OLECHAR* psz1, unsigned int cch1, const OLECHAR* psz2, unsigned int cch2) {
    return cch1 == cch2 && (cch1 == 0 || std::memcmp(psz1, psz2, cch1 * sizeof(OLECHAR)) == 0);
}

unsigned int TextLength(const OLECHAR* psz) {
    unsigned int n = 0;
    if (psz)
        while (psz[n]) ++n;
    return n;
}

bool EqualBstr(const CComBSTR& a, const OLECHAR* psz) {
    return EqualText(a.m_str, a.Length(), psz, TextLength(psz));
}

// Prefixes that belong to XML itself, to stylesheets and to schema instances
// (xml:lang, xmlns:p, xsl:..., xsi:type) and never name data.
bool IsReservedPrefix(const CComBSTR& bstrPrefix) {
    if (bstrPrefix.Length() < 3) return false;
    const OLECHAR* p = bstrPrefix.m_str;
    return p[0] == u'x' && ((p[1] == u'm' && p[2] == u'l') || (p[1] == u's' && (p[2] == u'l' || p[2] == u'i')));
}

// A namespace declaration without a prefix (xmlns="uri") is markup, not data,
// like the declarations that carry the prefix xmlns.
bool IsDefaultNamespaceDeclaration(const CComBSTR& bstrName) { return EqualBstr(bstrName, u"xmlns"); }

// AddNamespace's work. bReserved tells a reserved prefix from a failing DOM call.
HRESULT RecordNamespace(CXMLQuery& query, IXMLDOMNode* pNode, bool& bReserved) {
    bReserved = false;
    CComBSTR bstrPrefix;
    if (FAILED(pNode->get_prefix(&bstrPrefix))) bstrPrefix.Empty();
    if (bstrPrefix.Length() == 0) return S_OK;
    if (IsReservedPrefix(bstrPrefix)) {
        bReserved = true;
        return E_FAIL;
    }
    if (query.FindNamespace(bstrPrefix) >= 0) return S_OK;

    CNamespaceEntry entry;
    HRESULT hr = pNode->get_namespaceURI(&entry.m_bstrUri);
    if (FAILED(hr)) return hr;
    entry.m_bstrPrefix.Attach(bstrPrefix.Detach());
    query.m_aNamespaces.Add(entry);
    return S_OK;
}

// Appends the table's "rowid" pseudo-column: always a string, never aliased.
void AddRowidColumn(CXMLQuery& query, const CComBSTR& bstrTable) {
    CColumnEntry entry;
    entry.m_bstrName = u"rowid";
    entry.m_bstrTable = bstrTable;
    entry.m_bAttribute = 0;
    entry.dwFlags = DBCOLUMNFLAGS_ISROWID;
    entry.pTypeInfo = nullptr;
    entry.columnid.uGuid.guid = GUID_NULL;
    entry.columnid.eKind = DBKIND_NAME;
    SetColumnType(entry, CXMLQuery::XMLTYPE_STRING, query.m_lMaxStringLength);
    query.m_aColumns.Add(entry);
}

// One table: the first element of its name, then its columns.
HRESULT BindTable(CXMLQuery& query, IXMLDOMDocument* pDoc, CSqlNode* pSelectList, size_t iTable) {
    CComBSTR bstrTable(query.m_aTables[iTable].m_bstrName);
    // A name no element can carry matches no element; it never reaches XPath.
    if (!IsXmlQualifiedName(bstrTable)) return query.m_bProtectMissingTables ? S_OK : DB_E_NOTABLE;
    CComBSTR bstrPath(u"//");
    bstrPath += bstrTable;

    CComPtr<IXMLDOMNode> spElement;
    HRESULT hr = pDoc->selectSingleNode(bstrPath, &spElement);
    if (FAILED(hr)) return hr;
    if (!spElement) return query.m_bProtectMissingTables ? S_OK : DB_E_NOTABLE;

    bool bReserved = false;
    hr = RecordNamespace(query, spElement, bReserved);
    if (bReserved) return DB_E_BADTABLEID;
    if (FAILED(hr)) return hr;

    AddRowidColumn(query, bstrTable);

    // Attributes, in the order of the attribute map.
    CComPtr<IXMLDOMNamedNodeMap> spAttributes;
    hr = spElement->get_attributes(&spAttributes);
    if (FAILED(hr)) return hr;
    while (spAttributes) {
        CComPtr<IXMLDOMNode> spAttribute;
        hr = spAttributes->nextNode(&spAttribute);
        if (FAILED(hr)) return hr;
        if (!spAttribute) break;
        CComBSTR bstrName;
        hr = spAttribute->get_nodeName(&bstrName);
        if (FAILED(hr)) return hr;
        if (IsDefaultNamespaceDeclaration(bstrName)) continue;
        hr = RecordNamespace(query, spAttribute, bReserved);
        if (bReserved) continue;
        if (FAILED(hr)) return hr;
        hr = query.AddColumn(pSelectList, spAttribute, bstrTable, bstrName, 1);
        if (FAILED(hr)) return hr;
    }

    // Children, in document order, until the first child's name comes round again.
    CComPtr<IXMLDOMNode> spChild;
    hr = spElement->get_firstChild(&spChild);
    if (FAILED(hr)) return hr;
    CComBSTR bstrFirstName;
    bool bHaveFirstName = false;
    while (spChild) {
        CComBSTR bstrName;
        hr = spChild->get_nodeName(&bstrName);
        if (FAILED(hr)) return hr;
        if (bHaveFirstName) {
            if (EqualText(bstrName.m_str, bstrName.Length(), bstrFirstName.m_str, bstrFirstName.Length())) break;
        } else {
            bstrFirstName = bstrName;
            bHaveFirstName = true;
        }
        hr = RecordNamespace(query, spChild, bReserved);
        if (FAILED(hr) && !bReserved) return hr;
        if (SUCCEEDED(hr)) {
            hr = query.AddColumn(pSelectList, spChild, bstrTable, bstrName, 0);
            if (FAILED(hr)) return hr;
        }
        CComPtr<IXMLDOMNode> spNext;
        hr = spChild->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spChild = std::move(spNext);
    }
    return S_OK;
}

}  // namespace

HRESULT CXMLQuery::BindColumns(IXMLDOMDocument* pDoc, CSqlNode* pRoot) {
    if (pDoc == nullptr || pRoot == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        CSqlNode* pSelectList = pRoot->m_pChild;
        for (size_t i = 0; i < m_aTables.GetCount(); ++i) {
            HRESULT hr = BindTable(*this, pDoc, pSelectList, i);
            if (FAILED(hr)) return hr;
        }
        for (size_t i = 0; i < m_aColumns.GetCount(); ++i) m_aColumns[i].FixNamePointers();
        return S_OK;
    });
}

HRESULT CXMLQuery::AddNamespace(IXMLDOMNode* pNode) {
    if (pNode == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        bool bReserved = false;
        return RecordNamespace(*this, pNode, bReserved);
    });
}

LONG CXMLQuery::FindNamespace(LPCOLESTR pszPrefix) const {
    unsigned int cchPrefix = TextLength(pszPrefix);
    for (size_t i = 0; i < m_aNamespaces.GetCount(); ++i) {
        const CComBSTR& bstr = m_aNamespaces[i].m_bstrPrefix;
        if (EqualText(bstr.m_str, bstr.Length(), pszPrefix, cchPrefix)) return LONG(i);
    }
    return -1;
}

HRESULT CXMLQuery::AddColumn(CSqlNode* pSelectList, IXMLDOMNode* pNode, BSTR bstrTable, BSTR bstrName,
                             BYTE bAttribute) {
    if (pNode == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        // A column holds a value: no children, or a first child that is text,
        // CDATA or a comment. Only the first child decides. Anything else is a
        // structure, and the DOM's own "#text"-style nodes are never columns.
        CComPtr<IXMLDOMNode> spFirst;
        HRESULT hr = pNode->get_firstChild(&spFirst);
        if (FAILED(hr)) return hr;
        unsigned int cchName = ::SysStringLen(bstrName);
        if (cchName > 0 && bstrName[0] == u'#') return S_OK;
        if (spFirst) {
            DOMNodeType eType = NODE_INVALID;
            hr = spFirst->get_nodeType(&eType);
            if (FAILED(hr)) return hr;
            if (eType != NODE_TEXT && eType != NODE_CDATA_SECTION && eType != NODE_COMMENT) return S_OK;
        }

        XMLTypeKind eKind = GetSchemaColumnType(pNode);
        if (eKind == XMLTYPE_UNTYPED) eKind = GetNodeDataType(pNode);

        CColumnEntry entry;
        entry.m_bAttribute = bAttribute;
        entry.m_bstrName = CComBSTR(int(cchName), bstrName);
        entry.m_bstrTable = CComBSTR(int(::SysStringLen(bstrTable)), bstrTable);
        entry.columnid.uGuid.guid = GUID_NULL;
        entry.columnid.eKind = DBKIND_NAME;
        entry.pTypeInfo = nullptr;
        entry.dwFlags = DBCOLUMNFLAGS_WRITE;
        SetColumnType(entry, eKind, m_lMaxStringLength);

        entry.m_bstrAlias = binder::FindAlias(pSelectList, bstrTable, bstrName);

        entry.FixNamePointers();
        m_aColumns.Add(entry);
        return S_OK;
    });
}
