// FakeProvider.cpp - a small in-process OLE DB provider for the tool's tests.
//
// It answers the calls that tarnwell makes, with data of its own, so that the
// consumer's side (properties, sessions, commands, schema rowsets, accessors,
// error information, exit codes, the shell) is tested by running the real
// program while the real provider is elsewhere. It is registered as
// "Tarnwell.Fake". Its statements:
//   SELECT properties   one row per initialization property that was set:
//                       name (WSTR) and value (WSTR)
//   SELECT rows N       N rows of typed columns (I4, STR, BOOL, R8, DBDATE,
//                       DBTIMESTAMP), a NULL in every third row; with
//                       DBPROP_BOOKMARKS the bookmark column comes first
//   FAIL XXXXXXXX       fails with that HRESULT and posts "fake failure"
// GetData writes a value only into a binding of the column's own type.
#include <oledb.h>
#include <tarnwell.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// {6A0F6E0B-3B56-4C1B-9D0C-2E1F1B7A5C11}
DEFINE_GUID(CLSID_FakeSource, 0x6A0F6E0B, 0x3B56, 0x4C1B, 0x9D, 0x0C, 0x2E, 0x1F, 0x1B, 0x7A, 0x5C, 0x11);

// Counts live sources, sessions, commands and rowsets through Object's constructor and destructor.
// DllCanUnloadNow reads it. The static factory is not counted.
std::atomic<long> g_cObjects{0};

// Allocates with an explicit length, so the text is not cut at an embedded zero. The caller owns
// the result.
BSTR Bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Makes one UTF-16 unit from each byte without decoding anything, so it is meant for ASCII text.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Keeps only the low byte of each unit, and a null pointer gives an empty string. The callers rely
// on that for BSTR values, which may be null.
std::string Narrow(const WCHAR* p) {
    std::string s;
    for (; p && *p; ++p) s += static_cast<char>(*p);
    return s;
}

// Posts an error object for the thread and returns hr unchanged, so that a method can end with
// "return PostError(...)". If the error object cannot be created, the caller still gets the right
// code, only without the text.
HRESULT PostError(HRESULT hr, const char16_t* description) {
    ICreateErrorInfo* pCreate = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&pCreate))) {
        pCreate->SetDescription(const_cast<LPOLESTR>(description));
        pCreate->SetSource(const_cast<LPOLESTR>(u"Tarnwell.Fake"));
        IErrorInfo* pInfo = nullptr;
        if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)))) {
            // SetErrorInfo takes its own reference, so the two held here are released afterwards.
            SetErrorInfo(0, pInfo);
            pInfo->Release();
        }
        pCreate->Release();
    }
    return hr;
}

// Reference counting shared by every object; each answers its own IIDs.
template <class Self>
class Object {
public:
    Object() { ++g_cObjects; }
    virtual ~Object() { --g_cObjects; }
    ULONG DoAddRef() { return ++m_cRef; }
    // The new count is kept in a local because the object may be gone by the time it is returned.
    // The cast to Self makes the delete run on the complete type.
    ULONG DoRelease() {
        ULONG c = --m_cRef;
        if (c == 0) delete static_cast<Self*>(this);
        return c;
    }

private:
    // A new object starts with its creator's reference. The creating methods therefore call
    // QueryInterface and then Release: on success the caller's reference remains, and on failure
    // the count falls to 0 and the object is deleted.
    std::atomic<ULONG> m_cRef{1};
};

// One pair of overrides serves all the interface bases of a class, so every interface pointer to
// an object shares the same count.
#define FAKE_IUNKNOWN                                                                   \
    STDMETHODIMP_(ULONG) AddRef() override { return DoAddRef(); }                       \
    STDMETHODIMP_(ULONG) Release() override { return DoRelease(); }

// A column's place in the vector selects its value within a row, while ordinal is the number that
// consumers bind to. The two differ, since ordinals start at 1 unless there is a bookmark column.
struct FakeColumn {
    std::u16string name;
    DBTYPE type;
    DBLENGTH size;
    DBCOLUMNFLAGS flags;
    DBORDINAL ordinal;
};

struct FakeValue {
    bool bNull = false;
    std::vector<uint8_t> bytes;  // the column's own representation; text without terminator
};

