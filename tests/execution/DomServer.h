// DomServer.h - the XML parser server registered for the execution tests.
//
// The provider makes its documents by ProgID, so the tests register the
// parser's server into a temporary registry store of their own before any
// test runs, and remove the store afterwards.
#pragma once

#include <atlbase.h>
#include <xmldom.h>

#include <string>

// A new document of the XML parser, made as the provider makes them.
CComPtr<IXMLDOMDocument> NewDocument();

// Loads XML text; fails the current test when it does not load. The
// document's own prefixes are declared for selection, as the data source
// does after a load.
CComPtr<IXMLDOMDocument> LoadXml(const std::u16string& text, const std::u16string& selectionNamespaces = u"");
