// ResultReader.cpp - the transformation's output document into rows.
//
// The output is Results/Result/c0, c1, ... with one cN per value column in
// the order of the column list. A row goes into the row store with the
// slots packed back to back without alignment, the bookmark (when there is
// one) first; every value is converted to its column's type as it is read,
// and a text straight into the row at its own length. An empty value of a
// column that is not text and may be NULL (an element or attribute the row
// lacks, in a column typed by inference) is NULL.
#include "query/XMLQuery.h"

#include "execution/ShapedRows.h"
#include "execution/ValueConversion.h"

#include <tarnwell.h>
#include <xmldom.h>

#include <cstring>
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

struct CValueSlot {
    DBTYPE wType;
    DBLENGTH ulColumnSize;
    DBBYTEOFFSET cbOffset;
    DBORDINAL iOrdinal;
    bool bNullable;  // an empty value is NULL (DBCOLUMNFLAGS_MAYBENULL)
};

}  // namespace

HRESULT CXMLQuery::ReadResults(IXMLDOMDocument* pOutput) {
    size_t cColumns = m_aColumnInfo.GetCount();
    if (cColumns == 0) return S_OK;  // no columns: no rows, whatever the output holds
    if (!pOutput) return E_INVALIDARG;

    try {
        // The bookmark occupies the first 8 bytes; it is written when the
        // column list begins with the bookmark column, which it does only
        // when bookmarks were asked for.
        bool bBookmarks = (m_aColumnInfo[0].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) &&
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
        std::vector<CValueSlot> values;
        values.reserve(cColumns);
        bool bNullable = false;
        for (size_t i = bBookmarks ? 1 : 0; i < cColumns; ++i) {
            const ATLCOLUMNINFO& info = m_aColumnInfo[i];
            const bool bMayBeNull = (info.dwFlags & DBCOLUMNFLAGS_MAYBENULL) != 0;
            values.push_back({info.wType, info.ulColumnSize, info.cbOffset, info.iOrdinal, bMayBeNull});
            bNullable = bNullable || bMayBeNull;
        }
        // Rows the reader shapes, and rows of columns that may be NULL, hold
        // a flag per ordinal after the slots.
        const bool bShaped = m_plan.ReaderShapesRows();
        const DBLENGTH ibNullFlags = cbRow;
        if (bShaped || bNullable) {
            cbRow += cColumns + 1;
            m_rgRowData.SetNullFlags(ibNullFlags);
        }

        CComPtr<IXMLDOMNodeList> spResults;
        CComBSTR bstrPath(OLESTR("/Results/Result"));
        HRESULT hr = pOutput->selectNodes(bstrPath, &spResults);
        if (FAILED(hr)) return hr;
        if (!spResults) return RESULTS_E_NOLIST;

        CValueConverter converter;
        // Stores one value of the row being built.
        auto storeValue = [&](const CValueSlot& slot, LPCOLESTR pszText, size_t cchText) -> HRESULT {
            if (slot.wType == DBTYPE_STR) {
                // Every text, the empty one too, gets its terminated copy in the row.
                BYTE* pText = m_rgRowData.ReserveText(CValueConverter::TextBound(slot.ulColumnSize, cchText));
                if (!pText) return E_OUTOFMEMORY;
                m_rgRowData.CommitText(slot.cbOffset, converter.ConvertText(slot.ulColumnSize, pszText, cchText, pText));
            } else if (pszText) {
                converter.Convert(slot.wType, slot.ulColumnSize, pszText, cchText, m_rgRowData.RowData() + slot.cbOffset);
            }
            return S_OK;
        };
        auto endRow = [&]() -> HRESULT {
            if (bBookmarks) {
                // A row's bookmark is its number.
                DBROWCOUNT iBookmark = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
                std::memcpy(m_rgRowData.RowData(), &iBookmark, sizeof(iBookmark));
            }
            return m_rgRowData.EndRow();
        };
        if (bShaped) {
            std::vector<CCellType> types;
            for (const CValueSlot& slot : values) types.push_back({slot.wType, slot.ulColumnSize});
            std::vector<CCellRow> rows;
            hr = ShapeRows(m_plan, spResults, types, rows);
            if (FAILED(hr)) return hr;
            for (const CCellRow& row : rows) {
                hr = m_rgRowData.BeginRow(static_cast<ULONG>(cbRow));
                if (FAILED(hr)) return hr;
                for (size_t i = 0; i < values.size(); ++i) {
                    if (row[i].m_bNull) {
                        hr = m_rgRowData.SetNull(values[i].iOrdinal);
                        if (FAILED(hr)) return hr;
                        continue;
                    }
                    hr = storeValue(values[i], row[i].m_text.c_str(), row[i].m_text.size());
                    if (FAILED(hr)) return hr;
                }
                hr = endRow();
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        for (;;) {
            CComPtr<IXMLDOMNode> spResult;
            hr = spResults->nextNode(&spResult);
            if (FAILED(hr)) return hr;
            if (!spResult) break;

            hr = m_rgRowData.BeginRow(static_cast<ULONG>(cbRow));
            if (FAILED(hr)) return hr;

            CComPtr<IXMLDOMNodeList> spChildren;
            hr = spResult->get_childNodes(&spChildren);
            if (FAILED(hr)) return hr;
            for (const CValueSlot& slot : values) {
                // Children are matched to columns by position; their names are not read.
                CComPtr<IXMLDOMNode> spChild;
                hr = spChildren ? spChildren->nextNode(&spChild) : S_FALSE;
                if (FAILED(hr)) return hr;
                if (!spChild) return E_FAIL;
                // A text that cannot be read (the parser out of memory) fails
                // the run: the value must not silently read as empty.
                BSTR bstrText = nullptr;
                hr = spChild->get_text(&bstrText);
                if (FAILED(hr)) return hr;
                const size_t cchText = bstrText ? ::SysStringLen(bstrText) : 0;
                // An empty or missing value of a column that may be NULL (a
                // type inferred from the values) is NULL, not zero.
                if (slot.wType != DBTYPE_STR && slot.bNullable && IsBlankValue(bstrText, cchText))
                    hr = m_rgRowData.SetNull(slot.iOrdinal);
                else
                    hr = storeValue(slot, bstrText, cchText);
                ::SysFreeString(bstrText);
                if (FAILED(hr)) return hr;
            }

            hr = endRow();
            if (FAILED(hr)) return hr;
        }
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
