// DomFactory.h - documents of the XML parser without a registry.
//
// The parser's server (libxmldom.so) is loaded once per process and asked
// for its document class object directly, so a suite of a layer below the
// provider gets documents with no registry store and no provider.
#pragma once

#include <xmldom.h>

#include <string>

namespace testsupport {

// The class object of CLSID_DOMDocument60, or null with *pError set when
// the server cannot be loaded or offers no such class. The reference is the
// process's; callers do not release it.
IClassFactory* DomDocumentFactory(std::string* pError = nullptr);

// A new, empty document, or a failed HRESULT.
HRESULT NewDomDocument(IXMLDOMDocument** ppDoc, std::string* pError = nullptr);

}  // namespace testsupport
