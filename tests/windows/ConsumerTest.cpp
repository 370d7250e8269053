// ConsumerTest.cpp - the registered tarnwell.dll driven through COM by a
// consumer that knows only the platform's headers: activation by ProgID,
// initialization, commands, schema rowsets, accessors whose conversions run
// through the system's conversion library, bookmarks, properties and the
// connection-string path of IDataInitialize.
//
// Run by tests/windows/run after the DLL is registered: the argument that is
// not a GoogleTest flag is the source tree, whose examples and test fixtures
// are the documents.
// The AfterUnregister cases are run alone once the DLL is unregistered.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <oledb.h>
#include <oledberr.h>
#include <msdadc.h>
#include <msdaguid.h>
#include <msdasc.h>
#include <msxml2.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Root of the source tree, filled by main before the tests run; Example and Fixture build their
// paths from it.
std::wstring g_sourceDir;

// {CD8C2498-4B07-47AE-A4A1-564D0638DFEE}, the data source's class.
const CLSID kClsidXMLSource = {0xCD8C2498, 0x4B07, 0x47AE, {0xA4, 0xA1, 0x56, 0x4D, 0x06, 0x38, 0xDF, 0xEE}};

// The missing file's report: the error of the data source's message 1001.
const HRESULT kFileMissing = HRESULT(0x800403E9L);

// Owns one COM reference and releases it when it goes. Copying is disabled because a copied
// pointer would be released twice without an AddRef of its own.
template <class T>
class Ptr {
public:
    Ptr() = default;
    ~Ptr() { Reset(); }
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the slot for an output parameter. The old reference is released first, since the
    // callee overwrites the pointer without looking at it.
    T** out() {
        Reset();
        return &m_p;
    }
    // The cast does no conversion between interfaces, so the IID passed beside outv() or outu()
    // must be the one of T.
    void** outv() { return reinterpret_cast<void**>(out()); }
    IUnknown** outu() { return reinterpret_cast<IUnknown**>(out()); }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

std::wstring Example(const wchar_t* name) { return g_sourceDir + L"\\examples\\" + name; }
std::wstring Fixture(const wchar_t* name) { return g_sourceDir + L"\\tests\\binding\\fixtures\\" + name; }

// The description of the calling thread's error object, or "".
std::wstring ErrorDescription() {
    // GetErrorInfo hands over the thread's error object and clears it, so a second call finds
    // nothing until another error is set.
    IErrorInfo* pInfo = nullptr;
    if (GetErrorInfo(0, &pInfo) != S_OK || !pInfo) return std::wstring();
    BSTR bstr = nullptr;
    std::wstring text;
    if (SUCCEEDED(pInfo->GetDescription(&bstr)) && bstr) text = bstr;
    SysFreeString(bstr);
    pInfo->Release();
    return text;
}

// Sets the data source property, which names the file to open. Used by OpenSource before
// Initialize, and by the property test to try a change afterwards.
HRESULT SetLocation(IUnknown* pSource, const std::wstring& file) {
    Ptr<IDBProperties> spProps;
    HRESULT hr = pSource->QueryInterface(IID_IDBProperties, spProps.outv());
    if (FAILED(hr)) return hr;
    DBPROP prop = {};
    prop.dwPropertyID = DBPROP_INIT_DATASOURCE;
    // A required property that cannot be set makes SetProperties fail, where an optional one would
    // let it succeed with a warning.
    prop.dwOptions = DBPROPOPTIONS_REQUIRED;
    prop.colid = DB_NULLID;
    prop.vValue.vt = VT_BSTR;
    prop.vValue.bstrVal = SysAllocString(file.c_str());
    DBPROPSET set = {&prop, 1, DBPROPSET_DBINIT};
    hr = spProps->SetProperties(1, &set);
    // Frees the string allocated above, whether or not the provider accepted the property.
    VariantClear(&prop.vValue);
    return hr;
}

// Takes the path of an ordinary consumer: ProgID to class, class to object, then location, then
// Initialize. The location must come before Initialize, which opens the file. The first failing
// HRESULT is returned and *ppInit stays null; on success the caller owns one reference.
HRESULT OpenSource(const std::wstring& file, IDBInitialize** ppInit) {
    *ppInit = nullptr;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"Tarnwell.XML", &clsid);
    if (FAILED(hr)) return hr;
    Ptr<IDBInitialize> spInit;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, spInit.outv());
    if (FAILED(hr)) return hr;
    hr = SetLocation(spInit.get(), file);
    if (FAILED(hr)) return hr;
    hr = spInit->Initialize();
    if (FAILED(hr)) return hr;
    *ppInit = spInit.get();
    (*ppInit)->AddRef();
    return S_OK;
}

// Asks the new session directly for IDBCreateCommand. The caller's reference to that interface is
// what keeps the session alive.
HRESULT OpenSession(IDBInitialize* pInit, IDBCreateCommand** ppCreate) {
    Ptr<IDBCreateSession> spCreateSession;
    HRESULT hr = pInit->QueryInterface(IID_IDBCreateSession, spCreateSession.outv());
    if (FAILED(hr)) return hr;
    return spCreateSession->CreateSession(nullptr, IID_IDBCreateCommand, reinterpret_cast<IUnknown**>(ppCreate));
}

