// SchemaServers.cpp - registering the servers for the schema tests.
#include "SchemaServers.h"

#include <gtest/gtest.h>

#include <comrt.h>

#include <support/RegistryTest.h>

#if !SCHEMA_WITH_PROVIDER
#include "datasource/DomDocument.h"
#endif

namespace {

// Each server is registered from its build output with its own
// DllRegisterServer, as the regsvr tool would.
const auto* const g_pServers = ::testing::AddGlobalTestEnvironment(new testsupport::CServersEnvironment("schema_tests", {
    XMLDOM_PATH,
#if SCHEMA_WITH_PROVIDER
    DATACONV_PATH, PROVIDER_PATH,
#endif
}));

}  // namespace

// Returns null unless the parser accepted the text. With the provider, the document comes from the
// registered COM server, so registration must have run first; otherwise it is created directly.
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
    // Loading must be synchronous, so that the result is final when loadXML returns.
    spDoc->put_async(VARIANT_FALSE);
    // Built from an explicit length, so the text is not cut at an embedded NUL.
    CComBSTR bstrText(static_cast<int>(text.size()), text.data());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, spDoc->loadXML(bstrText, &bLoaded));
    EXPECT_EQ(VARIANT_TRUE, bLoaded) << Narrow(text.c_str());
    // Dropping the document lets callers detect a failed load with a null check, as Walk does.
    if (bLoaded != VARIANT_TRUE) spDoc.Release();
    return spDoc;
}

std::string FixturePath(const char* pszName) {
    return std::string(SCHEMA_FIXTURES) + "/" + pszName;
}
