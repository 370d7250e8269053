// EngineBench.cpp - what reading the results costs on top of the transform.
//
// One generated document of TARNWELL_BENCH_ROWS rows (200,000 by default,
// about 100 MB) is loaded once. Three measurements run the same
// filter-and-project query over it:
//   LibxsltApply      - libxslt applies the query's stylesheet to the same
//                       document parsed by libxml2, and serialises nothing;
//   DomTransform      - the XML parser server runs that stylesheet into an
//                       output document, which nobody reads;
//   QueryToRows       - the provider's query run on a bound statement:
//                       stylesheet, transform and reading every row into row
//                       storage (parsing, binding and freeing the rows untimed);
//   ReadResults       - reading one output document into rows, alone.
// Result reading should add at most a tenth to the transform: QueryToRows
// within 1.1 times LibxsltApply. Rows are stored with one allocation each.
#include "datasource/DomDocument.h"
#include "query/SqlParser.h"
#include "query/XMLQuery.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

const char16_t* const kQuery = u"SELECT id, name, price, qty FROM row WHERE price > 50";

class CBenchPrivateData : public IPrivateData {
public:
    CComPtr<IXMLDOMDocument> m_spDocument;
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_IPrivateData) ? static_cast<IPrivateData*>(this) : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetDocument)(IXMLDOMDocument** ppDoc) override { return m_spDocument.CopyTo(ppDoc); }
    STDMETHOD(GetFileName)(BSTR* pbstr) override { *pbstr = nullptr; return E_NOTIMPL; }
    STDMETHOD(GetXmlRoot)(BSTR* pbstr) override {
        *pbstr = ::SysAllocString(u"/");
        return S_OK;
    }
    STDMETHOD(GetMaxStringLength)(LONG* pl) override { *pl = 120; return S_OK; }
    STDMETHOD(GetProtectMissingTables)(VARIANT_BOOL* pb) override { *pb = VARIANT_FALSE; return S_OK; }
};

class CBenchQuery : public CXMLQuery {
public:
    explicit CBenchQuery(CBenchPrivateData* p) : m_pPrivateData(p) {}
    HRESULT GetPrivateData(IPrivateData** pp) override {
        *pp = m_pPrivateData;
        return S_OK;
    }
    HRESULT GetRowsetProperty(REFGUID, DBPROPID, VARIANT*) override { return DB_E_ERRORSOCCURRED; }
    CBenchPrivateData* m_pPrivateData;
};

struct CFixture {
    std::string m_strPath;
    size_t m_cRows = 0;
    size_t m_cbFile = 0;
    CBenchPrivateData m_privateData;
    std::string m_strStylesheet;  // UTF-8
    xmlDocPtr m_pLibxmlDoc = nullptr;
    xsltStylesheetPtr m_pStylesheet = nullptr;
    CComPtr<IXMLDOMDocument> m_spStylesheetDoc;
};

CFixture* g_pFixture = nullptr;

std::string Utf8(const std::u16string& s) {
    std::string out(s.size() * 3 + 1, '\0');
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                  static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? n : 0);
    return out;
}

// Rows without white space between elements, so that libxml2 and the XML
// parser server build the same tree. The first row carries data types.
void WriteDocument(const std::string& path, size_t cRows) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("<?xml version=\"1.0\"?><table xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">", f);
    std::string note(360, 'n');
    for (size_t i = 0; i < cRows; ++i) {
        const char* pszR8 = i == 0 ? " dt:dt=\"r8\"" : "";
        const char* pszI4 = i == 0 ? " dt:dt=\"i4\"" : "";
        std::fprintf(f,
                     "<row id=\"r%07zu\"><name>Name %zu</name><price%s>%zu.%02zu</price><qty%s>%zu</qty>"
                     "<city>City %zu</city><note>%s</note></row>",
                     i, i, pszR8, (i * 7919) % 100, i % 100, pszI4, i % 1000, i % 50, note.c_str());
    }
    std::fputs("</table>", f);
    std::fclose(f);
}