// Executes sql on a new command; with bBookmarks the rowset has bookmarks
// and IRowsetLocate.
HRESULT Execute(IDBInitialize* pInit, const wchar_t* sql, REFIID riid, IUnknown** ppRowset, bool bBookmarks = false) {
    *ppRowset = nullptr;
    // Each call makes its own session and command and drops its references to them on return; the
    // caller holds just the rowset.
    Ptr<IDBCreateCommand> spCreate;
    HRESULT hr = OpenSession(pInit, spCreate.out());
    if (FAILED(hr)) return hr;
    Ptr<ICommandText> spText;
    hr = spCreate->CreateCommand(nullptr, IID_ICommandText, spText.outu());
    if (FAILED(hr)) return hr;
    hr = spText->SetCommandText(DBGUID_DEFAULT, sql);
    if (FAILED(hr)) return hr;
    // Rowset properties belong to the command and shape the rowset it makes, so they have to be
    // set before Execute.
    if (bBookmarks) {
        Ptr<ICommandProperties> spProps;
        hr = spText->QueryInterface(IID_ICommandProperties, spProps.outv());
        if (FAILED(hr)) return hr;
        DBPROP prop = {};
        // Requiring IRowsetLocate brings bookmarks with it, which OLE DB exposes as column 0.
        prop.dwPropertyID = DBPROP_IRowsetLocate;
        prop.dwOptions = DBPROPOPTIONS_REQUIRED;
        prop.colid = DB_NULLID;
        prop.vValue.vt = VT_BOOL;
        prop.vValue.boolVal = VARIANT_TRUE;
        DBPROPSET set = {&prop, 1, DBPROPSET_ROWSET};
        hr = spProps->SetProperties(1, &set);
        if (FAILED(hr)) return hr;
    }
    return spText->Execute(nullptr, riid, nullptr, nullptr, ppRowset);
}

// One column bound as wType at a fixed place of the row buffer.
struct Bound {
    // Columns count from 1; ordinal 0 is the bookmark column.
    DBORDINAL iOrdinal;
    DBTYPE wType;
};
// Size in bytes, terminator included. Values read by these tests must fit: the length part reports
// the full size even of a truncated value, and Text uses it as it stands.
constexpr DBLENGTH kValueSize = 1024;
// The provider writes into this structure by byte offset, so it must remain a plain structure of
// fixed size. A row buffer is an array of these, one for each bound column.
struct Cell {
    DBSTATUS status;
    DBLENGTH length;
    BYTE value[kValueSize];
};

// Builds an accessor that spreads the columns over consecutive Cells, in the order given and not
// by ordinal. The handle belongs to this rowset and is given back through ReleaseAccessor.
HRESULT MakeAccessor(IUnknown* pRowset, const std::vector<Bound>& columns, HACCESSOR* phAccessor) {
    Ptr<IAccessor> spAccessor;
    HRESULT hr = pRowset->QueryInterface(IID_IAccessor, spAccessor.outv());
    if (FAILED(hr)) return hr;
    std::vector<DBBINDING> bindings(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        DBBINDING& b = bindings[i];
        b = DBBINDING();
        b.iOrdinal = columns[i].iOrdinal;
        // Offsets count from the start of the row buffer. In a 64-bit build a Cell takes 1040
        // bytes, so the second column has its status at 1040, its length at 1048 and its value at
        // 1056.
        b.obStatus = i * sizeof(Cell) + offsetof(Cell, status);
        b.obLength = i * sizeof(Cell) + offsetof(Cell, length);
        b.obValue = i * sizeof(Cell) + offsetof(Cell, value);
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        // The client owns the memory: values are copied into the buffer, and nothing has to be
        // freed for each cell.
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.eParamIO = DBPARAMIO_NOTPARAM;
        b.cbMaxLen = kValueSize;
        b.wType = columns[i].wType;
    }
    // CreateAccessor reports on each binding here. The array is not examined because the returned
    // HRESULT already tells whether the accessor was made.
    std::vector<DBBINDSTATUS> status(columns.size());
    return spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, phAccessor,
                                      status.data());
}

void ReleaseAccessor(IUnknown* pRowset, HACCESSOR hAccessor) {
    Ptr<IAccessor> spAccessor;
    if (SUCCEEDED(pRowset->QueryInterface(IID_IAccessor, spAccessor.outv())))
        spAccessor->ReleaseAccessor(hAccessor, nullptr);
}

// Every row of the rowset, each cell read through GetData with the bindings.
HRESULT ReadRows(IRowset* pRowset, const std::vector<Bound>& columns, std::vector<std::vector<Cell>>* pRows,
                 HRESULT* phrGetData = nullptr) {
    HACCESSOR hAccessor = 0;
    HRESULT hr = MakeAccessor(pRowset, columns, &hAccessor);
    if (FAILED(hr)) return hr;
    // Conversion trouble is reported apart from fetching: the result of this function covers the
    // accessor and GetNextRows, while *phrGetData keeps the last failure of GetData.
    if (phrGetData) *phrGetData = S_OK;
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW hRow = 0;
        // Passing a non-null pointer makes the provider store the handle in hRow instead of
        // allocating an array that would need freeing.
        HROW* phRow = &hRow;
        hr = pRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &phRow);
        // The end of the rowset is a success code with no row obtained, so the count has to be
        // tested as well as the HRESULT.
        if (FAILED(hr) || cObtained == 0) break;
        std::vector<Cell> row(columns.size());
        // A failure here does not end the loop. The row is still stored, and the caller judges
        // each cell by its status.
        HRESULT hrData = pRowset->GetData(hRow, hAccessor, row.data());
        if (phrGetData && FAILED(hrData)) *phrGetData = hrData;
        pRows->push_back(std::move(row));
        // The row is released before the next fetch, because a rowset that cannot hold rows
        // refuses GetNextRows while one is outstanding. The cells are copies and outlive the
        // handle.
        pRowset->ReleaseRows(1, &hRow, nullptr, nullptr, nullptr);
    }
    // Runs after a failed fetch too, so the accessor is given back on both ways out of the loop.
    ReleaseAccessor(pRowset, hAccessor);
    return hr == DB_S_ENDOFROWSET ? S_OK : hr;
}

