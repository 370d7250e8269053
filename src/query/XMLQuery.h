// XMLQuery.h - the query engine's state and its stages.
//
// One query runs on one rowset object: CXMLRowset derives from CXMLQuery.
// The stages hand each other one value, the bound plan (binding/
// BoundSelect.h): the binder makes it from the statement tree and the
// document, the stylesheet writer and the execution strategy read only it.
// The members below are the stages as the framework and the tests call
// them; each calls the stage functions and stores what they return:
//   query/      Execute, the parser, PrepareTables, MarkJoinedTables, FindTable
//   binding/    BindColumns, BindPlan, AddNamespace, FindNamespace, AddColumn, types
//   xslt/       BuildStylesheet, FindColumn, FormatValueOf, TranslatePredicate
//   execution/  RunQuery, RunPlan, AddBookmarkColumn, ReadResults (into the row store, query/RowStore.h)
// The engine is a static library of its own so that tests can drive it with
// a document and option values of their own by overriding the two hooks
// GetPrivateData and GetRowsetProperty.
#pragma once

#include <atlbase.h>
#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "binding/BoundSelect.h"
#include "datasource/PrivateData.h"
#include "execution/ValueConversion.h"
#include "query/RowStore.h"

#include <functional>
#include <string>

struct IXMLDOMDocument;
struct IXMLDOMNode;
class CSqlNode;

// One table of the FROM list.
struct CTableEntry {
    CComBSTR m_bstrName;  // the table name as written: the element whose occurrences are the rows
    CComBSTR m_bstrPath;  // the row path: ".", a hint's value, or empty for an equality join
    CComBSTR m_bstrNode;  // the element's XPath name when it is not m_bstrName (CBoundTable::m_bstrNode)
};

// One column of the catalogue: the OLE DB description first, then what ties
// the column to the document. Copying duplicates the strings and points the
// name and the column id at the copy's own strings.
struct CColumnEntry : ATLCOLUMNINFO {
    CComBSTR m_bstrName;   // node name with prefix, without "@"; "rowid" for the pseudo-column
    CComBSTR m_bstrTable;  // the owning table's m_bstrName
    CComBSTR m_bstrAlias;  // the alias written with AS, else empty
    CComBSTR m_bstrNode;   // the node's XPath name when it is not m_bstrName (CBoundColumn::m_bstrNode)
    BYTE m_bAttribute = 0; // 1 for an attribute of the row element, 0 for a child element or rowid

    CColumnEntry();
    CColumnEntry(const CColumnEntry& other);
    CColumnEntry& operator=(const CColumnEntry& other);
    // Moving keeps the strings and re-points the name at them; it never fails,
    // so growing the catalogue cannot leave it half copied.
    CColumnEntry(CColumnEntry&& other) noexcept;
    CColumnEntry& operator=(CColumnEntry&& other) noexcept;
    // Points pwszName and columnid.uName.pwszName at the alias when it is
    // non-empty, else at the name.
    void FixNamePointers();
};

// One namespace prefix met while binding, with the URI of the first node that carried it.
struct CNamespaceEntry {
    CComBSTR m_bstrPrefix;
    CComBSTR m_bstrUri;
    bool m_bDefault = false;  // CBoundNamespace::m_bDefault
};

class CXMLQuery {
public:
    CXMLQuery();
    virtual ~CXMLQuery();

    // Runs the command text from text to rows (the whole pipeline).
    HRESULT Execute(DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected);
    // The options of a run, each read once: the data source's "XML Root"
    // from pPrivateData, the bookmark property through the hook, and the
    // values of m_lMaxStringLength and m_bProtectMissingTables.
    HRESULT ReadOptions(IPrivateData* pPrivateData, CBoundOptions& options);

