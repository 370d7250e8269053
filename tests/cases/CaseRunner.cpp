// CaseRunner.cpp - reading case files, running their records, comparing.
#include "CaseRunner.h"

#include <support/Consumer.h>
#include <support/Props.h>
#include <support/Registry.h>
#include <support/Text.h>
#include <tarnwell.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// The column types as case files name them.
const char* TypeName(DBTYPE wType) {
    switch (wType) {
    case DBTYPE_STR: return "STR";
    case DBTYPE_WSTR: return "WSTR";
    case DBTYPE_I2: return "I2";
    case DBTYPE_I4: return "I4";
    case DBTYPE_I8: return "I8";
    case DBTYPE_UI4: return "UI4";
    case DBTYPE_UI8: return "UI8";
    case DBTYPE_R4: return "R4";
    case DBTYPE_R8: return "R8";
    case DBTYPE_BOOL: return "BOOL";
    case DBTYPE_DBDATE: return "DBDATE";
    case DBTYPE_DBTIMESTAMP: return "DBTIMESTAMP";
    case DBTYPE_BYTES: return "BYTES";
    // A type without a name here is not an error: RowsetLines writes its number instead.
    default: return nullptr;
    }
}

struct CNamedCode {
    const char* name;
    HRESULT hr;
};

// These names serve both ways: they are printed in reports, and error records are matched against
// them as text. Giving a code a name here therefore changes what a case file must write for it.
const CNamedCode kCodes[] = {
    {"DB_E_NOTABLE", DB_E_NOTABLE},
    {"DB_E_ERRORSINCOMMAND", DB_E_ERRORSINCOMMAND},
    {"DB_E_NOCOMMAND", DB_E_NOCOMMAND},
    {"DB_E_BADBINDINFO", DB_E_BADBINDINFO},
    {"DB_E_CANTCONVERTVALUE", DB_E_CANTCONVERTVALUE},
    {"DB_E_ERRORSOCCURRED", DB_E_ERRORSOCCURRED},
    {"TARNWELL_E_NORESULTLIST", TARNWELL_E_NORESULTLIST},
    {"E_OUTOFMEMORY", E_OUTOFMEMORY},
    {"E_FAIL", E_FAIL},
};

// Stripping "\r" lets files with CRLF line ends read like the others. For " 1\r" a and b are both
// 1, so one character is kept.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    // Without this return an all-blank line would reach substr with npos as its start, which
    // throws.
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) s += "    " + line + "\n";
    // The placeholder makes an empty expected or actual list visible in a report.
    return s.empty() ? "    (nothing)\n" : s;
}

// One value as the files write it.
std::string CellText(const testsupport::CCell& cell) {
    if (cell.status == DBSTATUS_S_ISNULL) return "NULL";
    // The text is used only for these two statuses; any other is shown as its number, so it cannot
    // pass for a value.
    if (cell.status != DBSTATUS_S_OK && cell.status != DBSTATUS_S_TRUNCATED)
        return "<status " + std::to_string(cell.status) + ">";
    std::string text = testsupport::Utf8(cell.text);
    // A one-column row with empty text would otherwise be a blank line, and a blank line ends the
    // expected block of a case file.
    if (text.empty()) text = "(empty)";
    if (cell.status == DBSTATUS_S_TRUNCATED) text += " (truncated)";
    return text;
}

// The header line and the row lines of a rowset.
HRESULT RowsetLines(IUnknown* pRowset, std::vector<std::string>* pLines) {
    std::vector<testsupport::CColumnInfo> columns;
    HRESULT hr = testsupport::ReadColumns(pRowset, &columns);
    if (FAILED(hr)) return hr;
    std::string header;
    for (const testsupport::CColumnInfo& c : columns) {
        if (c.flags & DBCOLUMNFLAGS_ISBOOKMARK) continue;  // its values are not read
        if (!header.empty()) header += " | ";
        const char* pszType = TypeName(c.type);
        // A column v of type DBTYPE_STR gives "v:STR".
        header += testsupport::Utf8(c.name) + ":" + (pszType ? pszType : std::to_string(c.type));
    }
    // The header is the first line even when there are no rows, so a query's expected block needs
    // it too.
    pLines->push_back(header.empty() ? "(no columns)" : header);
    testsupport::CCellRows rows;
    hr = testsupport::ReadCells(pRowset, &rows, 4096);
    // The header is already in pLines at this point, so callers must look at the HRESULT before
    // using the lines.
    if (FAILED(hr)) return hr;
    for (const auto& row : rows) {
        std::string line;
        // The separator goes before every cell but the first, as in "1 | NULL".
        for (size_t i = 0; i < row.size(); ++i) line += (i ? " | " : "") + CellText(row[i]);
        pLines->push_back(line);
    }
    return S_OK;
}

