// XmlName.h - whether a text can be the name of an XML element.
//
// Table names reach XPath paths and stylesheet patterns as path steps. A
// name that no element can carry (blanks, commas, operators, brackets) would
// otherwise be read as XPath syntax and change what the query selects, so
// such a name names no table at all.
#pragma once

#include <comrt.h>

// True for a qualified XML name: a name without colons, or two of them
// joined by one colon (XML 1.0 name characters, UTF-16 with surrogates).
bool IsXmlQualifiedName(LPCOLESTR pszName);
