// fuzz_xml - document bytes through the whole provider: the data source
// loads them from a file (as "Location" names it), the TABLES schema rowset
// walks the document, and SELECT * runs for each table it lists (and for
// the first two together), every row read through an accessor.
//
// Besides what the sanitizers see, the target holds the provider to its
// word: a document that does not load fails with DISP_E_EXCEPTION and a
// reason text, and a table without a prefix that TABLES lists can be
// queried. Every statement runs again on a second data source that reads
// the document as a stream ("Streaming" On): unless the stream refuses the
// statement or the document, saying so, it must give the same HRESULT and
// the same rows, and TABLES the same tables.
#include "Consumer.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kMaxTables = 8;

std::u16string Quoted(const std::u16string& name) { return u"\"" + name + u"\""; }

std::string Narrow(const std::u16string& text) {
    std::string s;
    for (char16_t ch : text) s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return s;
}

const bool s_bVerbose = std::getenv("FUZZ_VERBOSE") != nullptr;

// The streaming data source said it cannot run this.
bool RefusedAsStream(const std::u16string& description) {
    std::string text = Narrow(description);
    return text.find("cannot run on the document as a stream") != std::string::npos ||
           text.find("it is not read as a stream") != std::string::npos;
}

// The same statement on the streaming data source: the same outcome, or a
// refusal that says why.
void CompareStream(CConsumer& stream, bool bStreamOpen, const std::u16string& text, HRESULT hrTree,
                   const CRows& treeRows, bool bBookmarks) {
    if (!bStreamOpen) return;
    CRows rows;
    HRESULT hr = stream.Query(text.c_str(), &rows, bBookmarks);
    if (FAILED(hr) && RefusedAsStream(TakeErrorDescription())) return;
    if (hr != hrTree) FuzzFail("the streaming strategy gave another HRESULT than the tree");
    if (SUCCEEDED(hr) && rows != treeRows) FuzzFail("the streaming strategy gave other rows than the tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    static const std::string s_strPath = WriteDocument("document.xml", "");
    {
        FILE* f = std::fopen(s_strPath.c_str(), "wb");
        if (!f) FuzzFail("cannot write the document file");
        if (cb && std::fwrite(pData, 1, cb, f) != cb) FuzzFail("cannot write the document file");
        std::fclose(f);
    }
    CConsumer consumer;
    if (consumer.Open(s_strPath) != S_OK) FuzzFail("a data source over an existing file does not open");
    TakeErrorDescription();

    CConsumer stream;
    bool bStreamOpen = stream.Open(s_strPath, {InitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON)}) == S_OK;
    TakeErrorDescription();

    CRows tables;
    HRESULT hr = consumer.Schema(DBSCHEMA_TABLES, {}, &tables);
    std::u16string treeReason = TakeErrorDescription();
    if (bStreamOpen) {
        CRows streamTables;
        HRESULT hrStream = stream.Schema(DBSCHEMA_TABLES, {}, &streamTables);
        if (FAILED(hrStream) && RefusedAsStream(TakeErrorDescription())) {
            bStreamOpen = false;
        } else if (hrStream != hr || (SUCCEEDED(hr) && streamTables != tables)) {
            FuzzFail("the document's head gave other tables than its tree");
        }
    }
    if (FAILED(hr)) {
        if (hr != DISP_E_EXCEPTION && hr != E_OUTOFMEMORY) FuzzFail("a document that does not load gave an undocumented code");
        if (hr == DISP_E_EXCEPTION && treeReason.empty()) FuzzFail("a failed load posted no reason");
        return 0;
    }
    static const std::string s_strDefaultNs = "xmlns=";
    const bool bDefaultNamespace =
        std::search(pData, pData + cb, s_strDefaultNs.begin(), s_strDefaultNs.end()) != pData + cb;
    CRows rows;
    size_t cTables = tables.size() < kMaxTables ? tables.size() : kMaxTables;
    for (size_t i = 0; i < cTables; ++i) {
        if (tables[i].size() < 3) FuzzFail("a TABLES row without its name");
        std::u16string text = u"SELECT * FROM " + Quoted(tables[i][2]);
        hr = consumer.Query(text.c_str(), &rows, i % 2 == 1);
        TakeErrorDescription();
        CompareStream(stream, bStreamOpen, text, hr, rows, i % 2 == 1);
        if (s_bVerbose) std::fprintf(stderr, "%08X rows=%zu  %s\n", static_cast<unsigned>(hr), rows.size(), Narrow(text).c_str());
        // A prefix the file binds to two URIs is declared for the first
        // only, so a prefixed name may be out of the queries' reach; and an
        // unprefixed name stands for no namespace in XPath, so elements in a
        // default namespace (xmlns="...") are listed but not found.
        bool bPrefixed = tables[i][2].find(u':') != std::u16string::npos;
        if (hr == DB_E_NOTABLE && !bPrefixed && !bDefaultNamespace)
            FuzzFail("a table TABLES lists cannot be queried");
    }
    if (cTables >= 2) {
        std::u16string text = u"SELECT * FROM " + Quoted(tables[0][2]) + u", " + Quoted(tables[1][2]);
        hr = consumer.Query(text.c_str(), &rows);
        TakeErrorDescription();
        CompareStream(stream, bStreamOpen, text, hr, rows, false);
        text = u"SELECT * FROM " + Quoted(tables[0][2]) + u" ORDER BY " + Quoted(tables[1][2]) + u" DESC";
        hr = consumer.Query(text.c_str(), &rows);
        TakeErrorDescription();
        CompareStream(stream, bStreamOpen, text, hr, rows, false);
    }
    if (cTables >= 1) {
        consumer.Schema(DBSCHEMA_COLUMNS, {CComVariant(), CComVariant(), CComVariant(tables[0][2].c_str())}, &rows);
        TakeErrorDescription();
    }
    return 0;
}
