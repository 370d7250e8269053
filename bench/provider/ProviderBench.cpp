// ProviderBench.cpp - one query through the provider's public interfaces, timed.
//
//   bench_provider [--repeat N] [--batch ROWS] [--progid NAME] [--init NAME=VALUE]... FILE SQL
//
// Does what any OLE DB consumer does: creates the data source by ProgID, sets
// its Location, initializes it, opens a session and a command, executes the
// text, describes the columns, binds every column to its own type, fetches
// the rows in batches and reads every value of every row. Nothing but the COM
// runtime and the OLE DB declarations is used, so the time is what a consumer
// sees.
//
// The first query on a new data source is the cold one: it includes loading
// the document. With --repeat N the same data source runs the query N more
// times with the document cached (warm), each timed on its own.
//
// --init sets one more initialization property before Initialize, named by
// the description the data source gives it ("Max String Length=1048576"),
// as any consumer that knows the provider only from its property
// information would. A value of digits is VT_I4, true or false VT_BOOL,
// anything else VT_BSTR.
//
// Output, one JSON object per line on standard output:
//   {"phase":"cold","init_ms":..,"execute_ms":..,"fetch_ms":..,"total_ms":..,"rows":..,"columns":..,"checksum":".."}
//   {"phase":"warm","execute_ms":..,"fetch_ms":..,"total_ms":..,"rows":..,"columns":..,"checksum":".."}
// init_ms covers creation, properties and Initialize; total_ms of the cold
// line is init + execute + fetch. The checksum covers every value read, so a
// warm run can be compared with the cold one. Exit status 1 on a failure,
// with the failing step, its HRESULT and the provider's message on stderr.
#include <comrt.h>
#include <oledb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A COM reference released on every path.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    void** OutVoid() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }
    IUnknown** OutUnknown() {
        Reset();
        return reinterpret_cast<IUnknown**>(&m_p);
    }

private:
    T* m_p = nullptr;
};

struct Failure {
    std::string step;
    HRESULT hr;
};

std::string Narrow(const OLECHAR* psz, int cch) {
    if (!psz || cch == 0) return std::string();
    int cb = WideCharToMultiByte(CP_ACP, 0, psz, cch, nullptr, 0, nullptr, nullptr);
    std::string text(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, psz, cch, text.data(), cb, nullptr, nullptr);
    return text;
}

std::u16string Widen(const std::string& text) {
    int cch = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(cch > 0 ? static_cast<size_t>(cch) : 0, u'\0');
    if (cch > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), cch);
    return wide;
}

void Check(HRESULT hr, const char* step) {
    if (FAILED(hr)) throw Failure{step, hr};
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// FNV-1a over the bytes of every value read.
struct Checksum {
    uint64_t value = 1469598103934665603ull;
    void Add(const void* p, size_t cb) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < cb; ++i) value = (value ^ b[i]) * 1099511628211ull;
    }
};

