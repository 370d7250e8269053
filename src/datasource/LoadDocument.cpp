// LoadDocument.cpp - the source document: made, configured and loaded at the
// first request, then handed out from the cache.
//
// The document is built in a local holder and cached only once it loaded
// and is configured, so a failure at any step leaves nothing behind: the
// next request starts again from the file name and no request ever sees a
// half-loaded document. The parser options are those of the data source at
// the moment of that first load.
#include "datasource/XMLSource.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <tarnwell.h>
#include <xmlstream.h>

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
            CComBSTR bstrName;
            hr = GetFileName(&bstrName);
            LONG lMode = TARNWELL_STREAMING_OFF;
            bool bStream = false;
            OleString strWhy;
            if (SUCCEEDED(hr)) hr = ChooseStreaming(bstrName, &lMode, &bStream, strWhy);
            if (SUCCEEDED(hr) && bStream) {
                hr = LoadDocument(&spDoc, true, &strWhy);
                // The parser cannot stream this document: in Auto it is
                // read as a tree; in On that is the load's failure.
                if (hr == S_FALSE) {
                    bStream = false;
                    hr = lMode == TARNWELL_STREAMING_ON ? ReportError(CLSID_XMLSource, strWhy.c_str())
                                                        : LoadDocument(&spDoc);
                    strWhy.insert(0, OLESTR("the document cannot be streamed: "));
                }
            } else if (SUCCEEDED(hr)) {
                hr = LoadDocument(&spDoc);
            }
            if (SUCCEEDED(hr)) {
                m_lStreamingMode = lMode;
                m_bStreamed = bStream;
                m_strStreamingWhy = std::move(strWhy);
            }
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

HRESULT CXMLSource::ChooseStreaming(BSTR bstrName, LONG* plMode, bool* pbStream, OleString& strWhy) {
    *plMode = TARNWELL_STREAMING_OFF;
    *pbStream = false;
    CComVariant var;
    HRESULT hr = GetInitProperty(DBPROP_STREAMING, &var);
    if (FAILED(hr)) return hr;
    if (var.vt == VT_I4) *plMode = var.lVal;
    if (*plMode == TARNWELL_STREAMING_ON) {
        *pbStream = true;
        strWhy = OLESTR("Streaming is On");
        return S_OK;
    }
    if (*plMode != TARNWELL_STREAMING_AUTO) {
        strWhy = OLESTR("Streaming is Off");
        return S_OK;
    }
    // Auto: a local file large enough that its tree would take several
    // times its size in memory. A URL is fetched whole within its size
    // limit anyway.
    std::string strName;
    UINT cch = ::SysStringLen(bstrName);
    int cb = cch ? ::WideCharToMultiByte(CP_ACP, 0, bstrName, static_cast<int>(cch), nullptr, 0, nullptr, nullptr) : 0;
    if (cb > 0) {
        strName.resize(static_cast<size_t>(cb));
        ::WideCharToMultiByte(CP_ACP, 0, bstrName, static_cast<int>(cch), strName.data(), cb, nullptr, nullptr);
    }
    std::error_code ec;
    uintmax_t cbFile = strName.find("://") == std::string::npos ? std::filesystem::file_size(strName, ec) : 0;
    if (ec) cbFile = 0;
    *pbStream = cbFile >= static_cast<uintmax_t>(TARNWELL_STREAMING_AUTO_BYTES);
    strWhy = *pbStream ? OLESTR("Streaming is Auto and the file has at least 256 MiB")
                       : OLESTR("Streaming is Auto and the file is smaller than 256 MiB");
    return S_OK;
}

