#include "QueryHarness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

IClassFactory* DocumentFactory() {
    static IClassFactory* s_pFactory = [] {
        void* hModule = dlopen(XMLDOM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!hModule) {
            ADD_FAILURE() << "cannot load the XML parser: " << dlerror();
            return static_cast<IClassFactory*>(nullptr);
        }
        if (auto pfnMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain")))
            pfnMain(hModule, DLL_PROCESS_ATTACH, nullptr);
        auto pfnGet = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, "DllGetClassObject"));
        IClassFactory* pFactory = nullptr;
        if (!pfnGet || FAILED(pfnGet(CLSID_DOMDocument60, IID_IClassFactory, reinterpret_cast<void**>(&pFactory))))
            ADD_FAILURE() << "the XML parser offers no document class";
        return pFactory;
    }();
    return s_pFactory;
}

}  // namespace

CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    if (IClassFactory* pFactory = DocumentFactory()) {
        EXPECT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IXMLDOMDocument, reinterpret_cast<void**>(&spDoc)));
    }
    return spDoc;
}

std::u16string TakeErrorDescription() {
    CComPtr<IErrorInfo> spInfo;
    if (::GetErrorInfo(0, &spInfo) != S_OK || !spInfo) return std::u16string();
    CComBSTR bstr;
    spInfo->GetDescription(&bstr);
    return bstr.m_str ? std::u16string(bstr.m_str, ::SysStringLen(bstr.m_str)) : std::u16string();
}