// Room for one value of a fixed-size type, 0 for the types whose size the
// column gives.
size_t FixedSize(DBTYPE type) {
    switch (type) {
    case DBTYPE_I1: case DBTYPE_UI1: return 1;
    case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: case DBTYPE_ERROR: return 4;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: case DBTYPE_CY: case DBTYPE_DATE:
    case DBTYPE_FILETIME: return 8;
    case DBTYPE_DBDATE: return sizeof(DBDATE);
    case DBTYPE_DBTIME: return sizeof(DBTIME);
    case DBTYPE_DBTIMESTAMP: return sizeof(DBTIMESTAMP);
    case DBTYPE_GUID: return sizeof(GUID);
    case DBTYPE_DECIMAL: return 16;
    case DBTYPE_NUMERIC: return sizeof(DB_NUMERIC);
    case DBTYPE_BSTR: return sizeof(BSTR);
    case DBTYPE_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Variable-length values longer than this are read truncated.
constexpr DBLENGTH kMaxVariable = 1 << 16;

struct Layout {
    std::vector<DBBINDING> bindings;
    DBLENGTH cbRow = 0;
};

Layout BindEveryColumn(const DBCOLUMNINFO* pInfo, DBORDINAL cColumns) {
    Layout layout;
    DBLENGTH offset = 0;
    auto align = [&](DBLENGTH a) { offset = (offset + a - 1) / a * a; };
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        const DBCOLUMNINFO& c = pInfo[i];
        DBTYPE type = c.wType;
        size_t cb = FixedSize(type);
        if (cb == 0) {
            DBLENGTH size = c.ulColumnSize == 0 || c.ulColumnSize > kMaxVariable ? kMaxVariable : c.ulColumnSize;
            if (type == DBTYPE_STR) cb = size + 1;
            else if (type == DBTYPE_WSTR) cb = (size + 1) * sizeof(OLECHAR);
            else cb = size;
        }
        DBBINDING b{};
        b.iOrdinal = c.iOrdinal;
        align(8);
        b.obStatus = offset;
        offset += sizeof(DBSTATUS);
        align(8);
        b.obLength = offset;
        offset += sizeof(DBLENGTH);
        align(8);
        b.obValue = offset;
        offset += cb;
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.eParamIO = DBPARAMIO_NOTPARAM;
        b.cbMaxLen = cb;
        b.wType = type;
        b.bPrecision = c.bPrecision;
        b.bScale = c.bScale;
        layout.bindings.push_back(b);
    }
    align(8);
    layout.cbRow = offset ? offset : 8;
    return layout;
}

// Reads one fetched row's values into the checksum and frees what the
// provider handed over (BSTR and VARIANT values).
void Consume(const Layout& layout, unsigned char* pRow, Checksum& sum) {
    for (const DBBINDING& b : layout.bindings) {
        DBSTATUS status = *reinterpret_cast<DBSTATUS*>(pRow + b.obStatus);
        sum.Add(&status, sizeof status);
        if (status != DBSTATUS_S_OK && status != DBSTATUS_S_TRUNCATED) continue;
        DBLENGTH cb = *reinterpret_cast<DBLENGTH*>(pRow + b.obLength);
        unsigned char* pValue = pRow + b.obValue;
        if (b.wType == DBTYPE_BSTR) {
            BSTR bstr = *reinterpret_cast<BSTR*>(pValue);
            if (bstr) sum.Add(bstr, SysStringLen(bstr) * sizeof(OLECHAR));
            SysFreeString(bstr);
        } else if (b.wType == DBTYPE_VARIANT) {
            VARIANT* pv = reinterpret_cast<VARIANT*>(pValue);
            sum.Add(&pv->vt, sizeof pv->vt);
            VariantClear(pv);
        } else {
            sum.Add(pValue, cb < b.cbMaxLen ? static_cast<size_t>(cb) : static_cast<size_t>(b.cbMaxLen));
        }
    }
}

struct QueryResult {
    double executeMs = 0, fetchMs = 0;
    uint64_t rows = 0;
    DBORDINAL columns = 0;
    uint64_t checksum = 0;
};

QueryResult RunQuery(IUnknown* pSession, const std::u16string& sql, DBROWCOUNT cBatch) {
    QueryResult r;
    auto t0 = std::chrono::steady_clock::now();

    Ref<IDBCreateCommand> spCreate;
    Check(pSession->QueryInterface(IID_IDBCreateCommand, spCreate.OutVoid()), "IDBCreateCommand");
    Ref<ICommandText> spCommand;
    Check(spCreate->CreateCommand(nullptr, IID_ICommandText, spCommand.OutUnknown()), "CreateCommand");
    Check(spCommand->SetCommandText(DBGUID_DEFAULT, sql.c_str()), "SetCommandText");
    Ref<IRowset> spRowset;
    DBROWCOUNT cAffected = 0;
    Check(spCommand->Execute(nullptr, IID_IRowset, nullptr, &cAffected, spRowset.OutUnknown()), "Execute");
    if (!spRowset.Get()) throw Failure{"Execute returned no rowset", E_UNEXPECTED};
    auto t1 = std::chrono::steady_clock::now();

    Ref<IColumnsInfo> spInfo;
    Check(spRowset->QueryInterface(IID_IColumnsInfo, spInfo.OutVoid()), "IColumnsInfo");
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* pInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    Check(spInfo->GetColumnInfo(&cColumns, &pInfo, &pStrings), "GetColumnInfo");
    Layout layout = BindEveryColumn(pInfo, cColumns);
    CoTaskMemFree(pInfo);
    CoTaskMemFree(pStrings);
    r.columns = cColumns;

    Ref<IAccessor> spAccessor;
    Check(spRowset->QueryInterface(IID_IAccessor, spAccessor.OutVoid()), "IAccessor");
    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    std::vector<DBBINDSTATUS> bindStatus(layout.bindings.size() + 1);
    Check(spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, layout.bindings.size(), layout.bindings.data(),
                                     layout.cbRow, &hAccessor, bindStatus.data()),
          "CreateAccessor");

    std::vector<unsigned char> row(static_cast<size_t>(layout.cbRow));
    std::vector<HROW> handles(static_cast<size_t>(cBatch));
    Checksum sum;
    HRESULT hrFetch = S_OK;
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW* pRows = handles.data();
        hrFetch = spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, cBatch, &cObtained, &pRows);
        if (FAILED(hrFetch)) break;
        for (DBCOUNTITEM i = 0; i < cObtained; ++i) {
            HRESULT hr = spRowset->GetData(pRows[i], hAccessor, row.data());
            if (FAILED(hr)) {
                spRowset->ReleaseRows(cObtained, pRows, nullptr, nullptr, nullptr);
                spAccessor->ReleaseAccessor(hAccessor, nullptr);
                throw Failure{"GetData", hr};
            }
            Consume(layout, row.data(), sum);
        }
        if (cObtained) spRowset->ReleaseRows(cObtained, pRows, nullptr, nullptr, nullptr);
        r.rows += cObtained;
        if (hrFetch == DB_S_ENDOFROWSET || cObtained == 0) break;
    }
    spAccessor->ReleaseAccessor(hAccessor, nullptr);
    Check(hrFetch, "GetNextRows");
    spAccessor.Reset();
    spInfo.Reset();
    spRowset.Reset();
    auto t2 = std::chrono::steady_clock::now();

    r.executeMs = Ms(t1 - t0);
    r.fetchMs = Ms(t2 - t1);
    r.checksum = sum.value;
    return r;
}

