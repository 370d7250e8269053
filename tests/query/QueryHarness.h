// QueryHarness.h - a query object whose data source is a fake of the tests'
// own: it hands out a document and the two option values, or fails where a
// test asks it to, and counts the references it gives away.
#pragma once

#include "query/XMLQuery.h"

#include <xmldom.h>

#include <string>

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
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // lives on the test's stack

    STDMETHODIMP GetDocument(IXMLDOMDocument** ppDoc) override {
        ++m_cGetDocument;
        *ppDoc = nullptr;
        if (FAILED(m_hrDocument)) return m_hrDocument;
        *ppDoc = m_pDocument;
        if (m_pDocument) m_pDocument->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetFileName(BSTR* pbstr) override {
        *pbstr = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetXmlRoot(BSTR* pbstr) override {
        *pbstr = ::SysAllocString(u"/");
        return *pbstr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetMaxStringLength(LONG* pl) override {
        *pl = m_lMaxStringLength;
        return m_hrMaxStringLength;
    }
    STDMETHODIMP GetProtectMissingTables(VARIANT_BOOL* pb) override {
        *pb = m_bProtectMissingTables;
        return m_hrProtectMissingTables;
    }

    ULONG m_cRef = 1;
    int m_cGetDocument = 0;
    IXMLDOMDocument* m_pDocument = nullptr;
    HRESULT m_hrDocument = S_OK;
    LONG m_lMaxStringLength = 255;
    HRESULT m_hrMaxStringLength = S_OK;
    VARIANT_BOOL m_bProtectMissingTables = VARIANT_FALSE;
    HRESULT m_hrProtectMissingTables = S_OK;
};

class CTestQuery : public CXMLQuery {
public:
    explicit CTestQuery(IPrivateData* pPrivateData = nullptr) : m_pPrivateData(pPrivateData) {}

    HRESULT GetPrivateData(IPrivateData** ppPrivateData) override {
        ++m_cGetPrivateData;
        *ppPrivateData = nullptr;
        if (FAILED(m_hrPrivateData)) return m_hrPrivateData;
        if (!m_pPrivateData) return E_NOINTERFACE;
        return m_pPrivateData->QueryInterface(IID_IPrivateData, reinterpret_cast<void**>(ppPrivateData));
    }
    HRESULT GetRowsetProperty(REFGUID, DBPROPID, VARIANT*) override { return E_NOTIMPL; }

    IPrivateData* m_pPrivateData;
    HRESULT m_hrPrivateData = S_OK;
    int m_cGetPrivateData = 0;
};

// A fresh, empty document of the XML parser (libxmldom.so, loaded once and
// asked for its class object directly, so no registry is needed); null and
// a test failure when the parser cannot be loaded.
CComPtr<IXMLDOMDocument> NewDocument();

// The description of the thread's error information, which is taken; empty
// when there is none.
std::u16string TakeErrorDescription();
