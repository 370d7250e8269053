// Connection.cpp - creating the data source, commands and schema rowsets.
#include "Connection.h"

#include "Errors.h"
#include "Loading.h"
#include "Progress.h"
#include "RowsetReader.h"
#include "Text.h"

#include <tarnwell.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <ostream>
#include <vector>

namespace tarnwell {

namespace {

// Whether the provider will stream the document: Streaming On, or Auto on
// a local file of the size at which the provider streams.
bool StreamsLocally(const ConnectionOptions& options) {
    // Streaming On counts for any location, a URL included, and the file is not looked at.
    if (options.streaming == TARNWELL_STREAMING_ON) return true;
    // A location containing "://" is taken as remote, so under Auto its size is not asked for and
    // the answer is no.
    if (options.streaming != TARNWELL_STREAMING_AUTO || options.location.find("://") != std::string::npos) return false;
    std::error_code ec;
    uintmax_t cb = std::filesystem::file_size(options.location, ec);
    // The error_code overload keeps a missing file from throwing here; it simply counts as not
    // streamed. A file of exactly the threshold size does count.
    return !ec && cb >= static_cast<uintmax_t>(TARNWELL_STREAMING_AUTO_BYTES);
}

// A provider property by its name and id: "\"XML Root\" (1000)".
std::string Named(const char* pszName, DBPROPID id) {
    return std::string("\"") + pszName + "\" (" + std::to_string(id) + ")";
}

// Gives the first half of a refusal line in SetOn. Where a command-line option governs the
// property the text says so, and the line then reads: "Streaming" with its id, which --streaming
// sets: DBPROPSTATUS_BADVALUE: the value was refused.
std::string PropertyName(DBPROPID id) {
    switch (id) {
    case DBPROP_INIT_LOCATION: return "\"Location\"";
    case DBPROP_XMLROOT: return Named("XML Root", id);
    case DBPROP_MAXSTRINGLENGTH: return Named("Max String Length", id);
    case DBPROP_RESOLVEEXTERNALS: return Named("Resolve Externals", id);
    case DBPROP_VALIDATEONPARSE: return Named("Validate on Parse", id);
    case DBPROP_PROTECTMISSINGTABLES: return Named("Protect Missing Tables", id);
    case DBPROP_USENEWPARSER: return Named("Use New Parser", id);
    case DBPROP_NETWORKEXTERNALS: return Named("Network Externals", id) + ", which --network leaves as it is";
    case DBPROP_COLUMNSCANROWS: return Named("Column Scan Rows", id) + ", which --scan-rows sets";
    case DBPROP_INFERTYPES: return Named("Infer Types", id) + ", which --no-infer-types turns off";
    case DBPROP_STREAMING: return Named("Streaming", id) + ", which --streaming sets";
    case DBPROP_BOOKMARKS: return "\"Use Bookmarks\"";
    default: return "property " + std::to_string(id);
    }
}

// Gives the second half of a refusal line in SetOn; a status not listed here is shown as its
// number.
std::string PropertyStatusText(DBPROPSTATUS status) {
    switch (status) {
    case DBPROPSTATUS_NOTSUPPORTED: return "DBPROPSTATUS_NOTSUPPORTED: the provider does not have this property";
    case DBPROPSTATUS_BADVALUE: return "DBPROPSTATUS_BADVALUE: the value was refused";
    case DBPROPSTATUS_BADOPTION: return "DBPROPSTATUS_BADOPTION: the option was refused";
    case DBPROPSTATUS_BADCOLUMN: return "DBPROPSTATUS_BADCOLUMN";
    case DBPROPSTATUS_NOTALLSETTABLE: return "DBPROPSTATUS_NOTALLSETTABLE";
    case DBPROPSTATUS_NOTSETTABLE: return "DBPROPSTATUS_NOTSETTABLE: the property cannot be set now";
    case DBPROPSTATUS_NOTSET: return "DBPROPSTATUS_NOTSET: the property was not set";
    case DBPROPSTATUS_CONFLICTING: return "DBPROPSTATUS_CONFLICTING: the value conflicts with another property";
    case DBPROPSTATUS_NOTAVAILABLE: return "DBPROPSTATUS_NOTAVAILABLE";
    default: return "property status " + std::to_string(status);
    }
}

// Property values for one SetProperties call; the VARIANTs are cleared on
// every path.
class PropertyList {
public:
    // A DBPROP is a plain struct that does not free its VARIANT, and the vector copies it bit by
    // bit when it grows, so the values are cleared once, here.
    ~PropertyList() {
        for (DBPROP& p : m_props) VariantClear(&p.vValue);
    }
    void AddText(DBPROPID id, const std::string& value) {
        DBPROP& p = Add(id);
        p.vValue.vt = VT_BSTR;
        OleString wide = Utf8ToUtf16(value);
        p.vValue.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        // The VARIANT is already marked VT_BSTR at this point; clearing one that holds a null
        // string does nothing, so the destructor can still run over the list after the throw.
        if (!p.vValue.bstrVal) throw ProviderFailure(E_OUTOFMEMORY, "preparing the data source's properties");
    }
    void AddInt(DBPROPID id, int32_t value) {
        DBPROP& p = Add(id);
        p.vValue.vt = VT_I4;
        p.vValue.lVal = value;
    }
    void AddBool(DBPROPID id, bool value) {
        DBPROP& p = Add(id);
        p.vValue.vt = VT_BOOL;
        p.vValue.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    bool Empty() const { return m_props.empty(); }

    // Sets the list as one property set; any property refused is a failure
    // that names each refused property and why.
    template <class F>
    void SetOn(F&& setProperties, REFGUID set, const char* context) {
        // The set points into m_props instead of copying it, so the statuses the provider writes
        // land in the list that the loop below reads.
        DBPROPSET propSet{m_props.data(), static_cast<ULONG>(m_props.size()), set};
        // Drops error information left by an earlier call, so that the text taken below belongs to
        // this one.
        ClearErrorInfo();
        HRESULT hr = setProperties(&propSet);
        // Only S_OK ends the matter here. OLE DB also has a success code, DB_S_ERRORSOCCURRED, for
        // a call that set some properties and refused others, so for other results each status is
        // looked at.
        if (hr == S_OK) return;
        std::string description, source, details;
        TakeErrorInfo(&description, &source);
        for (const DBPROP& p : m_props) {
            if (p.dwStatus == DBPROPSTATUS_OK) continue;
            if (!details.empty()) details += '\n';
            details += PropertyName(p.dwPropertyID) + ": " + PropertyStatusText(p.dwStatus);
        }
        if (SUCCEEDED(hr) && details.empty()) return;  // a success code with nothing refused
        throw ProviderFailure(hr, context, description, source, details);
    }

private:
    // Returns a reference into the vector that holds only until the next Add, since push_back may
    // move the elements. The status starts as OK, so a property whose status the provider leaves
    // alone is not reported as refused.
    DBPROP& Add(DBPROPID id) {
        DBPROP p{};
        p.dwPropertyID = id;
        p.dwOptions = DBPROPOPTIONS_REQUIRED;
        p.dwStatus = DBPROPSTATUS_OK;
        p.colid = DB_NULLID;
        VariantInit(&p.vValue);
        m_props.push_back(p);
        return m_props.back();
    }
    std::vector<DBPROP> m_props;
};

// The edit distance of two names, letters compared without case.
size_t NameDistance(const std::string& a, const std::string& b) {
    // Folds only A to Z. Other bytes are compared as they are, so a letter that takes several
    // bytes in UTF-8 can count as more than one edit.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Keeps a single row of the edit-distance table: row[j] is the distance between the part of a
    // handled so far and the first j characters of b. Before row[j] is overwritten its old value
    // is saved for the next column, which needs it as its upper-left neighbour. For "cat" and
    // "Cart" the result is 1: the case is ignored and one letter is inserted.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Keeps empty parts: "a,,b" split on a comma gives "a", "" and "b", and an empty text gives one
// empty part. Callers that do not want empty parts skip them themselves.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// One line of the command's dropped names (clause, name, table, columns) as
// the sentence the user reads.
std::string DroppedNameText(const std::string& line) {
    std::vector<std::string> fields = SplitOn(line, '\t');
    // Pads a short line with empty fields, so the indexes below exist. This has to come before the
    // references are taken, because resizing can move the strings.
    fields.resize(4);
    const std::string& clause = fields[0];
    const std::string& name = fields[1];
    const std::string& table = fields[2];
    std::vector<std::string> columns;
    // An empty columns field splits into one empty part; dropping it leaves the list empty, which
    // the check for "no columns to choose from" relies on.
    for (std::string& column : SplitOn(fields[3], ' '))
        if (!column.empty()) columns.push_back(std::move(column));
    std::string text = (clause == "order by" ? "ORDER BY item \"" : "select item \"") + name + "\" names no column of " +
                       (table.empty() ? std::string("any table") : table) + " and was left out";
    if (columns.empty()) return text + "; there are no columns to choose from";
    text += "; the columns:";
    const std::string* pClosest = &columns[0];
    size_t closest = NameDistance(name, columns[0]);
    for (const std::string& column : columns) {
        text += (&column == &columns[0] ? " " : ", ") + column;
        size_t distance = NameDistance(name, column);
        // Only a strictly smaller distance replaces the choice, so the column listed first wins a
        // tie. For the name "pric" and the columns "id price", the distance to "price" is 1 and
        // the sentence ends with "the closest is price".
        if (distance < closest) closest = distance, pClosest = &column;
    }
    return text + "; the closest is " + *pClosest;
}

template <class F>
HRESULT Call(const char* context, F&& call) {
    // Cleared before the call, so that a message left by an earlier call cannot be reported with
    // this one.
    ClearErrorInfo();
    return Check(call(), context);
}

// A call that may run long: the elapsed time shows while it runs.
template <class F>
HRESULT TimedCall(bool bShowElapsed, const char* context, F&& call) {
    ClearErrorInfo();
    HRESULT hr;
    {
        // The inner block destroys the timer before Check runs, so the elapsed-time display has
        // ended by the time a failure is thrown.
        ElapsedTimer timer(bShowElapsed);
        hr = call();
    }
    return Check(hr, context);
}

}  // namespace

DataSource::DataSource(const ConnectionOptions& options, bool bShowElapsed, std::ostream* pWarnings)
    : m_options(options), m_bShowElapsed(bShowElapsed), m_pWarnings(pWarnings) {
    // A failure in Open leaves the constructor as an exception, so a DataSource that exists has an
    // open session. The warning stream is kept as a plain pointer: null silences the warnings, and
    // otherwise the stream must outlive this object.
    Open(m_options);
}

DataSource::~DataSource() { Close(); }

// Runs the OLE DB start-up in its required order: create the provider, set the initialisation
// properties, call Initialize, open a session. The properties must be in place before Initialize,
// which acts on them. Loading calls this again after Close, so everything that differs between two
// attempts has to come from the options.
void DataSource::Open(const ConnectionOptions& options) {
    CLSID clsid = GUID_NULL;
    OleString progId = Utf8ToUtf16(options.progId);
    Call(("looking up the provider \"" + options.progId + "\"").c_str(),
         [&] { return CLSIDFromProgID(progId.c_str(), &clsid); });
    Call(("creating the data source \"" + options.progId + "\"").c_str(), [&] {
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, m_spInitialize.OutVoid());
    });