// For a cell bound as DBTYPE_WSTR. The length is in bytes without the terminator: "1998" has
// length 8, which gives four characters.
std::wstring Text(const Cell& cell) {
    return std::wstring(reinterpret_cast<const wchar_t*>(cell.value), cell.length / sizeof(wchar_t));
}

// The ordinal of the named column, or 0.
DBORDINAL Ordinal(IUnknown* pRowset, const wchar_t* name) {
    Ptr<IColumnsInfo> spInfo;
    if (FAILED(pRowset->QueryInterface(IID_IColumnsInfo, spInfo.outv()))) return 0;
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    if (FAILED(spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings))) return 0;
    DBORDINAL found = 0;
    // Names are compared exactly, including case, and a column without a name is passed over.
    for (DBORDINAL i = 0; i < cColumns; ++i)
        if (rgInfo[i].pwszName && std::wstring(rgInfo[i].pwszName) == name) found = rgInfo[i].iOrdinal;
    // The names point into pStrings, so both blocks are freed only after the search.
    CoTaskMemFree(rgInfo);
    CoTaskMemFree(pStrings);
    return found;
}

// One text column of every row of a query.
std::vector<std::wstring> Column(IDBInitialize* pInit, const wchar_t* sql) {
    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. A query that fails gives an empty list, which callers then compare.
    std::vector<std::wstring> values;
    Ptr<IRowset> spRowset;
    HRESULT hr = Execute(pInit, sql, IID_IRowset, spRowset.outu());
    // The SQL is narrowed character by character for the message, which suits the plain ASCII
    // queries used here.
    EXPECT_EQ(hr, S_OK) << "executing " << std::string(sql, sql + wcslen(sql));
    if (FAILED(hr)) return values;
    std::vector<std::vector<Cell>> rows;
    EXPECT_EQ(ReadRows(spRowset.get(), {{1, DBTYPE_WSTR}}, &rows), S_OK);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].status, DBSTATUS_S_OK);
        values.push_back(Text(row[0]));
    }
    return values;
}

// The titles of library.xml in document order. The bookmark test also relies on the positions,
// taking entries 3 and 4.
const std::vector<std::wstring> kTitles = {L"The Quiet Harbour", L"Salt and Iron", L"A Field Guide to Lichens",
                                           L"Le Jardin d'hiver", L"Engines of the North"};

// Gives each test its own initialized data source on library.xml. A fatal failure in SetUp keeps
// the test body from running, so bodies may use m_spInit without checking it.
class Consumer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenSource(Example(L"library.xml"), m_spInit.out()), S_OK); }
    Ptr<IDBInitialize> m_spInit;
};

TEST(Activation, ProgIdNamesTheDataSourceClass) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Tarnwell.XML", &clsid), S_OK);
    // The ProgID lookup and the object's own GetClassID must both lead to the same class, so a
    // registration pointing elsewhere is noticed.
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsidXMLSource));
    Ptr<IPersist> spPersist;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, spPersist.outv()), S_OK);
    CLSID reported;
    ASSERT_EQ(spPersist->GetClassID(&reported), S_OK);
    EXPECT_TRUE(IsEqualCLSID(reported, kClsidXMLSource));
    // The class information comes from the type library registered with the DLL.
    Ptr<IProvideClassInfo> spClassInfo;
    ASSERT_EQ(spPersist->QueryInterface(IID_IProvideClassInfo, spClassInfo.outv()), S_OK);
    Ptr<ITypeInfo> spTypeInfo;
    ASSERT_EQ(spClassInfo->GetClassInfo(spTypeInfo.out()), S_OK);
    BSTR bstrName = nullptr;
    // MEMBERID_NIL asks for the name of the type itself rather than of one of its members.
    ASSERT_EQ(spTypeInfo->GetDocumentation(MEMBERID_NIL, &bstrName, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(bstrName), L"CXMLSource");
    SysFreeString(bstrName);
}

// The file the registry names as the data source's in-process server.
std::wstring ServerPath() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{CD8C2498-4B07-47AE-A4A1-564D0638DFEE}\\InprocServer32", 0,
                      KEY_READ, &hKey) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t path[MAX_PATH] = {};
    // One character is held back and the buffer starts zeroed, so the path ends in a terminator
    // even when the stored value has none.
    DWORD cb = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    LONG rc = RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &cb);
    RegCloseKey(hKey);
    // A value of another type than REG_SZ, or one too long for the buffer, gives an empty string,
    // which the version test reports as a failure.
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::wstring(path) : std::wstring();
}

