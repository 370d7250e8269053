// BindColumns.cpp - table and column names meet the document.
//
// A table is an element name; its columns are read off the elements of that
// name in document order: the "rowid" pseudo-column, then the attributes in
// the order of the attribute map, then the leaf children in document order
// up to the first repetition of the first child's name (the point where a
// row's children start to repeat as a list). Comments and processing
// instructions among the children are passed over. By default only the first
// element is inspected, so binding costs the same for a document of ten rows
// or ten million; the option "Column Scan Rows" reads the first N elements,
// or all of them, and the catalogue is the union of their columns in the
// order they are first met.
//
// A table name without a prefix that no element in no namespace carries
// names the elements of that local name in a default namespace: the one in
// scope on the first element of that name without a prefix. XPath reads an
// unprefixed name as no namespace, so the binder declares a prefix of its
// own for that URI ("d", else "d2", "d3" ...: never one the document
// uses) and the stylesheet reaches the rows, and their children of a
// default namespace, through it. Attributes without a prefix are in no
// namespace and keep their names. A name that elements in no namespace
// carry keeps meaning those elements.
//
// Names are compared as exact UTF-16 texts. Paths are built as growing wide
// strings, so a table name of any length or script is looked up as written.
#include "binding/BoundSelect.h"
#include "binding/ColumnType.h"
#include "common/OleText.h"
#include "common/ValueShape.h"
#include "common/XPathLiteral.h"
#include "query/SqlNode.h"

#include <xmldom.h>

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

bool EqualBstr(const CComBSTR& a, const OLECHAR* psz) {
    return OleTextEquals(a.m_str, a.Length(), psz, OleTextLength(psz));
}

// Prefixes that belong to XML itself, to stylesheets and to schema instances
// (xml:lang, xmlns:p, xsl:..., xsi:type) and never name data.
bool IsReservedPrefix(const CComBSTR& bstrPrefix) {
    if (bstrPrefix.Length() < 3) return false;
    const OLECHAR* p = bstrPrefix.m_str;
    return p[0] == OLECHR('x') && ((p[1] == OLECHR('m') && p[2] == OLECHR('l')) || (p[1] == OLECHR('s') && (p[2] == OLECHR('l') || p[2] == OLECHR('i'))));
}

// A namespace declaration without a prefix (xmlns="uri") is markup, not data,
// like the declarations that carry the prefix xmlns.
bool IsDefaultNamespaceDeclaration(const CComBSTR& bstrName) { return EqualBstr(bstrName, OLESTR("xmlns")); }

LONG FindPrefix(const std::vector<CBoundNamespace>& namespaces, LPCOLESTR pszPrefix) {
    size_t cchPrefix = OleTextLength(pszPrefix);
    for (size_t i = 0; i < namespaces.size(); ++i) {
        const CComBSTR& bstr = namespaces[i].m_bstrPrefix;
        if (OleTextEquals(bstr.m_str, bstr.Length(), pszPrefix, cchPrefix)) return LONG(i);
    }
    return -1;
}

// AddNamespace's work. bReserved tells a reserved prefix from a failing DOM call.
HRESULT RecordNamespace(std::vector<CBoundNamespace>& namespaces, IXMLDOMNode* pNode, bool& bReserved) {
    bReserved = false;
    CComBSTR bstrPrefix;
    if (FAILED(pNode->get_prefix(&bstrPrefix))) bstrPrefix.Empty();
    if (bstrPrefix.Length() == 0) return S_OK;
    if (IsReservedPrefix(bstrPrefix)) {
        bReserved = true;
        return E_FAIL;
    }
    if (FindPrefix(namespaces, bstrPrefix) >= 0) return S_OK;

    CBoundNamespace entry;
    HRESULT hr = pNode->get_namespaceURI(&entry.m_bstrUri);
    if (FAILED(hr)) return hr;
    entry.m_bstrPrefix.Attach(bstrPrefix.Detach());
    namespaces.push_back(std::move(entry));
    return S_OK;
}

bool HasColon(const CComBSTR& bstr) {
    for (unsigned int i = 0; i < bstr.Length(); ++i)
        if (bstr.m_str[i] == OLECHR(':')) return true;
    return false;
}