    PropertyList props;
    props.AddText(DBPROP_INIT_LOCATION, options.location);
    if (options.xmlRoot) props.AddText(DBPROP_XMLROOT, *options.xmlRoot);
    props.AddInt(DBPROP_MAXSTRINGLENGTH, options.maxStringLength.value_or(kToolMaxStringLength));
    // Properties added under a condition, like this one, keep the provider's own default when the
    // condition does not hold.
    if (options.externals == Externals::None) props.AddBool(DBPROP_RESOLVEEXTERNALS, false);
    props.AddBool(DBPROP_VALIDATEONPARSE, options.bValidate);
    if (options.bProtectMissingTables) props.AddBool(DBPROP_PROTECTMISSINGTABLES, true);
    if (options.bNewParser) props.AddBool(DBPROP_USENEWPARSER, true);
    if (!options.bNetwork) props.AddBool(DBPROP_NETWORKEXTERNALS, false);
    // A document that will be streamed is scanned for one row unless the user gave a count: a
    // large local file under Auto gets 1, but a given count of 50 stays 50. Otherwise
    // options.scanRows is used as it stands.
    props.AddInt(DBPROP_COLUMNSCANROWS, StreamsLocally(options) && !options.bScanRowsGiven ? 1 : options.scanRows);
    props.AddBool(DBPROP_INFERTYPES, options.bInferTypes);
    props.AddInt(DBPROP_STREAMING, options.streaming);
    ComPtr<IDBProperties> spProperties;
    Call("setting the data source's properties",
         [&] { return m_spInitialize.As(IID_IDBProperties, &spProperties); });
    props.SetOn([&](DBPROPSET* pSet) { return spProperties->SetProperties(1, pSet); }, DBPROPSET_DBINIT,
                "setting the data source's properties");

