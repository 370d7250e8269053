// ProviderHarness.cpp - stores, registration and the consumer's calls.
#include "ProviderHarness.h"

#include <support/Props.h>

#include <limits.h>
#include <stdlib.h>

namespace provtest {

// Gives tests a private COM setup and drives a data source through its interfaces, reducing
// results to strings, counts and HRESULTs. SetUp creates the store, a test registers servers into
// it, NewDataSource makes the object, and the test sets properties and calls Initialize before it
// asks for the document or rows. References sit in Ptr and Bstr holders, so early returns release
// them. Error information is state of the thread: taking it removes it, so a second TakeErrorInfo
// reports present as false until another record is posted.
ErrorRecord TakeErrorInfo() {
    ErrorRecord r;
    IErrorInfo* pInfo = nullptr;
    if (GetErrorInfo(0, &pInfo) != S_OK || !pInfo) return r;
    r.present = true;
    pInfo->GetGUID(&r.guid);
    Bstr source, description;
    pInfo->GetSource(source.out());
    pInfo->GetDescription(description.out());
    r.source = source.str();
    r.description = description.str();
    pInfo->Release();
    return r;
}

void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

// A path that cannot be resolved, such as one of a file that does not exist, comes back unchanged.
std::string RealPath(const std::string& path) {
    char sz[PATH_MAX];
    return realpath(path.c_str(), sz) ? std::string(sz) : path;
}

HRESULT CallRegistration(const std::string& path, bool bUnregister) {
    std::string error;
    HRESULT hr = testsupport::RegisterServer(path, false, &error, bUnregister);
    // Only a server that could not be loaded fails the test here. Other errors reach the caller as
    // the HRESULT alone, so a test can expect a registration to fail.
    if (!error.empty() && error.find("cannot load") != std::string::npos) ADD_FAILURE() << error;
    return hr;
}

void WriteFile(const std::string& path, const std::string& text) { testsupport::WriteFile(path, text); }

void CProviderTest::SetUp() {
    m_spStore = std::make_unique<testsupport::CScratchStore>("tarnwell-ds");
    ASSERT_TRUE(m_spStore->ok());
    m_dir = m_spStore->dir();
    m_store = m_spStore->store();
    CoInitialize(nullptr);
    ClearErrorInfo();
}

void CProviderTest::TearDown() {
    ClearErrorInfo();
    CoFreeUnusedLibraries();
    CoUninitialize();
    // The store goes last, so that the registry and the test's files still exist while servers
    // unload and COM shuts down.
    m_spStore.reset();
}

void CProviderTest::RegisterAll() {
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for a
    // fatal failure itself.
    ASSERT_EQ(CallRegistration(XMLDOM_LIBRARY), S_OK);
    RegisterWithoutParser();
}

void CProviderTest::RegisterWithoutParser() {
    ASSERT_EQ(CallRegistration(DATACONV_LIBRARY), S_OK);
    ASSERT_EQ(CallRegistration(TARNWELL_LIBRARY), S_OK);
}

std::string CProviderTest::Fixture(const std::string& name, const std::string& text) const {
    std::string path = File(name);
    WriteFile(path, text);
    return path;
}

// On failure this records a test failure and returns an empty pointer, so check the result before
// using it if the test is to go on.
Ptr<IDBInitialize> CProviderTest::NewDataSource(const char* progId) {
    Ptr<IDBInitialize> sp;
    CLSID clsid;
    std::u16string w = W(progId);
    HRESULT hr = CLSIDFromProgID(w.c_str(), &clsid);
    EXPECT_EQ(hr, S_OK) << progId;
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, sp.outv()), S_OK);
    }
    return sp;
}