// Whether the document's selection declarations (one "xmlns:p='uri'" for
// every prefix it uses) or the plan already hold the prefix.
bool PrefixTaken(const CBoundSelect& plan, const OleString& declarations, const OleString& prefix) {
    if (FindPrefix(plan.m_namespaces, prefix.c_str()) >= 0) return true;
    const OleString key = OLESTR("xmlns:") + prefix + OLESTR("=");
    for (size_t at = declarations.find(key); at != OleString::npos; at = declarations.find(key, at + 1)) {
        if (at == 0 || declarations[at - 1] == OLECHR('\n') || declarations[at - 1] == OLECHR(' ') ||
            declarations[at - 1] == OLECHR('\t') || declarations[at - 1] == OLECHR('\r'))
            return true;
    }
    return false;
}

// The prefix the binder declares for the default namespace bstrUri, added
// to the plan's namespaces the first time the URI is met.
HRESULT DefaultPrefix(CBoundSelect& plan, IXMLDOMDocument* pDoc, const CComBSTR& bstrUri, CComBSTR& bstrPrefix) {
    for (const CBoundNamespace& ns : plan.m_namespaces) {
        if (ns.m_bDefault && OleTextEquals(ns.m_bstrUri.m_str, ns.m_bstrUri.Length(), bstrUri.m_str, bstrUri.Length())) {
            bstrPrefix = ns.m_bstrPrefix;
            return S_OK;
        }
    }
    OleString declarations;
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
    if (spDoc2) {
        CComVariant var;
        if (SUCCEEDED(spDoc2->getProperty(CComBSTR(OLESTR("SelectionNamespaces")), &var)) && var.vt == VT_BSTR &&
            var.bstrVal)
            declarations.assign(var.bstrVal, ::SysStringLen(var.bstrVal));
    }
    OleString prefix = OLESTR("d");
    for (unsigned int n = 2; PrefixTaken(plan, declarations, prefix); ++n) {
        prefix = OLESTR("d");
        for (unsigned int k = n; k; k /= 10) prefix.insert(prefix.begin() + 1, static_cast<OLECHAR>(OLECHR('0') + k % 10));
    }
    CBoundNamespace entry;
    entry.m_bstrPrefix = CComBSTR(static_cast<int>(prefix.size()), prefix.data());
    entry.m_bstrUri = bstrUri;
    entry.m_bDefault = true;
    bstrPrefix = entry.m_bstrPrefix;
    plan.m_namespaces.push_back(std::move(entry));
    return S_OK;
}

// The XPath name of an element that carries no prefix but is in a
// namespace: "d:name" with the binder's prefix for it. Empty for every
// other node, whose name XPath reads as written.
HRESULT DefaultNamespaceName(CBoundSelect& plan, IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, const CComBSTR& bstrName,
                             CComBSTR& bstrNode) {
    bstrNode.Empty();
    if (HasColon(bstrName) || (bstrName.Length() && bstrName.m_str[0] == OLECHR('#'))) return S_OK;
    CComBSTR bstrUri;
    HRESULT hr = pNode->get_namespaceURI(&bstrUri);
    if (FAILED(hr)) return hr;
    if (bstrUri.Length() == 0) return S_OK;
    CComBSTR bstrPrefix;
    hr = DefaultPrefix(plan, pDoc, bstrUri, bstrPrefix);
    if (FAILED(hr)) return hr;
    bstrNode = bstrPrefix;
    bstrNode += OLESTR(":");
    bstrNode += bstrName;
    return S_OK;
}

// Appends the table's "rowid" pseudo-column: always a string, never aliased.
void AddRowidColumn(CBoundSelect& plan, const CComBSTR& bstrTable) {
    CBoundColumn entry;
    entry.m_bstrName = OLESTR("rowid");
    entry.m_bstrTable = bstrTable;
    entry.m_bAttribute = false;
    entry.m_dwFlags = DBCOLUMNFLAGS_ISROWID;
    SetBoundType(entry, CXMLQuery::XMLTYPE_STRING, plan.m_options.m_lMaxStringLength);
    plan.m_columns.push_back(std::move(entry));
}