void PrintResult(const char* phase, double initMs, const QueryResult& r) {
    std::printf("{\"phase\":\"%s\"", phase);
    if (initMs >= 0) std::printf(",\"init_ms\":%.3f", initMs);
    std::printf(",\"execute_ms\":%.3f,\"fetch_ms\":%.3f,\"total_ms\":%.3f,\"rows\":%llu,\"columns\":%llu,"
                "\"checksum\":\"%016llx\"}\n",
                r.executeMs, r.fetchMs, (initMs > 0 ? initMs : 0) + r.executeMs + r.fetchMs,
                static_cast<unsigned long long>(r.rows), static_cast<unsigned long long>(r.columns),
                static_cast<unsigned long long>(r.checksum));
    std::fflush(stdout);
}

// Sets one initialization property to value, which it then clears.
void SetDbInitProperty(IDBProperties* pProps, DBPROPID id, VARIANT& value, const char* step) {
    DBPROP prop{};
    prop.dwPropertyID = id;
    prop.dwOptions = DBPROPOPTIONS_REQUIRED;
    prop.colid = DB_NULLID;
    prop.vValue = value;
    DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
    HRESULT hr = pProps->SetProperties(1, &set);
    VariantClear(&value);
    Check(hr, step);
}

// Sets the initialization property whose description is name, looked up in
// the data source's property information.
void SetInitProperty(IDBProperties* pProps, const std::string& setting) {
    size_t eq = setting.find('=');
    if (eq == std::string::npos) throw Failure{"--init " + setting + " (no =)", E_INVALIDARG};
    const std::u16string name = Widen(setting.substr(0, eq));
    const std::string value = setting.substr(eq + 1);
    DBPROPIDSET ids{nullptr, 0, DBPROPSET_DBINIT};
    ULONG cSets = 0;
    DBPROPINFOSET* pSets = nullptr;
    OLECHAR* pDesc = nullptr;
    Check(pProps->GetPropertyInfo(1, &ids, &cSets, &pSets, &pDesc), "GetPropertyInfo");
    DBPROPID id = 0;
    bool bFound = false;
    for (ULONG s = 0; s < cSets; ++s) {
        for (ULONG i = 0; i < pSets[s].cPropertyInfos; ++i) {
            DBPROPINFO& info = pSets[s].rgPropertyInfos[i];
            if (!bFound && info.pwszDescription && name == info.pwszDescription) {
                id = info.dwPropertyID;
                bFound = true;
            }
            VariantClear(&info.vValues);
        }
        CoTaskMemFree(pSets[s].rgPropertyInfos);
    }
    CoTaskMemFree(pSets);
    CoTaskMemFree(pDesc);
    if (!bFound) throw Failure{"--init " + setting + " (no such property)", DB_E_ERRORSOCCURRED};

    VARIANT var;
    VariantInit(&var);
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        var.vt = VT_I4;
        var.lVal = std::atol(value.c_str());
    } else if (value == "true" || value == "false") {
        var.vt = VT_BOOL;
        var.boolVal = value == "true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        const std::u16string wide = Widen(value);
        var.vt = VT_BSTR;
        var.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    SetDbInitProperty(pProps, id, var, "SetProperties (--init)");
}