// The version resource that the file's properties show says what the
// DLL's own version query answers.
TEST(Activation, VersionResourceAgreesWithTheVersionQuery) {
    // The same sub-blocks are asked for twice, once through the Windows version functions on the
    // file and once through the DLL's exported query, and the answers are compared.
    const std::wstring path = ServerPath();
    ASSERT_FALSE(path.empty());
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
    ASSERT_GT(cb, 0u);
    std::vector<BYTE> block(cb);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, cb, block.data()));
    HMODULE hModule = LoadLibraryW(path.c_str());
    ASSERT_NE(hModule, nullptr);
    typedef HRESULT(STDAPICALLTYPE * QueryVersion)(LPCOLESTR, LPCVOID*, UINT*);
    // Going through a plain function pointer type avoids the compiler's warning about casting
    // FARPROC to an unrelated signature.
    auto pQuery = reinterpret_cast<QueryVersion>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllQueryVersionValue")));
    ASSERT_NE(pQuery, nullptr);
    for (const wchar_t* sub : {L"\\", L"\\VarFileInfo\\Translation", L"\\StringFileInfo\\040904B0\\FileVersion",
                               L"\\StringFileInfo\\040904B0\\ProductVersion",
                               L"\\StringFileInfo\\040904B0\\FileDescription",
                               L"\\StringFileInfo\\040904B0\\OriginalFilename"}) {
        std::string name(sub, sub + wcslen(sub));
        void* pResource = nullptr;
        UINT cbResource = 0;
        // pResource points into block, so block must live as long as the comparisons below.
        ASSERT_TRUE(VerQueryValueW(block.data(), sub, &pResource, &cbResource)) << name;
        LPCVOID pAnswer = nullptr;
        UINT cbAnswer = 0;
        ASSERT_EQ(pQuery(sub, &pAnswer, &cbAnswer), S_OK) << name;
        // The second character tells strings from binary data: 'S' for StringFileInfo, 'V' for
        // VarFileInfo, and the terminator for the root "\". Strings are compared up to their
        // terminator without comparing the reported sizes; binary values must agree in size and in
        // every byte.
        if (sub[1] == L'S') {
            EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(pResource)),
                      std::wstring(static_cast<const wchar_t*>(pAnswer)))
                << name;
        } else {
            ASSERT_EQ(cbResource, cbAnswer) << name;
            EXPECT_EQ(memcmp(pResource, pAnswer, cbAnswer), 0) << name;
        }
    }
    // Unloaded only after the loop, since the answers may point into the module's own memory.
    FreeLibrary(hModule);
}

TEST(Initialize, AFileOpensAndAMissingFileFailsWithItsErrorText) {
    Ptr<IDBInitialize> spInit;
    EXPECT_EQ(OpenSource(Example(L"library.xml"), spInit.out()), S_OK);
    Ptr<IDBInitialize> spMissing;
    // The low word of the expected code, 0x3E9, is 1001, the message number. The description is
    // read immediately afterwards, before another call can replace the thread's error object.
    EXPECT_EQ(OpenSource(Example(L"no-such-file.xml"), spMissing.out()), kFileMissing);
    EXPECT_EQ(ErrorDescription(), L"The XML file could not be found or contained errors.");
}

TEST_F(Consumer, SelectGivesTheRowsInDocumentOrder) {
    EXPECT_EQ(Column(m_spInit.get(), L"SELECT Title FROM Book"), kTitles);
    // The three matches stand in the document as Lichens, Jardin, Engines. Sorting swaps the last
    // two, so the expected list shows that ORDER BY took effect as well as WHERE.
    EXPECT_EQ(Column(m_spInit.get(), L"SELECT Title FROM Book WHERE Year > 2010 ORDER BY Title"),
              (std::vector<std::wstring>{L"A Field Guide to Lichens", L"Engines of the North", L"Le Jardin d'hiver"}));
}

TEST_F(Consumer, FailingCommandsGiveTheirCodes) {
    const struct {
        const wchar_t* sql;
        HRESULT hr;
    } cases[] = {
        {L"   ", DB_E_ERRORSINCOMMAND},
        {L"SELECT FROM WHERE", DB_E_ERRORSINCOMMAND},
        {L"SELECT * FROM robot", DB_E_NOTABLE},
        {L"UPDATE Book SET Title = 'x'", DB_E_UNSUPPORTEDCONVERSION},
    };
    for (const auto& c : cases) {
        Ptr<IRowset> spRowset;
        // Execute returns the first failure it meets, so a case passes whether the provider
        // rejects the text when it is set or when it is executed.
        EXPECT_EQ(Execute(m_spInit.get(), c.sql, IID_IRowset, spRowset.outu()), c.hr)
            << std::string(c.sql, c.sql + wcslen(c.sql));
        // A failed command must leave no rowset behind in the output pointer.
        EXPECT_FALSE(spRowset);
    }
}