// Whether pNode holds a value (no content children, or text or CDATA
// first, comments and processing instructions passed over) and, when it
// does, its type kind from the document's schema or data types.
HRESULT ValueKind(IXMLDOMNode* pNode, bool& bValue, CXMLQuery::XMLTypeKind& eKind) {
    bValue = false;
    eKind = CXMLQuery::XMLTYPE_UNTYPED;
    CComPtr<IXMLDOMNode> spFirst;
    HRESULT hr = binder::FirstContentChild(pNode, spFirst);
    if (FAILED(hr)) return hr;
    if (spFirst) {
        DOMNodeType eType = NODE_INVALID;
        hr = spFirst->get_nodeType(&eType);
        if (FAILED(hr)) return hr;
        if (eType != NODE_TEXT && eType != NODE_CDATA_SECTION) return S_OK;
    }
    bValue = true;
    bool bDeclared = false;
    eKind = DeclaredTypeKind(pNode, bDeclared);
    // A type the document declares under a name the tables do not know is
    // still declared: text, never a type inferred from the values.
    if (eKind == CXMLQuery::XMLTYPE_UNTYPED && bDeclared) eKind = CXMLQuery::XMLTYPE_STRING;
    return S_OK;
}

void AppendColumn(CBoundSelect& plan, const CSqlNode* pSelectList, BSTR bstrTable, BSTR bstrName, bool bAttribute,
                  CXMLQuery::XMLTypeKind eKind) {
    CBoundColumn entry;
    entry.m_bAttribute = bAttribute;
    entry.m_bstrName = CComBSTR(int(::SysStringLen(bstrName)), bstrName);
    entry.m_bstrTable = CComBSTR(int(::SysStringLen(bstrTable)), bstrTable);
    entry.m_dwFlags = DBCOLUMNFLAGS_WRITE;
    SetBoundType(entry, eKind, plan.m_options.m_lMaxStringLength);
    entry.m_bstrAlias = binder::FindAlias(pSelectList, bstrTable, bstrName);
    plan.m_columns.push_back(std::move(entry));
}

// The columns of one table as its scanned elements add them: a column is
// known by its name and whether it is an attribute, and keeps the kind of
// its first value; values of another kind make it a string column. With
// "Infer Types", a column whose every value so far carried no declared type
// also keeps the shape its values share (ValueShape.h), and Finish gives it
// the type of that shape.
class CTableScan {
public:
    CTableScan(CBoundSelect& plan, IXMLDOMDocument* pDoc, const CSqlNode* pSelectList, BSTR bstrTable)
        : m_plan(plan), m_pDoc(pDoc), m_pSelectList(pSelectList), m_bstrTable(bstrTable) {}

    // One attribute or child of a scanned element.
    HRESULT Add(IXMLDOMNode* pNode, BSTR bstrName, bool bAttribute) {
        // The DOM's own "#text"-style nodes are never columns.
        if (::SysStringLen(bstrName) > 0 && bstrName[0] == OLECHR('#')) return S_OK;
        // One buffer for every lookup: the scan of a large table makes no
        // allocation for the names it has met before.
        m_key.clear();
        if (bAttribute) m_key.push_back(OLECHR('@'));
        m_key.append(bstrName, ::SysStringLen(bstrName));
        return AddValue(pNode, bstrName, bAttribute, false);
    }

    // The text a scanned element holds itself: its first text or CDATA
    // child that is not blank makes the column of the element's own text.
    HRESULT AddOwnText(IXMLDOMNode* pElement) {
        m_key.assign(OLESTR("."));
        auto it = m_index.find(m_key);
        if (it != m_index.end() && !NeedsShape(it->second)) return S_OK;
        return AddValue(pElement, m_bstrTable, false, true);
    }

    // Gives each column whose values all had one shape the type of it.
    void Finish() {
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            if (!m_untyped[i]) continue;
            CXMLQuery::XMLTypeKind eKind = CXMLQuery::XMLTYPE_STRING;
            switch (m_shapes[i]) {
            case ValueShape::Integer: eKind = CXMLQuery::XMLTYPE_INT64; break;
            case ValueShape::Decimal: eKind = CXMLQuery::XMLTYPE_DOUBLE; break;
            case ValueShape::Date: eKind = CXMLQuery::XMLTYPE_DATE; break;
            case ValueShape::DateTime: eKind = CXMLQuery::XMLTYPE_DATETIME; break;
            default: break;
            }
            if (eKind == CXMLQuery::XMLTYPE_STRING) continue;
            CBoundColumn& column = m_plan.m_columns[m_columns[i]];
            SetBoundType(column, eKind, m_plan.m_options.m_lMaxStringLength);
            // A row without a value has NULL there, not a zero or a date of
            // 1970 no row holds.
            column.m_dwFlags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
        }
    }

