// DomFactory.cpp - the parser's server loaded once, its document class.
#include "DomFactory.h"

#include <dlfcn.h>

namespace testsupport {

// Gives tests DOM documents straight from the parser's library. The first call loads it and
// fetches its class object, and the outcome, object or error text, stays in a static that later
// calls reuse, so a failed load is not tried again. NewDomDocument takes the class object from
// here and has it create one document, passing the load error through.
IClassFactory* DomDocumentFactory(std::string* pError) {
    struct CLoaded {
        IClassFactory* pFactory = nullptr;
        std::string error;
    };
    static const CLoaded s_loaded = [] {
        CLoaded loaded;
        void* hModule = dlopen(XMLDOM_LIBRARY, RTLD_NOW | RTLD_LOCAL);  // kept loaded for the whole run
        if (!hModule) {
            loaded.error = std::string("cannot load the XML parser: ") + dlerror();
            return loaded;
        }
        if (auto pfnMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain")))
            pfnMain(hModule, DLL_PROCESS_ATTACH, nullptr);
        auto pfnGet = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, "DllGetClassObject"));
        if (!pfnGet ||
            FAILED(pfnGet(CLSID_DOMDocument60, IID_IClassFactory, reinterpret_cast<void**>(&loaded.pFactory)))) {
            // The return below tells success by the pointer alone, so it is null whether the
            // export was absent or the call failed.
            loaded.pFactory = nullptr;
            loaded.error = "the XML parser offers no document class";
        }
        return loaded;
    }();
    if (!s_loaded.pFactory && pError) *pError = s_loaded.error;
    return s_loaded.pFactory;
}

HRESULT NewDomDocument(IXMLDOMDocument** ppDoc, std::string* pError) {
    *ppDoc = nullptr;
    IClassFactory* pFactory = DomDocumentFactory(pError);
    if (!pFactory) return E_FAIL;
    HRESULT hr = pFactory->CreateInstance(nullptr, IID_IXMLDOMDocument, reinterpret_cast<void**>(ppDoc));
    if (FAILED(hr) && pError) *pError = "the document class made no document";
    return hr;
}

}  // namespace testsupport
