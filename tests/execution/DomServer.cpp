// DomServer.cpp - registering the XML parser server for the tests.
#include "DomServer.h"

#include "datasource/DomDocument.h"

#include <support/RegistryTest.h>

#include <gtest/gtest.h>

namespace {

// Hooks the parser's registration into GoogleTest and makes the documents that tests query. The
// static initializer adds the environment before main, and GoogleTest owns it from then on.
// LoadXml builds on NewDocument, loads synchronously and then switches selection to XPath.
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::CServersEnvironment("execution_tests", {XMLDOM_PATH}));

}  // namespace

CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    EXPECT_EQ(S_OK, CreateDomDocument(&spDoc));
    return spDoc;
}

CComPtr<IXMLDOMDocument> LoadXml(const std::u16string& text, const std::u16string& selectionNamespaces) {
    CComPtr<IXMLDOMDocument> spDoc = NewDocument();
    // A failed creation comes back as null. A failed load still returns the document, since
    // EXPECT_EQ does not stop the test.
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
