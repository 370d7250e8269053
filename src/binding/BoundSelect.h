// BoundSelect.h - the bound plan: one SELECT with every name resolved.
//
// The binder reads the statement tree once and hands on one plain value that
// owns its strings: the tables and how each is reached, the column
// catalogue, the output columns, the condition as a typed expression, the
// sort keys, the namespaces and the options of the run. Nothing after the
// binder reads the tree: the stylesheet writer (xslt/) and the execution
// strategy (execution/) take only this value.
//
// The condition is held as the stylesheet's XPath reads it. The statement
// tree groups AND/OR and arithmetic to the right, but the test is written
// flat, so XPath's precedence decides: AND before OR, multiplication and
// division before addition and subtraction, both left to right, and a minus
// with no operand before it negates the operand after it. The binder builds
// exactly that reading: an OR of ANDs, sums of products, negations.
#pragma once

#include <atlbase.h>
#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "common/OleText.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

class CSqlNode;
struct IXMLDOMDocument;
struct IXMLDOMNode;

using CPlanText = std::basic_string<OLECHAR>;

// Runs one step of a stage and gives its result, turning the engine's
// allocation failures into their HRESULT: a CAtlException its own code
// (E_OUTOFMEMORY from every string and array), std::bad_alloc
// E_OUTOFMEMORY. Every stage translates its failures through this one rule.
template <class F>
HRESULT RunStageStep(F&& step) {
    try {
        return step();
    } catch (const CAtlException& e) {
        return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Exact comparison of two texts; null equals the empty text.
inline bool SameText(LPCOLESTR a, LPCOLESTR b) { return OleTextEquals(a, b); }

// How a table's rows are found.
enum class TableAccess : int32_t {
    Nested,  // below the current row of the table before it (the first table: anywhere below the XML Root)
    Hint,    // the path a query hint gave
    Joined,  // anywhere in the document; an equality between qualified columns names it on its right side
};

struct CBoundTable {
    CComBSTR m_bstrName;  // the table name as written: the element whose occurrences are the rows
    CComBSTR m_bstrPath;  // ".", the hint's value, or empty for a joined table
    TableAccess m_eAccess = TableAccess::Nested;
    // The name is no XML qualified name, so no element carries it: the table
    // has no rows, and its name must never be read as XPath.
    bool m_bNoElementName = false;
    // The element's name as the stylesheet's XPath reads it, when that is not
    // the name as written: the rows of "trkpt" in a document's default
    // namespace are "d:trkpt", d a prefix the binder declares for it.
    CComBSTR m_bstrNode;

    LPOLESTR NodeName() const { return m_bstrNode.Length() ? m_bstrNode.m_str : m_bstrName.m_str; }
};

// One column of the catalogue.
struct CBoundColumn {
    CComBSTR m_bstrName;   // node name with prefix, without "@"; "rowid" for the pseudo-column
    CComBSTR m_bstrTable;  // the owning table's name
    CComBSTR m_bstrAlias;  // the alias written with AS, else empty
    bool m_bAttribute = false;
    DBTYPE m_wType = DBTYPE_STR;
    DBLENGTH m_ulColumnSize = 0;
    BYTE m_bPrecision = 0;
    BYTE m_bScale = 0;
    DBCOLUMNFLAGS m_dwFlags = 0;
    // The node's name as the stylesheet's XPath reads it, when that is not
    // m_bstrName (a child element of a default namespace, as for tables);
    // "." for the column of a table's own text, which is named after it.
    CComBSTR m_bstrNode;

    bool IsRowid() const;
    // The element's own text (its string value), not a child or attribute.
    bool IsOwnText() const { return SameText(m_bstrNode, OLESTR(".")); }
    LPOLESTR NodeName() const { return m_bstrNode.Length() ? m_bstrNode.m_str : m_bstrName.m_str; }
    // The name the rowset reports: the alias when there is one.
    LPOLESTR ReportedName() const { return m_bstrAlias.Length() ? m_bstrAlias.m_str : m_bstrName.m_str; }
};

struct CBoundNamespace {
    CComBSTR m_bstrPrefix;
    CComBSTR m_bstrUri;
    // A prefix the binder chose for a default namespace, one the document
    // itself never uses.
    bool m_bDefault = false;
};

// One column of the result, in select-list order.
struct CBoundOutput {
    size_t m_iColumn = 0;  // into the catalogue
    LONG m_iComputed = -1;  // into the plan's m_computed instead, when not -1
};

// The writers index tables of operator texts by these values, in this order.
enum class CompareOp : int32_t { Equal, Less, Greater, LessEqual, GreaterEqual, NotEqual };
enum class ArithOp : int32_t { Add, Subtract, Multiply, Divide };

// A node of the condition as the stylesheet reads it.
struct CBoundExpr {
    enum Kind : int32_t {
        Empty,    // an operand the statement left out: nothing is written
        Column,   // m_iColumn
        Literal,  // m_bstrText; m_bNumber when it was written as a number
        Compare,  // m_operands[0] m_eCompare m_operands[1]
        And,      // two or more operands
        Or,       // two or more operands, each an And or a single term
        Arith,    // m_operands[0] m_arith[0] m_operands[1] ...: a sum of products or a product
        Negate,   // m_nNegations minus signs before m_operands[0]
        Group,    // parentheses written in the statement around m_operands[0]
        Concat,     // the texts of two or more operands joined
        Function,   // m_eFunction over m_operands
        Aggregate,  // the value of the plan's aggregate m_iColumn (BindAggregate.cpp)
        // The predicates; m_bNegated for NOT LIKE, NOT IN, NOT BETWEEN and
        // IS NOT NULL. A missing column is NULL: a predicate over it is
        // neither true nor false, so neither it nor its negation holds.
        Not,      // NOT m_operands[0]
        Like,     // m_operands[0] LIKE the pattern m_bstrText, escape character m_chEscape (0 for none)
        In,       // m_operands[0] IN (m_operands[1], ...)
        Between,  // m_operands[0] BETWEEN m_operands[1] AND m_operands[2]
        IsNull,   // m_operands[0], a column, IS NULL
    };
    Kind m_eKind = Empty;
    size_t m_iColumn = 0;
    CComBSTR m_bstrText;
    bool m_bNumber = false;
    CompareOp m_eCompare = CompareOp::Equal;
    std::vector<ArithOp> m_arith;
    uint32_t m_nNegations = 0;
    std::vector<CBoundExpr> m_operands;
    bool m_bNegated = false;
    OLECHAR m_chEscape = 0;
    enum FunctionKind : int32_t { Lower, Upper, Length, Substr, Trim, Round, Floor, Ceiling, Abs, Coalesce };
    FunctionKind m_eFunction = Lower;
};

// An expression of the select list: the column it makes and its value.
struct CBoundComputed {
    CBoundColumn m_column;  // name (the alias, else the call's name or "expr"), type, size; no table
    CBoundExpr m_expr;
};

// One aggregate of the select list, HAVING or ORDER BY, worked out by the
// row reader over the rows of each group.
struct CBoundAggregate {
    enum Kind : int32_t { Count, Sum, Avg, Min, Max };
    Kind m_eKind = Count;
    bool m_bStar = false;      // COUNT(*)
    bool m_bDistinct = false;  // each distinct value of the argument once
    CBoundExpr m_argument;     // the value per row, as the stylesheet reads it
    DBTYPE m_wType = DBTYPE_I8;  // of the argument: MIN and MAX give it, and compare by it
    DBLENGTH m_ulColumnSize = 8;
};

struct CBoundSortKey {
    size_t m_iColumn = 0;  // a column of the first table
    LONG m_iAggregate = -1;  // in a grouped statement, an aggregate instead
    LONG m_iOutput = -1;     // in a grouped statement, an output column (named by its alias) instead
    bool m_bNumeric = false;
    bool m_bDescending = false;
};

// The options of one run, read once before binding.
struct CBoundOptions {
    LONG m_lMaxStringLength = 0;
    bool m_bProtectMissingTables = false;
    CComBSTR m_bstrXmlRoot;
    bool m_bBookmarks = false;
    // How many elements of each table the catalogue is read from, in
    // document order: 1 the first only, 0 every element.
    LONG m_lColumnScanRows = 1;
    // Whether the scanned values give a column the document declares no type
    // for a number or date type ("Infer Types").
    bool m_bInferTypes = false;
};

// A select item or ORDER BY item that names no column of the catalogue. The
// item is left out of the result; the plan keeps what was written, for the
// consumer that wants to say so.
struct CBoundDropped {
    enum Clause : int32_t { Select, OrderBy };
    Clause m_eClause = Select;
    CComBSTR m_bstrName;   // the name as written
    CComBSTR m_bstrTable;  // the qualifier, the first table for ORDER BY, the only table, else empty (every table)
};

class CBoundSelect {
public:
    CBoundSelect() = default;
    CBoundSelect(CBoundSelect&&) noexcept = default;
    CBoundSelect& operator=(CBoundSelect&&) noexcept = default;
    CBoundSelect& operator=(const CBoundSelect&) = delete;
    // A plan is copied only on purpose, whole: a strategy that runs a
    // variant of it starts from a copy, so no field can be left behind.
    CBoundSelect Clone() const { return CBoundSelect(*this); }

    CBoundOptions m_options;
    std::vector<CBoundTable> m_tables;
    std::vector<CBoundColumn> m_columns;
    std::vector<CBoundNamespace> m_namespaces;
    std::vector<CBoundOutput> m_outputs;
    bool m_bHasCondition = false;
    CBoundExpr m_condition;
    bool m_bSorted = false;  // the statement has ORDER BY, even when every item was left out
    std::vector<CBoundSortKey> m_sortKeys;
    std::vector<CBoundDropped> m_dropped;  // in the order the statement names them
    // The select list's expressions, aggregates and the clauses after WHERE
    // (BindAggregate.cpp). A grouped statement (aggregates or GROUP BY)
    // has its groups, aggregates, HAVING and sorting worked out by the row
    // reader over the rows the stylesheet writes; DISTINCT is the reader's
    // too. LIMIT is written into the stylesheet where it can be.
    std::vector<CBoundComputed> m_computed;
    std::vector<CBoundAggregate> m_aggregates;
    bool m_bGrouped = false;
    std::vector<size_t> m_groupBy;  // columns of the first table
    bool m_bHasHaving = false;
    CBoundExpr m_having;
    bool m_bDistinct = false;
    bool m_bLimited = false;
    uint64_t m_nLimit = 0;
    uint64_t m_nOffset = 0;

    // Whether the stylesheet stops at the limit itself: one table, no
    // grouping, no DISTINCT. Otherwise the row reader applies it.
    bool StylesheetLimits() const { return m_bLimited && m_tables.size() == 1 && !m_bGrouped && !m_bDistinct; }
    // Whether the row reader works on the rows before they are stored.
    bool ReaderShapesRows() const { return m_bGrouped || m_bDistinct || (m_bLimited && !StylesheetLimits()); }

    // The first catalogue column of that name, of table pszTable when it is
    // not null; -1 when there is none. Without a table, a table's own text
    // comes before the leaf children of that name of the tables before it
    // (a table's own text is named after the table).
    LONG FindColumn(LPCOLESTR pszName, LPCOLESTR pszTable) const;
    // The column an output makes: its catalogue column or its computed one.
    const CBoundColumn& OutputColumn(const CBoundOutput& output) const {
        return output.m_iComputed >= 0 ? m_computed[static_cast<size_t>(output.m_iComputed)].m_column
                                       : m_columns[output.m_iColumn];
    }

private:
    CBoundSelect(const CBoundSelect&) = default;  // through Clone only
};

// CBoundSelect::FindColumn over any catalogue.
LONG FindCatalogueColumn(const std::vector<CBoundColumn>& columns, LPCOLESTR pszName, LPCOLESTR pszTable);

// The binder's steps, in the order a statement takes them. Each returns its
// failure as an HRESULT and throws nothing.
namespace binder {

// The whole binder: BindTables, BindCatalogue, BindStatement, into a fresh
// plan with the given options. What was bound before a failure stays in it.
HRESULT Bind(const CSqlNode* pRoot, IXMLDOMDocument* pDoc, const CBoundOptions& options, CBoundSelect& plan);

// The FROM list: one table per name, its path from a hint or an equality
// join. A FROM list of more than CXMLQuery::kMaxTables tables, or one that
// names a table twice, is refused with DB_E_ERRORSINCOMMAND and error
// information before any entry is made; otherwise E_OUTOFMEMORY is the only
// failure.
HRESULT BindTables(const CSqlNode* pRoot, std::vector<CBoundTable>& tables);
// Empties the path of each table named on the right side of an equality
// between qualified columns, where the path is still ".".
void MarkJoinedTables(const CSqlNode* pCondition, std::vector<CBoundTable>& tables);
// The column catalogue of the plan's tables, read off the first elements of
// each in pDoc (as many as the option m_lColumnScanRows says: the union of
// their columns in first-seen order), and the namespace prefixes met on the way. DB_E_NOTABLE for
// a table no element carries, unless missing tables are protected;
// DB_E_BADTABLEID for a table in a reserved prefix.
HRESULT BindCatalogue(IXMLDOMDocument* pDoc, const CSqlNode* pSelectList, CBoundSelect& plan);
// DB_E_NOTABLE with error information naming pszTable and the document's
// table names nearest to it (NearestTableNames).
HRESULT ReportNoTable(IXMLDOMDocument* pDoc, LPCOLESTR pszTable);
// Up to three of the document's table names, nearest to pszTable first by
// edits (a difference of ASCII case alone costs nothing), ties in document
// order. Empty when the document has no table.
std::vector<OleString> NearestTableNames(IXMLDOMDocument* pDoc, LPCOLESTR pszTable);
// Appends the catalogue entry of one attribute or child element when it
// holds a value; a structure is left out.
HRESULT BindColumn(const CSqlNode* pSelectList, IXMLDOMNode* pNode, BSTR bstrTable, BSTR bstrName, bool bAttribute,
                   CBoundSelect& plan);
// The first child of pNode that is not a comment or a processing
// instruction, or null: such nodes are notes to a reader, and never decide
// whether an element holds a value or a structure.
HRESULT FirstContentChild(IXMLDOMNode* pNode, CComPtr<IXMLDOMNode>& spChild);
// Whether pNode is a comment or a processing instruction.
bool IsNoteNode(IXMLDOMNode* pNode);
// The dropped names of the plan as text, one line each:
//   <clause> TAB <name> TAB <table> TAB <column> SPACE <column> ...
// clause "select" or "order by"; table empty for an unqualified select item
// of a statement of several tables;
// the columns of that table (of every table when it is empty) by XML name.
CPlanText FormatDropped(const CBoundSelect& plan);
// The alias a select item gives the column pszName of table pszTable: the
// word after AS in an item naming it, unqualified or qualified with that
// table; the last one written wins. Empty when there is none.
CComBSTR FindAlias(const CSqlNode* pSelectList, LPCOLESTR pszTable, LPCOLESTR pszName);
// The select list, the condition and ORDER BY, over the plan's tables and
// catalogue. A column the catalogue lacks in the condition gives
// DB_E_ERRORSINCOMMAND; running out of memory E_OUTOFMEMORY. A statement
// without tables binds nothing more: it has no rows to bind to.
HRESULT BindStatement(const CSqlNode* pRoot, CBoundSelect& plan);
// The condition alone, resolved against the catalogue; the same failures.
HRESULT BindCondition(const CSqlNode* pCondition, const std::vector<CBoundColumn>& columns, CBoundExpr& expr);
// The select list's expressions and aggregates, GROUP BY, HAVING, an ORDER
// BY of a grouped statement, DISTINCT and LIMIT (BindAggregate.cpp), after
// BindStatement's outputs: DB_E_ERRORSINCOMMAND with error information for
// a form the statement cannot hold.
HRESULT BindSelectForms(const CSqlNode* pRoot, CBoundSelect& plan);

}  // namespace binder

// Appends the OLE DB column information of the plan's output columns, in
// order: names point into the plan's catalogue, so the plan must outlive the
// array's entries; ordinals follow the entries already there (from 1 when
// there is none or the first is not the bookmark column). E_OUTOFMEMORY
// when the array cannot grow.
HRESULT AppendOutputColumns(const CBoundSelect& plan, CAtlArray<ATLCOLUMNINFO>& aInfo);

// The plan as text, one item a line, for tests and for reading what a
// statement became.
CPlanText FormatPlan(const CBoundSelect& plan);