private:
    bool Infers() const { return m_plan.m_options.m_bInferTypes; }
    // Whether the column's values still need reading for its shape.
    bool NeedsShape(size_t i) const { return Infers() && m_untyped[i] && m_shapes[i] != ValueShape::Text; }

    HRESULT AddValue(IXMLDOMNode* pNode, BSTR bstrName, bool bAttribute, bool bOwnText) {
        auto it = m_index.find(m_key);
        if (it != m_index.end() && m_kinds[it->second] == CXMLQuery::XMLTYPE_STRING && !NeedsShape(it->second))
            return S_OK;

        bool bReserved = false;
        if (it == m_index.end() && !bOwnText) {
            HRESULT hr = RecordNamespace(m_plan.m_namespaces, pNode, bReserved);
            if (bReserved) return S_OK;
            if (FAILED(hr)) return hr;
        }
        bool bValue = false;
        CXMLQuery::XMLTypeKind eKind = CXMLQuery::XMLTYPE_UNTYPED;
        HRESULT hr = ValueKind(pNode, bValue, eKind);
        if (FAILED(hr)) return hr;
        if (bOwnText && !bValue) {
            // Mixed content that starts with an element: its text is a string.
            bValue = true;
            eKind = CXMLQuery::XMLTYPE_STRING;
        }
        if (!bValue) return S_OK;
        const bool bUntyped = eKind == CXMLQuery::XMLTYPE_UNTYPED;
        if (bUntyped) eKind = CXMLQuery::XMLTYPE_STRING;
        ValueShape eShape = ValueShape::Text;
        if (Infers() && bUntyped && (it == m_index.end() || NeedsShape(it->second))) {
            CComBSTR bstrText;
            hr = pNode->get_text(&bstrText);
            if (FAILED(hr)) return hr;
            eShape = ShapeOfValue(OleStringView(bstrText.m_str ? bstrText.m_str : OLESTR(""), bstrText.Length()));
        }
        if (it == m_index.end()) {
            m_index.emplace(m_key, m_kinds.size());
            m_kinds.push_back(eKind);
            m_untyped.push_back(bUntyped);
            m_shapes.push_back(eShape);
            m_columns.push_back(m_plan.m_columns.size());
            AppendColumn(m_plan, m_pSelectList, m_bstrTable, bstrName, bAttribute, eKind);
            if (bOwnText) {
                m_plan.m_columns.back().m_bstrNode = OLESTR(".");
            } else if (!bAttribute) {
                // A child in a default namespace is reached through the binder's prefix.
                hr = DefaultNamespaceName(m_plan, m_pDoc, pNode, CComBSTR(bstrName), m_plan.m_columns.back().m_bstrNode);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        const size_t i = it->second;
        if (m_kinds[i] != eKind) {
            m_kinds[i] = CXMLQuery::XMLTYPE_STRING;
            SetBoundType(m_plan.m_columns[m_columns[i]], CXMLQuery::XMLTYPE_STRING, m_plan.m_options.m_lMaxStringLength);
        }
        // A declared type among undeclared values leaves the column a string.
        if (!bUntyped) m_untyped[i] = false;
        else m_shapes[i] = MergeShapes(m_shapes[i], eShape);
        return S_OK;
    }

    CBoundSelect& m_plan;
    IXMLDOMDocument* m_pDoc;
    const CSqlNode* m_pSelectList;
    BSTR m_bstrTable;
    OleString m_key;
    std::unordered_map<OleString, size_t> m_index;  // "@name", "name", or "." for the own text -> position in m_kinds
    std::vector<CXMLQuery::XMLTypeKind> m_kinds;
    std::vector<bool> m_untyped;        // no value of the column declared a type
    std::vector<ValueShape> m_shapes;   // the shape the values share, with Infer Types
    std::vector<size_t> m_columns;      // into the plan's catalogue
};

// Whether a text or CDATA node holds more than blanks.
HRESULT IsTextNode(IXMLDOMNode* pNode, bool& bText) {
    bText = false;
    DOMNodeType eType = NODE_INVALID;
    HRESULT hr = pNode->get_nodeType(&eType);
    if (FAILED(hr)) return hr;
    if (eType != NODE_TEXT && eType != NODE_CDATA_SECTION) return S_OK;
    CComBSTR bstrText;
    hr = pNode->get_text(&bstrText);
    if (FAILED(hr)) return hr;
    bText = ShapeOfValue(OleStringView(bstrText.m_str ? bstrText.m_str : OLESTR(""), bstrText.Length())) !=
            ValueShape::Empty;
    return S_OK;
}

// The attributes of one element, in the order of the attribute map, then
// its children in document order until the first content child's name
// comes round again; a text child that is not blank on the way makes the
// column of the element's own text.
HRESULT ScanElement(CTableScan& scan, IXMLDOMNode* pElement) {
    CComPtr<IXMLDOMNamedNodeMap> spAttributes;
    HRESULT hr = pElement->get_attributes(&spAttributes);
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
        hr = scan.Add(spAttribute, bstrName, true);
        if (FAILED(hr)) return hr;
    }

    CComPtr<IXMLDOMNode> spChild;
    hr = pElement->get_firstChild(&spChild);
    if (FAILED(hr)) return hr;
    CComBSTR bstrFirstName;
    bool bHaveFirstName = false;
    bool bOwnText = false;
    while (spChild) {
        // Comments and processing instructions are neither columns nor the
        // name that ends the scan.
        if (!binder::IsNoteNode(spChild)) {
            CComBSTR bstrName;
            hr = spChild->get_nodeName(&bstrName);
            if (FAILED(hr)) return hr;
            if (bHaveFirstName) {
                if (OleTextEquals(bstrName.m_str, bstrName.Length(), bstrFirstName.m_str, bstrFirstName.Length())) break;
            } else {
                bstrFirstName = bstrName;
                bHaveFirstName = true;
            }
            if (!bOwnText) {
                hr = IsTextNode(spChild, bOwnText);
                if (FAILED(hr)) return hr;
                if (bOwnText) hr = scan.AddOwnText(pElement);
            }
            if (SUCCEEDED(hr)) hr = scan.Add(spChild, bstrName, false);
            if (FAILED(hr)) return hr;
        }
        CComPtr<IXMLDOMNode> spNext;
        hr = spChild->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spChild = std::move(spNext);
    }
    return S_OK;
}

