// RunQuery.cpp - the stylesheet strategy: a bound plan run as one XSLT
// transformation, its output read into rows.
//
// The strategy reads only the plan: the column list comes from the plan's
// output columns (after the bookmark column when the plan's options ask for
// bookmarks), the stylesheet from the writer, and the rows from the result
// reader. The stylesheet and the output document live for one run only; the
// source document is the data source's and is only read. Whatever the run
// appended to the column list or the rows stays in place after a failure,
// and the rowset is then discarded by its creator.
#include "query/XMLQuery.h"

#include "datasource/DomDocument.h"
#include "xslt/Stylesheet.h"


namespace {

// Builds the stylesheet of the plan, transforms the source document with it
// and hands out the output document. The stylesheet's text is kept in
// bstrStylesheet once it is whole.
HRESULT TransformWithStylesheet(const CBoundSelect& plan, IXMLDOMDocument* pDoc, CComBSTR& bstrStylesheet,
                                CComPtr<IXMLDOMDocument>& spOutput) {
    xslt::CText strText;
    HRESULT hr = xslt::WriteStylesheet(plan, strText);
    if (FAILED(hr)) return hr;
    CComBSTR bstrText(static_cast<int>(strText.size()), strText.data());
    bstrStylesheet = bstrText;

    hr = CreateDomDocument(&spOutput);
    if (FAILED(hr)) return hr;
    spOutput->put_async(VARIANT_FALSE);
    spOutput->put_validateOnParse(VARIANT_FALSE);
    spOutput->put_resolveExternals(VARIANT_FALSE);

    // A table whose name no element can carry (a protected missing table)
    // has no rows, and neither has the query: the stylesheet, whose patterns
    // would read that name as XPath, is not run.
    for (const CBoundTable& table : plan.m_tables)
        if (table.m_bNoElementName) return S_OK;

    CComPtr<IXMLDOMDocument> spStylesheet;
    if (FAILED(CreateDomDocument(&spStylesheet))) return E_FAIL;
    spStylesheet->put_async(VARIANT_FALSE);
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    hr = spStylesheet->loadXML(bstrText, &bLoaded);
    if (FAILED(hr)) return hr;
    if (bLoaded == VARIANT_FALSE) return DB_E_BADBINDINFO;

    CComVariant varOutput(static_cast<IDispatch*>(spOutput.p));
    return pDoc->transformNodeToObject(spStylesheet, varOutput);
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

        CComPtr<IXMLDOMDocument> spOutput;
        hr = TransformWithStylesheet(m_plan, pDoc, m_bstrStylesheet, spOutput);
        if (FAILED(hr)) return hr;
        return ReadResults(spOutput);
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
