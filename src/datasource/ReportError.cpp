// ReportError.cpp - building and posting the error record of a reported
// failure.
#include "datasource/ReportError.h"

#include "server/ProviderIds.h"

#include <atlbase.h>
#include <atlcom.h>
#include <oledb.h>

namespace {

const OLECHAR kUnknownError[] = u"Unknown Error";

// Messages are read into a buffer of this many characters.
constexpr int kMessageBufferChars = 1024;

// Fills and posts one record. A failure in here never replaces the error
// being reported: without a record the caller's HRESULT still goes back.
void PostErrorInfo(REFCLSID clsid, LPCOLESTR pszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile, REFIID iid) {
    CComPtr<ICreateErrorInfo> spCreate;
    if (FAILED(::CreateErrorInfo(&spCreate)) || !spCreate) return;
    spCreate->SetGUID(iid);
    LPOLESTR pszProgID = nullptr;
    if (SUCCEEDED(::ProgIDFromCLSID(clsid, &pszProgID)) && pszProgID) {
        spCreate->SetSource(pszProgID);
        ::CoTaskMemFree(pszProgID);
    }
    if (dwHelpID != 0 && lpszHelpFile != nullptr) {
        spCreate->SetHelpContext(dwHelpID);
        spCreate->SetHelpFile(const_cast<LPOLESTR>(lpszHelpFile));
    }
    spCreate->SetDescription(const_cast<LPOLESTR>(pszDesc));
    CComPtr<IErrorInfo> spErrorInfo;
    if (SUCCEEDED(spCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&spErrorInfo))) && spErrorInfo)
        ::SetErrorInfo(0, spErrorInfo);
}

}  // namespace

HRESULT ReportError(REFCLSID clsid, UINT nID, DWORD dwHelpID, LPCOLESTR lpszHelpFile, REFIID iid, HRESULT hRes) {
    OLECHAR szDesc[kMessageBufferChars];
    LPCOLESTR pszDesc = szDesc;
    if (::AtlLoadString(nID, szDesc, kMessageBufferChars) == 0) pszDesc = kUnknownError;
    if (hRes == 0) hRes = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, nID & 0xFFFF);
    PostErrorInfo(clsid, pszDesc, dwHelpID, lpszHelpFile, iid);
    return hRes;
}

HRESULT ReportError(REFCLSID clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile, REFIID iid,
                    HRESULT hRes) {
    if (lpszDesc == nullptr) return ReportError(clsid, 0u, dwHelpID, lpszHelpFile, iid, hRes);
    PostErrorInfo(clsid, lpszDesc, dwHelpID, lpszHelpFile, iid);
    return hRes != 0 ? hRes : DISP_E_EXCEPTION;
}

HRESULT ReportCommandError(LPCOLESTR lpszReason) {
    return ReportError(CLSID_XMLSource, lpszReason, 0, nullptr, IID_ICommand, DB_E_ERRORSINCOMMAND);
}