// Binds the benchmark statement as a query does and writes its stylesheet.
CComBSTR StylesheetOf(CBenchQuery& q, IXMLDOMDocument* pDoc) {
    CSqlParser parser(kQuery);
    CSqlNodePtr pRoot = parser.ParseStatement();
    CComBSTR bstrText;
    if (FAILED(q.BindColumns(pDoc, pRoot.get())) ||
        FAILED(q.BuildStylesheet(q.m_pPrivateData, pRoot.get(), bstrText)))
        std::abort();
    return bstrText;
}

void SetUpFixture() {
    static CFixture fixture;
    g_pFixture = &fixture;
    const char* pszRows = std::getenv("TARNWELL_BENCH_ROWS");
    fixture.m_cRows = pszRows ? std::strtoul(pszRows, nullptr, 10) : 200000;

    char szDir[] = "/tmp/bench_engine_XXXXXX";
    if (!mkdtemp(szDir)) std::abort();
    std::string dir = szDir;
    setenv("COMRT_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    ::CoInitialize(nullptr);
    void* hServer = dlopen(XMLDOM_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!hServer) std::abort();
    auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hServer, "DllRegisterServer"));
    if (!pfnRegister || FAILED(pfnRegister())) std::abort();

    fixture.m_strPath = dir + "/rows.xml";
    WriteDocument(fixture.m_strPath, fixture.m_cRows);
    FILE* f = std::fopen(fixture.m_strPath.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    fixture.m_cbFile = static_cast<size_t>(std::ftell(f));
    std::fclose(f);

    // The document, loaded once by the XML parser server.
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(CreateDomDocument(&spDoc))) std::abort();
    spDoc->put_async(VARIANT_FALSE);
    std::u16string widePath(fixture.m_strPath.begin(), fixture.m_strPath.end());
    CComVariant varPath(widePath.c_str());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    if (FAILED(spDoc->load(varPath, &bLoaded)) || bLoaded != VARIANT_TRUE) std::abort();
    fixture.m_privateData.m_spDocument = spDoc;

    // The query's stylesheet, as the provider writes it.
    {
        CBenchQuery q(&fixture.m_privateData);
        q.m_strCommandText = kQuery;
        DBROWCOUNT cRows = 0;
        if (FAILED(q.Execute(nullptr, &cRows))) std::abort();
        std::printf("document: %zu rows, %zu bytes; query: %lld rows\n", fixture.m_cRows, fixture.m_cbFile,
                    static_cast<long long>(cRows));
    }
    {
        CBenchQuery q(&fixture.m_privateData);
        q.m_lMaxStringLength = 120;
        CTableEntry table;
        table.m_bstrName = u"row";
        table.m_bstrPath = u".";
        q.m_aTables.Add(table);
        CComBSTR bstrText = StylesheetOf(q, spDoc);
        fixture.m_strStylesheet = Utf8(std::u16string(bstrText.m_str, bstrText.Length()));
        if (FAILED(CreateDomDocument(&fixture.m_spStylesheetDoc))) std::abort();
        fixture.m_spStylesheetDoc->put_async(VARIANT_FALSE);
        if (FAILED(fixture.m_spStylesheetDoc->loadXML(bstrText, &bLoaded)) || !bLoaded) std::abort();
    }

    // The same document and stylesheet for libxslt alone.
    fixture.m_pLibxmlDoc = xmlReadFile(fixture.m_strPath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlDocPtr pStyleDoc = xmlReadMemory(fixture.m_strStylesheet.data(), static_cast<int>(fixture.m_strStylesheet.size()),
                                        "stylesheet.xsl", nullptr, XML_PARSE_NONET);
    fixture.m_pStylesheet = pStyleDoc ? xsltParseStylesheetDoc(pStyleDoc) : nullptr;
    if (!fixture.m_pLibxmlDoc || !fixture.m_pStylesheet) std::abort();
    std::remove(fixture.m_strPath.c_str());
}