// A data source on the current document with the current options.
class CSource {
public:
    // A failed open is kept in m_hr instead of thrown, so hr() has to be checked before session()
    // is used.
    CSource(const std::string& path, const std::vector<DBPROP>& props) {
        m_hr = testsupport::OpenDataSource(path, props, &m_spInitialize, &m_spSession);
    }
    ~CSource() {
        // The session goes first because OLE DB refuses Uninitialize while a session is still
        // open.
        m_spSession.Release();
        if (m_spInitialize) m_spInitialize->Uninitialize();
    }
    HRESULT hr() const { return m_hr; }
    // The pointer is borrowed: it is valid only as long as this CSource lives.
    IUnknown* session() const { return m_spSession; }

private:
    HRESULT m_hr;
    CComPtr<IDBInitialize> m_spInitialize;
    CComPtr<IUnknown> m_spSession;
};

// Runs one case file from top to bottom. Document and set records only change state and drop the
// open source; the next query or error record opens a new one through Source(). One object is
// meant for one Run().
class CFileRun {
public:
    CFileRun(const std::string& path, const CCaseStrategy& strategy, const std::string& scratchDir)
        : m_path(path), m_strategy(strategy), m_scratchDir(scratchDir) {}

    std::vector<CCaseMismatch> Run() {
        std::ifstream in(m_path);
        if (!in) {
            Report(0, "cannot read the file");
            return m_mismatches;
        }
        for (std::string line; std::getline(in, line);) m_lines.push_back(line);
        while (m_iNext < m_lines.size()) Record();
        return m_mismatches;
    }

private:
    void Report(int line, const std::string& message) { m_mismatches.push_back({m_path, line, message}); }

    // Lines up to a line "----" or, with bBlankEnds, a blank line (or the
    // end of the file); the end marker is consumed.
    std::vector<std::string> Block(bool bBlankEnds, bool* pbDashes = nullptr) {
        std::vector<std::string> block;
        if (pbDashes) *pbDashes = false;
        while (m_iNext < m_lines.size()) {
            // The cursor moves before the line is tested, which is how the end marker gets
            // consumed.
            const std::string& line = m_lines[m_iNext++];
            if (Trim(line) == "----") {
                if (pbDashes) *pbDashes = true;
                break;
            }
            // A document passes bBlankEnds as false, so blank lines stay part of its text and only
            // "----" or the end of the file closes it.
            if (bBlankEnds && Trim(line).empty()) break;
            block.push_back(line);
        }
        return block;
    }

    void Record() {
        int nLine = static_cast<int>(m_iNext + 1);
        std::string line = Trim(m_lines[m_iNext++]);
        // Comments are recognised only between records; inside a block a line starting with '#' is
        // ordinary content. Past this check the line has at least one word, so words[0] exists.
        if (line.empty() || line[0] == '#') return;
        std::vector<std::string> words = Words(line);
        if (words[0] == "document") {
            std::string text;
            for (const std::string& l : Block(false)) text += l + "\n";
            // The counter never restarts within the process, so files run one after another in the
            // same scratch directory get different names: case1.xml, case2.xml and so on.
            m_documentPath = m_scratchDir + "/case" + std::to_string(++s_cDocuments) + ".xml";
            if (!testsupport::WriteFile(m_documentPath, text)) Report(nLine, "cannot write the document");
            // Only the source is dropped. Options set earlier in the file carry over to the new
            // document.
            m_spSource.reset();
        } else if (words[0] == "set" && words.size() == 3) {
            Set(nLine, words[1], words[2]);
        } else if (words[0] == "query" && (words.size() == 1 || (words.size() == 2 && words[1] == "bookmarks"))) {
            bool bDashes = false;
            std::vector<std::string> sql = Block(true, &bDashes);
            // The cursor already stands behind the blank line that ended the block, so the next
            // record is read normally after this return.
            if (!bDashes) {
                Report(nLine, "a query needs \"----\" and its expected columns after the statement");
                return;
            }
            std::vector<std::string> expected;
            for (const std::string& l : Block(true)) expected.push_back(Trim(l));
            Query(nLine, Statement(sql), words.size() == 2, expected);
        } else if (words[0] == "error" && words.size() == 2) {
            Error(nLine, Statement(Block(true)), words[1]);
        } else {
            Report(nLine, "not a record: " + line);
            Block(true);  // skip to the next record
        }
    }

