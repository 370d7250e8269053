// LoadDocument.cpp - the source document: made, configured and loaded at the
// first request, then handed out from the cache.
//
// The document is built in a local holder and cached only once it loaded
// and is configured, so a failure at any step leaves nothing behind: the
// next request starts again from the file name and no request ever sees a
// half-loaded document. The parser options are those of the data source at
// the moment of that first load.
#include "datasource/XMLSource.h"

#include <new>

#include "datasource/DomDocument.h"
#include "datasource/ReportError.h"

STDMETHODIMP CXMLSource::GetDocument(IXMLDOMDocument** ppDoc) {
    if (ppDoc == nullptr) return E_INVALIDARG;
    *ppDoc = nullptr;
    // Before Initialize the file's name may still change, and a document
    // cached now would outlive it.
    if ((m_dwStatus & DSF_INITIALIZED) == 0) return E_UNEXPECTED;
    if (!m_spDoc) {
        CComPtr<IXMLDOMDocument> spDoc;
        HRESULT hr;
        try {
            hr = LoadDocument(&spDoc);
        } catch (const CAtlException& e) {
            hr = e.m_hr;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (FAILED(hr)) return hr;
        m_spDoc = spDoc;
    }
    return m_spDoc->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(ppDoc));
}

HRESULT CXMLSource::LoadDocument(IXMLDOMDocument** ppDoc) {
    CComBSTR bstrName;
    HRESULT hr = GetFileName(&bstrName);
    if (FAILED(hr)) return hr;

    CComPtr<IXMLDOMDocument> spDoc;
    hr = CreateDomDocument(&spDoc);
    if (FAILED(hr)) return hr;
    if (!spDoc) return E_FAIL;
    hr = spDoc->put_async(VARIANT_FALSE);
    if (FAILED(hr)) return hr;

    VARIANT_BOOL bValidate = VARIANT_TRUE;
    hr = GetInitBool(DBPROP_VALIDATEONPARSE, &bValidate);
    if (FAILED(hr)) return hr;
    spDoc->put_validateOnParse(bValidate);
    VARIANT_BOOL bResolve = VARIANT_TRUE;
    hr = GetInitBool(DBPROP_RESOLVEEXTERNALS, &bResolve);
    if (FAILED(hr)) return hr;
    spDoc->put_resolveExternals(bResolve);

    hr = ConfigureNewParser(spDoc);
    if (FAILED(hr)) return hr;
    hr = ConfigureNetwork(spDoc);
    if (FAILED(hr)) return hr;

    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    {
        // The name goes to the parser exactly as the property holds it.
        CComVariant varSource;
        varSource.vt = VT_BSTR;
        varSource.bstrVal = bstrName.Detach();
        hr = spDoc->load(varSource, &bLoaded);
    }
    if (FAILED(hr)) return hr;
    if (bLoaded == VARIANT_FALSE) {
        // The parser's own reason is what the consumer sees.
        CComPtr<IXMLDOMParseError> spError;
        hr = spDoc->get_parseError(&spError);
        if (FAILED(hr)) return hr;
        if (!spError) return E_FAIL;
        CComBSTR bstrReason;
        hr = spError->get_reason(&bstrReason);
        if (FAILED(hr)) return hr;
        return ReportError(CLSID_XMLSource, static_cast<LPCOLESTR>(bstrReason.m_str));
    }

    hr = ConfigureSelection(spDoc);
    if (FAILED(hr)) return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

HRESULT CXMLSource::ConfigureNewParser(IXMLDOMDocument* pDoc) {
    CComVariant var;
    HRESULT hr = GetInitProperty(DBPROP_USENEWPARSER, &var);
    if (FAILED(hr)) return hr;
    if (var.vt == VT_BOOL && var.boolVal != VARIANT_FALSE) {
        CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
        if (spDoc2) {
            CComBSTR bstrName(u"NewParser");
            CComVariant varTrue(true);
            if (bstrName.m_str) spDoc2->setProperty(bstrName, varTrue);
        }
    }
    return S_OK;
}

HRESULT CXMLSource::ConfigureNetwork(IXMLDOMDocument* pDoc) {
    // Unlike the other parser options these are not left to chance: a
    // parser that refuses one would fetch more than the consumer allows.
    static const struct {
        DBPROPID id;
        const char16_t* pszName;
    } kOptions[] = {
        {DBPROP_NETWORKEXTERNALS, u"NetworkExternals"},
        {DBPROP_NETWORKTIMEOUT, u"FetchTimeout"},
        {DBPROP_NETWORKMAXSIZE, u"FetchMaxSize"},
    };
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
    if (!spDoc2) return E_NOINTERFACE;
    for (const auto& option : kOptions) {
        CComVariant var;
        HRESULT hr = GetInitProperty(option.id, &var);
        if (FAILED(hr)) return hr;
        CComBSTR bstrName(option.pszName);
        if (!bstrName.m_str) return E_OUTOFMEMORY;
        hr = spDoc2->setProperty(bstrName, var);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
