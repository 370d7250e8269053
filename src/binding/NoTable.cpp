// NoTable.cpp - the error information of a table the document lacks.
//
// The refusal names the table as written and the document's table names
// nearest to it, so that a misspelt or miscased name shows its way out. The
// names are those the TABLES rowset lists; the walk runs only once a table
// is missing, never on the way of a query that binds.
#include "binding/BoundSelect.h"

#include "binding/TablesRowset.h"
#include "common/OleText.h"
#include "datasource/ReportError.h"
#include "server/ProviderIds.h"

#include <xmldom.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr size_t kSuggestions = 3;

// Edits (insertions, deletions, substitutions) that turn a into b; letters
// that differ only in ASCII case count as the same, so a name written in
// the wrong case comes first.
size_t EditDistance(const OleString& a, const OleString& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t cost = OleFoldAscii(a[i - 1]) == OleFoldAscii(b[j - 1]) ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void AppendQuoted(OleString& s, const OleString& text) {
    s += OLESTR("\"");
    s += text;
    s += OLESTR("\"");
}

}  // namespace

namespace binder {

std::vector<OleString> NearestTableNames(IXMLDOMDocument* pDoc, LPCOLESTR pszTable) {
    std::vector<OleString> names;
    if (!pDoc) return names;
    CComPtr<IXMLDOMElement> spRoot;
    if (FAILED(pDoc->get_documentElement(&spRoot)) || !spRoot) return names;
    CAtlArray<CTABLESRow> rows;
    // A walk that fails part way still suggests from what it found.
    AddTableRows(spRoot, nullptr, rows);
    const OleString table(pszTable ? pszTable : OLESTR(""));
    std::vector<std::pair<size_t, OleString>> ranked;
    for (size_t i = 0; i < rows.GetCount(); ++i) {
        OleString name(rows[i].m_szTable);
        ranked.emplace_back(EditDistance(table, name), std::move(name));
    }
    // Equal distances keep document order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ranked.size() && i < kSuggestions; ++i) names.push_back(std::move(ranked[i].second));
    return names;
}

HRESULT ReportNoTable(IXMLDOMDocument* pDoc, LPCOLESTR pszTable) {
    try {
        OleString s = OLESTR("The document has no table ");
        AppendQuoted(s, pszTable ? pszTable : OLESTR(""));
        s += OLESTR(": no element of that name holds rows");
        const std::vector<OleString> names = NearestTableNames(pDoc, pszTable);
        if (names.empty()) {
            s += OLESTR(", and the document has no table at all.");
        } else {
            s += names.size() == 1 ? OLESTR("; the closest table name: ") : OLESTR("; the closest table names: ");
            for (size_t i = 0; i < names.size(); ++i) {
                if (i) s += OLESTR(", ");
                AppendQuoted(s, names[i]);
            }
            s += OLESTR(".");
        }
        return ReportError(CLSID_XMLSource, s.c_str(), 0, nullptr, IID_ICommand, DB_E_NOTABLE);
    } catch (const std::bad_alloc&) {
        // Without room for the text the refusal goes back bare.
    }
    return DB_E_NOTABLE;
}

}  // namespace binder
