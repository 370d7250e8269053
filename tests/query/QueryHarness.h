// QueryHarness.h - a query object whose data source is a fake of the tests'
// own: it hands out a document and the two option values, or fails where a
// test asks it to, and counts the references it gives away.
#pragma once

#include "query/XMLQuery.h"

#include <support/FakePrivateData.h>
#include <xmldom.h>

#include <string>

// The tests' fake data source as these suites use it: a borrowed document
// (S_OK with none), no file name, 255 as "Max String Length".
class CFakePrivateData : public testsupport::CFakePrivateData {
public:
    CFakePrivateData() {
        m_hrFileName = E_NOTIMPL;
        m_lMaxStringLength = 255;
    }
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
