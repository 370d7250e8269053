// Execute.cpp - one query from command text to rows.
//
// The stages run in a fixed order, each on the state the one before it
// left in the query: the data source's document and options, the parse,
// the table list, binding, then execution (stylesheet, transform, rows).
// Failures inside a stage are exceptions; they are caught here, at the
// stage boundary, and become the query's HRESULT: any parse failure is
// DB_E_ERRORSINCOMMAND, allocation failures after the parse E_OUTOFMEMORY.
//
// The parser reads the text up to its first U+0000, and the stored text is
// counted, so a U+0000 inside it would silently cut the statement short
// (a WHERE after it dropped, every row returned). Such text is refused
// here, where the statement is first read: setting the text only stores it,
// and every fault of the text is the execution's to report.
#include "datasource/ReportError.h"
#include "query/SqlParser.h"
#include "query/XMLQuery.h"

#include <xmldom.h>

#include <new>
#include <string>

namespace {

// Parses the command text; the root, or null when the text is refused.
CSqlNodePtr ParseCommand(LPCOLESTR pszText) {
    try {
        CSqlParser parser(pszText);
        return parser.ParseStatement();
    } catch (const CSqlParseError&) {
    } catch (const std::bad_alloc&) {
    } catch (const CAtlException&) {
    }
    return nullptr;
}

}  // namespace

HRESULT CXMLQuery::Execute(DBPARAMS* /*pParams: statements take no parameters*/, DBROWCOUNT* pcRowsAffected) {
    if (pcRowsAffected) *pcRowsAffected = 0;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;

    // The references and the tree are held by scoped holders, so every way
    // out of the stages below releases them.
    CComPtr<IPrivateData> spPrivateData;
    HRESULT hr = GetPrivateData(&spPrivateData);
    if (FAILED(hr)) return hr;
    if (!spPrivateData) return E_NOINTERFACE;

    CComPtr<IXMLDOMDocument> spDocument;
    hr = spPrivateData->GetDocument(&spDocument);
    if (FAILED(hr)) return hr;
    if (!spDocument) return E_FAIL;

    hr = spPrivateData->GetMaxStringLength(&m_lMaxStringLength);
    if (FAILED(hr)) return hr;
    hr = spPrivateData->GetProtectMissingTables(&m_bProtectMissingTables);
    if (FAILED(hr)) return hr;

    if (std::char_traits<OLECHAR>::length(m_strCommandText.m_str) != m_strCommandText.Length())
        return ReportCommandError(OLESTR("The command text holds the character U+0000, which no statement may hold."));
    CSqlNodePtr pRoot = ParseCommand(m_strCommandText);
    if (!pRoot) return DB_E_ERRORSINCOMMAND;
    // UPDATE parses but is not run.
    if (pRoot->m_nType != TOKEN_SELECT) return DB_E_UNSUPPORTEDCONVERSION;

    DBROWCOUNT cRows = 0;
    try {
        hr = PrepareTables(pRoot.get());
        if (FAILED(hr)) return hr;
        hr = BindColumns(spDocument, pRoot.get());
        if (FAILED(hr)) return hr;
        hr = RunQuery(spPrivateData, spDocument, pRoot.get(), &cRows);
        if (FAILED(hr)) return hr;
    } catch (const CAtlException& e) {
        return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The count is handed out only on success: after a failure it stays 0.
    if (pcRowsAffected) *pcRowsAffected = cRows;
    return S_OK;
}