// The names in one column of a schema rowset, restricted by table name when given.
std::vector<std::wstring> SchemaNames(IDBInitialize* pInit, REFGUID schema, const wchar_t* column,
                                      const wchar_t* table = nullptr) {
    // Opens a session, asks it for the schema rowset and reads one column as text. Any failure is
    // recorded and gives an empty list, so a test expecting an empty result still fails if the
    // rowset could not be made.
    std::vector<std::wstring> names;
    Ptr<IDBCreateCommand> spCreate;
    EXPECT_EQ(OpenSession(pInit, spCreate.out()), S_OK);
    if (!spCreate) return names;
    Ptr<IDBSchemaRowset> spSchema;
    EXPECT_EQ(spCreate->QueryInterface(IID_IDBSchemaRowset, spSchema.outv()), S_OK);
    if (!spSchema) return names;
    // The first three restrictions of both TABLES and COLUMNS are catalog, schema and table name.
    // VT_EMPTY leaves one unrestricted, and the count must be 3 for the entry at index 2 to be
    // seen.
    VARIANT restrictions[3];
    for (VARIANT& v : restrictions) VariantInit(&v);
    ULONG cRestrictions = 0;
    if (table) {
        restrictions[2].vt = VT_BSTR;
        restrictions[2].bstrVal = SysAllocString(table);
        cRestrictions = 3;
    }
    Ptr<IRowset> spRowset;
    HRESULT hr = spSchema->GetRowset(nullptr, schema, cRestrictions, restrictions, IID_IRowset, 0, nullptr,
                                     spRowset.outu());
    // Cleared before the result is checked, so the table name is freed on failure too.
    for (VARIANT& v : restrictions) VariantClear(&v);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return names;
    // The column is found by name because each schema rowset has its own layout.
    DBORDINAL ordinal = Ordinal(spRowset.get(), column);
    EXPECT_NE(ordinal, 0u) << "no column of that name";
    std::vector<std::vector<Cell>> rows;
    // Binding as DBTYPE_WSTR turns numeric columns into digits, so DATA_TYPE comes back as text
    // such as "3".
    EXPECT_EQ(ReadRows(spRowset.get(), {{ordinal, DBTYPE_WSTR}}, &rows), S_OK);
    for (const auto& row : rows) names.push_back(Text(row[0]));
    return names;
}

TEST_F(Consumer, SchemaRowsetsListTablesColumnsAndTypes) {
    // The order is part of the expectation here and for the columns below.
    EXPECT_EQ(SchemaNames(m_spInit.get(), DBSCHEMA_TABLES, L"TABLE_NAME"),
              (std::vector<std::wstring>{L"Library", L"Book", L"Author"}));
    std::vector<std::wstring> columns = SchemaNames(m_spInit.get(), DBSCHEMA_COLUMNS, L"COLUMN_NAME", L"Book");
    EXPECT_EQ(columns, (std::vector<std::wstring>{L"rowid", L"id", L"lang", L"Title", L"Year", L"Price", L"Genre",
                                                  L"Published"}));
    // PROVIDER_TYPES has its columns (TYPE_NAME among them) and no rows.
    EXPECT_TRUE(SchemaNames(m_spInit.get(), DBSCHEMA_PROVIDER_TYPES, L"TYPE_NAME").empty());
}

TEST_F(Consumer, TypedColumnsConvertThroughTheSystemLibrary) {
    Ptr<IRowset> spRowset;
    // Year is selected twice so that one fetch reads it both as a number and as text, each from
    // its own output column.
    ASSERT_EQ(Execute(m_spInit.get(), L"SELECT Year, Price, Year, Title FROM Book", IID_IRowset, spRowset.outu()),
              S_OK);
    std::vector<std::vector<Cell>> rows;
    ASSERT_EQ(ReadRows(spRowset.get(), {{1, DBTYPE_I4}, {2, DBTYPE_R8}, {3, DBTYPE_WSTR}, {4, DBTYPE_STR}}, &rows),
              S_OK);
    ASSERT_EQ(rows.size(), 5u);
    // Only the first row's cells are examined; the other rows are merely counted.
    for (const Cell& cell : rows[0]) EXPECT_EQ(cell.status, DBSTATUS_S_OK);
    LONG year = 0;
    double price = 0;
    // Values are copied out of the byte buffer with memcpy, which needs no particular alignment.
    memcpy(&year, rows[0][0].value, sizeof year);
    memcpy(&price, rows[0][1].value, sizeof price);
    EXPECT_EQ(year, 1998);
    // 12.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(price, 12.5);
    EXPECT_EQ(Text(rows[0][2]), L"1998");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[0][3].value), rows[0][3].length), "The Quiet Harbour");
}

// Whether the system's conversion library converts a DBDATE to text; Wine's
// answers E_NOTIMPL although CanConvert says yes.
bool SystemConvertsDateToText() {
    Ptr<IDataConvert> spConvert;
    if (FAILED(CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                                spConvert.outv())))
        return false;
    // The same date as the first book's, so the probe asks for the conversion the test needs.
    DBDATE date = {1998, 4, 12};
    wchar_t text[32] = {};
    DBLENGTH length = 0;
    DBSTATUS status = DBSTATUS_S_OK;
    // Only S_OK counts as support; a warning or any failure makes the date test skip its text
    // part.
    return spConvert->DataConvert(DBTYPE_DBDATE, DBTYPE_WSTR, sizeof date, &length, &date, text, sizeof text,
                                  DBSTATUS_S_OK, &status, 0, 0, 0) == S_OK;
}

