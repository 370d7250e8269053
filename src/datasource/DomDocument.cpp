// DomDocument.cpp - making a fresh XML DOM document by ProgID.
#include "datasource/DomDocument.h"

#include <oledb.h>

HRESULT CreateDomDocument(IXMLDOMDocument** ppDoc) {
    if (!ppDoc) return E_INVALIDARG;
    *ppDoc = nullptr;
    static const OLECHAR* const s_rgProgIds[] = {OLESTR("MSXML2.DOMDocument.6.0"), OLESTR("MSXML2.DOMDocument.4.0")};
    // The first ProgID that is both registered and creatable wins; either failure moves on to the
    // next, and its HRESULT gives way to E_FAIL.
    for (const OLECHAR* pszProgId : s_rgProgIds) {
        CLSID clsid;
        if (FAILED(::CLSIDFromProgID(pszProgId, &clsid))) continue;
        IXMLDOMDocument* pDoc = nullptr;
        if (SUCCEEDED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                         reinterpret_cast<void**>(&pDoc))) &&
            pDoc) {
            *ppDoc = pDoc;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT LoadStylesheetDocument(BSTR bstrText, IXMLDOMDocument** ppDoc) {
    if (!ppDoc) return E_INVALIDARG;
    *ppDoc = nullptr;
    IXMLDOMDocument* pDoc = nullptr;
    if (FAILED(CreateDomDocument(&pDoc))) return E_FAIL;
    // Set before the load, so that bLoaded tells the outcome of a finished parse.
    pDoc->put_async(VARIANT_FALSE);
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    HRESULT hr = pDoc->loadXML(bstrText, &bLoaded);
    // Malformed text can come back as S_FALSE, which FAILED lets through, so the flag is tested
    // too.
    if (FAILED(hr) || bLoaded == VARIANT_FALSE) {
        pDoc->Release();
        return FAILED(hr) ? hr : DB_E_BADBINDINFO;
    }
    *ppDoc = pDoc;
    // The caller now owns the one reference and must release it.
    return S_OK;
}
