// Stylesheet.cpp - the XSLT stylesheet that answers one SELECT.
//
// The stylesheet has one template for the "XML Root" node, which opens the
// Results element and applies the first table's template to every row of
// that table below it (sorted when the statement has an ORDER BY), and one
// template per table. The template of each table but the last hands its row
// on as a parameter to the template of the next table; the last table's
// template writes one Result element per combination of rows that passes the
// condition, with one element c0, c1, ... per output column. While writing
// the value lines it also builds the rowset's column list, so the column
// list and the children of Result stay in the same order.
#include "xslt/XsltText.h"

#include "query/SqlNode.h"

#include <new>

using namespace xslt;

namespace {

// The namespace name that XSLT 1.0 fixes for its own elements.
constexpr const OLECHAR* kXslNamespace = OLESTR("http://www.w3.org/1999/XSL/Transform");

bool IsNumericType(DBTYPE wType) {
    return wType == DBTYPE_I4 || wType == DBTYPE_I8 || wType == DBTYPE_R4 || wType == DBTYPE_R8;
}

// ASCII-case-insensitive comparison with an upper-case ASCII word.
bool IsWord(LPCOLESTR psz, const char* pszUpper) {
    for (; *pszUpper; ++psz, ++pszUpper) {
        OLECHAR ch = *psz;
        if (ch >= OLECHR('a') && ch <= OLECHR('z')) ch = static_cast<OLECHAR>(ch - OLECHR('a') + OLECHR('A'));
        if (ch != static_cast<OLECHAR>(*pszUpper)) return false;
    }
    return *psz == 0;
}

// The sort direction of an ORDER BY item: the last word below it decides.
LPCOLESTR SortOrder(const CSqlNode* pItem) {
    const CSqlNode* pLast = pItem->m_pChild;
    if (!pLast) return OLESTR("ascending");
    while (pLast->m_pChild) pLast = pLast->m_pChild;
    return IsWord(pLast->m_szText, "DESC") ? OLESTR("descending") : OLESTR("ascending");
}

}  // namespace

LONG CXMLQuery::FindColumn(LPCOLESTR pszName, LPCOLESTR pszTable) const {
    for (size_t i = 0; i < m_aColumns.GetCount(); ++i) {
        const CColumnEntry& column = m_aColumns[i];
        if (!SameText(column.m_bstrName, pszName)) continue;
        if (pszTable && !SameText(column.m_bstrTable, pszTable)) continue;
        return static_cast<LONG>(i);
    }
    return -1;
}

void CXMLQuery::AppendColumnSelect(const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    bool bCurrent = SameText(column.m_bstrTable, pszCurrent);
    if (SameText(column.m_bstrName, OLESTR("rowid"))) {
        if (bCurrent) {
            strText.append(OLESTR("generate-id(.)"));
        } else {
            strText.append(OLESTR("generate-id($"));
            AppendEscaped(strText, column.m_bstrTable, OLECHR('"'));
            strText.push_back(OLECHR(')'));
        }
        return;
    }
    if (!bCurrent) {
        strText.push_back(OLECHR('$'));
        AppendEscaped(strText, column.m_bstrTable, OLECHR('"'));
        strText.push_back(OLECHR('/'));
    }
    if (column.m_bAttribute) strText.push_back(OLECHR('@'));
    AppendEscaped(strText, column.m_bstrName, OLECHR('"'));
}

void CXMLQuery::FormatValueOf(LONG n, const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    strText.append(OLESTR("  <c"));
    AppendNumber(strText, n);
    strText.append(OLESTR("><xsl:value-of select=\""));
    AppendColumnSelect(column, pszCurrent, strText);
    strText.append(OLESTR("\"/></c"));
    AppendNumber(strText, n);
    strText.append(OLESTR(">\n"));
}

namespace {

// The stylesheet's writer; one per build.
class CStylesheetWriter {
public:
    CStylesheetWriter(CXMLQuery& query, CText& strText) : m_query(query), m_strText(strText) {}

    HRESULT Write(IPrivateData* pPrivateData, const CSqlNode* pRoot);

private:
    void WriteSortKeys(const CSqlNode* pOrder, LPCOLESTR pszFirst);
    HRESULT WriteRow(const CSqlNode* pRoot, const CSqlNode* pCondition, LPCOLESTR pszTable);
    void WriteValue(const CColumnEntry& column, LPCOLESTR pszTable);

