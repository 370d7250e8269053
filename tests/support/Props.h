// Props.h - DBPROP values for the tests' SetProperties calls, and DBBINDING
// values for their accessors.
//
// Each builder fills one property as required (DBPROPOPTIONS_REQUIRED, no
// column). PropBstr borrows its string: SetProperties copies what it keeps,
// so the caller frees the BSTR after the call. PropVariant copies its value
// into the property; the caller clears vValue after the call.
#pragma once

#include <comrt.h>
#include <oledb.h>

namespace testsupport {

inline DBPROP PropEmpty(DBPROPID id) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    return p;
}

inline DBPROP PropBool(DBPROPID id, bool bValue) {
    DBPROP p = PropEmpty(id);
    p.vValue.vt = VT_BOOL;
    p.vValue.boolVal = bValue ? VARIANT_TRUE : VARIANT_FALSE;
    return p;
}

inline DBPROP PropI4(DBPROPID id, LONG lValue) {
    DBPROP p = PropEmpty(id);
    p.vValue.vt = VT_I4;
    p.vValue.lVal = lValue;
    return p;
}

inline DBPROP PropBstr(DBPROPID id, BSTR bstr) {
    DBPROP p = PropEmpty(id);
    p.vValue.vt = VT_BSTR;
    p.vValue.bstrVal = bstr;
    return p;
}

inline DBPROP PropVariant(DBPROPID id, const VARIANT& value) {
    DBPROP p = PropEmpty(id);
    ::VariantInit(&p.vValue);
    ::VariantCopy(&p.vValue, &value);
    return p;
}

// One column of a row buffer, owned by the client: value at obValue,
// length and status where the caller puts them.
inline DBBINDING MakeBinding(DBORDINAL iOrdinal, DBTYPE wType, DBLENGTH cbMaxLen, DBBYTEOFFSET obValue,
                             DBBYTEOFFSET obLength, DBBYTEOFFSET obStatus,
                             DBPART dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS,
                             DBMEMOWNER dwMemOwner = DBMEMOWNER_CLIENTOWNED) {
    DBBINDING b{};
    b.iOrdinal = iOrdinal;
    b.obValue = obValue;
    b.obLength = obLength;
    b.obStatus = obStatus;
    b.dwPart = dwPart;
    b.dwMemOwner = dwMemOwner;
    b.eParamIO = DBPARAMIO_NOTPARAM;
    b.cbMaxLen = cbMaxLen;
    b.wType = wType;
    return b;
}

}  // namespace testsupport