// One table: the first element of its name (or the first N, or all), then
// the union of their columns.
HRESULT BindTable(CBoundSelect& plan, IXMLDOMDocument* pDoc, const CSqlNode* pSelectList, size_t iTable) {
    CComBSTR bstrTable(plan.m_tables[iTable].m_bstrName);
    const bool bProtect = plan.m_options.m_bProtectMissingTables;
    // A name no element can carry matches no element; it never reaches XPath.
    if (plan.m_tables[iTable].m_bNoElementName) return bProtect ? S_OK : binder::ReportNoTable(pDoc, bstrTable);
    CComBSTR bstrPath(OLESTR("//"));
    bstrPath += bstrTable;

    const LONG lScan = plan.m_options.m_lColumnScanRows;
    CComPtr<IXMLDOMNode> spElement;
    CComPtr<IXMLDOMNodeList> spRest;
    HRESULT hr = S_OK;
    if (lScan == 1) {
        hr = pDoc->selectSingleNode(bstrPath, &spElement);
    } else {
        hr = pDoc->selectNodes(bstrPath, &spRest);
        if (SUCCEEDED(hr) && spRest) hr = spRest->nextNode(&spElement);
    }
    if (FAILED(hr)) return hr;
    if (!spElement && !HasColon(bstrTable)) {
        // No element in no namespace: the first of that name in a default
        // one. The position in the same step lets the search stop at the
        // first match, where "//*[...]" would gather every match first.
        spRest.Release();
        CComBSTR bstrDefault(OLESTR("/descendant::*[name()='"));
        bstrDefault += bstrTable;
        bstrDefault += OLESTR("'][1]");
        hr = pDoc->selectSingleNode(bstrDefault, &spElement);
        if (FAILED(hr)) return hr;
        if (spElement) {
            hr = DefaultNamespaceName(plan, pDoc, spElement, bstrTable, plan.m_tables[iTable].m_bstrNode);
            if (FAILED(hr)) return hr;
        }
        if (spElement && lScan != 1) {
            // The rows to scan are the elements of that local name in that
            // namespace, as the stylesheet's prefixed name selects them.
            CComBSTR bstrUri;
            hr = spElement->get_namespaceURI(&bstrUri);
            if (FAILED(hr)) return hr;
            OleString rows = OLESTR("//*[local-name()='");
            rows.append(bstrTable.m_str, bstrTable.Length());
            rows += OLESTR("' and namespace-uri()=");
            rows += XPathLiteral(OleStringView(bstrUri.m_str ? bstrUri.m_str : OLESTR(""), bstrUri.Length()));
            rows += OLESTR("]");
            CComBSTR bstrRows(static_cast<int>(rows.size()), rows.data());
            if (!bstrRows.m_str) return E_OUTOFMEMORY;
            spElement.Release();
            hr = pDoc->selectNodes(bstrRows, &spRest);
            if (SUCCEEDED(hr) && spRest) hr = spRest->nextNode(&spElement);
            if (FAILED(hr)) return hr;
        }
    }
    if (!spElement) return bProtect ? S_OK : binder::ReportNoTable(pDoc, bstrTable);

    bool bReserved = false;
    hr = RecordNamespace(plan.m_namespaces, spElement, bReserved);
    if (bReserved) return DB_E_BADTABLEID;
    if (FAILED(hr)) return hr;

    AddRowidColumn(plan, bstrTable);
    CTableScan scan(plan, pDoc, pSelectList, bstrTable);
    for (LONG nScanned = 1; spElement; ++nScanned) {
        hr = ScanElement(scan, spElement);
        if (FAILED(hr)) return hr;
        spElement.Release();
        if (!spRest || (lScan > 0 && nScanned >= lScan)) break;
        hr = spRest->nextNode(&spElement);
        if (FAILED(hr)) return hr;
    }
    scan.Finish();
    return S_OK;
}

}  // namespace

