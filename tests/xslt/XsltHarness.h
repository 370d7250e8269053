// XsltHarness.h - a query object with a catalogue made by hand, for the
// stylesheet, condition and execution tests.
//
// The stylesheet generator reads only the query state (tables, columns,
// namespaces) and the statement tree, so its tests state that state
// directly instead of binding a document. A fake data source hands out the
// "XML Root" value and, for the execution tests, a document.
#pragma once

#include "query/SqlParser.h"
#include "query/XMLQuery.h"

#include <support/FakePrivateData.h>
#include <support/Text.h>
#include <xmldom.h>

#include <memory>
#include <string>
#include <vector>

// UTF-8 test text widened to UTF-16 (surrogate pairs included) and back.
inline std::u16string Wide(const std::string& s) { return testsupport::Utf16(s); }
inline std::string Narrow(const std::u16string& s) { return testsupport::Utf8(s); }

// The data source's private interface with fixed answers; GetDocument
// fails with E_FAIL while the test has set no document.
class CFakePrivateData : public testsupport::CFakePrivateData {
public:
    CFakePrivateData() { m_hrNoDocument = E_FAIL; }
};

// A query whose hooks answer from the test: its own private data, and
// DBPROP_BOOKMARKS as the test sets it.
class CTestQuery : public CXMLQuery {
public:
    CFakePrivateData m_privateData;
    HRESULT m_hrBookmarks = DB_E_ERRORSOCCURRED;  // the property read's result
    VARIANT_BOOL m_bBookmarks = VARIANT_FALSE;

    HRESULT GetPrivateData(IPrivateData** ppPrivateData) override;
    HRESULT GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) override;

    void SetBookmarks(bool bOn) {
        m_hrBookmarks = S_OK;
        m_bBookmarks = bOn ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void AddTable(const std::string& name, const std::string& path = ".");
    // A column of the catalogue, as binding would make it.
    void AddColumn(const std::string& table, const std::string& name, bool bAttribute = false,
                   DBTYPE wType = DBTYPE_STR);
    // The "rowid" pseudo-column of a table.
    void AddRowid(const std::string& table) { AddColumn(table, "rowid", false, DBTYPE_STR); }
    void AddNamespace(const std::string& prefix, const std::string& uri);
};

// The statement tree of a SQL text; fails the test when the text does not parse.
CSqlNodePtr Parse(const std::string& sql);

// The condition below a statement's WHERE node, or null.
const CSqlNode* ConditionOf(const CSqlNode* pRoot);
