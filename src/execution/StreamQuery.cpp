// StreamQuery.cpp - the streaming strategy: a bound plan run over the
// document as a stream, one batch of rows at a time.
//
// The parser reads the document again from its source, collects every
// outermost row element of the first table whole, and runs the plan's
// stylesheet, compiled once, over bounded batches of them; each batch's
// output is read into the row store as the stylesheet strategy reads its
// one output. Everything the stylesheet reaches from the XML Root "/" lies
// inside those rows when every later table is nested below the one before
// it or reached by a hint that only goes down, so the rows, and the ids
// generate-id gives them, are the tree's. A plan that reaches anything else
// is refused with its reason (StreamRefusal).
//
// ORDER BY: each batch comes out sorted, so the rows are sorted once more
// here, all together, with the ordering of the stylesheet's xsl:sort: text
// keys by code point, number keys by their XPath number with NaN first,
// each key ascending or descending, equal keys in document order. The key
// values come from the stylesheet as extra values after the output columns,
// selected exactly as its xsl:sort selects them.
#include "query/XMLQuery.h"

#include "datasource/DomDocument.h"
#include "datasource/ReportError.h"
#include "xslt/Stylesheet.h"

#include <tarnwell.h>
#include <xmlstream.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

bool Contains(LPCOLESTR psz, LPCOLESTR pszPart) {
    return psz && OleStringView(psz).find(OleStringView(pszPart)) != OleStringView::npos;
}

// A hint path that starts at the row and only goes down: no absolute path,
// no parent step, no axis and no function call (id(), key() and the like
// reach anywhere in the document).
bool GoesOnlyDown(LPCOLESTR pszPath) {
    if (!pszPath || !*pszPath || pszPath[0] == OLECHR('/')) return false;
    return !Contains(pszPath, OLESTR("..")) && !Contains(pszPath, OLESTR("::")) && !Contains(pszPath, OLESTR("("));
}

// The namespace URI of a table's XPath name, through the plan's prefixes;
// false when the prefix is not the plan's.
bool RowNamespace(const CBoundSelect& plan, const CBoundTable& table, CComBSTR& bstrLocal, CComBSTR& bstrUri) {
    OleStringView name(table.NodeName());
    size_t iColon = name.find(OLECHR(':'));
    if (iColon == OleStringView::npos) {
        bstrLocal = CComBSTR(static_cast<int>(name.size()), name.data());
        bstrUri = CComBSTR(OLESTR(""));
        return true;
    }
    OleString prefix(name.substr(0, iColon));
    for (const CBoundNamespace& ns : plan.m_namespaces) {
        if (!SameText(ns.m_bstrPrefix, prefix.c_str())) continue;
        OleStringView local = name.substr(iColon + 1);
        bstrLocal = CComBSTR(static_cast<int>(local.size()), local.data());
        bstrUri = ns.m_bstrUri;
        return true;
    }
    return false;
}

// Why the plan needs the whole document, or empty when it streams.
OleString StreamRefusal(const CBoundSelect& plan) {
    if (!SameText(plan.m_options.m_bstrXmlRoot, OLESTR("/")))
        return OLESTR("its XML Root is not \"/\", and a stream starts only at the document");
    if (plan.m_options.m_lColumnScanRows != 1)
        return OLESTR("Column Scan Rows reads more than the first element of a table");
    if (plan.m_tables.empty()) return OLESTR("it names no table");
    // A batch sees its own rows only: a limit, DISTINCT or an aggregate
    // would count and compare them batch by batch.
    if (plan.m_bLimited || plan.m_bDistinct || plan.m_bGrouped)
        return OLESTR("its LIMIT, TOP, DISTINCT or aggregates need every row of the result at once");
    for (size_t j = 1; j < plan.m_tables.size(); ++j) {
        const CBoundTable& table = plan.m_tables[j];
        if (table.m_bNoElementName) continue;
        OleString name(table.m_bstrName.m_str ? table.m_bstrName.m_str : OLESTR(""));
        if (table.m_eAccess == TableAccess::Joined)
            return OLESTR("the table ") + name + OLESTR(" is joined by an equality, and its rows may lie anywhere in the document");
        if (table.m_eAccess == TableAccess::Hint && !GoesOnlyDown(table.m_bstrPath))
            return OLESTR("the hint of the table ") + name + OLESTR(" does not only go down from the row before it");
    }
    CComBSTR bstrLocal, bstrUri;
    if (!plan.m_tables[0].m_bNoElementName && !RowNamespace(plan, plan.m_tables[0], bstrLocal, bstrUri))
        return OLESTR("the prefix of the table ") + OleString(plan.m_tables[0].m_bstrName.m_str) +
               OLESTR(" is not one the statement declares");
    return OleString();
}