// Copies the object's memory as it stands, so T must be trivially copyable and have the exact
// layout of the column's type. Raw(uint16_t{3}), for example, gives the two bytes of a DBTYPE_UI2.
template <class T>
FakeValue Raw(const T& v) {
    FakeValue f;
    f.bytes.resize(sizeof v);
    std::memcpy(f.bytes.data(), &v, sizeof v);
    return f;
}
FakeValue Text(const std::string& s) {
    FakeValue f;
    f.bytes.assign(s.begin(), s.end());
    return f;
}
FakeValue WText(const std::u16string& s) {
    FakeValue f;
    // Sizes are in bytes, two for each UTF-16 unit: "sku" takes 6.
    f.bytes.resize(s.size() * 2);
    std::memcpy(f.bytes.data(), s.data(), f.bytes.size());
    return f;
}
FakeValue Null() {
    FakeValue f;
    f.bNull = true;
    return f;
}

// Serves rows that were built completely beforehand, so fetching only hands out row numbers and
// GetData copies the bytes. The expected order is CreateAccessor, GetNextRows, then GetData with
// both handles. Each row must hold one value per column, in column order, because GetData indexes
// a row with the position of the column.
class FakeRowset : public Object<FakeRowset>, public IRowset, public IColumnsInfo, public IAccessor {
public:
    FakeRowset(std::vector<FakeColumn> columns, std::vector<std::vector<FakeValue>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows)) {}
    FAKE_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // IUnknown is reachable through several bases, so one of them is chosen for good. COM
        // identity needs the same pointer each time IUnknown is asked for.
        if (riid == IID_IUnknown || riid == IID_IRowset) *ppv = static_cast<IRowset*>(this);
        else if (riid == IID_IColumnsInfo) *ppv = static_cast<IColumnsInfo*>(this);
        else if (riid == IID_IAccessor) *ppv = static_cast<IAccessor*>(this);
        else return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    STDMETHODIMP GetColumnInfo(DBORDINAL* pc, DBCOLUMNINFO** prg, OLECHAR** ppStrings) override {
        size_t chars = 0;
        // All names share one block, each with its terminator. For "name" and "value" that is 5 +
        // 6 = 11 units, or 22 bytes. The extra byte in the second allocation keeps its size above
        // zero when there are no columns. The caller frees both blocks.
        for (const FakeColumn& c : m_columns) chars += c.name.size() + 1;
        *ppStrings = static_cast<OLECHAR*>(CoTaskMemAlloc(chars * 2));
        *prg = static_cast<DBCOLUMNINFO*>(CoTaskMemAlloc(m_columns.size() * sizeof(DBCOLUMNINFO) + 1));
        OLECHAR* p = *ppStrings;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const FakeColumn& c = m_columns[i];
            std::memcpy(p, c.name.c_str(), (c.name.size() + 1) * 2);
            DBCOLUMNINFO& ci = (*prg)[i];
            // CoTaskMemAlloc does not clear memory, so the fields not set below would otherwise
            // hold garbage.
            std::memset(&ci, 0, sizeof ci);
            ci.pwszName = p;
            ci.iOrdinal = c.ordinal;
            ci.dwFlags = c.flags;
            ci.ulColumnSize = c.size;
            ci.wType = c.type;
            ci.bPrecision = ci.bScale = 255;
            ci.columnid.eKind = DBKIND_NAME;
            ci.columnid.uName.pwszName = p;
            // Moves past the name and its terminator to where the next name goes.
            p += c.name.size() + 1;
        }
        *pc = m_columns.size();
        return S_OK;
    }
    STDMETHODIMP MapColumnIDs(DBORDINAL, const DBID[], DBORDINAL[]) override { return E_NOTIMPL; }

    STDMETHODIMP AddRefAccessor(HACCESSOR, DBREFCOUNT*) override { return E_NOTIMPL; }
    // Accepts every binding as it is. A binding of the wrong type shows up only later, as a status
    // in GetData.
    STDMETHODIMP CreateAccessor(DBACCESSORFLAGS, DBCOUNTITEM c, const DBBINDING rg[], DBLENGTH, HACCESSOR* ph,
                                DBBINDSTATUS status[]) override {
        // Incremented before use, so the first handle is 1 and 0 is never handed out.
        HACCESSOR h = ++m_lastAccessor;
        // The bindings are copied, so the caller's array need not outlive this call.
        m_accessors[h].assign(rg, rg + c);
        for (DBCOUNTITEM i = 0; i < c; ++i) status[i] = DBBINDSTATUS_OK;
        *ph = h;
        return S_OK;
    }
    STDMETHODIMP GetBindings(HACCESSOR, DBACCESSORFLAGS*, DBCOUNTITEM*, DBBINDING**) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseAccessor(HACCESSOR h, DBREFCOUNT*) override {
        // A handle can be released once; a second attempt finds nothing to erase and gets the
        // error.
        return m_accessors.erase(h) ? S_OK : DB_E_BADACCESSORHANDLE;
    }

    STDMETHODIMP AddRefRows(DBCOUNTITEM, const HROW[], DBREFCOUNT[], DBROWSTATUS[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetData(HROW hRow, HACCESSOR hAccessor, void* pData) override {
        auto it = m_accessors.find(hAccessor);
        if (it == m_accessors.end()) return DB_E_BADACCESSORHANDLE;
        // Row handles are row numbers counted from 1, which leaves 0 as an invalid handle. Handle
        // 1 is m_rows[0].
        if (hRow == 0 || hRow > m_rows.size()) return DB_E_BADROWHANDLE;
        const std::vector<FakeValue>& row = m_rows[hRow - 1];
        auto* p = static_cast<uint8_t*>(pData);
        for (const DBBINDING& b : it->second) {
            // Looks the column up by ordinal because its position shifts: ordinal 1 is at index 0
            // normally, but at index 1 when the bookmark column with ordinal 0 comes first.
            size_t i = 0;
            while (i < m_columns.size() && m_columns[i].ordinal != b.iOrdinal) ++i;
            // Bindings before the unknown ordinal have already been written to the buffer by now.
            if (i == m_columns.size()) return DB_E_BADORDINAL;
            const FakeValue& v = row[i];
            DBSTATUS status = DBSTATUS_S_OK;
            DBLENGTH length = v.bytes.size();
            // The type is compared before the null flag, so a NULL bound with the wrong type
            // reports a failed conversion and not a null.
            if (b.wType != m_columns[i].type) {
                status = DBSTATUS_E_CANTCONVERTVALUE;
                length = 0;
            } else if (v.bNull) {
                status = DBSTATUS_S_ISNULL;
                length = 0;
            } else if (b.wType == DBTYPE_STR || b.wType == DBTYPE_WSTR) {
                DBLENGTH unit = b.wType == DBTYPE_STR ? 1 : 2;
                // Leaves room for the terminator and rounds down to whole characters. A WSTR
                // binding of 7 bytes has 5 left after the terminator, rounded to 4, so two
                // characters are copied and the terminator takes bytes 4 and 5.
                DBLENGTH n = std::min<DBLENGTH>(length, b.cbMaxLen - unit) / unit * unit;
                std::memcpy(p + b.obValue, v.bytes.data(), n);
                std::memset(p + b.obValue + n, 0, unit);
                // The length stays that of the full text, so a consumer can see how much was cut.
                if (n < length) status = DBSTATUS_S_TRUNCATED;
            } else {
                std::memcpy(p + b.obValue, v.bytes.data(), std::min<DBLENGTH>(length, b.cbMaxLen));
            }
            // Copied with memcpy because the consumer's offsets need not be aligned for these
            // types.
            if (b.dwPart & DBPART_LENGTH) std::memcpy(p + b.obLength, &length, sizeof length);
            if (b.dwPart & DBPART_STATUS) std::memcpy(p + b.obStatus, &status, sizeof status);
        }
        return S_OK;
    }
    // Hands out row numbers in sequence. With 5 rows and requests for 3, the first call gives 1 to
    // 3 and S_OK, the second gives 4 and 5 with DB_S_ENDOFROWSET, and the third gives none with
    // the same code. When the rows run out exactly at the end of a request, that call still
    // returns S_OK and only the next one reports the end.
    STDMETHODIMP GetNextRows(HCHAPTER, DBROWOFFSET, DBROWCOUNT cRows, DBCOUNTITEM* pcObtained, HROW** prgh) override {
        // m_next never passes the number of rows, so the subtraction cannot wrap.
        size_t n = std::min<size_t>(static_cast<size_t>(cRows), m_rows.size() - m_next);
        *pcObtained = n;
        if (n == 0) return DB_S_ENDOFROWSET;
        // A null array is allocated here and becomes the caller's to free; otherwise the caller's
        // own array is filled.
        if (!*prgh) *prgh = static_cast<HROW*>(CoTaskMemAlloc(n * sizeof(HROW)));
        for (size_t i = 0; i < n; ++i) (*prgh)[i] = ++m_next;
        return n < static_cast<size_t>(cRows) ? DB_S_ENDOFROWSET : S_OK;
    }
    // Handles are plain row numbers with nothing behind them, so there is nothing to free.
    STDMETHODIMP ReleaseRows(DBCOUNTITEM, const HROW[], DBROWOPTIONS[], DBREFCOUNT[], DBROWSTATUS[]) override {
        return S_OK;
    }
    STDMETHODIMP RestartPosition(HCHAPTER) override { return E_NOTIMPL; }

private:
    std::vector<FakeColumn> m_columns;
    std::vector<std::vector<FakeValue>> m_rows;
    // Number of rows handed out so far, which is also the handle of the latest one.
    size_t m_next = 0;
    HACCESSOR m_lastAccessor = 0;
    std::map<HACCESSOR, std::vector<DBBINDING>> m_accessors;
};

class FakeSource;

// Holds one statement and remembers whether it has run. SetCommandText stores the text, Execute
// builds the rowset and sets m_bExecuted, and the explain methods answer only after that. With no
// text they return DB_E_NOCOMMAND, and with text that has not run successfully DB_E_NOTPREPARED.
class FakeCommand : public Object<FakeCommand>, public ICommandText, public ICommandProperties, public IXMLCommandExplain {
public:
    explicit FakeCommand(FakeSource* pSource);
    ~FakeCommand() override;
    FAKE_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ICommand || riid == IID_ICommandText)
            *ppv = static_cast<ICommandText*>(this);
        else if (riid == IID_ICommandProperties) *ppv = static_cast<ICommandProperties*>(this);
        else if (riid == IID_IXMLCommandExplain) *ppv = static_cast<IXMLCommandExplain*>(this);
        else return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Cancel() override { return S_OK; }
    STDMETHODIMP Execute(IUnknown*, REFIID riid, DBPARAMS*, DBROWCOUNT* pcRows, IUnknown** ppRowset) override;
    STDMETHODIMP GetDBSession(REFIID, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCommandText(GUID*, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCommandText(REFGUID dialect, LPCOLESTR psz) override {
        if (dialect != DBGUID_DEFAULT) return DB_E_DIALECTNOTSUPPORTED;
        m_text = Narrow(psz);
        // New text discards the results of the previous run, so the explain methods refuse until
        // Execute succeeds again. The bookmark setting is kept.
        m_stylesheet.clear();
        m_bExecuted = false;
        return S_OK;
    }
    STDMETHODIMP GetProperties(const ULONG, const DBPROPIDSET[], ULONG*, DBPROPSET**) override { return E_NOTIMPL; }
    // Knows only the boolean DBPROP_BOOKMARKS of the rowset set. It stops at the first property it
    // refuses, so the status of later ones is left untouched, unlike FakeSource::SetProperties,
    // which goes through them all.
    STDMETHODIMP SetProperties(ULONG cSets, DBPROPSET rgSets[]) override {
        for (ULONG s = 0; s < cSets; ++s)
            for (ULONG i = 0; i < rgSets[s].cProperties; ++i) {
                DBPROP& p = rgSets[s].rgProperties[i];
                if (rgSets[s].guidPropertySet == DBPROPSET_ROWSET && p.dwPropertyID == DBPROP_BOOKMARKS &&
                    p.vValue.vt == VT_BOOL) {
                    m_bBookmarks = p.vValue.boolVal == VARIANT_TRUE;
                    p.dwStatus = DBPROPSTATUS_OK;
                } else {
                    p.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
                    return DB_E_ERRORSOCCURRED;
                }
            }
        return S_OK;
    }
    STDMETHODIMP GetStylesheet(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (m_text.empty()) return DB_E_NOCOMMAND;
        if (!m_bExecuted) return DB_E_NOTPREPARED;
        *pbstr = Bstr(Widen(m_stylesheet));
        return S_OK;
    }
    STDMETHODIMP GetDroppedNames(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (m_text.empty()) return DB_E_NOCOMMAND;
        if (!m_bExecuted) return DB_E_NOTPREPARED;
        *pbstr = Bstr(u"");
        // S_FALSE is still a success code, and the string has been allocated, so the caller frees
        // it as usual.
        return S_FALSE;
    }
    STDMETHODIMP GetStrategy(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (m_text.empty()) return DB_E_NOCOMMAND;
        if (!m_bExecuted) return DB_E_NOTPREPARED;
        *pbstr = Bstr(u"tree: the fake provider reads no document");
        return S_OK;
    }
    STDMETHODIMP GetPlan(BSTR* pbstr) override {
        if (!pbstr) return E_INVALIDARG;
        *pbstr = nullptr;
        if (m_text.empty()) return DB_E_NOCOMMAND;
        if (!m_bExecuted) return DB_E_NOTPREPARED;
        *pbstr = Bstr(u"plan of the fake provider\n");
        return S_OK;
    }

private:
    // A counted reference, taken in the constructor and dropped in the destructor, so the source
    // outlives its commands.
    FakeSource* m_pSource;
    std::string m_text;
    std::string m_stylesheet;
    bool m_bExecuted = false;
    bool m_bBookmarks = false;
};

class FakeSession : public Object<FakeSession>, public IDBCreateCommand, public IDBSchemaRowset {
public:
    explicit FakeSession(FakeSource* pSource);
    ~FakeSession() override;
    FAKE_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDBCreateCommand) *ppv = static_cast<IDBCreateCommand*>(this);
        else if (riid == IID_IDBSchemaRowset) *ppv = static_cast<IDBSchemaRowset*>(this);
        else return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP CreateCommand(IUnknown*, REFIID riid, IUnknown** pp) override {
        // The command is given the source and not this session, so it stays usable after the
        // session is released.
        auto* p = new FakeCommand(m_pSource);
        HRESULT hr = p->QueryInterface(riid, reinterpret_cast<void**>(pp));
        p->Release();
        return hr;
    }
    // Answers three schemas from fixed data. Up to three restrictions are accepted: the first two
    // must be VT_EMPTY and the third, if given, must be a BSTR with the table name. A schema it
    // does not know gives E_INVALIDARG.
    STDMETHODIMP GetRowset(IUnknown*, REFGUID schema, ULONG cRestrictions, const VARIANT rg[], REFIID riid, ULONG,
                           DBPROPSET[], IUnknown** ppRowset) override {
        *ppRowset = nullptr;
        std::string name;
        if (cRestrictions > 3) return E_INVALIDARG;
        for (ULONG i = 0; i < cRestrictions; ++i) {
            if (i < 2 && rg[i].vt != VT_EMPTY) return E_INVALIDARG;
            if (i == 2) {
                if (rg[i].vt != VT_BSTR) return E_INVALIDARG;
                name = Narrow(rg[i].bstrVal);
            }
        }
        FakeRowset* pRowset = nullptr;
        if (schema == DBSCHEMA_TABLES) {
            std::vector<std::vector<FakeValue>> rows;
            // Without a name both tables are listed; with "Item" only that row remains, and an
            // unknown name gives an empty rowset rather than an error.
            for (const char* t : {"Shop", "Item"})
                if (name.empty() || name == t) rows.push_back({Null(), WText(Widen(t)), Raw(GUID_NULL)});
            pRowset = new FakeRowset({{u"TABLE_CATALOG", DBTYPE_WSTR, 128, DBCOLUMNFLAGS_ISNULLABLE, 1},
                                      {u"TABLE_NAME", DBTYPE_WSTR, 128, 0, 2},
                                      {u"TABLE_GUID", DBTYPE_GUID, 16, DBCOLUMNFLAGS_ISFIXEDLENGTH, 3}},
                                     std::move(rows));
        } else if (schema == DBSCHEMA_COLUMNS) {
            // Here the table name is required, and a table other than "Item" is reported as
            // DB_E_NOTABLE. The comparison is case-sensitive.
            if (cRestrictions < 3) return E_INVALIDARG;
            if (name != "Item") return DB_E_NOTABLE;
            pRowset = new FakeRowset({{u"COLUMN_NAME", DBTYPE_WSTR, 128, 0, 1},
                                      {u"DATA_TYPE", DBTYPE_UI2, 2, DBCOLUMNFLAGS_ISFIXEDLENGTH, 2}},
                                     {{WText(u"sku"), Raw(uint16_t{129})}, {WText(u"Qty"), Raw(uint16_t{3})}});
        } else if (schema == DBSCHEMA_PROVIDER_TYPES) {
            if (cRestrictions) return E_INVALIDARG;
            // The columns are described but there are no rows, which gives the consumer an empty
            // result to handle.
            pRowset = new FakeRowset({{u"TYPE_NAME", DBTYPE_WSTR, 258, 0, 1},
                                      {u"DATA_TYPE", DBTYPE_UI2, 2, DBCOLUMNFLAGS_ISFIXEDLENGTH, 2}},
                                     {});
        } else {
            return E_INVALIDARG;
        }
        HRESULT hr = pRowset->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
        pRowset->Release();
        return hr;
    }
    STDMETHODIMP GetSchemas(ULONG*, GUID**, ULONG**) override { return E_NOTIMPL; }

private:
    FakeSource* m_pSource;
};

// The root object: SetProperties records the values, Initialize checks the location, and only then
// does CreateSession work. Sessions and commands each hold a reference to it, and
// FakeCommand::Execute reads the recorded properties back.
class FakeSource : public Object<FakeSource>, public IDBInitialize, public IDBProperties, public IDBCreateSession {
public:
    FAKE_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDBInitialize) *ppv = static_cast<IDBInitialize*>(this);
        else if (riid == IID_IDBProperties) *ppv = static_cast<IDBProperties*>(this);
        else if (riid == IID_IDBCreateSession) *ppv = static_cast<IDBCreateSession*>(this);
        else return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Initialize() override {
        struct stat st;
        // Only the existence of the path is tested; the file is not opened. With no location set
        // the path is empty, stat fails, and the same error is posted.
        if (stat(m_location.c_str(), &st) != 0)
            return PostError(static_cast<HRESULT>(0x800403E9), u"The XML file could not be found or contained errors.");
        m_bInitialized = true;
        return S_OK;
    }
    STDMETHODIMP Uninitialize() override {
        // Stops new sessions only. Those already created keep working, as they do not look at this
        // flag.
        m_bInitialized = false;
        return S_OK;
    }
    STDMETHODIMP GetProperties(ULONG, const DBPROPIDSET[], ULONG*, DBPROPSET**) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(ULONG, const DBPROPIDSET[], ULONG*, DBPROPINFOSET**, OLECHAR**) override {
        return E_NOTIMPL;
    }
    // DBPROP_INIT_LOCATION, 1000-1006 and 1009-1011 with their own types; anything
    // else is refused property by property.
    STDMETHODIMP SetProperties(ULONG cSets, DBPROPSET rgSets[]) override {
        ULONG cOk = 0, cFailed = 0;
        for (ULONG s = 0; s < cSets; ++s) {
            for (ULONG i = 0; i < rgSets[s].cProperties; ++i) {
                DBPROP& p = rgSets[s].rgProperties[i];
                // VT_EMPTY stands for "not a known property" and turns into
                // DBPROPSTATUS_NOTSUPPORTED below. Otherwise this is the one variant type accepted
                // for the property.
                VARTYPE expected = VT_EMPTY;
                if (p.dwPropertyID == DBPROP_INIT_LOCATION || p.dwPropertyID == DBPROP_XMLROOT) expected = VT_BSTR;
                else if (p.dwPropertyID == DBPROP_MAXSTRINGLENGTH || p.dwPropertyID == DBPROP_COLUMNSCANROWS ||
                         p.dwPropertyID == DBPROP_STREAMING)
                    expected = VT_I4;
                else if ((p.dwPropertyID >= DBPROP_RESOLVEEXTERNALS && p.dwPropertyID <= DBPROP_NETWORKEXTERNALS) ||
                         p.dwPropertyID == DBPROP_INFERTYPES)
                    expected = VT_BOOL;
                // Support is judged before the value, so a known number in another property set
                // counts as unsupported. Integers have an upper limit: 2000000 passes and 2000001
                // is a bad value.
                if (rgSets[s].guidPropertySet != DBPROPSET_DBINIT || expected == VT_EMPTY) {
                    p.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
                } else if (p.vValue.vt != expected || (expected == VT_I4 && p.vValue.lVal > 2000000)) {
                    p.dwStatus = DBPROPSTATUS_BADVALUE;
                } else {
                    p.dwStatus = DBPROPSTATUS_OK;
                    std::string value = expected == VT_BSTR ? Narrow(p.vValue.bstrVal)
                                        : expected == VT_I4 ? std::to_string(p.vValue.lVal)
                                                            : (p.vValue.boolVal ? "true" : "false");
                    if (p.dwPropertyID == DBPROP_INIT_LOCATION) m_location = value;
                    // Values are appended in the order set and never replaced, so a property set
                    // twice gives two rows in "SELECT properties". m_location, in contrast, keeps
                    // the last value.
                    m_properties.push_back({p.dwPropertyID == DBPROP_INIT_LOCATION ? std::string("Location")
                                                                                 : std::to_string(p.dwPropertyID),
                                            value});
                }
                (p.dwStatus == DBPROPSTATUS_OK ? cOk : cFailed)++;
            }
        }
        // Three outcomes: all accepted gives S_OK, some refused gives DB_S_ERRORSOCCURRED, and all
        // refused gives DB_E_ERRORSOCCURRED. Two accepted and one refused is thus still a success
        // code, and the caller must read each dwStatus to find the refusal.
        if (!cFailed) return S_OK;
        return cOk ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
    }
    STDMETHODIMP CreateSession(IUnknown*, REFIID riid, IUnknown** pp) override {
        if (!m_bInitialized) return E_UNEXPECTED;
        auto* p = new FakeSession(this);
        HRESULT hr = p->QueryInterface(riid, reinterpret_cast<void**>(pp));
        p->Release();
        return hr;
    }

    // Name and value as text, in the order set. The location is named "Location" and the others by
    // their decimal property number.
    std::vector<std::pair<std::string, std::string>> m_properties;
    std::string m_location;
    bool m_bInitialized = false;
};