    static std::string Statement(const std::vector<std::string>& lines) {
        std::string sql;
        // Lines are joined with a newline and not trimmed: "SELECT v" and "FROM t" become one
        // statement of two lines.
        for (const std::string& l : lines) sql += (sql.empty() ? "" : "\n") + l;
        return sql;
    }

    void Set(int nLine, const std::string& name, const std::string& value) {
        DBPROPID id;
        if (name == "maxstringlength") id = DBPROP_MAXSTRINGLENGTH;
        else if (name == "protectmissingtables") id = DBPROP_PROTECTMISSINGTABLES;
        else if (name == "xmlroot") id = DBPROP_XMLROOT;
        else if (name == "columnscanrows") id = DBPROP_COLUMNSCANROWS;
        else if (name == "infertypes") id = DBPROP_INFERTYPES;
        else if (name == "validateonparse") id = DBPROP_VALIDATEONPARSE;
        else return Report(nLine, "no such option: " + name);
        // Removing any earlier entry keeps at most one per id, so the last set wins. erase returns
        // the following element, which is why the iterator is not advanced in that case.
        for (auto it = m_options.begin(); it != m_options.end();)
            it = it->id == id ? m_options.erase(it) : it + 1;
        m_options.push_back({id, value});
        // Properties are passed only when a source is opened, so a changed option needs a new one.
        m_spSource.reset();
    }

    // The data source for the next statement, opened when the document or
    // the options changed.
    CSource* Source(int nLine) {
        if (m_documentPath.empty()) {
            Report(nLine, "no document before the statement");
            return nullptr;
        }
        if (!m_spSource) {
            // The strategy's properties come first and the file's options are appended, built
            // afresh for each open.
            std::vector<DBPROP> props = m_strategy.pfnInitProperties();
            // These strings back the BSTR properties, so they must live until the CSource below
            // has been constructed.
            std::vector<CComBSTR> strings;
            strings.reserve(m_options.size());
            for (const COption& o : m_options) {
                if (o.id == DBPROP_MAXSTRINGLENGTH || o.id == DBPROP_COLUMNSCANROWS) {
                    // The value is converted here, not in Set(), so it must start with a number
                    // that fits a long by the time a statement runs.
                    props.push_back(testsupport::PropI4(o.id, std::stol(o.value)));
                } else if (o.id == DBPROP_PROTECTMISSINGTABLES || o.id == DBPROP_INFERTYPES ||
                           o.id == DBPROP_VALIDATEONPARSE) {
                    // Only the exact text "true" turns the option on; any other value gives false.
                    props.push_back(testsupport::PropBool(o.id, o.value == "true"));
                } else {
                    std::u16string w = testsupport::Utf16(o.value);
                    strings.emplace_back(static_cast<int>(w.size()), w.data());
                    props.push_back(testsupport::PropBstr(o.id, strings.back()));
                }
            }
            // The object is kept even if the open failed. Later statements then report the same
            // failure without a new attempt, until a document or set record resets it.
            m_spSource = std::make_unique<CSource>(m_documentPath, props);
            for (DBPROP& p : props) {
                // BSTR values are left alone because the CComBSTR objects in strings free theirs
                // at the end of this block.
                if (p.vValue.vt != VT_BSTR) ::VariantClear(&p.vValue);
            }
        }
        if (FAILED(m_spSource->hr())) {
            Report(nLine, "the data source does not open: " + CaseErrorName(m_spSource->hr()));
            return nullptr;
        }
        return m_spSource.get();
    }

    // Runs the statement and reads its rowset into lines; the HRESULT of
    // the first step that failed, and *pbRan false when there was no data
    // source to run it on (already reported).
    HRESULT Run(int nLine, const std::string& sql, bool bBookmarks, std::vector<std::string>* pLines, bool* pbRan) {
        CSource* pSource = Source(nLine);
        *pbRan = pSource != nullptr;
        // m_bRefused and the counts are untouched on this path, so callers must test *pbRan before
        // they look at m_bRefused.
        if (!pSource) return E_FAIL;
        std::u16string text = testsupport::Utf16(sql);
        CComPtr<IUnknown> spRowset;
        HRESULT hr = testsupport::RunStatement(pSource->session(), text.c_str(), bBookmarks, &spRowset);
        // The description is taken before the rows are read, so it belongs to the statement
        // itself.
        std::string description = testsupport::Utf8(testsupport::TakeErrorDescription());
        // A failure while reading rows replaces the statement's success, so an error record can
        // expect it as well.
        if (SUCCEEDED(hr)) hr = RowsetLines(spRowset, pLines);
        // A strategy without pfnRefused never refuses. A failure that is not a refusal still
        // counts as compared, since it is checked against the record.
        m_bRefused = FAILED(hr) && m_strategy.pfnRefused && m_strategy.pfnRefused(description);
        if (m_bRefused) ++m_counts.skipped;
        else ++m_counts.compared;
        return hr;
    }