// Text keys compare as the stylesheet's sort compares UTF-8 bytes: by code
// point, which UTF-16 units give once the surrogates are moved above the
// rest of the basic plane.
int CompareCodePoints(BSTR a, BSTR b) {
    size_t ca = a ? ::SysStringLen(a) : 0, cb = b ? ::SysStringLen(b) : 0;
    for (size_t i = 0; i < ca && i < cb; ++i) {
        unsigned ua = a[i], ub = b[i];
        if (ua == ub) continue;
        auto rank = [](unsigned u) { return u >= 0xD800 && u < 0xE000 ? u + 0x2000 : u >= 0xE000 ? u - 0x800 : u; };
        return rank(ua) < rank(ub) ? -1 : 1;
    }
    return ca == cb ? 0 : ca < cb ? -1 : 1;
}

bool IsXmlBlank(OLECHAR c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The XPath number of a text, as the stylesheet's number keys read it:
// blanks around an optional minus, digits with an optional fraction and
// exponent; anything else NaN.
double XPathNumber(BSTR bstr) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    size_t n = bstr ? ::SysStringLen(bstr) : 0, i = 0;
    while (i < n && IsXmlBlank(bstr[i])) ++i;
    std::string digits;
    if (i < n && bstr[i] == OLECHR('-')) digits.push_back(bstr[i++]);
    bool bDigits = false;
    while (i < n && bstr[i] >= OLECHR('0') && bstr[i] <= OLECHR('9')) digits.push_back(static_cast<char>(bstr[i++])), bDigits = true;
    if (i < n && bstr[i] == OLECHR('.')) {
        digits.push_back(static_cast<char>(bstr[i++]));
        while (i < n && bstr[i] >= OLECHR('0') && bstr[i] <= OLECHR('9')) digits.push_back(static_cast<char>(bstr[i++])), bDigits = true;
    }
    if (!bDigits) return kNaN;
    if (i < n && (bstr[i] == OLECHR('e') || bstr[i] == OLECHR('E'))) {
        std::string exponent = "e";
        ++i;
        if (i < n && (bstr[i] == OLECHR('-') || bstr[i] == OLECHR('+'))) exponent.push_back(static_cast<char>(bstr[i++]));
        while (i < n && bstr[i] >= OLECHR('0') && bstr[i] <= OLECHR('9')) exponent.push_back(static_cast<char>(bstr[i++]));
        if (exponent.size() > 1 && exponent.back() != '-' && exponent.back() != '+') digits += exponent;
    }
    while (i < n && IsXmlBlank(bstr[i])) ++i;
    if (i != n) return kNaN;
    return std::strtod(digits.c_str(), nullptr);
}

// One produced row kept for the sort: its values, then its key texts.
struct CSortedRow {
    std::vector<CComBSTR> m_texts;
    std::vector<double> m_numbers;  // the number keys' values, one per key (unused for text keys)
};