// These four are defined here because they call into FakeSource, which is only declared when the
// session and command classes are defined.
FakeSession::FakeSession(FakeSource* pSource) : m_pSource(pSource) { m_pSource->AddRef(); }
FakeSession::~FakeSession() { m_pSource->Release(); }
FakeCommand::FakeCommand(FakeSource* pSource) : m_pSource(pSource) { m_pSource->AddRef(); }
FakeCommand::~FakeCommand() { m_pSource->Release(); }

// Matches the text against the known statements and builds the whole rowset in memory. Failing
// statements return before m_stylesheet and m_bExecuted are set, so the explain methods keep
// refusing after them.
STDMETHODIMP FakeCommand::Execute(IUnknown*, REFIID riid, DBPARAMS*, DBROWCOUNT* pcRows, IUnknown** ppRowset) {
    *ppRowset = nullptr;
    if (m_text.empty()) return DB_E_NOCOMMAND;
    FakeRowset* pRowset = nullptr;
    unsigned n = 0;
    unsigned code = 0;
    if (m_text == "SELECT properties") {
        std::vector<std::vector<FakeValue>> rows;
        for (const auto& [name, value] : m_pSource->m_properties) rows.push_back({WText(Widen(name)), WText(Widen(value))});
        pRowset = new FakeRowset({{u"name", DBTYPE_WSTR, 40, 0, 1}, {u"value", DBTYPE_WSTR, 400, 0, 2}},
                                 std::move(rows));
    } else if (std::sscanf(m_text.c_str(), "SELECT rows %u", &n) == 1) {
        std::vector<FakeColumn> columns;
        // The bookmark takes ordinal 0 and the data columns start at 1 either way, so a consumer's
        // ordinals do not depend on the bookmark setting.
        DBORDINAL base = 1;
        if (m_bBookmarks) {
            columns.push_back({u"Bookmark", DBTYPE_BYTES, 8, DBCOLUMNFLAGS_ISBOOKMARK, 0});
        }
        columns.push_back({u"id", DBTYPE_I4, 4, DBCOLUMNFLAGS_ISFIXEDLENGTH, base++});
        columns.push_back({u"name", DBTYPE_STR, 40, 0, base++});
        columns.push_back({u"ok", DBTYPE_BOOL, 2, DBCOLUMNFLAGS_ISFIXEDLENGTH, base++});
        columns.push_back({u"price", DBTYPE_R8, 8, DBCOLUMNFLAGS_ISFIXEDLENGTH, base++});
        columns.push_back({u"day", DBTYPE_DBDATE, 6, DBCOLUMNFLAGS_ISFIXEDLENGTH, base++});
        columns.push_back({u"at", DBTYPE_DBTIMESTAMP, 16, DBCOLUMNFLAGS_ISFIXEDLENGTH, base++});
        std::vector<std::vector<FakeValue>> rows;
        for (unsigned i = 0; i < n; ++i) {
            std::vector<FakeValue> row;
            // Must be pushed first, as the bookmark column is first in columns. Its value counts
            // from 0, unlike the row handles.
            if (m_bBookmarks) row.push_back(Raw(uint64_t{i}));
            // Starts below zero so that a negative number is covered: -5, 5, 15 and so on.
            row.push_back(Raw(int32_t(i) * 10 - 5));
            // Rows 2, 5, 8 and so on, counted from 0, have the NULL. Row 1 has a comma, quotes and
            // non-ASCII bytes, which put quoting and encoding in the consumer's output to the
            // test.
            row.push_back(i % 3 == 2 ? Null() : Text(i == 1 ? "a, \"quoted\" \xE6\x97\xA5" : "row " + std::to_string(i)));
            row.push_back(Raw(VARIANT_BOOL(i % 2 ? VARIANT_TRUE : VARIANT_FALSE)));
            row.push_back(Raw(i + 0.25));
            row.push_back(Raw(DBDATE{SHORT(2020 + i), 2, 29}));
            // The fraction is in nanoseconds, so row 0 falls on a whole second and the later rows
            // half a second after it.
            row.push_back(Raw(DBTIMESTAMP{2024, 1, 2, 3, 4, 5, i ? 500000000u : 0u}));
            rows.push_back(std::move(row));
        }
        pRowset = new FakeRowset(std::move(columns), std::move(rows));
    } else if (std::sscanf(m_text.c_str(), "FAIL %x", &code) == 1) {
        // The code is read as hexadecimal, so "FAIL 80040E37" returns 0x80040E37 with the posted
        // text.
        return PostError(static_cast<HRESULT>(code), u"fake failure");
    } else {
        return DB_E_ERRORSINCOMMAND;
    }
    m_stylesheet = "<?xml version='1.0'?>\n<fake>" + m_text + "</fake>\n";
    // Set before the QueryInterface below, so a statement counts as run even if the caller asks
    // for an interface the rowset does not have.
    m_bExecuted = true;
    if (pcRows) *pcRows = 0;
    HRESULT hr = pRowset->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
    pRowset->Release();
    return hr;
}

