#include "QueryHarness.h"

#include <support/DomFactory.h>

#include <gtest/gtest.h>

CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    std::string error;
    EXPECT_EQ(S_OK, testsupport::NewDomDocument(&spDoc, &error)) << error;
    return spDoc;
}