// Hands each batch's rows to the row store, or keeps them for the sort.
class CRowSink final : public IXMLDOMStreamSink {
public:
    CRowSink(CXMLQuery& query, size_t cValues, const CBoundSelect& plan)
        : m_query(query), m_cValues(cValues), m_plan(plan) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IXMLDOMStreamSink) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMStreamSink*>(this);
        return S_OK;
    }
    // The sink lives on the strategy's stack for the one read.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP OnBatch(IXMLDOMDocument* pOutput) override {
        m_hr = RunStageStep([&]() -> HRESULT {
            size_t cKeys = m_plan.m_sortKeys.size();
            if (cKeys == 0)
                return CXMLQuery::ForEachResult(pOutput, m_cValues, [&](const BSTR* rgbstr, size_t c) {
                    return m_query.AppendResultRow(rgbstr, c);
                });
            return CXMLQuery::ForEachResult(pOutput, m_cValues + cKeys, [&](const BSTR* rgbstr, size_t c) {
                CSortedRow row;
                row.m_texts.reserve(c);
                for (size_t i = 0; i < c; ++i) row.m_texts.emplace_back(rgbstr[i]);
                row.m_numbers.resize(cKeys);
                for (size_t k = 0; k < cKeys; ++k)
                    if (m_plan.m_sortKeys[k].m_bNumeric) row.m_numbers[k] = XPathNumber(rgbstr[m_cValues + k]);
                m_rows.push_back(std::move(row));
                return S_OK;
            });
        });
        return m_hr;
    }

    // Sorts the kept rows and appends them to the row store.
    HRESULT Finish() {
        const std::vector<CBoundSortKey>& keys = m_plan.m_sortKeys;
        if (keys.empty()) return S_OK;
        auto before = [&](const CSortedRow& a, const CSortedRow& b) {
            for (size_t k = 0; k < keys.size(); ++k) {
                int tst;
                if (keys[k].m_bNumeric) {
                    double da = a.m_numbers[k], db = b.m_numbers[k];
                    bool na = std::isnan(da), nb = std::isnan(db);
                    tst = na ? (nb ? 0 : -1) : nb ? 1 : da == db ? 0 : da > db ? 1 : -1;
                } else {
                    tst = CompareCodePoints(a.m_texts[m_cValues + k], b.m_texts[m_cValues + k]);
                }
                if (keys[k].m_bDescending) tst = -tst;
                if (tst != 0) return tst < 0;
            }
            return false;
        };
        std::stable_sort(m_rows.begin(), m_rows.end(), before);
        std::vector<BSTR> raw(m_cValues);
        for (CSortedRow& row : m_rows) {
            for (size_t i = 0; i < m_cValues; ++i) raw[i] = row.m_texts[i].m_str;
            HRESULT hr = m_query.AppendResultRow(raw.data(), m_cValues);
            if (FAILED(hr)) return hr;
            row = CSortedRow();  // the row store holds it now
        }
        m_rows.clear();
        return S_OK;
    }

    HRESULT m_hr = S_OK;  // the last batch's failure

private:
    CXMLQuery& m_query;
    size_t m_cValues;
    const CBoundSelect& m_plan;
    std::vector<CSortedRow> m_rows;
};

// The plan the stream runs: the plan itself, with the value of each sort
// key after the output columns, selected as the key's xsl:sort selects it.
CBoundSelect StreamPlanOf(const CBoundSelect& plan) {
    CBoundSelect run = plan.Clone();
    for (const CBoundSortKey& key : plan.m_sortKeys) {
        CBoundColumn column = plan.m_columns[key.m_iColumn];
        // The sort selects the name, rowid too, as a child or attribute
        // of the row: so does its value.
        if (column.IsRowid()) {
            column.m_bstrNode = column.m_bstrName;
            column.m_bstrName = OLESTR("rowid sort key");
        }
        run.m_columns.push_back(column);
        CBoundOutput output;
        output.m_iColumn = run.m_columns.size() - 1;
        run.m_outputs.push_back(output);
    }
    return run;
}

}  // namespace

