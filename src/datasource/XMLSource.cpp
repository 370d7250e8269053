// XMLSource.cpp - the data source's initialization, sessions and options.
#include "datasource/XMLSource.h"

#include <string>

#include "common/OleText.h"
#include "datasource/DomDocument.h"
#include "datasource/ReportError.h"
#include "server/Resource.h"

namespace {

// "Location" starts with this default; while it holds it and no such file
// exists, "Data Source" names the file instead.
const OLECHAR kDefaultLocation[] = TARNWELL_DEFAULT_LOCATION;

// A copy of a string property's value; DISP_E_TYPEMISMATCH for any other
// type. A null BSTR copies as null.
HRESULT CopyBstrValue(const VARIANT& v, BSTR* pbstr) {
    // An unset value (VT_EMPTY) fails here too, so GetFileName ends with DISP_E_TYPEMISMATCH when
    // neither of its two properties holds a string.
    if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // The output is left untouched here, so callers must set it to null beforehand, as GetFileName
    // and GetXmlRoot do.
    if (v.bstrVal == nullptr) return S_OK;
    *pbstr = ::SysAllocStringLen(v.bstrVal, ::SysStringLen(v.bstrVal));
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}

bool EqualsExactly(BSTR bstr, LPCOLESTR psz) {
    return OleTextEquals(bstr, ::SysStringLen(bstr), psz, OleTextLength(psz));
}

// The name in the thread's ANSI code page; a null name is the empty text.
HRESULT ToAnsi(BSTR bstr, std::string* pText) {
    pText->clear();
    UINT cch = ::SysStringLen(bstr);
    if (cch == 0) return S_OK;
    // The first call only measures. Because the length is passed explicitly, cb counts no
    // terminator: a name of 10 ASCII characters gives 10, and the string adds its own null for
    // c_str().
    int cb = ::WideCharToMultiByte(CP_ACP, 0, bstr, static_cast<int>(cch), nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return HRESULT_FROM_WIN32(::GetLastError());
    // The callers are COM methods that answer with an HRESULT, so a failed allocation must not
    // leave here as an exception.
    try {
        pText->resize(static_cast<size_t>(cb));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (::WideCharToMultiByte(CP_ACP, 0, bstr, static_cast<int>(cch), pText->data(), cb, nullptr, nullptr) != cb)
        return HRESULT_FROM_WIN32(::GetLastError());
    return S_OK;
}

// Any failure to read the attributes counts as missing, a denied access as well as an absent file.
bool FileExists(const char* pszName) { return ::GetFileAttributesA(pszName) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

HRESULT WINAPI CXMLSource::UpdateRegistry(BOOL bRegister) {
    // The pair of nulls ends the map; without it the registrar would read past the array.
    _ATL_REGMAP_ENTRY aMapEntries[] = {{OLESTR("FriendlyName"), TARNWELL_FRIENDLY_NAME}, {nullptr, nullptr}};
    return AtlModuleUpdateRegistryFromResource(IDR_XMLSOURCE, bRegister, aMapEntries);
}

// A failure of FInit, which sets up the property storage GetInitProperty reads, makes the creation
// of the object fail.
HRESULT CXMLSource::FinalConstruct() { return FInit(); }

STDMETHODIMP CXMLSource::CreateSession(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) {
    if (ppDBSession == nullptr) return E_INVALIDARG;
    *ppDBSession = nullptr;
    if ((m_dwStatus & DSF_INITIALIZED) == 0) return E_UNEXPECTED;
    // Under COM's aggregation rule an outer object may ask only for IUnknown at creation.
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
    return CreateXMLSession(pUnkOuter, GetUnknown(), riid, reinterpret_cast<void**>(ppDBSession));
}

STDMETHODIMP CXMLSource::Initialize() {
    // The parser is only probed here; the document is made at the first
    // request.
    {
        // The probe is released at the end of this block and is never cached.
        CComPtr<IXMLDOMDocument> spProbe;
        if (FAILED(CreateDomDocument(&spProbe)) || !spProbe)
            return ReportError(CLSID_XMLSource, static_cast<UINT>(IDS_XML_PARSER_MISSING));
    }

    CComBSTR bstrName;
    HRESULT hr = GetFileName(&bstrName);
    if (FAILED(hr)) return hr;
    std::string strName;
    hr = ToAnsi(bstrName, &strName);
    if (FAILED(hr)) return hr;
    // A URL is fetched at the first request; only a file is looked for now.
    if (strName.find("://") == std::string::npos && !FileExists(strName.c_str()))
        return ReportError(CLSID_XMLSource, static_cast<UINT>(IDS_XML_FILE_MISSING));

    // The base call comes last because it sets DSF_INITIALIZED, which opens CreateSession and
    // GetDocument; a failed check above leaves the data source uninitialized.
    return IDBInitializeImpl<CXMLSource>::Initialize();
}

STDMETHODIMP CXMLSource::Uninitialize() {
    HRESULT hr = IDBInitializeImpl<CXMLSource>::Uninitialize();
    // The cached documents go only once the base class has agreed; after a refusal the source is
    // still initialized and keeps them. Dropping them makes the next Initialize load afresh,
    // perhaps under another file name.
    if (SUCCEEDED(hr)) {
        m_spDoc.Release();
        m_spTreeDoc.Release();
    }
    return hr;
}

HRESULT CXMLSource::GetInitProperty(DBPROPID dwPropId, VARIANT* pvValue) {
    return GetPropValue(&DBPROPSET_DBINIT, dwPropId, pvValue);
}

// The output is written only on success, so a default the caller put there survives a failure.
HRESULT CXMLSource::GetInitBool(DBPROPID dwPropId, VARIANT_BOOL* pbValue) {
    CComVariant var;
    HRESULT hr = GetInitProperty(dwPropId, &var);
    if (FAILED(hr)) return hr;
    if (var.vt != VT_BOOL) return DISP_E_TYPEMISMATCH;
    *pbValue = var.boolVal;
    return S_OK;
}

STDMETHODIMP CXMLSource::GetFileName(BSTR* pbstrFileName) {
    if (pbstrFileName == nullptr) return E_INVALIDARG;
    *pbstrFileName = nullptr;
    CComVariant varLocation;
    HRESULT hr = GetInitProperty(DBPROP_INIT_LOCATION, &varLocation);
    if (FAILED(hr)) return hr;
    // An empty Location goes straight to Data Source.
    if (varLocation.vt != VT_EMPTY) {
        bool bDefault = varLocation.vt == VT_BSTR && varLocation.bstrVal != nullptr &&
                        EqualsExactly(varLocation.bstrVal, kDefaultLocation);
        // A Location other than the default wins without a look at the disk, even when Data Source
        // is set; Initialize is what reports its file as missing.
        if (!bDefault) return CopyBstrValue(varLocation, pbstrFileName);
        std::string strDefault;
        hr = ToAnsi(varLocation.bstrVal, &strDefault);
        if (FAILED(hr)) return hr;
        // With the default Location, an existing file of that name beats Data Source; only when it
        // is absent does the code go on to Data Source.
        if (FileExists(strDefault.c_str())) return CopyBstrValue(varLocation, pbstrFileName);
    }
    CComVariant varDataSource;
    hr = GetInitProperty(DBPROP_INIT_DATASOURCE, &varDataSource);
    if (FAILED(hr)) return hr;
    return CopyBstrValue(varDataSource, pbstrFileName);
}

STDMETHODIMP CXMLSource::GetXmlRoot(BSTR* pbstrXmlRoot) {
    if (pbstrXmlRoot == nullptr) return E_INVALIDARG;
    *pbstrXmlRoot = nullptr;
    CComVariant var;
    HRESULT hr = GetInitProperty(DBPROP_XMLROOT, &var);
    if (FAILED(hr)) return hr;
    return CopyBstrValue(var, pbstrXmlRoot);
}

STDMETHODIMP CXMLSource::GetMaxStringLength(LONG* plMaxStringLength) {
    if (plMaxStringLength == nullptr) return E_INVALIDARG;
    *plMaxStringLength = 0;
    CComVariant var;
    HRESULT hr = GetInitProperty(DBPROP_MAXSTRINGLENGTH, &var);
    if (FAILED(hr)) return hr;
    // No conversion is tried: a number held as VT_I2 or as text is refused and the output stays 0.
    if (var.vt != VT_I4) return DISP_E_TYPEMISMATCH;
    *plMaxStringLength = var.lVal;
    return S_OK;
}

STDMETHODIMP CXMLSource::GetProtectMissingTables(VARIANT_BOOL* pbProtectMissingTables) {
    if (pbProtectMissingTables == nullptr) return E_INVALIDARG;
    *pbProtectMissingTables = VARIANT_FALSE;
    return GetInitBool(DBPROP_PROTECTMISSINGTABLES, pbProtectMissingTables);
}

// On failure after the null check the output stays 1, the same value the interface's own default
// gives.
STDMETHODIMP CXMLSource::GetColumnScanRows(LONG* plColumnScanRows) {
    if (plColumnScanRows == nullptr) return E_INVALIDARG;
    *plColumnScanRows = 1;
    CComVariant var;
    HRESULT hr = GetInitProperty(DBPROP_COLUMNSCANROWS, &var);
    if (FAILED(hr)) return hr;
    if (var.vt != VT_I4) return DISP_E_TYPEMISMATCH;
    *plColumnScanRows = var.lVal;
    return S_OK;
}

STDMETHODIMP CXMLSource::GetInferTypes(VARIANT_BOOL* pbInferTypes) {
    return GetInitBool(DBPROP_INFERTYPES, pbInferTypes);
}

STDMETHODIMP CXMLSource::InterfaceSupportsErrorInfo(REFIID riid) {
    // Only IDBInitialize is announced as leaving error records, which Initialize posts through
    // ReportError; for other interfaces the answer is S_FALSE.
    return IsEqualIID(riid, IID_IDBInitialize) ? S_OK : S_FALSE;
}