namespace binder {

HRESULT BindCatalogue(IXMLDOMDocument* pDoc, const CSqlNode* pSelectList, CBoundSelect& plan) {
    if (pDoc == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        for (size_t i = 0; i < plan.m_tables.size(); ++i) {
            HRESULT hr = BindTable(plan, pDoc, pSelectList, i);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    });
}

HRESULT BindColumn(const CSqlNode* pSelectList, IXMLDOMNode* pNode, BSTR bstrTable, BSTR bstrName, bool bAttribute,
                   CBoundSelect& plan) {
    if (pNode == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        // A column holds a value: no children, or text or CDATA first, with
        // comments and processing instructions passed over. Anything else is
        // a structure, and the DOM's own "#text"-style nodes are never columns.
        unsigned int cchName = ::SysStringLen(bstrName);
        if (cchName > 0 && bstrName[0] == OLECHR('#')) return S_OK;
        bool bValue = false;
        CXMLQuery::XMLTypeKind eKind = CXMLQuery::XMLTYPE_UNTYPED;
        HRESULT hr = ValueKind(pNode, bValue, eKind);
        if (FAILED(hr)) return hr;
        if (bValue) AppendColumn(plan, pSelectList, bstrTable, bstrName, bAttribute, eKind);
        return S_OK;
    });
}

bool IsNoteNode(IXMLDOMNode* pNode) {
    DOMNodeType eType = NODE_INVALID;
    if (FAILED(pNode->get_nodeType(&eType))) return false;
    return eType == NODE_COMMENT || eType == NODE_PROCESSING_INSTRUCTION;
}

HRESULT FirstContentChild(IXMLDOMNode* pNode, CComPtr<IXMLDOMNode>& spChild) {
    spChild.Release();
    if (pNode == nullptr) return E_INVALIDARG;
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hr = pNode->get_firstChild(&spNode);
    if (FAILED(hr)) return hr;
    while (spNode && IsNoteNode(spNode)) {
        CComPtr<IXMLDOMNode> spNext;
        hr = spNode->get_nextSibling(&spNext);
        if (FAILED(hr)) return hr;
        spNode = std::move(spNext);
    }
    spChild = std::move(spNode);
    return S_OK;
}

}  // namespace binder

