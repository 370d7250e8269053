// DomDocument.h - making a fresh XML DOM document.
//
// Every document the provider needs (the source, a stylesheet, a
// transformation's output) is a new object of the system's XML parser,
// created by ProgID: version 6.0 of the parser first, else version 4.0.
#pragma once

#include <comrt.h>
#include <xmldom.h>

// A new, empty document with one reference for the caller; E_FAIL when
// neither version of the parser can be created.
HRESULT CreateDomDocument(IXMLDOMDocument** ppDoc);

// A new document holding the stylesheet bstrText, loaded synchronously, with
// one reference for the caller: E_FAIL when no document can be created, the
// load's failure, or DB_E_BADBINDINFO when the text does not load.
HRESULT LoadStylesheetDocument(BSTR bstrText, IXMLDOMDocument** ppDoc);