HRESULT CXMLQuery::RunPlanStreaming(CBoundSelect&& plan, IXMLDOMDocument* pHead, DBROWCOUNT* pcRows) {
    if (pcRows) *pcRows = 0;
    if (!pHead) return E_INVALIDARG;
    m_plan = std::move(plan);
    HRESULT hr = RunStageStep([&]() -> HRESULT {
        HRESULT hr = m_plan.m_options.m_bBookmarks ? AppendBookmarkColumn() : S_OK;
        if (FAILED(hr)) return hr;
        hr = AppendOutputColumns(m_plan, m_aColumnInfo);
        if (FAILED(hr)) return hr;
        hr = LayOutRows();
        if (FAILED(hr)) return hr;

        CBoundSelect run = StreamPlanOf(m_plan);
        xslt::CText strText;
        hr = xslt::WriteStylesheet(run, strText);
        if (FAILED(hr)) return hr;
        CComBSTR bstrText(static_cast<int>(strText.size()), strText.data());
        m_bstrStylesheet = bstrText;

        // As in the stylesheet strategy: no columns or a table no element
        // can carry, no rows, and the stylesheet is not run.
        size_t cColumns = m_aColumnInfo.GetCount();
        if (cColumns == 0) return S_OK;
        for (const CBoundTable& table : m_plan.m_tables)
            if (table.m_bNoElementName) return S_OK;

        CComBSTR bstrLocal, bstrUri;
        if (!RowNamespace(m_plan, m_plan.m_tables[0], bstrLocal, bstrUri)) return DB_E_ERRORSINCOMMAND;
        CComQIPtr<IXMLDOMStreamDocument> spStream(pHead, IID_IXMLDOMStreamDocument);
        if (!spStream) return E_NOINTERFACE;

        CComPtr<IXMLDOMDocument> spStylesheet;
        hr = LoadStylesheetDocument(bstrText, &spStylesheet);
        if (FAILED(hr)) return hr;

        size_t cValues = cColumns - (m_rgRowData.HasBookmarks() ? 1 : 0);
        CRowSink sink(*this, cValues, m_plan);
        hr = spStream->transformStream(spStylesheet, bstrLocal, bstrUri, 0, &sink);
        if (FAILED(sink.m_hr)) return sink.m_hr;
        if (FAILED(hr)) return hr;
        return sink.Finish();
    });
    if (FAILED(hr)) return hr;
    if (pcRows) *pcRows = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
    return S_OK;
}

HRESULT CXMLQuery::RunChosenStrategy(IPrivateData* pPrivateData, IXMLDOMDocument* pDoc, const CSqlNode* pRoot,
                                     const CBoundOptions& options, CBoundSelect&& plan, DBROWCOUNT* pcRows) {
    if (pcRows) *pcRows = 0;
    LONG lMode = TARNWELL_STREAMING_OFF;
    VARIANT_BOOL bStreamed = VARIANT_FALSE;
    CComBSTR bstrWhy;
    HRESULT hr = pPrivateData->GetStreaming(&lMode, &bStreamed, &bstrWhy);
    if (FAILED(hr)) return hr;
    return RunStageStep([&]() -> HRESULT {
        OleString strWhy(bstrWhy.m_str ? bstrWhy.m_str : OLESTR(""));
        if (bStreamed == VARIANT_FALSE) {
            m_strStrategy = OLESTR("tree: ") + strWhy;
            return RunPlan(std::move(plan), pDoc, pcRows);
        }
        OleString strRefusal = StreamRefusal(plan);
        if (strRefusal.empty()) {
            m_strStrategy = OLESTR("stream: ") + strWhy;
            return RunPlanStreaming(std::move(plan), pDoc, pcRows);
        }
        if (lMode == TARNWELL_STREAMING_ON)
            return ReportCommandError(
                (OLESTR("The statement cannot run on the document as a stream (Streaming is On): ") + strRefusal + OLESTR("."))
                    .c_str());
        // Auto: the statement runs on the tree, bound again over it.
        CComPtr<IXMLDOMDocument> spTree;
        HRESULT hr = pPrivateData->GetTreeDocument(&spTree);
        if (FAILED(hr)) return hr;
        if (!spTree) return E_FAIL;
        CBoundSelect treePlan;
        hr = binder::Bind(pRoot, spTree, options, treePlan);
        if (FAILED(hr)) return hr;
        m_strStrategy = OLESTR("tree: Streaming is Auto, but ") + strRefusal;
        return RunPlan(std::move(treePlan), spTree, pcRows);
    });
}