void BM_LibxsltApply(benchmark::State& state) {
    for (auto _ : state) {
        xmlDocPtr pResult = xsltApplyStylesheet(g_pFixture->m_pStylesheet, g_pFixture->m_pLibxmlDoc, nullptr);
        benchmark::DoNotOptimize(pResult);
        xmlFreeDoc(pResult);
    }
    state.counters["rows"] = static_cast<double>(g_pFixture->m_cRows);
}

void BM_DomTransform(benchmark::State& state) {
    for (auto _ : state) {
        CComPtr<IXMLDOMDocument> spOutput;
        CreateDomDocument(&spOutput);
        spOutput->put_async(VARIANT_FALSE);
        CComVariant varOutput(static_cast<IDispatch*>(spOutput.p));
        HRESULT hr = g_pFixture->m_privateData.m_spDocument->transformNodeToObject(g_pFixture->m_spStylesheetDoc,
                                                                                   varOutput);
        if (FAILED(hr)) state.SkipWithError("transform failed");
    }
}

// A query parsed and bound against the loaded document, ready to run.
std::unique_ptr<CBenchQuery> BoundQuery(CSqlNodePtr& pRoot) {
    auto spQuery = std::make_unique<CBenchQuery>(&g_pFixture->m_privateData);
    spQuery->m_lMaxStringLength = 120;
    CSqlParser parser(kQuery);
    pRoot = parser.ParseStatement();
    if (FAILED(spQuery->PrepareTables(pRoot.get())) ||
        FAILED(spQuery->BindColumns(g_pFixture->m_privateData.m_spDocument, pRoot.get())))
        std::abort();
    return spQuery;
}

// Transform and reading; parsing, binding and freeing the rows are not timed.
void BM_QueryToRows(benchmark::State& state) {
    DBROWCOUNT cRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CSqlNodePtr pRoot;
        std::unique_ptr<CBenchQuery> spQuery = BoundQuery(pRoot);
        state.ResumeTiming();
        HRESULT hr = spQuery->RunQuery(&g_pFixture->m_privateData, g_pFixture->m_privateData.m_spDocument, pRoot.get(),
                                       &cRows);
        if (FAILED(hr)) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(spQuery->m_rgRowData.GetCount());
        state.PauseTiming();
        spQuery.reset();
        state.ResumeTiming();
    }
    state.counters["result_rows"] = static_cast<double>(cRows);
}

// Reading alone, from one output document made before the loop.
void BM_ReadResults(benchmark::State& state) {
    CSqlNodePtr pRoot;
    std::unique_ptr<CBenchQuery> spTemplate = BoundQuery(pRoot);
    CComBSTR bstrText;
    if (FAILED(spTemplate->BuildStylesheet(&g_pFixture->m_privateData, pRoot.get(), bstrText))) std::abort();
    CComPtr<IXMLDOMDocument> spOutput;
    CreateDomDocument(&spOutput);
    spOutput->put_async(VARIANT_FALSE);
    CComVariant varOutput(static_cast<IDispatch*>(spOutput.p));
    if (FAILED(g_pFixture->m_privateData.m_spDocument->transformNodeToObject(g_pFixture->m_spStylesheetDoc,
                                                                             varOutput)))
        std::abort();
    size_t cRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CBenchQuery q(&g_pFixture->m_privateData);
        for (size_t i = 0; i < spTemplate->m_aColumnInfo.GetCount(); ++i) q.m_aColumnInfo.Add(spTemplate->m_aColumnInfo[i]);
        state.ResumeTiming();
        if (FAILED(q.ReadResults(spOutput))) state.SkipWithError("reading failed");
        cRows = q.m_rgRowData.GetCount();
        state.PauseTiming();
        q.m_rgRowData.RemoveAll();
        state.ResumeTiming();
    }
    state.counters["result_rows"] = static_cast<double>(cRows);
}

BENCHMARK(BM_LibxsltApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DomTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryToRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadResults)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SetUpFixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
