// SchemaServers.h - the servers the schema tests need, registered into a
// temporary registry store of their own before any test runs, and the
// small helpers the suites share.
#pragma once

#include <atlbase.h>
#include <support/Text.h>
#include <xmldom.h>

#include <string>
#include <vector>

// A document of the XML parser holding the given text, loaded as the data
// source loads files (white space not preserved). Fails the current test
// when the text does not load.
CComPtr<IXMLDOMDocument> LoadXml(const std::u16string& text);

// The path of a fixture of tests/schema/fixtures.
std::string FixturePath(const char* pszName);

inline std::u16string Wide(const std::string& s) { return testsupport::Utf16(s); }
inline std::string Narrow(const char16_t* psz) { return testsupport::Utf8(psz); }