    std::string Label(const std::string& sql) const { return "[" + std::string(m_strategy.name) + "] " + sql; }

    void Query(int nLine, const std::string& sql, bool bBookmarks, const std::vector<std::string>& expected) {
        std::vector<std::string> actual;
        bool bRan;
        HRESULT hr = Run(nLine, sql, bBookmarks, &actual, &bRan);
        if (!bRan || m_bRefused) return;
        if (FAILED(hr)) {
            Report(nLine, Label(sql) + "\n  failed with " + CaseErrorName(hr) + "; expected\n" + JoinLines(expected));
        } else if (actual != expected) {
            // The lists are compared in order, header first, so the right rows in another order
            // are a mismatch.
            Report(nLine, Label(sql) + "\n  expected\n" + JoinLines(expected) + "  got\n" + JoinLines(actual));
        }
    }

    void Error(int nLine, const std::string& sql, const std::string& expected) {
        std::vector<std::string> lines;
        bool bRan;
        HRESULT hr = Run(nLine, sql, false, &lines, &bRan);
        if (!bRan || m_bRefused) return;
        // "success" takes the place of an error name, so an error record whose statement works is
        // always reported unless it expects that very word.
        std::string actual = SUCCEEDED(hr) ? "success" : CaseErrorName(hr);
        if (actual != expected) Report(nLine, Label(sql) + "\n  expected " + expected + ", got " + actual);
    }

    struct COption {
        DBPROPID id;
        std::string value;
    };

    static inline int s_cDocuments = 0;

    std::string m_path;
    // Only a reference is held, so the strategy must outlive the run.
    const CCaseStrategy& m_strategy;
    std::string m_scratchDir;
    std::vector<std::string> m_lines;
    // Index in m_lines of the next unread line; Record() and Block() both advance it.
    size_t m_iNext = 0;
    std::string m_documentPath;
    std::vector<COption> m_options;
    // Null means that the next statement has to open a source.
    std::unique_ptr<CSource> m_spSource;
    std::vector<CCaseMismatch> m_mismatches;
    bool m_bRefused = false;  // the last statement was refused by the strategy

public:
    CCaseCounts m_counts;
};

std::vector<DBPROP> NoProperties() { return {}; }

std::vector<DBPROP> StreamingOn() { return {testsupport::PropI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON)}; }

// The streaming strategy refuses a statement or document that needs the
// whole tree, and says so.
bool RefusedAsStream(const std::string& description) {
    // These phrases must match the provider's messages. If the wording there changes, refusals
    // turn up as mismatches instead of skipped records.
    return description.find("cannot run on the document as a stream") != std::string::npos ||
           description.find("it is not read as a stream") != std::string::npos;
}

}  // namespace

// The order matters: the runner's own test takes front() and relies on a strategy that refuses
// nothing.
const std::vector<CCaseStrategy>& CaseStrategies() {
    // The stylesheet strategy is the provider's designed path; it needs no
    // property. The streaming strategy runs what it accepts, and must give
    // the same rows.
    static const std::vector<CCaseStrategy> s_strategies = {{"stylesheet", NoProperties},
                                                            {"streaming", StreamingOn, RefusedAsStream}};
    return s_strategies;
}

std::string CaseErrorName(HRESULT hr) {
    for (const CNamedCode& c : kCodes)
        if (c.hr == hr) return c.name;
    // "0x", eight digits and the terminator take 11 characters. An error record for a code without
    // a name must use this form with capital digits, such as 0x8007000E.
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(hr));
    return sz;
}

std::vector<CCaseMismatch> RunCaseFile(const std::string& path, const CCaseStrategy& strategy,
                                       const std::string& scratchDir, CCaseCounts* pCounts) {
    CFileRun run(path, strategy, scratchDir);
    std::vector<CCaseMismatch> mismatches = run.Run();
    // The counts are complete only after Run() has returned. pCounts may be null when the caller
    // does not need them.
    if (pCounts) *pCounts = run.m_counts;
    return mismatches;
}