    TimedCall(m_bShowElapsed, "opening the data source", [&] { return m_spInitialize->Initialize(); });
    // Set only once Initialize has succeeded, so that Close does not call Uninitialize on a source
    // that was never initialised.
    m_bInitialized = true;

    ComPtr<IDBCreateSession> spCreateSession;
    Call("opening a session", [&] { return m_spInitialize.As(IID_IDBCreateSession, &spCreateSession); });
    Call("opening a session",
         [&] { return spCreateSession->CreateSession(nullptr, IID_IUnknown, m_spSession.OutUnknown()); });
}

// The session is released first, because OLE DB refuses to uninitialise a data source that still
// has open objects. The flag and the holder are reset, so a second call does nothing, and Open can
// follow.
void DataSource::Close() {
    m_spSession.Reset();
    if (m_bInitialized && m_spInitialize) m_spInitialize->Uninitialize();
    m_bInitialized = false;
    m_spInitialize.Reset();
}

template <class F>
void DataSource::Loading(F&& request) {
    // The request may run twice, and between the two runs the data source is closed and opened
    // again. It must therefore start from m_spSession each time and keep nothing that it obtained
    // from the earlier session.
    try {
        request();
        return;
    } catch (const ProviderFailure& first) {
        // A failure that has nothing to do with loading, such as a refused statement, goes to the
        // caller unchanged and without a second attempt.
        if (!IsLoadFailure(first.hr)) throw;
        // Validation needs the DTD and schemas, so a load that validates is
        // not tried again without them.
        if (m_options.externals != Externals::LocalOrWithout || m_options.bValidate)
            throw WithLoadAdvice(first, m_options, nullptr);
        // Once more without externals; a failure of the load now is final
        // and reported as the first one, which is what the user's settings
        // gave, with what the second attempt said.
        const ConnectionOptions given = m_options;
        // Stays in force after a successful second attempt, so later requests on this object run
        // without externals from the start, and the warning is not repeated for each of them.
        m_options.externals = Externals::None;
        Close();
        Open(m_options);
        try {
            request();
        } catch (const ProviderFailure& second) {
            if (IsLoadFailure(second.hr)) {
                // Back to the user's settings, so that a later request (in
                // the shell) is tried the same way again.
                ProviderFailure failure = WithLoadAdvice(first, given, &second);
                // Reopening comes before the throw, so a caller that catches the failure holds a
                // working data source with the user's settings.
                Close();
                m_options = given;
                Open(m_options);
                throw failure;
            }
            // The document did load this time and the request failed for another reason. The
            // warning is still due, because the object goes on without externals.
            if (m_pWarnings) *m_pWarnings << LoadWarning(first, given) << std::flush;
            throw;
        }
        if (m_pWarnings) *m_pWarnings << LoadWarning(first, given) << std::flush;
    }
}

ComPtr<ICommandText> DataSource::Prepare(const std::string& sql, bool bBookmarks) {
    ComPtr<IDBCreateCommand> spCreate;
    Call("creating a command", [&] { return m_spSession.As(IID_IDBCreateCommand, &spCreate); });
    ComPtr<ICommandText> spCommand;
    Call("creating a command", [&] { return spCreate->CreateCommand(nullptr, IID_ICommandText, spCommand.OutUnknown()); });
    // Bookmarks are a property of the rowset, so they have to be requested on the command before
    // it is executed.
    if (bBookmarks) {
        ComPtr<ICommandProperties> spProps;
        Call("asking for bookmarks", [&] { return spCommand.As(IID_ICommandProperties, &spProps); });
        PropertyList props;
        props.AddBool(DBPROP_BOOKMARKS, true);
        props.SetOn([&](DBPROPSET* pSet) { return spProps->SetProperties(1, pSet); }, DBPROPSET_ROWSET,
                    "asking for bookmarks");
    }
    OleString text = Utf8ToUtf16(sql);
    Call("setting the command text", [&] { return spCommand->SetCommandText(DBGUID_DEFAULT, text.c_str()); });
    return spCommand;
}

ComPtr<IRowset> DataSource::Execute(ICommandText* pCommand) {
    ComPtr<IRowset> spRowset;
    DBROWCOUNT cRows = 0;
    TimedCall(m_bShowElapsed, "running the query",
              [&] { return pCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, spRowset.OutUnknown()); });
    // A command can succeed without producing a rowset, so the pointer is checked as well as the
    // result code.
    if (!spRowset)
        throw ProviderFailure(E_UNEXPECTED, "running the query", "", "", "The provider returned no rowset.");
    return spRowset;
}

// Reads the names from a command that has already been executed. Normally each dropped name
// becomes a warning; with strict names they are gathered, so that one failure lists them all.
// Query calls this before it reads any row, so a strict failure leaves the sink without output.
void DataSource::ReportDroppedNames(ICommandText* pCommand) {
    ComPtr<IXMLCommandExplain> spExplain;
    // A provider without the interface says nothing about names.
    if (!pCommand ||
        FAILED(pCommand->QueryInterface(IID_IXMLCommandExplain, spExplain.OutVoid())))
        return;
    ScopedBstr dropped;
    Call("reading the names the query left out", [&] { return spExplain->GetDroppedNames(dropped.Out()); });
    if (!dropped.Get() || SysStringLen(dropped.Get()) == 0) return;
    std::string details;
    for (const std::string& line : SplitOn(Utf16ToUtf8(OleStringView(dropped.Get(), SysStringLen(dropped.Get()))), '\n')) {
        if (line.empty()) continue;
        if (m_bStrictNames) {
            if (!details.empty()) details += '\n';
            details += DroppedNameText(line);
        } else if (m_pWarnings) {
            *m_pWarnings << "tarnwell: warning: " << DroppedNameText(line) << '\n';
        }
    }
    if (m_pWarnings) m_pWarnings->flush();
    if (!details.empty())
        throw ProviderFailure(DB_E_ERRORSINCOMMAND, "checking the statement's names (--strict)", "", "", details);
}

void DataSource::Query(const std::string& sql, bool bBookmarks, RowSink& sink) {
    ComPtr<IRowset> spRowset;
    ComPtr<ICommandText> spCommand;
    // Only preparing and executing are inside Loading. Rows are read after it, so a second attempt
    // cannot send the same rows to the sink twice.
    Loading([&] {
        spCommand = Prepare(sql, bBookmarks);
        spRowset = Execute(spCommand.Get());
    });
    ReportDroppedNames(spCommand.Get());
    // A value as long as its column allows was most likely cut there: said
    // once for each column of the statement.
    std::vector<std::string> warned;
    ReadRowset(spRowset.Get(), bBookmarks, sink, [&](const ColumnDesc& column) {
        // Remembered by name, so two result columns with the same name share one warning.
        if (!m_pWarnings || std::find(warned.begin(), warned.end(), column.name) != warned.end()) return;
        warned.push_back(column.name);
        *m_pWarnings << "tarnwell: warning: values of column \"" << column.name << "\" reach the \"Max String "
                     << "Length\" of " << column.ulColumnSize << " bytes and may be cut (--max-string-length N "
                     << "keeps more)\n" << std::flush;
    });
}

std::string DataSource::Explain(const std::string& sql, std::string* pStrategy, std::string* pPlan) {
    ComPtr<ICommandText> spCommand;
    Loading([&] {
        spCommand = Prepare(sql, false);
        // No rows are wanted, so the rowset is released at once; the command is kept, as it is
        // what the calls below question.
        Execute(spCommand.Get()).Reset();
    });
    ComPtr<IXMLCommandExplain> spExplain;
    // Here a missing interface is a failure, while ReportDroppedNames passes over it in silence:
    // without it there is no stylesheet to return.
    HRESULT hr = spCommand.As(IID_IXMLCommandExplain, &spExplain);
    if (FAILED(hr))
        throw ProviderFailure(hr, "asking the command for its stylesheet", "", "",
                              "The provider's command does not offer IXMLCommandExplain.");
    ReportDroppedNames(spCommand.Get());
    ScopedBstr stylesheet;
    Call("reading the stylesheet", [&] { return spExplain->GetStylesheet(stylesheet.Out()); });
    // A null pStrategy or pPlan skips the matching call. If the provider gives back a null string,
    // the caller's text is left as it was.
    if (pStrategy) {
        ScopedBstr strategy;
        Call("reading how the document was read", [&] { return spExplain->GetStrategy(strategy.Out()); });
        if (strategy.Get()) *pStrategy = Utf16ToUtf8(OleStringView(strategy.Get(), SysStringLen(strategy.Get())));
    }
    if (pPlan) {
        ScopedBstr plan;
        Call("reading the plan", [&] { return spExplain->GetPlan(plan.Out()); });
        if (plan.Get()) *pPlan = Utf16ToUtf8(OleStringView(plan.Get(), SysStringLen(plan.Get())));
    }
    if (!stylesheet.Get()) return std::string();
    return Utf16ToUtf8(OleStringView(stylesheet.Get(), SysStringLen(stylesheet.Get())));
}

void DataSource::Schema(REFGUID schema, const std::string* pTableName, RowSink& sink) {
    // TABLE_NAME is the third restriction of both TABLES and COLUMNS.
    VARIANT restrictions[3];
    for (VARIANT& v : restrictions) VariantInit(&v);
    // A local guard, so the VARIANTs are cleared even when one of the calls below throws.
    struct Clear {
        VARIANT* p;
        ~Clear() {
            for (int i = 0; i < 3; ++i) VariantClear(&p[i]);
        }
    } clear{restrictions};
    // Without a name no restrictions are passed at all. With one, all three are passed and the
    // first two stay VT_EMPTY, which in OLE DB leaves those columns unrestricted.
    ULONG cRestrictions = 0;
    if (pTableName) {
        OleString wide = Utf8ToUtf16(*pTableName);
        restrictions[2].vt = VT_BSTR;
        restrictions[2].bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (!restrictions[2].bstrVal) throw ProviderFailure(E_OUTOFMEMORY, "preparing the schema request");
        cRestrictions = 3;
    }

    // Any schema other than the first two is described as PROVIDER_TYPES, so a further schema
    // needs its own text here.
    const char* context = schema == DBSCHEMA_TABLES    ? "reading the TABLES schema rowset"
                          : schema == DBSCHEMA_COLUMNS ? "reading the COLUMNS schema rowset"
                                                       : "reading the PROVIDER_TYPES schema rowset";
    ComPtr<IRowset> spRowset;
    Loading([&] {
        ComPtr<IDBSchemaRowset> spSchema;
        Call("asking for a schema rowset", [&] { return m_spSession.As(IID_IDBSchemaRowset, &spSchema); });
        spRowset.Reset();
        TimedCall(m_bShowElapsed, context, [&] {
            return spSchema->GetRowset(nullptr, schema, cRestrictions, restrictions, IID_IRowset, 0, nullptr,
                                       spRowset.OutUnknown());
        });
    });
    if (!spRowset) throw ProviderFailure(E_UNEXPECTED, context, "", "", "The provider returned no rowset.");
    ReadRowset(spRowset.Get(), false, sink);
}

// A null name adds no restriction, so the tables are not filtered.
void DataSource::Tables(const std::string* pName, RowSink& sink) { Schema(DBSCHEMA_TABLES, pName, sink); }

void DataSource::Columns(const std::string& table, RowSink& sink) { Schema(DBSCHEMA_COLUMNS, &table, sink); }

void DataSource::ProviderTypes(RowSink& sink) { Schema(DBSCHEMA_PROVIDER_TYPES, nullptr, sink); }

}  // namespace tarnwell
