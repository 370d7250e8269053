// Execute.cpp - one query from command text to rows.
//
// The stages run in a fixed order, each on what the one before it handed
// on: the data source's document and the options of the run (each read
// once), the parse, the binder (table list, catalogue, select list,
// condition, sort keys: one bound plan), then the execution strategy
// (stylesheet, transform, rows), which reads only the plan. Each stage
// translates its own failures into its HRESULT, in one place: every parse
// failure, running out of memory included, is DB_E_ERRORSINCOMMAND (a
// refusal of the parser's with error information naming the offending
// token and its offset); after
// the parse, running out of memory is E_OUTOFMEMORY, and a column the
// catalogue lacks DB_E_ERRORSINCOMMAND.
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

// Parses the command text; the root, or null when the text is refused. A
// refusal of the parser's leaves its description in strReason; running out
// of memory leaves it empty.
CSqlNodePtr ParseCommand(LPCOLESTR pszText, OleString& strReason) {
    try {
        CSqlParser parser(pszText);
        return parser.ParseStatement();
    } catch (const CSqlParseError& error) {
        try {
            strReason = DescribeParseError(pszText, error);
        } catch (const std::bad_alloc&) {
            strReason.clear();
        }
    } catch (const std::bad_alloc&) {
    } catch (const CAtlException&) {
    }
    return nullptr;
}

}  // namespace

HRESULT CXMLQuery::ReadOptions(IPrivateData* pPrivateData, CBoundOptions& options) {
    if (!pPrivateData) return E_INVALIDARG;
    HRESULT hr = pPrivateData->GetXmlRoot(&options.m_bstrXmlRoot);
    if (FAILED(hr)) return hr;
    options.m_lMaxStringLength = m_lMaxStringLength;
    options.m_bProtectMissingTables = m_bProtectMissingTables != VARIANT_FALSE;
    options.m_bBookmarks = BookmarksRequested();
    hr = pPrivateData->GetColumnScanRows(&options.m_lColumnScanRows);
    if (FAILED(hr)) return hr;
    m_lColumnScanRows = options.m_lColumnScanRows;
    VARIANT_BOOL bInfer = VARIANT_FALSE;
    hr = pPrivateData->GetInferTypes(&bInfer);
    if (FAILED(hr)) return hr;
    options.m_bInferTypes = bInfer != VARIANT_FALSE;
    m_bInferTypes = options.m_bInferTypes;
    return S_OK;
}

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
    CBoundOptions options;
    hr = ReadOptions(spPrivateData, options);
    if (FAILED(hr)) return hr;

    if (std::char_traits<OLECHAR>::length(m_strCommandText.m_str) != m_strCommandText.Length())
        return ReportCommandError(OLESTR("The command text holds the character U+0000, which no statement may hold."));
    OleString strReason;
    CSqlNodePtr pRoot = ParseCommand(m_strCommandText, strReason);
    if (!pRoot) return strReason.empty() ? DB_E_ERRORSINCOMMAND : ReportCommandError(strReason.c_str());
    // UPDATE parses but is not run.
    if (pRoot->m_nType != TOKEN_SELECT) return DB_E_UNSUPPORTEDCONVERSION;

    CBoundSelect plan;
    hr = binder::Bind(pRoot.get(), spDocument, options, plan);
    if (FAILED(hr)) return hr;

    DBROWCOUNT cRows = 0;
    hr = RunChosenStrategy(spPrivateData, spDocument, pRoot.get(), options, std::move(plan), &cRows);
    if (FAILED(hr)) return hr;
    // The count is handed out only on success: after a failure it stays 0.
    if (pcRowsAffected) *pcRowsAffected = cRows;
    return S_OK;
}
