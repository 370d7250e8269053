// ResultReader.cpp - the transformation's output document into rows.
//
// The output is Results/Result/c0, c1, ... with one cN per value column in
// the order of the column list. A row goes into the row store with the
// slots packed back to back without alignment, the bookmark (when there is
// one) first; every value is converted to its column's type as it is read,
// and a text straight into the row at its own length. The streaming
// strategy appends its rows through the same steps.
#include "query/XMLQuery.h"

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
    for (size_t i = 0; i < cColumns; ++i) {
        ATLCOLUMNINFO& info = m_aColumnInfo[i];
        info.iOrdinal = iOrdinal++;
        info.cbOffset = cbRow;
        DBLENGTH cbSlot = info.wType == DBTYPE_STR ? sizeof(CRowStore::CTextSlot) : info.ulColumnSize;
        if (cbSlot > std::numeric_limits<ULONG>::max() - cbRow) return E_OUTOFMEMORY;
        cbRow += cbSlot;
    }
    m_rgRowData.SetBookmarks(bBookmarks);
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
        if (info.wType == DBTYPE_STR) {
            // Every text, the empty one too, gets its terminated copy in the row.
            BYTE* pText = m_rgRowData.ReserveText(CValueConverter::TextBound(info.ulColumnSize, cchText));
            if (!pText) return E_OUTOFMEMORY;
            m_rgRowData.CommitText(info.cbOffset,
                                   m_converter.ConvertText(info.ulColumnSize, bstrText, cchText, pText));
        } else if (bstrText) {
            m_converter.Convert(info.wType, info.ulColumnSize, bstrText, cchText,
                                m_rgRowData.RowData() + info.cbOffset);
        }
    }
    if (bBookmarks) {
        // A row's bookmark is its number.
        DBROWCOUNT iBookmark = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
        std::memcpy(m_rgRowData.RowData(), &iBookmark, sizeof(iBookmark));
    }
    return m_rgRowData.EndRow();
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
        size_t cValues = cColumns - (m_rgRowData.HasBookmarks() ? 1 : 0);
        return ForEachResult(pOutput, cValues,
                             [&](const BSTR* rgbstr, size_t cText) { return AppendResultRow(rgbstr, cText); });
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
