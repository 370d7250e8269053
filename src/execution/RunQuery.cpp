// RunQuery.cpp - the stylesheet strategy: a bound plan run as one XSLT
// transformation, its output read into rows.
//
// The strategy reads only the plan: the column list comes from the plan's
// output columns (after the bookmark column when the plan's options ask for
// bookmarks), the stylesheet from the writer, and the rows from the result
// reader, batch by batch while the transformation runs where the parser
// offers it. The stylesheet and the output documents live for one run only; the
// source document is the data source's and is only read. Whatever the run
// appended to the column list or the rows stays in place after a failure,
// and the rowset is then discarded by its creator.
#include "query/XMLQuery.h"

#include "datasource/DomDocument.h"
#include "xslt/Stylesheet.h"

#include <xmlbatches.h>


namespace {

// Rows per batch when the parser hands the output on as it goes.
constexpr LONG kRowsPerBatch = 2048;

// Reads each batch of the output into the query's rows as the parser
// hands it on. It lives on the stack for one transformation, which holds
// no reference past its call.
class CBatchReader final : public IXMLDOMStreamSink {
public:
    explicit CBatchReader(CXMLQuery& query) : m_query(query) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IXMLDOMStreamSink)) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMStreamSink*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnBatch(IXMLDOMDocument* pOutput) override { return m_query.ReadResults(pOutput); }

private:
    CXMLQuery& m_query;
};

// Builds the stylesheet of the plan, transforms the source document with it
// and reads the output into the query's rows: batch by batch while the
// transformation runs where the parser can hand its output on, else from
// the whole output document. The stylesheet's text is kept in
// bstrStylesheet once it is whole.
HRESULT TransformAndRead(const CBoundSelect& plan, IXMLDOMDocument* pDoc, CXMLQuery& query, CComBSTR& bstrStylesheet) {
    xslt::CText strText;
    HRESULT hr = xslt::WriteStylesheet(plan, strText);
    if (FAILED(hr)) return hr;
    CComBSTR bstrText(static_cast<int>(strText.size()), strText.data());
    bstrStylesheet = bstrText;

    CComPtr<IXMLDOMDocument> spOutput;
    hr = CreateDomDocument(&spOutput);
    if (FAILED(hr)) return hr;
    spOutput->put_async(VARIANT_FALSE);
    spOutput->put_validateOnParse(VARIANT_FALSE);
    spOutput->put_resolveExternals(VARIANT_FALSE);

    // A table whose name no element can carry (a protected missing table)
    // has no rows, and neither has the query: the stylesheet, whose patterns
    // would read that name as XPath, is not run.
    for (const CBoundTable& table : plan.m_tables)
        if (table.m_bNoElementName) return query.ReadResults(spOutput);

    CComPtr<IXMLDOMDocument> spStylesheet;
    hr = LoadStylesheetDocument(bstrText, &spStylesheet);
    if (FAILED(hr)) return hr;

    // Rows the reader shapes (groups, DISTINCT, a limit after them) are
    // shaped over the whole output at once.
    CComPtr<IXMLDOMTransformBatches> spBatches;
    if (!plan.ReaderShapesRows() &&
        SUCCEEDED(pDoc->QueryInterface(IID_IXMLDOMTransformBatches, reinterpret_cast<void**>(&spBatches))) &&
        spBatches) {
        CBatchReader reader(query);
        CComBSTR bstrRow(OLESTR("Result"));
        return spBatches->transformNodeToBatches(spStylesheet, bstrRow, kRowsPerBatch, &reader);
    }
    CComVariant varOutput(static_cast<IDispatch*>(spOutput.p));
    hr = pDoc->transformNodeToObject(spStylesheet, varOutput);
    if (FAILED(hr)) return hr;
    return query.ReadResults(spOutput);
}

}  // namespace

LPOLESTR CXMLQuery::GetBookmarkColumnName() {
    // Shared by every rowset's bookmark column, for the life of the module.
    static OLECHAR s_szBookmark[] = OLESTR("Bookmark");
    return s_szBookmark;
}

bool CXMLQuery::BookmarksRequested() {
    CComVariant var;
    HRESULT hr = GetRowsetProperty(DBPROPSET_ROWSET, DBPROP_BOOKMARKS, &var);
    return hr == S_OK && var.vt == VT_BOOL && var.boolVal == VARIANT_TRUE;
}

HRESULT CXMLQuery::AddBookmarkColumn() {
    // A property that cannot be read simply means no bookmarks.
    if (!BookmarksRequested()) return S_OK;
    return AppendBookmarkColumn();
}

HRESULT CXMLQuery::AppendBookmarkColumn() {
    ATLCOLUMNINFO info = {};
    info.pwszName = GetBookmarkColumnName();
    info.pTypeInfo = nullptr;
    info.iOrdinal = 0;
    info.dwFlags = DBCOLUMNFLAGS_ISBOOKMARK;
    info.ulColumnSize = sizeof(DBROWCOUNT);
    info.wType = DBTYPE_BYTES;
    info.bPrecision = 0;
    info.bScale = 0;
    info.columnid.uGuid.guid = DBCOL_SPECIALCOL;
    info.columnid.eKind = DBKIND_GUID_NAME;
    info.columnid.uName.pwszName = GetBookmarkColumnName();
    info.cbOffset = 0;
    try {
        m_aColumnInfo.Add(info);
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
    return S_OK;
}

HRESULT CXMLQuery::RunPlan(CBoundSelect&& plan, IXMLDOMDocument* pDoc, DBROWCOUNT* pcRows) {
    if (pcRows) *pcRows = 0;
    if (!pDoc) return E_INVALIDARG;
    m_plan = std::move(plan);
    HRESULT hr = RunStageStep([&]() -> HRESULT {
        // The bookmark option was read once, with the others.
        HRESULT hr = m_plan.m_options.m_bBookmarks ? AppendBookmarkColumn() : S_OK;
        if (FAILED(hr)) return hr;
        hr = AppendOutputColumns(m_plan, m_aColumnInfo);
        if (FAILED(hr)) return hr;

        return TransformAndRead(m_plan, pDoc, *this, m_bstrStylesheet);
    });
    if (FAILED(hr)) return hr;
    if (pcRows) *pcRows = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
    return S_OK;
}

HRESULT CXMLQuery::RunQuery(IPrivateData* pPrivateData, IXMLDOMDocument* pDoc, CSqlNode* pRoot, DBROWCOUNT* pcRows) {
    if (pcRows) *pcRows = 0;
    if (!pDoc) return E_INVALIDARG;
    CBoundSelect plan;
    HRESULT hr = PlanOf(pPrivateData, pRoot, plan);
    if (FAILED(hr)) return hr;
    return RunPlan(std::move(plan), pDoc, pcRows);
}