STDMETHODIMP CXMLSource::GetStreaming(LONG* plMode, VARIANT_BOOL* pbStreamed, BSTR* pbstrWhy) {
    if (plMode == nullptr || pbStreamed == nullptr || pbstrWhy == nullptr) return E_INVALIDARG;
    *plMode = m_lStreamingMode;
    *pbStreamed = m_bStreamed ? VARIANT_TRUE : VARIANT_FALSE;
    *pbstrWhy = ::SysAllocStringLen(m_strStreamingWhy.data(), static_cast<UINT>(m_strStreamingWhy.size()));
    return *pbstrWhy ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CXMLSource::GetTreeDocument(IXMLDOMDocument** ppDoc) {
    if (ppDoc == nullptr) return E_INVALIDARG;
    *ppDoc = nullptr;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = GetDocument(&spDoc);
    if (FAILED(hr)) return hr;
    if (!m_bStreamed) {
        *ppDoc = spDoc.Detach();
        return S_OK;
    }
    if (!m_spTreeDoc) {
        try {
            hr = LoadDocument(&m_spTreeDoc);
        } catch (const CAtlException& e) {
            hr = e.m_hr;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (FAILED(hr)) return hr;
    }
    return m_spTreeDoc->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(ppDoc));
}

HRESULT CXMLSource::LoadDocument(IXMLDOMDocument** ppDoc, bool bHead, OleString* pstrWhy) {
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

    // A parser that cannot stream keeps to the tree.
    CComQIPtr<IXMLDOMStreamDocument> spStream(bHead ? spDoc.p : nullptr, IID_IXMLDOMStreamDocument);
    if (bHead) {
        if (!spStream) {
            if (pstrWhy) *pstrWhy = OLESTR("the XML parser cannot read a document as a stream");
            return S_FALSE;
        }
    }

    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    {
        // The name goes to the parser exactly as the property holds it.
        CComVariant varSource;
        varSource.vt = VT_BSTR;
        varSource.bstrVal = bstrName.Detach();
        hr = bHead ? spStream->loadHead(varSource, &bLoaded) : spDoc->load(varSource, &bLoaded);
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
        LONG lCode = 0;
        if (bHead && SUCCEEDED(spError->get_errorCode(&lCode)) && lCode == XMLSTREAM_E_NEEDSTREE) {
            if (pstrWhy) pstrWhy->assign(bstrReason.m_str ? bstrReason.m_str : OLESTR(""));
            return S_FALSE;
        }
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
            CComBSTR bstrName(OLESTR("NewParser"));
            CComVariant varTrue(true);
            if (bstrName.m_str) spDoc2->setProperty(bstrName, varTrue);
        }
    }
    return S_OK;
}

HRESULT CXMLSource::ConfigureNetwork(IXMLDOMDocument* pDoc) {
    // Unlike the other parser options these are not left to chance: a
    // parser that refuses one would fetch more than the consumer allows. A
    // parser without them (the system's own) fetches as the defaults say, so
    // a default value it refuses is no loss; externals kept off the network
    // are then not resolved at all, and a limit it cannot keep fails the load.
    static const struct {
        DBPROPID id;
        const OLECHAR* pszName;
        LONG lDefault;
    } kOptions[] = {
        {DBPROP_NETWORKEXTERNALS, OLESTR("NetworkExternals"), VARIANT_TRUE},
        {DBPROP_NETWORKTIMEOUT, OLESTR("FetchTimeout"), 300},
        {DBPROP_NETWORKMAXSIZE, OLESTR("FetchMaxSize"), 256 << 20},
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
        if (SUCCEEDED(hr)) continue;
        if (hr == E_OUTOFMEMORY) return hr;
        bool bDefault = var.vt == VT_BOOL ? var.boolVal == static_cast<VARIANT_BOOL>(option.lDefault)
                                          : var.vt == VT_I4 && var.lVal == option.lDefault;
        if (bDefault) continue;
        if (option.id == DBPROP_NETWORKEXTERNALS) {
            hr = pDoc->put_resolveExternals(VARIANT_FALSE);
            if (SUCCEEDED(hr)) continue;
        }
        return hr;
    }
    return S_OK;
}
