// ResultReader.cpp - the transformation's output document into rows.
//
// The output is Results/Result/c0, c1, ... with one cN per value column in
// the order of the column list. A row goes into the row store with the
// slots packed back to back without alignment, the bookmark (when there is
// one) first; every value is converted to its column's type as it is read,
// and a text straight into the row at its own length. An empty value of a
// column that is not text and may be NULL (an element or attribute the row
// lacks, in a column typed by inference) is NULL. The streaming strategy
// appends its rows through the same steps.
#include "query/XMLQuery.h"

#include "execution/ShapedRows.h"
#include "execution/ValueConversion.h"

#include <tarnwell.h>
#include <xmldom.h>

#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

// Given when the selection of the Result elements succeeds without a list.
constexpr HRESULT RESULTS_E_NOLIST = TARNWELL_E_NORESULTLIST;

bool IsBlankValue(const OLECHAR* psz, size_t cch) {
    for (size_t i = 0; i < cch; ++i)
        if (psz[i] != OLECHR(' ') && psz[i] != OLECHR('\t') && psz[i] != OLECHR('\n') && psz[i] != OLECHR('\r'))
            return false;
    return true;
}

// One value of the row being built, from its text.
HRESULT StoreValue(CRowStore& rows, CValueConverter& converter, const ATLCOLUMNINFO& info, LPCOLESTR pszText,
                   size_t cchText) {
    if (info.wType == DBTYPE_STR) {
        // Every text, the empty one too, gets its terminated copy in the row.
        BYTE* pText = rows.ReserveText(CValueConverter::TextBound(info.ulColumnSize, cchText));
        if (!pText) return E_OUTOFMEMORY;
        rows.CommitText(info.cbOffset, converter.ConvertText(info.ulColumnSize, pszText, cchText, pText));
    } else if (pszText) {
        converter.Convert(info.wType, info.ulColumnSize, pszText, cchText, rows.RowData() + info.cbOffset);
    }
    return S_OK;
}

// Adds the row being built, numbered by its bookmark when it has one.
HRESULT EndResultRow(CRowStore& rows) {
    if (rows.HasBookmarks()) {
        // A row's bookmark is its number.
        DBROWCOUNT iBookmark = static_cast<DBROWCOUNT>(rows.GetCount());
        std::memcpy(rows.RowData(), &iBookmark, sizeof(iBookmark));
    }
    return rows.EndRow();
}

}  // namespace

HRESULT CXMLQuery::LayOutRows() {
    size_t cColumns = m_aColumnInfo.GetCount();
    // The bookmark occupies the first 8 bytes; it is written when the
    // column list begins with the bookmark column, which it does only
    // when bookmarks were asked for.
    bool bBookmarks = cColumns && (m_aColumnInfo[0].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) &&
                      m_aColumnInfo[0].ulColumnSize >= sizeof(DBROWCOUNT);

    // Layout: ordinals from 0 with the bookmark, else from 1; slots
    // back to back, a text column's slot saying where its text lies.
    DBORDINAL iOrdinal = bBookmarks ? 0 : 1;
    DBLENGTH cbRow = 0;
    // Rows the reader shapes, and rows of columns that may be NULL, hold a
    // flag per ordinal after the slots.
    bool bNullable = m_plan.ReaderShapesRows();
    for (size_t i = 0; i < cColumns; ++i) {
        ATLCOLUMNINFO& info = m_aColumnInfo[i];
        info.iOrdinal = iOrdinal++;
        info.cbOffset = cbRow;
        DBLENGTH cbSlot = info.wType == DBTYPE_STR ? sizeof(CRowStore::CTextSlot) : info.ulColumnSize;
        if (cbSlot > std::numeric_limits<ULONG>::max() - cbRow) return E_OUTOFMEMORY;
        cbRow += cbSlot;
        if (!(info.dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) && (info.dwFlags & DBCOLUMNFLAGS_MAYBENULL)) bNullable = true;
    }
    m_rgRowData.SetBookmarks(bBookmarks);
    if (bNullable) {
        if (cColumns + 1 > std::numeric_limits<ULONG>::max() - cbRow) return E_OUTOFMEMORY;
        m_rgRowData.SetNullFlags(cbRow);
        cbRow += cColumns + 1;
    }
    m_cbResultRow = cbRow;
    return S_OK;
}

