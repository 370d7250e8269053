// BindingHarness.h - drives binding the way a query does: parse, table list,
// the document loaded by the XML parser and configured for XPath with its
// own prefixes, then BindColumns.
#pragma once

#include "query/XMLQuery.h"

#include <support/Text.h>
#include <xmldom.h>

#include <memory>
#include <string>

// A query object with no data source behind it: the tests hand it the
// document and the option values directly.
class CBindingQuery : public CXMLQuery {
public:
    HRESULT GetPrivateData(IPrivateData** ppPrivateData) override {
        if (ppPrivateData) *ppPrivateData = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetRowsetProperty(REFGUID, DBPROPID, VARIANT*) override { return E_NOTIMPL; }
};

// A fresh document of the XML parser (libxmldom.so, loaded once).
CComPtr<IXMLDOMDocument> NewDocument();

// Loads a fixture of tests/binding/fixtures with the data source's default
// options (validate on parse, resolve externals) and sets SelectionLanguage
// and SelectionNamespaces as the data source does after a load. Fails the
// current test when the file does not load.
CComPtr<IXMLDOMDocument> LoadFixture(const char* pszFixture);

// The same for XML text held in memory.
CComPtr<IXMLDOMDocument> LoadText(const std::u16string& text);

// Declares every namespace of the document with the prefix of its first
// node, as the data source's selection setup does.
void ConfigureSelection(IXMLDOMDocument* pDoc);

struct CBindOutcome {
    HRESULT hrPrepare = E_FAIL;
    HRESULT hrBind = E_FAIL;
    std::unique_ptr<CBindingQuery> spQuery;
};

// Parses pszSql, builds the table list and binds it against pDoc.
CBindOutcome BindStatement(IXMLDOMDocument* pDoc, const std::u16string& sql, LONG lMaxStringLength = 120,
                           bool bProtectMissingTables = false, LONG lColumnScanRows = 1,
                           bool bInferTypes = false);

inline std::u16string Wide(const std::string& s) { return testsupport::Utf16(s); }
inline std::string Narrow(const char16_t* psz) { return testsupport::Utf8(psz); }