namespace {

HRESULT SetInitValue(IUnknown* pDataSource, DBPROPID id, VARIANT* pv, DBPROPSTATUS* pStatus) {
    Ptr<IDBProperties> spProps;
    HRESULT hr = pDataSource->QueryInterface(IID_IDBProperties, spProps.outv());
    if (FAILED(hr)) return hr;
    DBPROP prop = testsupport::PropEmpty(id);
    // This copies the VARIANT bit by bit, so a string is shared with the caller, who still owns
    // it. Clearing prop here as well would free the string twice.
    prop.vValue = *pv;
    DBPROPSET set;
    set.rgProperties = &prop;
    set.cProperties = 1;
    set.guidPropertySet = DBPROPSET_DBINIT;
    hr = spProps->SetProperties(1, &set);
    // The provider reports on the single property in prop itself, so the status is read after the
    // call, whether or not it succeeded. It stays untouched when IDBProperties is missing.
    if (pStatus) *pStatus = prop.dwStatus;
    return hr;
}

}  // namespace

HRESULT SetInitString(IUnknown* pDataSource, DBPROPID id, const std::string& value, DBPROPSTATUS* pStatus) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    std::u16string w = W(value);
    // Passing the length keeps embedded nulls. The VARIANT owns this copy until VariantClear frees
    // it below.
    v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    HRESULT hr = SetInitValue(pDataSource, id, &v, pStatus);
    VariantClear(&v);
    return hr;
}

HRESULT SetInitBool(IUnknown* pDataSource, DBPROPID id, bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool cannot be assigned directly. A VT_BOOL owns no memory
    // and needs no clearing.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return SetInitValue(pDataSource, id, &v, nullptr);
}

HRESULT SetInitI4(IUnknown* pDataSource, DBPROPID id, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return SetInitValue(pDataSource, id, &v, nullptr);
}

HRESULT GetInitProperty(IUnknown* pDataSource, DBPROPID id, VARIANT* pv) {
    // Set first, so that pv holds VT_EMPTY on every failure. A value already in it is not freed,
    // and the caller must clear the one returned.
    VariantInit(pv);
    Ptr<IDBProperties> spProps;
    HRESULT hr = pDataSource->QueryInterface(IID_IDBProperties, spProps.outv());
    if (FAILED(hr)) return hr;
    DBPROPIDSET idSet;
    idSet.rgPropertyIDs = &id;
    idSet.cPropertyIDs = 1;
    idSet.guidPropertySet = DBPROPSET_DBINIT;
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    hr = spProps->GetProperties(1, &idSet, &cSets, &rgSets);
    if (SUCCEEDED(hr) && cSets == 1 && rgSets[0].cProperties == 1) {
        *pv = rgSets[0].rgProperties[0].vValue;
        // The value now belongs to the caller. Emptying the original keeps the loop below from
        // freeing a string that pv still points to.
        VariantInit(&rgSets[0].rgProperties[0].vValue);
    }
    // Runs on failure too, since GetProperties can return arrays along with an error. With no sets
    // the loop is skipped and freeing a null pointer does nothing.
    for (ULONG i = 0; i < cSets; ++i) {
        for (ULONG j = 0; j < rgSets[i].cProperties; ++j) VariantClear(&rgSets[i].rgProperties[j].vValue);
        CoTaskMemFree(rgSets[i].rgProperties);
    }
    CoTaskMemFree(rgSets);
    return hr;
}

Ptr<IPrivateData> PrivateData(IUnknown* pDataSource) {
    Ptr<IPrivateData> sp;
    EXPECT_EQ(pDataSource->QueryInterface(IID_IPrivateData, sp.outv()), S_OK);
    return sp;
}

HRESULT FileNameOf(IUnknown* pDataSource, std::string* pName) {
    Ptr<IPrivateData> sp = PrivateData(pDataSource);
    // The name is left untouched here, whereas a failing GetFileName still overwrites it with
    // whatever the holder contains.
    if (!sp) return E_NOINTERFACE;
    Bstr name;
    HRESULT hr = sp->GetFileName(name.out());
    *pName = name.str();
    return hr;
}

