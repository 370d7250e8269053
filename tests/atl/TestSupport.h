// TestSupport.h - helpers shared by the framework's tests: property calls
// for one property, VARIANT makers and a provider built from TestObjects.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestObjects.h"

inline CComVariant VBool(bool b) { return CComVariant(b); }
inline CComVariant VI4(LONG l) { return CComVariant(static_cast<int>(l), VT_I4); }
inline CComVariant VI2(SHORT s) { return CComVariant(s); }
inline CComVariant VStr(LPCOLESTR psz) { return CComVariant(psz); }
inline CComVariant VBoolRaw(SHORT s) {
    CComVariant v;
    v.vt = VT_BOOL;
    v.boolVal = s;
    return v;
}

inline std::u16string Str(BSTR b) { return b ? std::u16string(b, ::SysStringLen(b)) : std::u16string(); }

// The outcome of reading or setting one property.
struct CPropResult {
    HRESULT hr = E_FAIL;
    DBPROPSTATUS status = 0xFFFF;
    CComVariant value;
};

// GetProperties for one id of one set, on any of the four property
// interfaces (they share the signature).
template <class I>
CPropResult GetOneProp(I* p, REFGUID guidSet, DBPROPID id) {
    CPropResult r;
    DBPROPID ids[] = {id};
    DBPROPIDSET idset;
    idset.rgPropertyIDs = ids;
    idset.cPropertyIDs = 1;
    idset.guidPropertySet = guidSet;
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    r.hr = p->GetProperties(1, &idset, &cSets, &rgSets);
    if (cSets == 1 && rgSets[0].cProperties == 1) {
        r.status = rgSets[0].rgProperties[0].dwStatus;
        r.value = rgSets[0].rgProperties[0].vValue;
    }
    AtlFreePropertySets(cSets, rgSets);
    return r;
}

// SetProperties with the given properties of one set; statuses come back
// in the same order.
template <class I>
HRESULT SetProps(I* p, REFGUID guidSet, std::vector<DBPROP>& props) {
    DBPROPSET set;
    set.rgProperties = props.data();
    set.cProperties = static_cast<ULONG>(props.size());
    set.guidPropertySet = guidSet;
    return p->SetProperties(1, &set);
}

inline DBPROP MakeProp(DBPROPID id, const VARIANT& v, DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED) {
    DBPROP prop;
    std::memset(&prop, 0, sizeof(prop));
    prop.dwPropertyID = id;
    prop.dwOptions = options;
    prop.dwStatus = 0xFFFF;
    prop.colid = DB_NULLID;
    ::VariantInit(&prop.vValue);
    ::VariantCopy(&prop.vValue, &v);
    return prop;
}

inline void ClearProps(std::vector<DBPROP>& props) {
    for (DBPROP& p : props) ::VariantClear(&p.vValue);
}

template <class I>
CPropResult SetOneProp(I* p, REFGUID guidSet, DBPROPID id, const VARIANT& v,
                       DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED) {
    std::vector<DBPROP> props{MakeProp(id, v, options)};
    CPropResult r;
    r.hr = SetProps(p, guidSet, props);
    r.status = props[0].dwStatus;
    ClearProps(props);
    return r;
}

// A data source, initialized or not, with a session and a command.
class CProviderTest : public ::testing::Test {
protected:
    void MakeSource() {
        ASSERT_EQ(CTestSource::_CreatorClass::CreateInstance(nullptr, IID_IDBProperties,
                                                             reinterpret_cast<void**>(&m_spSourceProps)),
                  S_OK);
        ASSERT_EQ(m_spSourceProps->QueryInterface(IID_IDBInitialize, reinterpret_cast<void**>(&m_spInit)), S_OK);
    }
    void MakeCommand() {
        MakeSource();
        ASSERT_EQ(m_spInit->Initialize(), S_OK);
        CComPtr<IDBCreateSession> spCreateSession;
        ASSERT_EQ(m_spInit->QueryInterface(IID_IDBCreateSession, reinterpret_cast<void**>(&spCreateSession)), S_OK);
        ASSERT_EQ(spCreateSession->CreateSession(nullptr, IID_IOpenRowset, reinterpret_cast<IUnknown**>(&m_spSession)),
                  S_OK);
        CComPtr<IDBCreateCommand> spCreateCommand;
        ASSERT_EQ(m_spSession->QueryInterface(IID_IDBCreateCommand, reinterpret_cast<void**>(&spCreateCommand)), S_OK);
        ASSERT_EQ(spCreateCommand->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&m_spCommand)),
                  S_OK);
    }
    // A rowset of n rows from the command, asked for riid.
    template <class I>
    HRESULT Execute(LPCOLESTR pszText, REFIID riid, I** pp, DBROWCOUNT* pcRows = nullptr) {
        HRESULT hr = m_spCommand->SetCommandText(DBGUID_DEFAULT, pszText);
        if (FAILED(hr)) return hr;
        return m_spCommand->Execute(nullptr, riid, nullptr, pcRows, reinterpret_cast<IUnknown**>(pp));
    }
    CComPtr<ICommandProperties> CommandProps() {
        CComPtr<ICommandProperties> sp;
        m_spCommand->QueryInterface(IID_ICommandProperties, reinterpret_cast<void**>(&sp));
        return sp;
    }

    CComPtr<IDBProperties> m_spSourceProps;
    CComPtr<IDBInitialize> m_spInit;
    CComPtr<IOpenRowset> m_spSession;
    CComPtr<ICommandText> m_spCommand;
};
