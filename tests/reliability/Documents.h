// Documents.h - the documents the provider-level reliability suites query,
// and what their main query forms give.
#pragma once

#include <string>

// Two shops with books, and two small tables joined on k.
inline const char* const kLibraryXml = R"(<?xml version="1.0"?>
<library xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <shop name="North" id="s1">
    <city>Oslo</city>
    <book id="b1"><title>Alpha</title><price dt:dt="r8">12.5</price><year dt:dt="i4">1999</year></book>
    <book id="b2"><title>Beta</title><price>5</price><year>2005</year></book>
  </shop>
  <shop name="South" id="s2">
    <city>Rome</city>
    <book id="b3"><title>Gamma</title><price>30</price><year>1950</year></book>
  </shop>
  <a k="1"><v>first</v></a>
  <a k="2"><v>second</v></a>
  <b k="2"><w>joined</w></b>
  <b k="3"><w>alone</w></b>
</library>
)";