Ptr<IXMLDOMDocument> DocumentOf(IUnknown* pDataSource, HRESULT* phr) {
    Ptr<IXMLDOMDocument> spDoc;
    Ptr<IPrivateData> sp = PrivateData(pDataSource);
    HRESULT hr = sp ? sp->GetDocument(spDoc.out()) : E_NOINTERFACE;
    if (phr) *phr = hr;
    return spDoc;
}

long CountNodes(IXMLDOMDocument* pDoc, const std::string& xpath) {
    Bstr query(xpath);
    Ptr<IXMLDOMNodeList> spList;
    // A failed query gives -1, which keeps it apart from a valid query that matches nothing and
    // gives 0.
    if (FAILED(pDoc->selectNodes(query.get(), spList.out())) || !spList) return -1;
    LONG n = -1;
    if (FAILED(spList->get_length(&n))) return -1;
    return n;
}

std::string DocumentProperty(IXMLDOMDocument* pDoc, const char* name) {
    Ptr<IXMLDOMDocument2> spDoc2;
    if (FAILED(pDoc->QueryInterface(IID_IXMLDOMDocument2, spDoc2.outv()))) return "<no IXMLDOMDocument2>";
    Bstr bstrName(name);
    VARIANT v;
    VariantInit(&v);
    // The bracketed markers make a failed comparison show which step went wrong, and cannot be
    // mistaken for an empty property value.
    if (FAILED(spDoc2->getProperty(bstrName.get(), &v)) || v.vt != VT_BSTR) {
        VariantClear(&v);
        return "<no value>";
    }
    std::string s = U8(v.bstrVal);
    VariantClear(&v);
    return s;
}

long QueryRowCount(IUnknown* pDataSource, const std::string& sql, HRESULT* phr) {
    HRESULT hr;
    HRESULT dummy;
    // Lets the code below write through phr without testing it. In the returns that follow, the
    // comma operator stores hr first and then yields -1.
    if (!phr) phr = &dummy;
    Ptr<IDBCreateSession> spCreate;
    if (FAILED(hr = pDataSource->QueryInterface(IID_IDBCreateSession, spCreate.outv()))) return *phr = hr, -1;
    Ptr<IDBCreateCommand> spSession;
    if (FAILED(hr = spCreate->CreateSession(nullptr, IID_IDBCreateCommand, spSession.outu()))) return *phr = hr, -1;
    Ptr<ICommandText> spCommand;
    if (FAILED(hr = spSession->CreateCommand(nullptr, IID_ICommandText, spCommand.outu()))) return *phr = hr, -1;
    std::u16string text = W(sql);
    if (FAILED(hr = spCommand->SetCommandText(DBGUID_DEFAULT, text.c_str()))) return *phr = hr, -1;
    Ptr<IRowset> spRowset;
    DBROWCOUNT cAffected = 0;
    if (FAILED(hr = spCommand->Execute(nullptr, IID_IRowset, nullptr, &cAffected, spRowset.outu())))
        return *phr = hr, -1;
    long cRows = 0;
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW* rghRows = nullptr;
        // Fetches up to 16 rows a call, so 40 rows arrive as 16, 16 and 8. The null array pointer
        // asks the provider to allocate the handles, which are freed below.
        hr = spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 16, &cObtained, &rghRows);
        if (FAILED(hr)) return *phr = hr, -1;
        // Rows are released before the next fetch, because a rowset may refuse to go on while
        // earlier rows are held.
        if (cObtained) spRowset->ReleaseRows(cObtained, rghRows, nullptr, nullptr, nullptr);
        CoTaskMemFree(rghRows);
        cRows += static_cast<long>(cObtained);
        // Checked after counting, since the call that reports the end can still deliver rows. The
        // test for zero stops the loop if a provider returns nothing without reporting the end.
        if (hr == DB_S_ENDOFROWSET || cObtained == 0) break;
    }
    *phr = S_OK;
    return cRows;
}

}  // namespace provtest