// The query's members over the binder: each binds into a plan that starts
// from the query's own table list, catalogue and namespaces, and stores
// what the binder added.
namespace {

CBoundSelect CatalogueState(const CXMLQuery& query) {
    CBoundSelect plan;
    plan.m_options.m_lMaxStringLength = query.m_lMaxStringLength;
    plan.m_options.m_lColumnScanRows = query.m_lColumnScanRows;
    plan.m_options.m_bInferTypes = query.m_bInferTypes;
    plan.m_options.m_bProtectMissingTables = query.m_bProtectMissingTables != VARIANT_FALSE;
    plan.m_tables = query.BoundTables();
    for (size_t i = 0; i < query.m_aNamespaces.GetCount(); ++i) {
        CBoundNamespace ns;
        ns.m_bstrPrefix = query.m_aNamespaces[i].m_bstrPrefix;
        ns.m_bstrUri = query.m_aNamespaces[i].m_bstrUri;
        ns.m_bDefault = query.m_aNamespaces[i].m_bDefault;
        plan.m_namespaces.push_back(std::move(ns));
    }
    return plan;
}

// Appends the plan's columns, and the namespaces the query does not hold yet.
void StoreCatalogue(const CBoundSelect& plan, CXMLQuery& query) {
    for (size_t i = 0; i < plan.m_tables.size() && i < query.m_aTables.GetCount(); ++i)
        query.m_aTables[i].m_bstrNode = plan.m_tables[i].m_bstrNode;
    for (size_t i = 0; i < plan.m_columns.size(); ++i) query.m_aColumns.Add(CXMLQuery::ColumnEntryOf(plan.m_columns[i]));
    for (size_t i = query.m_aNamespaces.GetCount(); i < plan.m_namespaces.size(); ++i) {
        CNamespaceEntry entry;
        entry.m_bstrPrefix = plan.m_namespaces[i].m_bstrPrefix;
        entry.m_bstrUri = plan.m_namespaces[i].m_bstrUri;
        entry.m_bDefault = plan.m_namespaces[i].m_bDefault;
        query.m_aNamespaces.Add(entry);
    }
}

}  // namespace

CColumnEntry CXMLQuery::ColumnEntryOf(const CBoundColumn& column) {
    CColumnEntry entry;
    entry.m_bstrName = column.m_bstrName;
    entry.m_bstrTable = column.m_bstrTable;
    entry.m_bstrAlias = column.m_bstrAlias;
    entry.m_bstrNode = column.m_bstrNode;
    entry.m_bAttribute = column.m_bAttribute ? 1 : 0;
    entry.columnid.uGuid.guid = GUID_NULL;
    entry.columnid.eKind = DBKIND_NAME;
    entry.pTypeInfo = nullptr;
    entry.dwFlags = column.m_dwFlags;
    entry.wType = column.m_wType;
    entry.ulColumnSize = column.m_ulColumnSize;
    entry.bPrecision = column.m_bPrecision;
    entry.bScale = column.m_bScale;
    entry.FixNamePointers();
    return entry;
}

HRESULT CXMLQuery::BindColumns(IXMLDOMDocument* pDoc, CSqlNode* pRoot) {
    if (pDoc == nullptr || pRoot == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        CBoundSelect plan = CatalogueState(*this);
        HRESULT hr = binder::BindCatalogue(pDoc, pRoot->m_pChild, plan);
        // What was bound before a failure stays, as the stages leave it.
        StoreCatalogue(plan, *this);
        return hr;
    });
}

HRESULT CXMLQuery::AddNamespace(IXMLDOMNode* pNode) {
    if (pNode == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        CBoundSelect plan = CatalogueState(*this);
        bool bReserved = false;
        HRESULT hr = RecordNamespace(plan.m_namespaces, pNode, bReserved);
        StoreCatalogue(plan, *this);
        return hr;
    });
}

LONG CXMLQuery::FindNamespace(LPCOLESTR pszPrefix) const {
    size_t cchPrefix = OleTextLength(pszPrefix);
    for (size_t i = 0; i < m_aNamespaces.GetCount(); ++i) {
        const CComBSTR& bstr = m_aNamespaces[i].m_bstrPrefix;
        if (OleTextEquals(bstr.m_str, bstr.Length(), pszPrefix, cchPrefix)) return LONG(i);
    }
    return -1;
}

HRESULT CXMLQuery::AddColumn(CSqlNode* pSelectList, IXMLDOMNode* pNode, BSTR bstrTable, BSTR bstrName,
                             BYTE bAttribute) {
    if (pNode == nullptr) return E_INVALIDARG;
    return RunStageStep([&]() -> HRESULT {
        CBoundSelect plan = CatalogueState(*this);
        HRESULT hr = binder::BindColumn(pSelectList, pNode, bstrTable, bstrName, bAttribute != 0, plan);
        StoreCatalogue(plan, *this);
        return hr;
    });
}