    // Hooks. The rowset reaches its data source through the site chain and
    // reads its own properties from the framework's property engine.
    virtual HRESULT GetPrivateData(IPrivateData** ppPrivateData) = 0;
    virtual HRESULT GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) = 0;

    // Front end (query/).
    // The most tables a FROM list may name. Each table's template takes the
    // row of every table before it as a parameter, so a row of the innermost
    // of n nested tables has n(n-1)/2 parameters bound at once, and the
    // stylesheet grows with n squared. libxslt stops a transformation whose
    // bound variables pass its limit of 15,000 (past 174 tables); 128 tables
    // bind 8,128.
    static constexpr size_t kMaxTables = 128;
    // Fills the table list; refuses (DB_E_ERRORSINCOMMAND, with error
    // information) a FROM list of more than kMaxTables tables or one that
    // names a table twice, before any entry is made.
    HRESULT PrepareTables(CSqlNode* pRoot);
    void MarkJoinedTables(CSqlNode* pCondition);
    LONG FindTable(LPCOLESTR pszName) const;
    // The table list as the plan holds it; how each table is reached is
    // read from its path.
    std::vector<CBoundTable> BoundTables() const;

    // Binding and types (binding/).
    HRESULT BindColumns(IXMLDOMDocument* pDoc, CSqlNode* pRoot);
    HRESULT AddNamespace(IXMLDOMNode* pNode);
    LONG FindNamespace(LPCOLESTR pszPrefix) const;
    HRESULT AddColumn(CSqlNode* pSelectList, IXMLDOMNode* pNode, BSTR bstrTable, BSTR bstrName, BYTE bAttribute);
    // The bound plan of the statement over the table list, catalogue and
    // namespaces held here: the select list, condition and ORDER BY bound
    // by the binder. The failures of binder::BindStatement.
    HRESULT BindPlan(const CBoundOptions& options, const CSqlNode* pRoot, CBoundSelect& plan) const;
    // ReadOptions, then BindPlan: the plan the stylesheet and execution
    // members run when they are called on their own.
    HRESULT PlanOf(IPrivateData* pPrivateData, const CSqlNode* pRoot, CBoundSelect& plan);
    // The catalogue entry as the plan holds it, and back.
    static CBoundColumn BoundColumnOf(const CColumnEntry& column);
    static CColumnEntry ColumnEntryOf(const CBoundColumn& column);
    // The kind of value a column holds, as the document declares it; Untyped
    // when a lookup finds nothing. String and Untyped both give a string column.
    enum XMLTypeKind : int32_t {
        XMLTYPE_UNTYPED, XMLTYPE_STRING, XMLTYPE_BOOLEAN, XMLTYPE_DATE, XMLTYPE_DATETIME,
        XMLTYPE_DOUBLE, XMLTYPE_SINGLE, XMLTYPE_INT32, XMLTYPE_INT64,
    };
    // The kind from the node's declaration in the document's schemas.
    static XMLTypeKind GetSchemaColumnType(IXMLDOMNode* pNode);
    // The kind from the node's data type (dt:dt), for nodes the schemas leave untyped.
    static XMLTypeKind GetNodeDataType(IXMLDOMNode* pNode);

    // Stylesheet (xslt/).
    HRESULT BuildStylesheet(IPrivateData* pPrivateData, CSqlNode* pRoot, CComBSTR& bstrText);
    LONG FindColumn(LPCOLESTR pszName, LPCOLESTR pszTable) const;
    // Stylesheet text grows as it is written; it is never cut.
    using CStylesheetText = std::basic_string<OLECHAR>;
    // Appends the value line of output number n: the column read from the
    // current row when its table is pszCurrent (the last table), else through
    // the parameter that carries its table's row.
    void FormatValueOf(LONG n, const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const;
    // Appends the XPath test of a condition, escaped for a double-quoted
    // attribute. A column the catalogue lacks raises
    // CAtlException(DB_E_ERRORSINCOMMAND); growing the text may raise std::bad_alloc.
    void TranslatePredicate(const CSqlNode* pNode, LPCOLESTR pszCurrent, CStylesheetText& strText) const;
    // Appends a column's select expression (as in a value line, without the
    // element around it) for a column read from the row of pszCurrent.
    void AppendColumnSelect(const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const;

    // Execution and results (execution/).
    HRESULT RunQuery(IPrivateData* pPrivateData, IXMLDOMDocument* pDoc, CSqlNode* pRoot, DBROWCOUNT* pcRows);
    // Keeps the plan in m_plan and runs it with the stylesheet strategy:
    // the column list, the stylesheet, the transformation, the rows.
    HRESULT RunPlan(CBoundSelect&& plan, IXMLDOMDocument* pDoc, DBROWCOUNT* pcRows);
    HRESULT AddBookmarkColumn();
    // Appends the bookmark column to m_aColumnInfo.
    HRESULT AppendBookmarkColumn();
    HRESULT ReadResults(IXMLDOMDocument* pOutput);
    // The steps of ReadResults, for every strategy: the row layout of
    // m_aColumnInfo (ordinals, offsets, bookmarks in the row store); one
    // row from the texts of its value columns in order; and the texts of
    // the first cValues values of each Result row of an output document.
    HRESULT LayOutRows();
    HRESULT AppendResultRow(const BSTR* rgbstrText, size_t cText);
    static HRESULT ForEachResult(IXMLDOMDocument* pOutput, size_t cValues,
                                 const std::function<HRESULT(const BSTR*, size_t)>& onRow);
    // The streaming strategy (execution/StreamQuery.cpp): the plan run over
    // the head document's stream, its rows sorted here when the plan sorts.
    HRESULT RunPlanStreaming(CBoundSelect&& plan, IXMLDOMDocument* pHead, DBROWCOUNT* pcRows);
    // The strategy the data source's document calls for: the stylesheet
    // strategy over a tree, or the streaming one over a head, with the tree
    // for a statement the stream cannot run when Streaming is Auto
    // (bound again over the tree) and DB_E_ERRORSINCOMMAND when it is On.
    HRESULT RunChosenStrategy(IPrivateData* pPrivateData, IXMLDOMDocument* pDoc, const CSqlNode* pRoot,
                              const CBoundOptions& options, CBoundSelect&& plan, DBROWCOUNT* pcRows);
    // How the last run read the document, as IXMLCommandExplain::GetStrategy says it.
    OleString m_strStrategy;
    // True when DBPROP_BOOKMARKS reads exactly S_OK with VARIANT_TRUE.
    bool BookmarksRequested();
    // The bookmark column's name, one string shared for the module's life.
    static LPOLESTR GetBookmarkColumnName();

    // Query state.
    CComBSTR m_strCommandText;
    CAtlArray<CNamespaceEntry> m_aNamespaces;
    CAtlArray<CTableEntry> m_aTables;
    CAtlArray<CColumnEntry> m_aColumns;
    CAtlArray<ATLCOLUMNINFO> m_aColumnInfo;
    VARIANT_BOOL m_bProtectMissingTables = VARIANT_FALSE;
    LONG m_lMaxStringLength = 0;
    LONG m_lColumnScanRows = 1;  // "Column Scan Rows", read with the other options
    bool m_bInferTypes = false;  // "Infer Types", likewise

    // The rows, with their bookmarks, read by the framework's rowset templates.
    CRowStore m_rgRowData;

    // The text of the stylesheet the last run built, kept for the command
    // that asks to see it; empty until a stylesheet has been built.
    CComBSTR m_bstrStylesheet;

    // The plan of the last run. The output columns of m_aColumnInfo take
    // their names from its catalogue.
    CBoundSelect m_plan;
    // The row size of the layout LayOutRows made, and the converter of its values.
    DBLENGTH m_cbResultRow = 0;
    CValueConverter m_converter;
};
