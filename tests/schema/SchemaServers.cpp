// SchemaServers.cpp - registering the servers for the schema tests.
#include "SchemaServers.h"

#include <gtest/gtest.h>

#include <comrt.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#if !SCHEMA_WITH_PROVIDER
#include "datasource/DomDocument.h"
#endif

namespace {

// Each server is registered from its build output with its own
// DllRegisterServer, as the regsvr tool would.
void RegisterServer(const char* pszPath) {
    void* hModule = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, hModule) << dlerror();
    auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hModule, "DllRegisterServer"));
    ASSERT_NE(nullptr, pfnRegister) << pszPath;
    ASSERT_EQ(S_OK, pfnRegister()) << pszPath;
}

class CSchemaServers : public ::testing::Environment {
public:
    void SetUp() override {
        char szDir[] = "/tmp/schema_tests_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
        m_strStore = m_strDir + "/registry.reg";
        setenv("COMRT_REGISTRY", m_strStore.c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        RegisterServer(XMLDOM_PATH);
#if SCHEMA_WITH_PROVIDER
        RegisterServer(DATACONV_PATH);
        RegisterServer(PROVIDER_PATH);
#endif
    }
    void TearDown() override {
        ::CoFreeUnusedLibraries();
        ::CoUninitialize();
        std::remove(m_strStore.c_str());
        rmdir(m_strDir.c_str());
    }

private:
    std::string m_strDir, m_strStore;
};

const auto* const g_pServers = ::testing::AddGlobalTestEnvironment(new CSchemaServers);

}  // namespace

CComPtr<IXMLDOMDocument> LoadXml(const std::u16string& text) {
    CComPtr<IXMLDOMDocument> spDoc;
#if SCHEMA_WITH_PROVIDER
    CLSID clsid;
    EXPECT_EQ(S_OK, ::CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &clsid));
    EXPECT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                       reinterpret_cast<void**>(&spDoc)));
#else
    EXPECT_EQ(S_OK, CreateDomDocument(&spDoc));
#endif
    if (!spDoc) return spDoc;
    spDoc->put_async(VARIANT_FALSE);
    CComBSTR bstrText(static_cast<int>(text.size()), text.data());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, spDoc->loadXML(bstrText, &bLoaded));
    EXPECT_EQ(VARIANT_TRUE, bLoaded) << Narrow(text.c_str());
    if (bLoaded != VARIANT_TRUE) spDoc.Release();
    return spDoc;
}

std::string FixturePath(const char* pszName) {
    return std::string(SCHEMA_FIXTURES) + "/" + pszName;
}
