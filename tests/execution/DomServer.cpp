// DomServer.cpp - registering the XML parser server for the tests.
#include "DomServer.h"

#include "datasource/DomDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

class CDomServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char szDir[] = "/tmp/execution_tests_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
        m_strStore = m_strDir + "/registry.reg";
        setenv("COMRT_REGISTRY", m_strStore.c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        m_hServer = dlopen(XMLDOM_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_hServer) << dlerror();
        auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(m_hServer, "DllRegisterServer"));
        ASSERT_NE(nullptr, pfnRegister);
        ASSERT_EQ(S_OK, pfnRegister());
    }
    void TearDown() override {
        ::CoFreeUnusedLibraries();
        ::CoUninitialize();
        if (!m_strStore.empty()) std::remove(m_strStore.c_str());
        if (!m_strDir.empty()) rmdir(m_strDir.c_str());
    }

private:
    std::string m_strDir, m_strStore;
    void* m_hServer = nullptr;  // kept loaded for the whole run
};

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CDomServerEnvironment);

}  // namespace

CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    EXPECT_EQ(S_OK, CreateDomDocument(&spDoc));
    return spDoc;
}

CComPtr<IXMLDOMDocument> LoadXml(const std::u16string& text, const std::u16string& selectionNamespaces) {
    CComPtr<IXMLDOMDocument> spDoc = NewDocument();
    if (!spDoc) return spDoc;
    spDoc->put_async(VARIANT_FALSE);
    CComBSTR bstrText(static_cast<int>(text.size()), text.data());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, spDoc->loadXML(bstrText, &bLoaded));
    EXPECT_EQ(VARIANT_TRUE, bLoaded);
    CComQIPtr<IXMLDOMDocument2> spDoc2(spDoc, IID_IXMLDOMDocument2);
    if (spDoc2) {
        spDoc2->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
        if (!selectionNamespaces.empty())
            spDoc2->setProperty(CComBSTR(u"SelectionNamespaces"), CComVariant(selectionNamespaces.c_str()));
    }
    return spDoc;
}