TEST_F(Consumer, DateColumnsReadAsDatesAndText) {
    Ptr<IRowset> spRowset;
    ASSERT_EQ(Execute(m_spInit.get(), L"SELECT Published, Published FROM Book", IID_IRowset, spRowset.outu()),
              S_OK);
    std::vector<std::vector<Cell>> rows;
    // Kept until after the probe: where the library lacks the conversion, GetData may report a
    // failure for the text column although the date column was read.
    HRESULT hrData = S_OK;
    ASSERT_EQ(ReadRows(spRowset.get(), {{1, DBTYPE_DBDATE}, {2, DBTYPE_WSTR}}, &rows, &hrData), S_OK);
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(rows[0][0].status, DBSTATUS_S_OK);
    DBDATE date;
    memcpy(&date, rows[0][0].value, sizeof date);
    EXPECT_EQ(date.year, 1998);
    EXPECT_EQ(date.month, 4);
    EXPECT_EQ(date.day, 12);
    // The DBDATE checks stand before this point, so they run on every system and only the text
    // checks depend on the library.
    if (!SystemConvertsDateToText())
        GTEST_SKIP() << "the system's conversion library does not convert DBDATE to WSTR (Wine: E_NOTIMPL)";
    EXPECT_EQ(rows[0][1].status, DBSTATUS_S_OK);
    EXPECT_EQ(Text(rows[0][1]), L"1998-04-12");
    EXPECT_EQ(hrData, S_OK);
}

// Typed values read in the consumer's types, each conversion done by the
// system's conversion library. A case whose conversion that library lacks
// (probed with the same text) is skipped, naming the gap.
struct ConversionCase {
    // Serves both the skip message and, with its spaces removed, the name of the generated test.
    const char* name;
    const wchar_t* column;
    DBTYPE wType;
    const wchar_t* probeText;  // text the library must convert from WSTR to wType for this case
    // A plain function pointer, so the lambdas in kConversions must not capture anything.
    void (*check)(const Cell& cell);
};

HRESULT SystemConvertsText(const wchar_t* text, DBTYPE wType) {
    Ptr<IDataConvert> spConvert;
    HRESULT hr = CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                                  spConvert.outv());
    if (FAILED(hr)) return hr;
    // 64 bytes hold each type probed here; the largest, DB_NUMERIC, takes 19.
    BYTE value[64] = {};
    DBLENGTH length = 0;
    DBSTATUS status = DBSTATUS_S_OK;
    // Counted in bytes without the terminator: "4.75" is 8.
    DBLENGTH cbText = wcslen(text) * sizeof(wchar_t);
    return spConvert->DataConvert(DBTYPE_WSTR, wType, cbText, &length, const_cast<wchar_t*>(text), value,
                                  sizeof value, DBSTATUS_S_OK, &status, 0, 0, 0);
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, TypedValuesReachTheConsumersType) {
    const ConversionCase& c = GetParam();
    // Returning the HRESULT itself lets E_NOTIMPL mean a known gap and skip the case, while any
    // other answer except S_OK fails it.
    HRESULT hrProbe = SystemConvertsText(c.probeText, c.wType);
    if (hrProbe == E_NOTIMPL)
        GTEST_SKIP() << "the system's conversion library does not convert this text (Wine: E_NOTIMPL for "
                     << c.name << ")";
    ASSERT_EQ(hrProbe, S_OK);
    Ptr<IDBInitialize> spInit;
    ASSERT_EQ(OpenSource(Fixture(L"typed-xdr.xml"), spInit.out()), S_OK);
    std::wstring sql = std::wstring(L"SELECT ") + c.column + L" FROM sale";
    Ptr<IRowset> spRowset;
    ASSERT_EQ(Execute(spInit.get(), sql.c_str(), IID_IRowset, spRowset.outu()), S_OK);
    std::vector<std::vector<Cell>> rows;
    ASSERT_EQ(ReadRows(spRowset.get(), {{1, c.wType}}, &rows), S_OK);
    // The fixture must yield exactly one sale, whose single cell goes to the case's check.
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0][0].status, DBSTATUS_S_OK);
    c.check(rows[0][0]);
}

const ConversionCase kConversions[] = {
    {"WSTR to GUID", L"key", DBTYPE_GUID, L"2933BF80-7B36-11D2-B20E-00C04F983E60",
     [](const Cell& cell) {
         // The same GUID as the probe text above spells out.
         const GUID expected = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
         GUID guid;
         memcpy(&guid, cell.value, sizeof guid);
         EXPECT_TRUE(IsEqualGUID(guid, expected));
     }},
    // The document's text has the ISO "T", which Wine's library refuses; the
    // provider reads that text itself, so only the library's DBTIMESTAMP
    // support matters here.
    {"WSTR to DBTIMESTAMP", L"stamp", DBTYPE_DBTIMESTAMP, L"2024-01-02 03:04:05",
     [](const Cell& cell) {
         DBTIMESTAMP ts;
         memcpy(&ts, cell.value, sizeof ts);
         EXPECT_EQ(ts.year, 2024);
         EXPECT_EQ(ts.month, 1);
         EXPECT_EQ(ts.day, 2);
         EXPECT_EQ(ts.hour, 3);
         EXPECT_EQ(ts.minute, 4);
         EXPECT_EQ(ts.second, 5);
     }},
    {"WSTR to NUMERIC", L"total", DBTYPE_NUMERIC, L"4.75",
     [](const Cell& cell) {
         DB_NUMERIC n;
         memcpy(&n, cell.value, sizeof n);
         // In DB_NUMERIC a sign of 1 means positive and 0 means negative.
         EXPECT_EQ(n.sign, 1);
         unsigned long long digits = 0;
         // The digits are a little-endian integer, read here from the highest of the low eight
         // bytes downwards. For 4.75 at scale 2 that integer is 475: val[1] is 1 and val[0] is
         // 219, giving 1 * 256 + 219, and two divisions by 10 restore 4.75. Another scale works as
         // well, such as 4750 at scale 3.
         for (int i = 7; i >= 0; --i) digits = digits * 256 + n.val[i];
         double value = double(digits);
         for (int i = 0; i < n.scale; ++i) value /= 10;
         EXPECT_DOUBLE_EQ(value, 4.75);
     }},
};