// A single static object, so its reference counts are constants and nothing ever deletes it.
// QueryInterface can therefore skip AddRef.
class FakeFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (pOuter) return CLASS_E_NOAGGREGATION;
        // Every call makes a separate source with its own properties and location.
        auto* p = new FakeSource;
        HRESULT hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

FakeFactory g_factory;

// Creates the key if needed and writes its default value, which is what the null value name
// selects. The size is in bytes and includes the terminator: "Tarnwell.Fake" has 13 characters, so
// 28 bytes.
LSTATUS SetKey(const std::u16string& path, const std::u16string& value) {
    HKEY hKey = nullptr;
    LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr);
    if (s != ERROR_SUCCESS) return s;
    s = RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(hKey);
    return s;
}

std::u16string ClsidText() {
    OLECHAR sz[CHARS_IN_GUID];
    StringFromGUID2(CLSID_FakeSource, sz, CHARS_IN_GUID);
    return sz;
}

}  // namespace

FAKE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    if (clsid != CLSID_FakeSource) {
        *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // Any class id but the one above was refused already, so the shared factory only has to check
    // the interface.
    return g_factory.QueryInterface(riid, ppv);
}

FAKE_EXPORT HRESULT DllCanUnloadNow() { return g_cObjects == 0 ? S_OK : S_FALSE; }

// Writes three keys: from the ProgID to the class id, from the class id back to the ProgID, and
// from the class id to the library's path. It stops at the first failure and leaves the keys
// already written.
FAKE_EXPORT HRESULT DllRegisterServer() {
    Dl_info info{};
    // Asks the loader which file contains this very function, so the path registered is that of
    // the library as it was loaded.
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return E_FAIL;
    const std::u16string clsid = ClsidText();
    if (SetKey(u"Tarnwell.Fake\\CLSID", clsid) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    if (SetKey(u"CLSID\\" + clsid + u"\\ProgID", u"Tarnwell.Fake") != ERROR_SUCCESS) return SELFREG_E_CLASS;
    if (SetKey(u"CLSID\\" + clsid + u"\\InprocServer32", Widen(info.dli_fname)) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return S_OK;
}

FAKE_EXPORT HRESULT DllUnregisterServer() {
    // Results are ignored, so unregistering succeeds even when the keys are not there. Deleting
    // the class id's tree takes its ProgID and InprocServer32 subkeys with it.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Tarnwell.Fake");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + ClsidText()).c_str());
    return S_OK;
}
