/*
 * Creates empty XML documents for the suites and turns the thread's COM error information into a
 * string that tests can compare.
 */
#include "QueryHarness.h"

#include <support/DomFactory.h>

#include <gtest/gtest.h>

CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    std::string error;
    EXPECT_EQ(S_OK, testsupport::NewDomDocument(&spDoc, &error)) << error;
    return spDoc;
}

std::u16string TakeErrorDescription() {
    CComPtr<IErrorInfo> spInfo;
    if (::GetErrorInfo(0, &spInfo) != S_OK || !spInfo) return std::u16string();
    CComBSTR bstr;
    spInfo->GetDescription(&bstr);
    // A null BSTR becomes an empty string, and SysStringLen keeps any embedded nulls.
    return bstr.m_str ? std::u16string(bstr.m_str, ::SysStringLen(bstr.m_str)) : std::u16string();
}