INSTANTIATE_TEST_SUITE_P(SystemLibrary, Conversion, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "WSTR to GUID" becomes "WSTRtoGUID". Names must stay
                             // distinct after this.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST_F(Consumer, BookmarksFindTheirRowsAgain) {
    Ptr<IRowsetLocate> spLocate;
    ASSERT_EQ(Execute(m_spInit.get(), L"SELECT Title FROM Book", IID_IRowsetLocate, spLocate.outu(), true), S_OK);
    std::vector<std::vector<Cell>> rows;
    // Reads the whole rowset to its end, so the later lookup has to go back to a row already
    // passed and released.
    ASSERT_EQ(ReadRows(spLocate.get(), {{0, DBTYPE_BYTES}, {1, DBTYPE_WSTR}}, &rows), S_OK);
    ASSERT_EQ(rows.size(), 5u);
    // The bookmark is a copy of bytes held in the cell, which is why it can be used after its row
    // handle was released.
    const Cell& bookmark = rows[3][0];
    ASSERT_EQ(bookmark.status, DBSTATUS_S_OK);
    HACCESSOR hAccessor = 0;
    // This accessor binds the title alone, at offset 0, so a single Cell is a large enough buffer.
    ASSERT_EQ(MakeAccessor(spLocate.get(), {{1, DBTYPE_WSTR}}, &hAccessor), S_OK);
    DBCOUNTITEM cObtained = 0;
    // A null array pointer asks the provider to allocate the handles; the array is freed below,
    // after the handles in it are released.
    HROW* rghRows = nullptr;
    // Offset 0 starts at the bookmarked row itself, so two rows mean that row and the one after
    // it.
    ASSERT_EQ(spLocate->GetRowsAt(0, DB_NULL_HCHAPTER, bookmark.length, bookmark.value, 0, 2, &cObtained, &rghRows),
              S_OK);
    ASSERT_EQ(cObtained, 2u);
    Cell cell;
    ASSERT_EQ(spLocate->GetData(rghRows[0], hAccessor, &cell), S_OK);
    EXPECT_EQ(Text(cell), kTitles[3]);
    ASSERT_EQ(spLocate->GetData(rghRows[1], hAccessor, &cell), S_OK);
    EXPECT_EQ(Text(cell), kTitles[4]);
    spLocate->ReleaseRows(cObtained, rghRows, nullptr, nullptr, nullptr);
    CoTaskMemFree(rghRows);
    ReleaseAccessor(spLocate.get(), hAccessor);
}

TEST_F(Consumer, InitPropertiesReadBackAndAreFrozenWhileInitialized) {
    Ptr<IDBProperties> spProps;
    ASSERT_EQ(m_spInit->QueryInterface(IID_IDBProperties, spProps.outv()), S_OK);
    DBPROPID id = DBPROP_INIT_DATASOURCE;
    DBPROPIDSET idset = {&id, 1, DBPROPSET_DBINIT};
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    ASSERT_EQ(spProps->GetProperties(1, &idset, &cSets, &rgSets), S_OK);
    ASSERT_EQ(cSets, 1u);
    ASSERT_EQ(rgSets[0].cProperties, 1u);
    EXPECT_EQ(rgSets[0].rgProperties[0].vValue.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(rgSets[0].rgProperties[0].vValue.bstrVal), Example(L"library.xml"));
    // The result has three layers with separate owners: the value's string, the array of
    // properties and the array of sets. They are freed from the inside out, as each is reached
    // through the next.
    VariantClear(&rgSets[0].rgProperties[0].vValue);
    CoTaskMemFree(rgSets[0].rgProperties);
    CoTaskMemFree(rgSets);
    // The location cannot change while the source is initialized. With the only property in the
    // call refused, the result is an error rather than a partial success.
    EXPECT_EQ(SetLocation(m_spInit.get(), Example(L"orders.xml")), DB_E_ERRORSOCCURRED);
}

TEST(DataInitialize, AConnectionStringOpensTheDataSource) {
    Ptr<IDataInitialize> spInit;
    ASSERT_EQ(CoCreateInstance(CLSID_MSDAINITIALIZE, nullptr, CLSCTX_INPROC_SERVER, IID_IDataInitialize,
                               spInit.outv()),
              S_OK);
    // Provider picks the class by its ProgID, and Data Source becomes the same initialization
    // property that SetLocation sets.
    std::wstring connection = L"Provider=Tarnwell.XML;Data Source=" + Example(L"library.xml");
    Ptr<IDBInitialize> spSource;
    ASSERT_EQ(spInit->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, connection.c_str(), IID_IDBInitialize,
                                    spSource.outu()),
              S_OK);
    Ptr<IPersist> spPersist;
    ASSERT_EQ(spSource->QueryInterface(IID_IPersist, spPersist.outv()), S_OK);
    CLSID clsid;
    ASSERT_EQ(spPersist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsidXMLSource));
    // GetDataSource returns the object configured but not initialized, so Initialize is still the
    // consumer's task.
    ASSERT_EQ(spSource->Initialize(), S_OK);
    EXPECT_EQ(Column(spSource.get(), L"SELECT Title FROM Book"), kTitles);
}

