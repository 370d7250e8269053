// ResultReader.cpp - the transformation's output document into rows.
//
// The output is Results/Result/c0, c1, ... with one cN per value column in
// the order of the column list. A row is one block with the columns packed
// back to back without alignment, the bookmark (when there is one) first;
// every value is converted to its column's type as it is read. Each row
// costs one allocation, its own block: the text of a value is converted
// straight into its slot.
#include "query/XMLQuery.h"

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

// The final entry of the bookmark table, after the entries of the rows.
constexpr DBROWCOUNT kBookmarkSentinel = 0x80000000LL;

struct CValueSlot {
    DBTYPE wType;
    DBLENGTH ulColumnSize;
    DBBYTEOFFSET cbOffset;
};

}  // namespace

HRESULT CXMLQuery::ReadResults(IXMLDOMDocument* pOutput) {
    size_t cColumns = m_aColumnInfo.GetCount();
    if (cColumns == 0) return S_OK;  // no columns: no rows, whatever the output holds
    if (!pOutput) return E_INVALIDARG;

    try {
        // The bookmark occupies the first 8 bytes; it is only written when
        // the first column really is the bookmark column.
        bool bBookmarks = BookmarksRequested() && (m_aColumnInfo[0].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) &&
                          m_aColumnInfo[0].ulColumnSize >= sizeof(DBROWCOUNT);

        // Layout: ordinals from 0 with the bookmark, else from 1; offsets
        // back to back. A row must fit in one block.
        DBORDINAL iOrdinal = bBookmarks ? 0 : 1;
        DBLENGTH cbRow = 0;
        for (size_t i = 0; i < cColumns; ++i) {
            ATLCOLUMNINFO& info = m_aColumnInfo[i];
            info.iOrdinal = iOrdinal++;
            info.cbOffset = cbRow;
            if (info.ulColumnSize > std::numeric_limits<ULONG>::max() - cbRow) return E_OUTOFMEMORY;
            cbRow += info.ulColumnSize;
        }

        std::vector<CValueSlot> values;
        values.reserve(cColumns);
        for (size_t i = bBookmarks ? 1 : 0; i < cColumns; ++i) {
            const ATLCOLUMNINFO& info = m_aColumnInfo[i];
            values.push_back({info.wType, info.ulColumnSize, info.cbOffset});
        }

        CComPtr<IXMLDOMNodeList> spResults;
        CComBSTR bstrPath(u"/Results/Result");
        HRESULT hr = pOutput->selectNodes(bstrPath, &spResults);
        if (FAILED(hr)) return hr;
        if (!spResults) return RESULTS_E_NOLIST;

        CValueConverter converter;
        CStorage row;
        for (;;) {
            CComPtr<IXMLDOMNode> spResult;
            hr = spResults->nextNode(&spResult);
            if (FAILED(hr)) return hr;
            if (!spResult) break;

            hr = row.Allocate(static_cast<ULONG>(cbRow));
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
                if (bstrText) {
                    converter.Convert(slot.wType, slot.ulColumnSize, bstrText, ::SysStringLen(bstrText),
                                      row.m_pData + slot.cbOffset);
                }
                ::SysFreeString(bstrText);
            }

            if (bBookmarks) {
                DBROWCOUNT iBookmark = static_cast<DBROWCOUNT>(m_rgBookmarks.GetCount());
                std::memcpy(row.m_pData, &iBookmark, sizeof(iBookmark));
                m_rgBookmarks.Add(iBookmark + 1);
            }
            // The block moves into the row array: no second copy of it.
            size_t iRow = m_rgRowData.Add(CStorage());
            m_rgRowData[iRow] = std::move(row);
        }
        if (bBookmarks) m_rgBookmarks.Add(kBookmarkSentinel);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
