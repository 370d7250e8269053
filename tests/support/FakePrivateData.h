// FakePrivateData.h - the data source's private interface with answers the
// test sets.
//
// The engine asks its data source (IPrivateData) for the document and the
// option values. Suites that drive an engine stage without a data source
// hand it this fake instead: each answer and each failure is a member the
// test sets, and the calls are counted. It lives on the test's stack, so
// Release does not delete it.
#pragma once

#include "datasource/PrivateData.h"

#include <atlbase.h>
#include <xmldom.h>

#include <string>

namespace testsupport {

class CFakePrivateData : public IPrivateData {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPrivateData) return E_NOINTERFACE;
        *ppv = static_cast<IPrivateData*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

    STDMETHODIMP GetDocument(IXMLDOMDocument** ppDoc) override {
        if (!ppDoc) return E_INVALIDARG;
        ++m_cGetDocument;
        *ppDoc = nullptr;
        if (FAILED(m_hrDocument)) return m_hrDocument;
        IXMLDOMDocument* pDoc = m_pDocument ? m_pDocument : m_spDocument.p;
        if (!pDoc) return m_hrNoDocument;
        *ppDoc = pDoc;
        pDoc->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetFileName(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (FAILED(m_hrFileName)) return m_hrFileName;
        return Copy(m_strFileName, pbstr);
    }
    STDMETHODIMP GetXmlRoot(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (FAILED(m_hrXmlRoot)) return m_hrXmlRoot;
        return Copy(m_strXmlRoot, pbstr);
    }
    STDMETHODIMP GetMaxStringLength(LONG* pl) override {
        if (!pl) return E_INVALIDARG;
        *pl = m_lMaxStringLength;
        return m_hrMaxStringLength;
    }
    STDMETHODIMP GetProtectMissingTables(VARIANT_BOOL* pb) override {
        if (!pb) return E_INVALIDARG;
        *pb = m_bProtectMissingTables;
        return m_hrProtectMissingTables;
    }

    ULONG m_cRef = 1;  // the test's own reference
    int m_cGetDocument = 0;

    // The document: a borrowed pointer, else a held one; with neither,
    // GetDocument gives m_hrNoDocument.
    IXMLDOMDocument* m_pDocument = nullptr;
    CComPtr<IXMLDOMDocument> m_spDocument;
    HRESULT m_hrDocument = S_OK;
    HRESULT m_hrNoDocument = S_OK;

    std::u16string m_strFileName = u"fixture.xml";
    HRESULT m_hrFileName = S_OK;
    std::u16string m_strXmlRoot = u"/";
    HRESULT m_hrXmlRoot = S_OK;
    LONG m_lMaxStringLength = 120;
    HRESULT m_hrMaxStringLength = S_OK;
    VARIANT_BOOL m_bProtectMissingTables = VARIANT_FALSE;
    HRESULT m_hrProtectMissingTables = S_OK;

private:
    static HRESULT Copy(const std::u16string& s, BSTR* pbstr) {
        *pbstr = ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        return *pbstr ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace testsupport