    CXMLQuery& m_query;
    CText& m_strText;
    LONG m_nOutput = 0;
};

HRESULT CStylesheetWriter::Write(IPrivateData* pPrivateData, const CSqlNode* pRoot) {
    CText& t = m_strText;
    t.assign(OLESTR("<?xml version='1.0'?>\n"));
    t.append(OLESTR("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\""));
    t.append(kXslNamespace);
    t.append(OLESTR("\" "));
    for (size_t i = 0; i < m_query.m_aNamespaces.GetCount(); ++i) {
        const CNamespaceEntry& ns = m_query.m_aNamespaces[i];
        t.append(OLESTR("xmlns:"));
        AppendEscaped(t, ns.m_bstrPrefix, OLECHR('\''));
        t.append(OLESTR("='"));
        AppendEscaped(t, ns.m_bstrUri, OLECHR('\''));
        t.append(OLESTR("' "));
    }
    t.append(OLESTR(">\n"));
    t.append(OLESTR("<xsl:output method=\"xml\"/>\n"));

    size_t cTables = m_query.m_aTables.GetCount();
    if (cTables == 0) return DB_E_ERRORSOCCURRED;
    if (!pPrivateData) return E_INVALIDARG;

    CComBSTR bstrRoot;
    HRESULT hr = pPrivateData->GetXmlRoot(&bstrRoot);
    if (FAILED(hr)) return hr;
    t.append(OLESTR("<xsl:template match=\""));
    AppendEscaped(t, bstrRoot, OLECHR('"'));
    t.append(OLESTR("\">\n"));
    t.append(OLESTR("<Results>\n"));

    const CSqlNode* pFrom = pRoot->m_pNext;
    const CSqlNode* pWhere = pFrom ? pFrom->m_pNext : nullptr;
    const CSqlNode* pOrder = pWhere ? pWhere->m_pNext : nullptr;
    if (pOrder && pOrder->m_nType != TOKEN_ORDER) pOrder = nullptr;
    const CSqlNode* pCondition = pWhere ? pWhere->m_pChild : nullptr;

    LPCOLESTR pszFirst = m_query.m_aTables[0].m_bstrName;
    t.append(OLESTR("<xsl:apply-templates select=\".//"));
    AppendEscaped(t, pszFirst, OLECHR('"'));
    if (pOrder) {
        t.append(OLESTR("\">\n"));
        WriteSortKeys(pOrder, pszFirst);
        t.append(OLESTR("</xsl:apply-templates>\n"));
    } else {
        t.append(OLESTR("\"/>\n"));
    }
    t.append(OLESTR("</Results>\n"));
    t.append(OLESTR("</xsl:template>\n"));

    for (size_t j = 0; j < cTables; ++j) {
        LPCOLESTR pszTable = m_query.m_aTables[j].m_bstrName;
        t.append(OLESTR("<xsl:template match=\""));
        AppendEscaped(t, pszTable, OLECHR('"'));
        t.append(OLESTR("\">\n"));
        for (size_t k = 0; k < j; ++k) {
            t.append(OLESTR("<xsl:param name=\""));
            AppendEscaped(t, m_query.m_aTables[k].m_bstrName, OLECHR('"'));
            t.append(OLESTR("\"/>\n"));
        }
        if (j + 1 == cTables) {
            hr = WriteRow(pRoot, pCondition, pszTable);
            if (FAILED(hr)) return hr;
        } else {
            const CTableEntry& next = m_query.m_aTables[j + 1];
            t.append(OLESTR("<xsl:apply-templates select=\""));
            AppendEscaped(t, next.m_bstrPath, OLECHR('"'));
            if (next.m_bstrPath.Length() < 2) {
                t.append(OLESTR("//"));
                AppendEscaped(t, next.m_bstrName, OLECHR('"'));
            }
            t.append(OLESTR("\">\n"));
            for (size_t k = 0; k < j; ++k) {
                t.append(OLESTR("  <xsl:with-param name=\""));
                AppendEscaped(t, m_query.m_aTables[k].m_bstrName, OLECHR('"'));
                t.append(OLESTR("\" select=\"$"));
                AppendEscaped(t, m_query.m_aTables[k].m_bstrName, OLECHR('"'));
                t.append(OLESTR("\"/>\n"));
            }
            t.append(OLESTR("  <xsl:with-param name=\""));
            AppendEscaped(t, pszTable, OLECHR('"'));
            t.append(OLESTR("\" select=\".\"/>\n"));
            t.append(OLESTR("</xsl:apply-templates>\n"));
        }
        t.append(OLESTR("</xsl:template>\n"));
    }
    t.append(OLESTR("</xsl:stylesheet>\n"));
    return S_OK;
}

// Sort items name columns of the first table by their XML names; an item
// the first table lacks is left out. Numeric columns sort as numbers, the
// others as text.
void CStylesheetWriter::WriteSortKeys(const CSqlNode* pOrder, LPCOLESTR pszFirst) {
    CText& t = m_strText;
    for (const CSqlNode* pItem = pOrder->m_pChild; pItem; pItem = pItem->m_pNext) {
        LONG iColumn = m_query.FindColumn(pItem->m_szText, pszFirst);
        if (iColumn < 0) continue;
        const CColumnEntry& column = m_query.m_aColumns[iColumn];
        t.append(OLESTR("  <xsl:sort select=\""));
        if (column.m_bAttribute) t.push_back(OLECHR('@'));
        AppendEscaped(t, column.m_bstrName, OLECHR('"'));
        t.push_back(OLECHR('"'));
        if (IsNumericType(column.wType)) t.append(OLESTR(" data-type=\"number\""));
        t.append(OLESTR(" order=\""));
        t.append(SortOrder(pItem));
        t.append(OLESTR("\"/>\n"));
    }
}

HRESULT CStylesheetWriter::WriteRow(const CSqlNode* pRoot, const CSqlNode* pCondition, LPCOLESTR pszTable) {
    CText& t = m_strText;
    bool bFilter = false;
    if (pCondition) {
        CText strTest;
        try {
            m_query.TranslatePredicate(pCondition, pszTable, strTest);
        } catch (...) {
            return DB_E_ERRORSINCOMMAND;
        }
        if (!strTest.empty()) {
            t.append(OLESTR("<xsl:if test=\""));
            t.append(strTest);  // already escaped for the attribute
            t.append(OLESTR("\">\n"));
            bFilter = true;
        }
    }
    t.append(OLESTR("<Result>\n"));
    for (const CSqlNode* pItem = pRoot->m_pChild; pItem; pItem = pItem->m_pNext) {
        if (!SameText(pItem->m_szText, OLESTR("*"))) {
            LPCOLESTR pszQualifier = nullptr;
            if (pItem->m_pChild && pItem->m_pChild->m_nType == TOKEN_TABLE) pszQualifier = pItem->m_pChild->m_szText;
            LONG iColumn = m_query.FindColumn(pItem->m_szText, pszQualifier);
            if (iColumn >= 0) WriteValue(m_query.m_aColumns[iColumn], pszTable);
        } else if (pItem->m_pChild) {
            // "*" followed by a word: every column of the table of that name.
            for (size_t i = 0; i < m_query.m_aColumns.GetCount(); ++i) {
                if (SameText(m_query.m_aColumns[i].m_bstrTable, pItem->m_pChild->m_szText))
                    WriteValue(m_query.m_aColumns[i], pszTable);
            }
        } else {
            for (size_t i = 0; i < m_query.m_aColumns.GetCount(); ++i) WriteValue(m_query.m_aColumns[i], pszTable);
        }
    }
    t.append(OLESTR("</Result>\n"));
    if (bFilter) t.append(OLESTR("</xsl:if>\n"));
    return S_OK;
}

void CStylesheetWriter::WriteValue(const CColumnEntry& column, LPCOLESTR pszTable) {
    // The column list shares the catalogue's name strings.
    m_query.m_aColumnInfo.Add(static_cast<const ATLCOLUMNINFO&>(column));
    m_query.FormatValueOf(m_nOutput++, column, pszTable, m_strText);
}

}  // namespace

HRESULT CXMLQuery::BuildStylesheet(IPrivateData* pPrivateData, CSqlNode* pRoot, CComBSTR& bstrText) {
    if (!pRoot) return E_INVALIDARG;
    CStylesheetText strText;
    HRESULT hr;
    try {
        hr = CStylesheetWriter(*this, strText).Write(pPrivateData, pRoot);
    } catch (const CAtlException& e) {
        hr = e.m_hr;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Whatever was written stays in the caller's string, also after a failure.
    BSTR bstr = ::SysAllocStringLen(strText.data(), static_cast<UINT>(strText.size()));
    if (!bstr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    bstrText.Attach(bstr);
    return hr;
}
