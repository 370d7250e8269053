// fuzz_convert - IDataConvert::DataConvert over arbitrary types, lengths,
// flags, statuses and source bytes.
//
// Input: source type (2 bytes), destination type (2), destination buffer
// length (2), precision, scale, flags, source status, VARIANT type, then
// the source value's bytes. A type's low byte picks a base type from the
// standard's list and its high bits add BYREF, ARRAY or VECTOR; with the
// top bit set the 16 bits are taken as they stand. The source is built as a
// consumer builds one: a BSTR or VARIANT is a real one, a BYREF source
// points at its value, a fixed-length value has exactly its size. The
// destination has exactly the room the call says it has, so a write past it
// is caught.
//
// Besides what the sanitizers see, the target holds the library to its
// word: CanConvert and DataConvert agree on every pair; text results are
// terminated within the buffer; and a text or bytes destination of the size
// GetConversionSize asks for takes the whole value.
#include "FuzzSupport.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const DBTYPE s_rgBases[] = {
    DBTYPE_EMPTY, DBTYPE_NULL, DBTYPE_I2, DBTYPE_I4, DBTYPE_R4, DBTYPE_R8, DBTYPE_CY, DBTYPE_DATE,
    DBTYPE_BSTR, DBTYPE_IDISPATCH, DBTYPE_ERROR, DBTYPE_BOOL, DBTYPE_VARIANT, DBTYPE_IUNKNOWN,
    DBTYPE_DECIMAL, DBTYPE_UI1, DBTYPE_I1, DBTYPE_UI2, DBTYPE_UI4, DBTYPE_I8, DBTYPE_UI8, DBTYPE_GUID,
    DBTYPE_BYTES, DBTYPE_STR, DBTYPE_WSTR, DBTYPE_NUMERIC, DBTYPE_UDT, DBTYPE_DBDATE, DBTYPE_DBTIME,
    DBTYPE_DBTIMESTAMP, DBTYPE_HCHAPTER, DBTYPE_FILETIME, DBTYPE_PROPVARIANT, DBTYPE_VARNUMERIC,
    // the text and number types again, so that they come up more often
    DBTYPE_STR, DBTYPE_WSTR, DBTYPE_BSTR, DBTYPE_VARIANT, DBTYPE_NUMERIC, DBTYPE_DECIMAL, DBTYPE_DBTIMESTAMP,
    DBTYPE_STR, DBTYPE_WSTR, DBTYPE_BYTES,
};
constexpr size_t kBases = sizeof(s_rgBases) / sizeof(s_rgBases[0]);
constexpr DBTYPE kModifiers = DBTYPE_BYREF | DBTYPE_ARRAY | DBTYPE_VECTOR;

// VARIANT types a consumer may hand over without pointers the target would
// have to invent: the plain values, BSTR, and BYREF forms of the same.
const VARTYPE s_rgVariantTypes[] = {
    VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_ERROR, VT_BOOL, VT_DECIMAL,
    VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT, VT_HRESULT, VT_FILETIME,
};
constexpr size_t kVariantTypes = sizeof(s_rgVariantTypes) / sizeof(s_rgVariantTypes[0]);

DBTYPE PickType(uint16_t w) {
    if (w & 0x8000) return static_cast<DBTYPE>(w & 0x7FFF) | ((w & 0x0100) ? DBTYPE_RESERVED : 0);
    DBTYPE wType = s_rgBases[(w & 0xFF) % kBases];
    if (w & 0x4000) wType |= DBTYPE_BYREF;
    if (w & 0x2000) wType |= DBTYPE_ARRAY;
    if (w & 0x1000) wType |= DBTYPE_VECTOR;
    return wType;
}