HRESULT CXMLQuery::AppendResultRow(const BSTR* rgbstrText, size_t cText) {
    size_t cColumns = m_aColumnInfo.GetCount();
    bool bBookmarks = m_rgRowData.HasBookmarks();
    HRESULT hr = m_rgRowData.BeginRow(static_cast<ULONG>(m_cbResultRow));
    if (FAILED(hr)) return hr;
    size_t iText = 0;
    for (size_t i = bBookmarks ? 1 : 0; i < cColumns; ++i, ++iText) {
        const ATLCOLUMNINFO& info = m_aColumnInfo[i];
        // A row without a value for a column is no row of this layout.
        if (iText >= cText) return E_FAIL;
        BSTR bstrText = rgbstrText[iText];
        const size_t cchText = bstrText ? ::SysStringLen(bstrText) : 0;
        // An empty or missing value of a column that may be NULL (a type
        // inferred from the values) is NULL, not zero.
        if (info.wType != DBTYPE_STR && (info.dwFlags & DBCOLUMNFLAGS_MAYBENULL) && IsBlankValue(bstrText, cchText))
            hr = m_rgRowData.SetNull(info.iOrdinal);
        else
            hr = StoreValue(m_rgRowData, m_converter, info, bstrText, cchText);
        if (FAILED(hr)) return hr;
    }
    return EndResultRow(m_rgRowData);
}

HRESULT CXMLQuery::ForEachResult(IXMLDOMDocument* pOutput, size_t cValues,
                                 const std::function<HRESULT(const BSTR*, size_t)>& onRow) {
    if (!pOutput) return E_INVALIDARG;
    CComPtr<IXMLDOMNodeList> spResults;
    CComBSTR bstrPath(OLESTR("/Results/Result"));
    HRESULT hr = pOutput->selectNodes(bstrPath, &spResults);
    if (FAILED(hr)) return hr;
    if (!spResults) return RESULTS_E_NOLIST;

    std::vector<CComBSTR> texts(cValues);
    std::vector<BSTR> raw(cValues);
    for (;;) {
        CComPtr<IXMLDOMNode> spResult;
        hr = spResults->nextNode(&spResult);
        if (FAILED(hr)) return hr;
        if (!spResult) break;

        CComPtr<IXMLDOMNodeList> spChildren;
        hr = spResult->get_childNodes(&spChildren);
        if (FAILED(hr)) return hr;
        for (size_t i = 0; i < cValues; ++i) {
            // Children are matched to columns by position; their names are not read.
            CComPtr<IXMLDOMNode> spChild;
            hr = spChildren ? spChildren->nextNode(&spChild) : S_FALSE;
            if (FAILED(hr)) return hr;
            if (!spChild) return E_FAIL;
            // A text that cannot be read (the parser out of memory) fails
            // the run: the value must not silently read as empty.
            texts[i].Empty();
            hr = spChild->get_text(&texts[i]);
            if (FAILED(hr)) return hr;
            raw[i] = texts[i].m_str;
        }
        hr = onRow(raw.data(), cValues);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CXMLQuery::ReadResults(IXMLDOMDocument* pOutput) {
    size_t cColumns = m_aColumnInfo.GetCount();
    if (cColumns == 0) return S_OK;  // no columns: no rows, whatever the output holds
    if (!pOutput) return E_INVALIDARG;

    try {
        HRESULT hr = LayOutRows();
        if (FAILED(hr)) return hr;
        const size_t iFirstValue = m_rgRowData.HasBookmarks() ? 1 : 0;
        const size_t cValues = cColumns - iFirstValue;
        if (!m_plan.ReaderShapesRows())
            return ForEachResult(pOutput, cValues,
                                 [&](const BSTR* rgbstr, size_t cText) { return AppendResultRow(rgbstr, cText); });

        // The reader shapes the rows first: groups, DISTINCT, a limit.
        CComPtr<IXMLDOMNodeList> spResults;
        CComBSTR bstrPath(OLESTR("/Results/Result"));
        hr = pOutput->selectNodes(bstrPath, &spResults);
        if (FAILED(hr)) return hr;
        if (!spResults) return RESULTS_E_NOLIST;
        std::vector<CCellType> types;
        for (size_t i = iFirstValue; i < cColumns; ++i)
            types.push_back({m_aColumnInfo[i].wType, m_aColumnInfo[i].ulColumnSize});
        std::vector<CCellRow> rows;
        hr = ShapeRows(m_plan, spResults, types, rows);
        if (FAILED(hr)) return hr;
        for (const CCellRow& row : rows) {
            hr = m_rgRowData.BeginRow(static_cast<ULONG>(m_cbResultRow));
            if (FAILED(hr)) return hr;
            for (size_t i = 0; i < cValues; ++i) {
                const ATLCOLUMNINFO& info = m_aColumnInfo[iFirstValue + i];
                hr = row[i].m_bNull ? m_rgRowData.SetNull(info.iOrdinal)
                                    : StoreValue(m_rgRowData, m_converter, info, row[i].m_text.c_str(),
                                                 row[i].m_text.size());
                if (FAILED(hr)) return hr;
            }
            hr = EndResultRow(m_rgRowData);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