void ReportFailure(const Failure& f) {
    std::fprintf(stderr, "bench_provider: %s failed: HRESULT 0x%08X\n", f.step.c_str(),
                 static_cast<unsigned>(f.hr));
    IErrorInfo* pError = nullptr;
    if (GetErrorInfo(0, &pError) == S_OK && pError) {
        BSTR bstr = nullptr;
        if (SUCCEEDED(pError->GetDescription(&bstr)) && bstr)
            std::fprintf(stderr, "  %s\n", Narrow(bstr, static_cast<int>(SysStringLen(bstr))).c_str());
        SysFreeString(bstr);
        pError->Release();
    }
}

const char kUsage[] =
    "Usage: bench_provider [--repeat N] [--batch ROWS] [--progid NAME] [--init NAME=VALUE]... FILE SQL\n"
    "Runs SQL on the XML document FILE through the provider, reads every value and\n"
    "prints the times as JSON lines: the cold query, then N warm ones.\n";

}  // namespace

int main(int argc, char** argv) {
    int cRepeat = 0;
    long cBatch = 1000;
    std::string progId = "Tarnwell.XML";
    std::vector<std::string> args, settings;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--repeat" || a == "--batch" || a == "--progid" || a == "--init") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--repeat") cRepeat = std::atoi(v.c_str());
            else if (a == "--batch") cBatch = std::atol(v.c_str());
            else if (a == "--init") settings.push_back(v);
            else progId = v;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2 || cRepeat < 0 || cBatch <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::u16string location = Widen(args[0]);
    const std::u16string sql = Widen(args[1]);

    CoInitialize(nullptr);
    int status = 0;
    try {
        auto t0 = std::chrono::steady_clock::now();
        CLSID clsid = GUID_NULL;
        Check(CLSIDFromProgID(Widen(progId).c_str(), &clsid), "CLSIDFromProgID");
        Ref<IDBInitialize> spInit;
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, spInit.OutVoid()),
              "CoCreateInstance");
        Ref<IDBProperties> spProps;
        Check(spInit->QueryInterface(IID_IDBProperties, spProps.OutVoid()), "IDBProperties");
        VARIANT varLocation;
        VariantInit(&varLocation);
        varLocation.vt = VT_BSTR;
        varLocation.bstrVal = SysAllocStringLen(location.data(), static_cast<UINT>(location.size()));
        SetDbInitProperty(spProps.Get(), DBPROP_INIT_LOCATION, varLocation, "SetProperties (Location)");
        for (const std::string& setting : settings) SetInitProperty(spProps.Get(), setting);
        Check(spInit->Initialize(), "Initialize");
        Ref<IDBCreateSession> spCreateSession;
        Check(spInit->QueryInterface(IID_IDBCreateSession, spCreateSession.OutVoid()), "IDBCreateSession");
        Ref<IUnknown> spSession;
        Check(spCreateSession->CreateSession(nullptr, IID_IUnknown, spSession.OutUnknown()), "CreateSession");
        auto t1 = std::chrono::steady_clock::now();

        QueryResult cold = RunQuery(spSession.Get(), sql, cBatch);
        PrintResult("cold", Ms(t1 - t0), cold);
        for (int i = 0; i < cRepeat; ++i) {
            QueryResult warm = RunQuery(spSession.Get(), sql, cBatch);
            PrintResult("warm", -1, warm);
            if (warm.checksum != cold.checksum || warm.rows != cold.rows) {
                std::fprintf(stderr, "bench_provider: a warm run read other values than the cold one\n");
                status = 1;
            }
        }
        spSession.Reset();
        spCreateSession.Reset();
        spProps.Reset();
        spInit->Uninitialize();
    } catch (const Failure& f) {
        ReportFailure(f);
        status = 1;
    }
    CoUninitialize();
    return status;
}