// The SDK's GUID library lacks these two of the XML parser's interfaces.
const IID kIidDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidSchemaCollection2 = {0x50EA08B0, 0xDD1B, 0x4664, {0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A}};

// What the system's XML parser answers when asked with getDeclaration for
// the declaration of a document's root (Wine's: E_NOTIMPL); E_FAIL when the
// document cannot be loaded and asked at all.
HRESULT ParserDeclarationOfRoot(const std::wstring& file) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"MSXML2.DOMDocument.6.0", &clsid))) return E_FAIL;
    Ptr<IXMLDOMDocument2> spDoc;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidDocument2, spDoc.outv())))
        return E_FAIL;
    // Loading must be synchronous, or load could return before the document is there to be asked.
    spDoc->put_async(VARIANT_FALSE);
    VARIANT source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(file.c_str());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    HRESULT hr = spDoc->load(source, &bLoaded);
    VariantClear(&source);
    // A document that does not parse gives S_FALSE, which SUCCEEDED would let through, so the test
    // is for S_OK exactly.
    if (hr != S_OK || !bLoaded) return E_FAIL;
    Ptr<IXMLDOMSchemaCollection> spNamespaces;
    Ptr<IXMLDOMSchemaCollection2> spSchemas;
    Ptr<IXMLDOMElement> spRoot;
    // Each call depends on the pointer obtained before it, and the checks run from left to right.
    // The null tests matter because these getters can succeed without giving an object.
    if (FAILED(spDoc->get_namespaces(spNamespaces.out())) || !spNamespaces ||
        FAILED(spNamespaces->QueryInterface(kIidSchemaCollection2, spSchemas.outv())) ||
        FAILED(spDoc->get_documentElement(spRoot.out())) || !spRoot)
        return E_FAIL;
    Ptr<ISchemaItem> spDeclaration;
    // Only the HRESULT matters; the declaration itself is released on return.
    return spSchemas->getDeclaration(spRoot.get(), spDeclaration.out());
}

// Column types come from the XSD a document names; where the parser cannot
// say what the XSD declares, every column stays text and the query still runs.
TEST(Schema, XsdDeclarationsTypeTheColumns) {
    Ptr<IDBInitialize> spInit;
    ASSERT_EQ(OpenSource(Fixture(L"typed-xsd.xml"), spInit.out()), S_OK);
    std::vector<std::wstring> names = SchemaNames(spInit.get(), DBSCHEMA_COLUMNS, L"COLUMN_NAME", L"item");
    // Guards the uses of index 4 below.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[4], L"count");
    // Both lists come from the same schema rowset with the same restriction, so an index means the
    // same column in each.
    std::vector<std::wstring> types = SchemaNames(spInit.get(), DBSCHEMA_COLUMNS, L"DATA_TYPE", L"item");
    ASSERT_EQ(types.size(), names.size());
    // The value is checked before the parser is probed, because the query must work even where the
    // columns have no types.
    EXPECT_EQ(Column(spInit.get(), L"SELECT count FROM item").front(), L"3");
    HRESULT hrDeclaration = ParserDeclarationOfRoot(Fixture(L"typed-xsd.xml"));
    // ParserDeclarationOfRoot keeps E_FAIL for a document it could not load or ask, so that case
    // fails the test and is not mistaken for a parser without declarations.
    ASSERT_NE(hrDeclaration, E_FAIL) << "the XML parser could not load the document";
    if (hrDeclaration == E_NOTIMPL)
        GTEST_SKIP() << "the system's XML parser has no schema declarations "
                        "(Wine: IXMLDOMSchemaCollection2::getDeclaration returns E_NOTIMPL)";
    EXPECT_EQ(types[4], L"3");  // count is xs:int: DBTYPE_I4
}

// Run alone, after the DLL is unregistered.
TEST(AfterUnregister, TheProgIdAndClassAreGone) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"Tarnwell.XML", &clsid), CO_E_CLASSSTRING);
    Ptr<IUnknown> spUnknown;
    // Activation uses the fixed class identifier, since the ProgID no longer resolves to one. This
    // shows that the class registration is gone as well as the name.
    EXPECT_EQ(CoCreateInstance(kClsidXMLSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, spUnknown.outv()),
              REGDB_E_CLASSNOTREG);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv. If several arguments remain, the
    // last one is used.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        g_sourceDir.assign(arg.begin(), arg.end());
    }
    // Listing the tests opens no document, so it works without the directory.
    if (g_sourceDir.empty() && !::testing::GTEST_FLAG(list_tests)) {
        fprintf(stderr, "usage: windows_tests [GTEST FLAGS] SOURCE-DIRECTORY\n");
        return 2;
    }
    // COM is initialized for the thread that runs the tests. Their smart pointers are locals or
    // fixture members, so they are released before CoUninitialize.
    CoInitialize(nullptr);
    int status = RUN_ALL_TESTS();
    CoUninitialize();
    return status;
}