size_t FixedSize(DBTYPE wBase) {
    switch (wBase) {
    case DBTYPE_I1: case DBTYPE_UI1: return 1;
    case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: case DBTYPE_ERROR: return 4;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: case DBTYPE_CY: case DBTYPE_DATE: case DBTYPE_FILETIME:
        return 8;
    case DBTYPE_DECIMAL: return sizeof(DECIMAL);
    case DBTYPE_NUMERIC: return sizeof(DB_NUMERIC);
    case DBTYPE_DBDATE: return sizeof(DBDATE);
    case DBTYPE_DBTIME: return sizeof(DBTIME);
    case DBTYPE_DBTIMESTAMP: return sizeof(DBTIMESTAMP);
    case DBTYPE_GUID: return sizeof(GUID);
    case DBTYPE_BSTR: case DBTYPE_IDISPATCH: case DBTYPE_IUNKNOWN: case DBTYPE_HCHAPTER: return sizeof(void*);
    case DBTYPE_VARIANT: case DBTYPE_PROPVARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

bool IsVariable(DBTYPE wBase) {
    return wBase == DBTYPE_STR || wBase == DBTYPE_WSTR || wBase == DBTYPE_BYTES || wBase == DBTYPE_VARNUMERIC;
}

// Memory of exactly cb bytes (a unique block even for 0), freed with the object.
struct CBlock {
    // Under AddressSanitizer a block of 0 bytes is a real address that
    // no byte may be written to.
    explicit CBlock(size_t cb) : m_p(static_cast<uint8_t*>(std::malloc(cb))), m_cb(cb) {
        if (!m_p) FuzzFail("out of memory in the target");
        std::memset(m_p, 0, cb);
    }
    ~CBlock() { std::free(m_p); }
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;
    uint8_t* m_p;
    size_t m_cb;
};

// A source value of one type built from the input bytes, owning what it holds.
class CSource {
public:
    CSource(DBTYPE wType, VARTYPE vt, const uint8_t* p, size_t cb, bool bTerminate) {
        DBTYPE wBase = wType & ~kModifiers;
        m_cbLength = cb;
        if (wType & (DBTYPE_ARRAY | DBTYPE_VECTOR)) {
            m_value.assign(sizeof(void*) * 2, 0);  // no array is built; the library refuses these
        } else if (wBase == DBTYPE_BSTR) {
            m_bstr = ::SysAllocStringByteLen(reinterpret_cast<const char*>(p), static_cast<UINT>(cb));
            m_value.resize(sizeof(BSTR));
            std::memcpy(m_value.data(), &m_bstr, sizeof(BSTR));
        } else if (wBase == DBTYPE_VARIANT) {
            BuildVariant(vt, p, cb);
            m_value.resize(sizeof(VARIANT));
            std::memcpy(m_value.data(), &m_variant, sizeof(VARIANT));
        } else if (IsVariable(wBase)) {
            m_value.assign(p, p + cb);
            if (bTerminate) {  // a whole terminator of the type's own character
                if (wBase == DBTYPE_WSTR && m_value.size() % 2) m_value.push_back(0);
                m_value.insert(m_value.end(), 2, 0);
            }
        } else {
            size_t cbFixed = FixedSize(wBase);
            m_value.assign(cbFixed, 0);
            bool bPointer = wBase == DBTYPE_IDISPATCH || wBase == DBTYPE_IUNKNOWN || wBase == DBTYPE_HCHAPTER ||
                            wBase == DBTYPE_PROPVARIANT;
            if (!bPointer && cb && cbFixed) std::memcpy(m_value.data(), p, cb < cbFixed ? cb : cbFixed);
        }
        m_pBlock = new CBlock(m_value.size());
        if (!m_value.empty()) std::memcpy(m_pBlock->m_p, m_value.data(), m_value.size());
        if (wType & DBTYPE_BYREF) {
            m_pRef = new CBlock(sizeof(void*));
            void* pv = m_pBlock->m_p;
            std::memcpy(m_pRef->m_p, &pv, sizeof pv);
        }
    }
    ~CSource() {
        delete m_pRef;
        delete m_pBlock;
        ::SysFreeString(m_bstr);
        ::SysFreeString(m_bstrInner);
    }
    void* Pointer() const { return m_pRef ? m_pRef->m_p : m_pBlock->m_p; }
    DBLENGTH Length() const { return m_cbLength; }

private:
    void BuildVariant(VARTYPE vtPick, const uint8_t* p, size_t cb) {
        std::memset(&m_variant, 0, sizeof m_variant);
        VARTYPE vt = s_rgVariantTypes[(vtPick & 0x7F) % kVariantTypes];
        bool bByRef = (vtPick & 0x80) != 0;
        if (vt == VT_BSTR) {
            m_bstrInner = ::SysAllocStringByteLen(reinterpret_cast<const char*>(p), static_cast<UINT>(cb));
            if (bByRef) {
                m_variant.vt = VT_BSTR | VT_BYREF;
                m_variant.pbstrVal = &m_bstrInner;
            } else {
                m_variant.vt = VT_BSTR;
                m_variant.bstrVal = m_bstrInner;
            }
            return;
        }
        if (vt == VT_EMPTY || vt == VT_NULL) bByRef = false;
        if (vt == VT_DECIMAL) {
            if (cb) std::memcpy(reinterpret_cast<uint8_t*>(&m_variant), p, cb < sizeof(DECIMAL) ? cb : sizeof(DECIMAL));
            if (bByRef) {
                std::memcpy(m_inner, &m_variant, sizeof(DECIMAL));
                m_variant.byref = m_inner;
                m_variant.vt = VT_DECIMAL | VT_BYREF;
            } else {
                m_variant.vt = VT_DECIMAL;
            }
            return;
        }
        if (bByRef) {
            if (cb) std::memcpy(m_inner, p, cb < sizeof m_inner ? cb : sizeof m_inner);
            m_variant.byref = m_inner;
            m_variant.vt = vt | VT_BYREF;
        } else {
            if (cb) std::memcpy(&m_variant.llVal, p, cb < 8 ? cb : 8);
            m_variant.vt = vt;
        }
    }

    std::vector<uint8_t> m_value;
    CBlock* m_pBlock = nullptr;
    CBlock* m_pRef = nullptr;
    DBLENGTH m_cbLength = 0;
    BSTR m_bstr = nullptr;
    BSTR m_bstrInner = nullptr;
    VARIANT m_variant;
    alignas(16) uint8_t m_inner[sizeof(VARIANT)] = {};
};

// Gives back what a successful conversion left in the destination.
void FreeDestination(DBTYPE wDstType, uint8_t* pDst) {
    DBTYPE wBase = wDstType & ~kModifiers;
    if (wDstType & DBTYPE_BYREF) {
        void* pv;
        std::memcpy(&pv, pDst, sizeof pv);
        ::CoTaskMemFree(pv);
    } else if (wBase == DBTYPE_BSTR) {
        BSTR bstr;
        std::memcpy(&bstr, pDst, sizeof bstr);
        ::SysFreeString(bstr);
    } else if (wBase == DBTYPE_VARIANT) {
        ::VariantClear(reinterpret_cast<VARIANT*>(pDst));
    }
}

struct COutcome {
    HRESULT hr;
    DBSTATUS status;
    DBLENGTH length;
};

COutcome Convert(DBTYPE wSrcType, DBTYPE wDstType, const CSource& source, DBLENGTH cbDstMax, DBSTATUS dbsSrc,
                 BYTE bPrecision, BYTE bScale, DBDATACONVERT dwFlags) {
    DBTYPE wDstBase = wDstType & ~kModifiers;
    size_t cbRoom = (wDstType & DBTYPE_BYREF) ? sizeof(void*)
                    : IsVariable(wDstBase) || FixedSize(wDstBase) == 0 ? cbDstMax
                                                                       : FixedSize(wDstBase);
    CBlock dst(cbRoom);
    COutcome o{E_FAIL, 0xFFFF, 0xDEAD};
    o.hr = DataConvert()->DataConvert(wSrcType, wDstType, source.Length(), &o.length, source.Pointer(), dst.m_p,
                                      cbDstMax, dbsSrc, &o.status, bPrecision, bScale, dwFlags);
    if (SUCCEEDED(o.hr) && (o.status == DBSTATUS_S_OK || o.status == DBSTATUS_S_TRUNCATED)) {
        if (!(wDstType & DBTYPE_BYREF) && (wDstBase == DBTYPE_STR || wDstBase == DBTYPE_WSTR) && cbDstMax > 0) {
            size_t cbChar = wDstBase == DBTYPE_STR ? 1 : 2;
            size_t cbFull = cbRoom / cbChar * cbChar;
            size_t cbText = o.status == DBSTATUS_S_OK ? o.length : cbFull >= cbChar ? cbFull - cbChar : 0;
            if (o.status == DBSTATUS_S_OK && o.length + cbChar > cbRoom) FuzzFail("text reported longer than its buffer");
            if (cbFull >= cbChar) {
                for (size_t i = 0; i < cbChar; ++i)
                    if (dst.m_p[cbText + i] != 0) FuzzFail("text not terminated where its length ends");
            }
        }
        FreeDestination(wDstType, dst.m_p);
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    FuzzInitialize();
    constexpr size_t kHeader = 11;
    if (cb < kHeader) return 0;
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(pData[i] | (pData[i + 1] << 8)); };
    DBTYPE wSrcType = PickType(u16(0));
    DBTYPE wDstType = PickType(u16(2));
    DBLENGTH cbDstMax = u16(4) % 1025;
    BYTE bPrecision = pData[6];
    BYTE bScale = pData[7];
    DBDATACONVERT dwFlags = pData[8] & 0x0F;
    static const DBSTATUS s_rgStatus[] = {DBSTATUS_S_OK, DBSTATUS_S_OK, DBSTATUS_S_OK, DBSTATUS_S_OK,
                                          DBSTATUS_S_ISNULL, DBSTATUS_S_TRUNCATED, DBSTATUS_E_BADACCESSOR,
                                          DBSTATUS_S_DEFAULT};
    DBSTATUS dbsSrc = s_rgStatus[pData[9] & 7];
    VARTYPE vt = pData[10];

    CSource source(wSrcType, vt, pData + kHeader, cb - kHeader, (dwFlags & DBDATACONVERT_LENGTHFROMNTS) != 0);
    HRESULT hrCan = DataConvert()->CanConvert(wSrcType, wDstType);
    if (hrCan != S_OK && hrCan != S_FALSE && hrCan != E_INVALIDARG) FuzzFail("CanConvert gave an unexpected code");
    COutcome o = Convert(wSrcType, wDstType, source, cbDstMax, dbsSrc, bPrecision, bScale, dwFlags);
    if (hrCan != S_OK && o.hr != DB_E_UNSUPPORTEDCONVERSION)
        FuzzFail("DataConvert ran a conversion CanConvert refuses");
    if (hrCan == S_OK && o.hr == DB_E_UNSUPPORTEDCONVERSION) FuzzFail("DataConvert refused a conversion CanConvert allows");

    // The size GetConversionSize asks for holds the whole value.
    DBTYPE wDstBase = wDstType & ~kModifiers;
    bool bText = wDstBase == DBTYPE_STR || wDstBase == DBTYPE_WSTR || wDstBase == DBTYPE_BYTES;
    if (bText && !(wDstType & kModifiers) && dbsSrc == DBSTATUS_S_OK && o.hr == S_OK &&
        (o.status == DBSTATUS_S_OK || o.status == DBSTATUS_S_TRUNCATED) && !(dwFlags & DBDATACONVERT_LENGTHFROMNTS)) {
        DBLENGTH cbSrc = source.Length();
        DBLENGTH cbNeeded = 0;
        HRESULT hr = DataConvert()->GetConversionSize(wSrcType, wDstType, &cbSrc, &cbNeeded, source.Pointer());
        if (SUCCEEDED(hr) && cbNeeded <= 1 << 20) {
            COutcome whole = Convert(wSrcType, wDstType, source, cbNeeded, dbsSrc, bPrecision, bScale, dwFlags);
            if (whole.hr == S_OK && whole.status == DBSTATUS_S_TRUNCATED)
                FuzzFail("a destination of the size GetConversionSize gives was too small");
        }
    }
    return 0;
}
