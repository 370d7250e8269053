// RunQuery.cpp - running a bound SELECT: stylesheet, transformation, rows.
//
// The stylesheet and the output document live for one run only; the source
// document is the data source's and is only read. Whatever the run appended
// to the column list or the rows stays in place after a failure, and the
// rowset is then discarded by its creator.
#include "query/XMLQuery.h"

#include "binding/XmlName.h"
#include "datasource/DomDocument.h"

#include <new>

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

HRESULT CXMLQuery::RunQuery(IPrivateData* pPrivateData, IXMLDOMDocument* pDoc, CSqlNode* pRoot, DBROWCOUNT* pcRows) {
    if (pcRows) *pcRows = 0;
    if (!pDoc) return E_INVALIDARG;
    try {
        HRESULT hr = AddBookmarkColumn();
        if (FAILED(hr)) return hr;

        CComBSTR bstrStylesheet;
        hr = BuildStylesheet(pPrivateData, pRoot, bstrStylesheet);
        if (FAILED(hr)) return hr;
        m_bstrStylesheet = bstrStylesheet;

        CComPtr<IXMLDOMDocument> spOutput;
        hr = CreateDomDocument(&spOutput);
        if (FAILED(hr)) return hr;
        spOutput->put_async(VARIANT_FALSE);
        spOutput->put_validateOnParse(VARIANT_FALSE);
        spOutput->put_resolveExternals(VARIANT_FALSE);

        // A table whose name no element can carry (a protected missing
        // table) has no rows, and neither has the query: the stylesheet,
        // whose patterns would read that name as XPath, is not run.
        bool bTablesCanMatch = true;
        for (size_t i = 0; i < m_aTables.GetCount(); ++i)
            if (!IsXmlQualifiedName(m_aTables[i].m_bstrName)) bTablesCanMatch = false;

        if (bTablesCanMatch) {
            CComPtr<IXMLDOMDocument> spStylesheet;
            if (FAILED(CreateDomDocument(&spStylesheet))) return E_FAIL;
            spStylesheet->put_async(VARIANT_FALSE);
            VARIANT_BOOL bLoaded = VARIANT_FALSE;
            hr = spStylesheet->loadXML(bstrStylesheet, &bLoaded);
            if (FAILED(hr)) return hr;
            if (bLoaded == VARIANT_FALSE) return DB_E_BADBINDINFO;

            CComVariant varOutput(static_cast<IDispatch*>(spOutput.p));
            hr = pDoc->transformNodeToObject(spStylesheet, varOutput);
            if (FAILED(hr)) return hr;
        }

        hr = ReadResults(spOutput);
        if (FAILED(hr)) return hr;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (pcRows) *pcRows = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
    return S_OK;
}
