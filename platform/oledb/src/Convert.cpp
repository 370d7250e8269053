// Convert.cpp - one conversion from a source value to a destination type.
//
// The source is read into a Value, whose working form depends on its
// family (integers, floating numbers, exact decimals, booleans, OLE
// Automation dates, calendar values, GUIDs, text, bytes); each destination
// type then has one writer that takes any Value the matrix lets reach it.
// Source and destination buffers belong to the consumer and are often
// unaligned (rows are packed), so every read and write goes through memcpy.
//
// Statuses and results: DBSTATUS_S_OK, DBSTATUS_S_TRUNCATED and
// DBSTATUS_S_ISNULL come with S_OK; DBSTATUS_E_CANTCONVERTVALUE,
// DBSTATUS_E_DATAOVERFLOW, DBSTATUS_E_SIGNMISMATCH and DBSTATUS_E_BADSTATUS
// with DB_E_ERRORSOCCURRED; a pair outside the matrix is DBSTATUS_E_BADACCESSOR
// with DB_E_UNSUPPORTEDCONVERSION.
#include "Convert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace dataconv {
namespace {

enum class Kind { Empty, Signed, Unsigned, Real, Exact, Bool, OleDate, Calendar, Guid, Text, Bytes };

// Only the fields that belong to kind carry meaning. The base type is kept beside it because the
// kind alone loses facts the writers need: R4 shows 7 digits where R8 shows 15, CY has its own
// text format, and DBTIME has no date part. For a VARIANT source it ends up as the type inside the
// VARIANT.
struct Value {
    Kind kind = Kind::Empty;
    DBTYPE wType = DBTYPE_EMPTY;  // the base type the value was read as
    int64_t i = 0;                // Signed
    uint64_t u = 0;               // Unsigned; FILETIME ticks
    double d = 0;                 // Real, OleDate
    Exact x;                      // Exact
    bool b = false;               // Bool
    Stamp ts;                     // Calendar: DBDATE, DBTIME, DBTIMESTAMP (FILETIME keeps its ticks)
    GUID g{};                     // Guid
    std::u16string wide;          // Text
    std::string narrow;           // Text read from DBTYPE_STR, byte for byte
    bool hasNarrow = false;
    std::vector<BYTE> bytes;      // Bytes; the raw bytes of a fixed-length value
};

// T must be trivially copyable. Loading a BSTR or VARIANT this way copies only the pointer or the
// struct, so the source keeps ownership of what it refers to.
template <typename T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes the bytes of v and nothing more. When v is a BSTR, a VARIANT or a task-memory pointer,
// the consumer owns the resource from here on, so the local copy must not be freed afterwards.
template <typename T>
void Store(void* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// Zero means the type has no fixed size, and callers test for it. BSTR and VARIANT do return a
// size, that of the pointer or struct, so code that copies raw bytes has to exclude those two by
// name.
DBLENGTH FixedSize(DBTYPE wBase) {
    switch (wBase) {
    case DBTYPE_I1: case DBTYPE_UI1: return 1;
    case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: return 4;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: case DBTYPE_CY: case DBTYPE_DATE:
    case DBTYPE_FILETIME: return 8;
    case DBTYPE_DECIMAL: return sizeof(DECIMAL);
    case DBTYPE_NUMERIC: return sizeof(DB_NUMERIC);
    case DBTYPE_DBDATE: return sizeof(DBDATE);
    case DBTYPE_DBTIME: return sizeof(DBTIME);
    case DBTYPE_DBTIMESTAMP: return sizeof(DBTIMESTAMP);
    case DBTYPE_GUID: return sizeof(GUID);
    case DBTYPE_BSTR: return sizeof(BSTR);
    case DBTYPE_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

bool IsUnsignedType(DBTYPE w) {
    return w == DBTYPE_UI1 || w == DBTYPE_UI2 || w == DBTYPE_UI4 || w == DBTYPE_UI8;
}

// The value is mag divided by 10 to the power of scale: magnitude 12345 with scale 4 is 1.2345.
// Zero is never negative here, so later sign checks cannot refuse a "-0" for an unsigned
// destination.
Exact ExactOf(bool neg, u128 mag, int scale) {
    Exact x;
    x.neg = neg && mag != 0;
    x.mag = mag;
    x.scale = scale;
    return x;
}

Stamp StampOf(const DBTIMESTAMP& t) {
    Stamp s;
    s.year = t.year;
    s.month = t.month;
    s.day = t.day;
    s.hour = t.hour;
    s.minute = t.minute;
    s.second = t.second;
    s.fraction = t.fraction;
    return s;
}

// ---------------------------------------------------------------- reading
DBSTATUS ReadSource(DBTYPE wBase, const void* p, DBLENGTH cbSrc, DBDATACONVERT dwFlags, Value& v, int depth);

// A VARIANT names its value by VARTYPE, whose numbers are the DBTYPE
// numbers for every type the two share.
DBSTATUS ReadVariant(const void* p, DBDATACONVERT dwFlags, Value& v, int depth) {
    VARIANT var = Load<VARIANT>(p);
    VARTYPE vt = var.vt;
    // The scalar members of the VARIANT union start at the same address, so the address of one
    // serves for whichever type vt names. It points into the local copy, which stays alive until
    // ReadSource below has returned.
    const void* data = &var.llVal;
    if (vt & VT_BYREF) {
        data = var.byref;
        vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
        if (data == nullptr)
            return DBSTATUS_E_CANTCONVERTVALUE;
        // One level of VARIANT by reference is followed: depth is 0 for the consumer's VARIANT and
        // 1 for the one it points to. A second reference is refused, which also ends a VARIANT
        // that points to itself.
        if (vt == VT_VARIANT)
            return depth < 1 ? ReadVariant(data, dwFlags, v, depth + 1) : DBSTATUS_E_CANTCONVERTVALUE;
    } else if (vt == VT_DECIMAL) {
        // A DECIMAL lies over the whole VARIANT from its first byte, not inside the union that
        // follows vt.
        data = &var;
    }
    DBTYPE wType;
    switch (vt) {
    case VT_EMPTY: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_DECIMAL:
        wType = vt;
        break;
    // VT_INT and VT_UINT have no DBTYPE of their own and are 32 bits wide, so they continue as I4
    // and UI4.
    case VT_INT: wType = DBTYPE_I4; break;
    case VT_UINT: wType = DBTYPE_UI4; break;
    case VT_NULL: return DBSTATUS_S_ISNULL;
    default: return DBSTATUS_E_CANTCONVERTVALUE;
    }
    // A length of 0 is enough because none of the types mapped above uses it: they have a fixed
    // size, or are a BSTR that knows its own length. The call also replaces the base type in v,
    // which Convert relies on to check the inner type.
    return ReadSource(wType, data, 0, dwFlags, v, depth + 1);
}

// The length of a STR or WSTR source in characters (code units): up to its
// terminator when the flags say so, else from the length given in bytes.
size_t TextLength(DBTYPE wBase, const void* p, DBLENGTH cbSrc, DBDATACONVERT dwFlags) {
    // A STR character is one byte, so its byte length is its length.
    if (wBase == DBTYPE_STR)
        return (dwFlags & DBDATACONVERT_LENGTHFROMNTS) ? std::strlen(static_cast<const char*>(p))
                                                       : static_cast<size_t>(cbSrc);
    // An odd trailing byte is dropped: 7 bytes give 3 code units.
    if (!(dwFlags & DBDATACONVERT_LENGTHFROMNTS))
        return static_cast<size_t>(cbSrc / sizeof(char16_t));
    const char16_t* s = static_cast<const char16_t*>(p);
    size_t len = 0;
    // Units are read one at a time through Load because the text may start at an odd address.
    while (Load<char16_t>(s + len) != 0)
        ++len;
    return len;
}

DBSTATUS ReadSource(DBTYPE wBase, const void* p, DBLENGTH cbSrc, DBDATACONVERT dwFlags, Value& v, int depth) {
    v.wType = wBase;
    DBLENGTH fixed = FixedSize(wBase);
    // The memory image of a fixed-length value is kept beside the decoded form. ToBytes returns it
    // for a BYTES destination, and WriteVariantResult copies numbers and CY from it. BSTR and
    // VARIANT are left out because their image would hold pointers.
    if (fixed != 0 && wBase != DBTYPE_BSTR && wBase != DBTYPE_VARIANT) {
        const BYTE* b = static_cast<const BYTE*>(p);
        v.bytes.assign(b, b + fixed);
    }
    switch (wBase) {
    case DBTYPE_EMPTY: v.kind = Kind::Empty; return DBSTATUS_S_OK;
    case DBTYPE_I1: v.kind = Kind::Signed; v.i = Load<int8_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_I2: v.kind = Kind::Signed; v.i = Load<int16_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_I4: v.kind = Kind::Signed; v.i = Load<int32_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_I8: v.kind = Kind::Signed; v.i = Load<int64_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_UI1: v.kind = Kind::Unsigned; v.u = Load<uint8_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_UI2: v.kind = Kind::Unsigned; v.u = Load<uint16_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_UI4: v.kind = Kind::Unsigned; v.u = Load<uint32_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_UI8: v.kind = Kind::Unsigned; v.u = Load<uint64_t>(p); return DBSTATUS_S_OK;
    case DBTYPE_R4: v.kind = Kind::Real; v.d = Load<float>(p); return DBSTATUS_S_OK;
    case DBTYPE_R8: v.kind = Kind::Real; v.d = Load<double>(p); return DBSTATUS_S_OK;
    case DBTYPE_CY: {
        int64_t c = Load<int64_t>(p);
        // Adding 1 before negating avoids signed overflow on the lowest value: for
        // -9223372036854775808 the negation gives 9223372036854775807, and the final + 1 happens
        // in 128 bits, giving 2 to the power of 63.
        u128 mag = c < 0 ? static_cast<u128>(-(c + 1)) + 1 : static_cast<u128>(c);
        v.kind = Kind::Exact;
        // CY is an integer count of ten-thousandths, hence scale 4: a stored 12345 is 1.2345.
        v.x = ExactOf(c < 0, mag, 4);
        return DBSTATUS_S_OK;
    }
    case DBTYPE_DECIMAL: {
        DECIMAL dec = Load<DECIMAL>(p);
        // A DECIMAL has a scale of at most 28 and no sign bits besides DECIMAL_NEG. A struct that
        // breaks either rule is refused here, before its fields are used.
        if (dec.scale > 28 || (dec.sign & ~DECIMAL_NEG) != 0)
            return DBSTATUS_E_CANTCONVERTVALUE;
        v.kind = Kind::Exact;
        // The 96-bit magnitude is put together from its upper 32 and lower 64 bits.
        v.x = ExactOf(dec.sign == DECIMAL_NEG, (static_cast<u128>(dec.Hi32) << 64) | dec.Lo64, dec.scale);
        return DBSTATUS_S_OK;
    }
    case DBTYPE_NUMERIC: {
        DB_NUMERIC num = Load<DB_NUMERIC>(p);
        if (num.scale > 38 || num.sign > 1)
            return DBSTATUS_E_CANTCONVERTVALUE;
        u128 mag = 0;
        // The magnitude is stored low byte first, so the loop starts at the top byte. With val[0]
        // = 0x39, val[1] = 0x30 and the rest zero it yields 0x3039, which is 12345, or 123.45 at
        // scale 2.
        for (int k = DB_MAX_NUMERIC_LEN - 1; k >= 0; --k)
            mag = (mag << 8) | num.val[k];
        v.kind = Kind::Exact;
        // In DB_NUMERIC a sign of 1 means positive and 0 negative, the reverse of a usual negative
        // flag.
        v.x = ExactOf(num.sign == 0, mag, num.scale);
        return DBSTATUS_S_OK;
    }
    // A nonzero VARIANT_BOOL counts as true, not just -1.
    case DBTYPE_BOOL: v.kind = Kind::Bool; v.b = Load<VARIANT_BOOL>(p) != 0; return DBSTATUS_S_OK;
    case DBTYPE_DATE: v.kind = Kind::OleDate; v.d = Load<double>(p); return DBSTATUS_S_OK;
    case DBTYPE_DBDATE: {
        DBDATE dt = Load<DBDATE>(p);
        v.kind = Kind::Calendar;
        v.ts = Stamp{dt.year, dt.month, dt.day, 0, 0, 0, 0};
        return DBSTATUS_S_OK;
    }
    case DBTYPE_DBTIME: {
        DBTIME tm = Load<DBTIME>(p);
        v.kind = Kind::Calendar;
        // A bare time is placed on 1899-12-30, day zero of OLE Automation dates, so converting it
        // to a DATE gives just the fraction of a day.
        v.ts = Stamp{1899, 12, 30, tm.hour, tm.minute, tm.second, 0};
        return DBSTATUS_S_OK;
    }
    case DBTYPE_DBTIMESTAMP: v.kind = Kind::Calendar; v.ts = StampOf(Load<DBTIMESTAMP>(p)); return DBSTATUS_S_OK;
    case DBTYPE_FILETIME: {
        FILETIME ft = Load<FILETIME>(p);
        v.kind = Kind::Calendar;
        v.u = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        // The tick count is assembled from its two halves and also broken into calendar parts,
        // since the date writers work on the Stamp.
        return StampFromFileTime(v.u, v.ts) ? DBSTATUS_S_OK : DBSTATUS_E_DATAOVERFLOW;
    }
    case DBTYPE_GUID: v.kind = Kind::Guid; v.g = Load<GUID>(p); return DBSTATUS_S_OK;
    case DBTYPE_BYTES: {
        const BYTE* b = static_cast<const BYTE*>(p);
        v.kind = Kind::Bytes;
        v.bytes.assign(b, b + cbSrc);
        return DBSTATUS_S_OK;
    }
    case DBTYPE_STR: {
        v.kind = Kind::Text;
        v.narrow.assign(static_cast<const char*>(p), TextLength(wBase, p, cbSrc, dwFlags));
        v.hasNarrow = true;
        v.wide = WideFromUtf8(v.narrow);
        return DBSTATUS_S_OK;
    }
    case DBTYPE_WSTR: {
        const char16_t* s = static_cast<const char16_t*>(p);
        size_t len = TextLength(wBase, p, cbSrc, dwFlags);
        v.kind = Kind::Text;
        v.wide.resize(len);
        // Copied as bytes rather than assigned from s, because s may not be aligned for char16_t.
        std::memcpy(v.wide.data(), s, len * sizeof(char16_t));
        return DBSTATUS_S_OK;
    }
    case DBTYPE_BSTR: {
        BSTR bstr = Load<BSTR>(p);
        v.kind = Kind::Text;
        // A null BSTR is by convention an empty string, not a null value, so the status stays
        // S_OK. SysStringLen gives the stored length, so embedded zero characters survive.
        if (bstr != nullptr)
            v.wide.assign(bstr, SysStringLen(bstr));
        return DBSTATUS_S_OK;
    }
    case DBTYPE_VARIANT:
        return ReadVariant(p, dwFlags, v, depth);
    default:
        return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

// ---------------------------------------------------------------- numbers
DBSTATUS StatusOf(NumResult r) {
    switch (r) {
    case NumResult::Ok: return DBSTATUS_S_OK;
    case NumResult::Overflow: return DBSTATUS_E_DATAOVERFLOW;
    default: return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

// Any number, boolean or empty value as an exact decimal. Floating values
// keep the digits they show (15 for R8 and DATE, 7 for R4).
DBSTATUS ToExact(const Value& v, Exact& x) {
    // The integer, CY, DECIMAL and NUMERIC writers all pass through here, which lets one set of
    // decimal rules serve these sources. GUIDs, bytes and calendar values have no numeric reading
    // and fail in the default case.
    switch (v.kind) {
    case Kind::Empty: x = Exact{}; return DBSTATUS_S_OK;
    case Kind::Signed:
        // The same overflow-free negation as for CY above: -5 becomes -(-4) + 1 = 5.
        x = ExactOf(v.i < 0, v.i < 0 ? static_cast<u128>(-(v.i + 1)) + 1 : static_cast<u128>(v.i), 0);
        return DBSTATUS_S_OK;
    case Kind::Unsigned: x = ExactOf(false, v.u, 0); return DBSTATUS_S_OK;
    case Kind::Exact: x = v.x; return DBSTATUS_S_OK;
    // True is -1, as in VARIANT_BOOL. WriteInteger handles booleans before it gets here, so that
    // unsigned types can receive 1.
    case Kind::Bool: x = ExactOf(v.b, v.b ? 1 : 0, 0); return DBSTATUS_S_OK;
    case Kind::Real:
    case Kind::OleDate:
        // Limiting the digits hides binary noise: the R4 nearest to 0.1 is about 0.10000000149,
        // and its first 7 significant digits give 0.1.
        return StatusOf(ExactFromDouble(v.d, v.wType == DBTYPE_R4 ? 7 : 15, x));
    case Kind::Text: {
        NumResult r = ParseExact(v.wide, x);
        return StatusOf(r);
    }
    default:
        return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

// Unlike ToExact, a floating source passes through unchanged, including infinities and NaN, so
// callers that cannot take those test for them.
DBSTATUS ToDouble(const Value& v, double& d) {
    switch (v.kind) {
    case Kind::Empty: d = 0; return DBSTATUS_S_OK;
    case Kind::Signed: d = static_cast<double>(v.i); return DBSTATUS_S_OK;
    case Kind::Unsigned: d = static_cast<double>(v.u); return DBSTATUS_S_OK;
    case Kind::Exact: d = DoubleFromExact(v.x); return DBSTATUS_S_OK;
    case Kind::Bool: d = v.b ? -1.0 : 0.0; return DBSTATUS_S_OK;
    case Kind::Real:
    case Kind::OleDate: d = v.d; return DBSTATUS_S_OK;
    case Kind::Text: return StatusOf(ParseDouble(v.wide, d));
    default: return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

// Whether (neg, mag) fits the integer type; writes it when it does.
DBSTATUS StoreInteger(bool neg, u128 mag, DBTYPE wDst, void* pDst) {
    // The sign is checked before the range, so -300 into UI1 reports a sign mismatch rather than
    // an overflow.
    if (neg && mag != 0 && IsUnsignedType(wDst))
        return DBSTATUS_E_SIGNMISMATCH;
    u128 limit;  // the largest magnitude of the sign
    switch (wDst) {
    // The negative side reaches one further than the positive: for I1, magnitude 128 is accepted
    // with neg set and refused without it.
    case DBTYPE_I1: limit = neg ? 128u : 127u; break;
    case DBTYPE_I2: limit = neg ? 32768u : 32767u; break;
    case DBTYPE_I4: limit = neg ? 2147483648u : 2147483647u; break;
    case DBTYPE_I8: limit = neg ? u128{1} << 63 : (u128{1} << 63) - 1; break;
    case DBTYPE_UI1: limit = 0xFFu; break;
    case DBTYPE_UI2: limit = 0xFFFFu; break;
    case DBTYPE_UI4: limit = 0xFFFFFFFFu; break;
    default: limit = std::numeric_limits<uint64_t>::max(); break;
    }
    if (mag > limit)
        return DBSTATUS_E_DATAOVERFLOW;
    uint64_t bits = static_cast<uint64_t>(mag);
    // For -1 the magnitude 1 becomes 64 one bits, and the casts below keep the low part: 0xFF for
    // I1, 0xFFFF for I2. One store per width therefore serves the signed and the unsigned type
    // alike.
    if (neg)
        bits = ~bits + 1;  // two's complement of the magnitude
    switch (wDst) {
    case DBTYPE_I1: case DBTYPE_UI1: Store(pDst, static_cast<uint8_t>(bits)); break;
    case DBTYPE_I2: case DBTYPE_UI2: Store(pDst, static_cast<uint16_t>(bits)); break;
    case DBTYPE_I4: case DBTYPE_UI4: Store(pDst, static_cast<uint32_t>(bits)); break;
    default: Store(pDst, bits); break;
    }
    return DBSTATUS_S_OK;
}

DBSTATUS WriteInteger(const Value& v, DBTYPE wDst, void* pDst) {
    if (v.kind == Kind::Bool) {
        // True is -1, and 1 for the unsigned types that cannot hold -1.
        return StoreInteger(v.b && !IsUnsignedType(wDst), v.b ? 1 : 0, wDst, pDst);
    }
    // Floating sources skip ToExact and its digit limit, and are rounded to a whole number
    // directly.
    if (v.kind == Kind::Real || v.kind == Kind::OleDate) {
        if (std::isnan(v.d))
            return DBSTATUS_E_CANTCONVERTVALUE;
        double r = RoundHalfEven(v.d);
        // Tested after rounding, so a small negative such as -0.3, which rounds to zero, still
        // converts to an unsigned type.
        if (r < 0 && IsUnsignedType(wDst))
            return DBSTATUS_E_SIGNMISMATCH;
        // The bound is 2 to the power of 64, past what the integer types here can hold. It also
        // stops infinities, so the cast to a 128-bit integer below stays defined.
        if (!(std::fabs(r) < 18446744073709551616.0))
            return DBSTATUS_E_DATAOVERFLOW;
        return StoreInteger(r < 0, static_cast<u128>(std::fabs(r)), wDst, pDst);
    }
    Exact x;
    DBSTATUS s = ToExact(v, x);
    // A negative number too large even for Exact is still reported as a sign mismatch for unsigned
    // types, in line with StoreInteger.
    if (s == DBSTATUS_E_DATAOVERFLOW && x.neg && IsUnsignedType(wDst))
        return DBSTATUS_E_SIGNMISMATCH;
    if (s != DBSTATUS_S_OK)
        return s;
    bool neg;
    u128 mag;
    IntegerFromExact(x, neg, mag);
    return StoreInteger(neg, mag, wDst, pDst);
}

DBSTATUS WriteReal(const Value& v, DBTYPE wDst, void* pDst) {
    double d;
    DBSTATUS s = ToDouble(v, d);
    if (s != DBSTATUS_S_OK)
        return s;
    if (wDst == DBTYPE_R8) {
        Store(pDst, d);
        return DBSTATUS_S_OK;
    }
    // Only finite values can overflow an R4. Infinity and NaN exist in that type too and are
    // passed on.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return DBSTATUS_E_DATAOVERFLOW;
    Store(pDst, static_cast<float>(d));
    return DBSTATUS_S_OK;
}

DBSTATUS WriteCurrency(const Value& v, void* pDst) {
    Exact x;
    DBSTATUS s = ToExact(v, x);
    if (s != DBSTATUS_S_OK)
        return s;
    // Brings the magnitude to CY's unit of one ten-thousandth: 1.5 arrives as 15 at scale 1 and
    // becomes 15000.
    if (Rescale(x, 4) != NumResult::Ok)
        return DBSTATUS_E_DATAOVERFLOW;
    // The range is that of a signed 64-bit integer, so the largest CY is 922337203685477.5807, and
    // the lowest has a last digit of 8.
    u128 limit = x.neg ? u128{1} << 63 : (u128{1} << 63) - 1;
    if (x.mag > limit)
        return DBSTATUS_E_DATAOVERFLOW;
    uint64_t bits = static_cast<uint64_t>(x.mag);
    if (x.neg)
        bits = ~bits + 1;
    CY cy;
    cy.int64 = static_cast<LONGLONG>(bits);
    Store(pDst, cy);
    return DBSTATUS_S_OK;
}

// A DECIMAL keeps the scale of the value (at most 28) unless the caller
// fixes it; digits are dropped from the right until the magnitude fits 96 bits.
DBSTATUS MakeDecimal(const Value& v, int fixedScale, DECIMAL& dec) {
    // Writes into a local struct of the caller rather than the destination, so both the DECIMAL
    // and the VARIANT writers can use it. dec is filled only when the result is DBSTATUS_S_OK.
    Exact x;
    DBSTATUS s = ToExact(v, x);
    if (s != DBSTATUS_S_OK)
        return s;
    const u128 limit = u128{1} << 96;
    // A fixedScale below zero means the caller left the scale open. A scale the caller did fix is
    // kept even when the value then no longer fits, which ends in an overflow.
    if (fixedScale >= 0) {
        if (Rescale(x, fixedScale) != NumResult::Ok)
            return DBSTATUS_E_DATAOVERFLOW;
    } else {
        if (x.scale > 28)
            Rescale(x, 28);
        // Gives up one decimal place per pass. A magnitude of 2 to the power of 96 at scale 1 is
        // too large by one; a single pass divides it by ten and it fits at scale 0.
        while (x.mag >= limit && x.scale > 0)
            Rescale(x, x.scale - 1);
    }
    // Still too large with no decimal places left to drop: the whole part itself needs more than
    // 96 bits.
    if (x.mag >= limit)
        return DBSTATUS_E_DATAOVERFLOW;
    std::memset(&dec, 0, sizeof dec);
    dec.scale = static_cast<BYTE>(x.scale);
    dec.sign = x.neg ? DECIMAL_NEG : 0;
    dec.Hi32 = static_cast<ULONG>(x.mag >> 64);
    dec.Lo64 = static_cast<ULONGLONG>(x.mag);
    return DBSTATUS_S_OK;
}

DBSTATUS WriteNumeric(const Value& v, BYTE bPrecision, BYTE bScale, void* pDst) {
    Exact x;
    DBSTATUS s = ToExact(v, x);
    if (s != DBSTATUS_S_OK)
        return s;
    // The requested scale is applied first, because the precision limit below counts digits at
    // that scale.
    if (Rescale(x, bScale) != NumResult::Ok)
        return DBSTATUS_E_DATAOVERFLOW;
    u128 limit = 1;
    // The limit is 10 to the power of the precision. Precision 5 gives 100000, so at scale 2 the
    // largest value is 999.99. Produce keeps the precision at 38 or less, and 10 to the power of
    // 38 still fits in 128 bits.
    for (int k = 0; k < bPrecision; ++k)
        limit *= 10;
    if (x.mag >= limit)
        return DBSTATUS_E_DATAOVERFLOW;
    DB_NUMERIC num;
    std::memset(&num, 0, sizeof num);
    num.precision = bPrecision;
    num.scale = bScale;
    num.sign = x.neg ? 0 : 1;
    u128 m = x.mag;
    // Low byte first, the mirror of the loop in ReadSource: 12345 is written as 0x39, 0x30 and
    // then zeros.
    for (int k = 0; k < DB_MAX_NUMERIC_LEN; ++k, m >>= 8)
        num.val[k] = static_cast<BYTE>(m);
    Store(pDst, num);
    return DBSTATUS_S_OK;
}

// Folds ASCII letters only, which is enough for the two English words it is used with and keeps
// the result independent of the locale.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Strips spaces and tabs but no other white space. The result is a view into the caller's string,
// which must outlive it.
std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    return s;
}

// Text is tried as a word first and as a number second, so " TRUE ", "1" and "-0.5" are all true,
// while "0.00" is false.
DBSTATUS ToBool(const Value& v, bool& b) {
    switch (v.kind) {
    case Kind::Bool: b = v.b; return DBSTATUS_S_OK;
    case Kind::Real:
    case Kind::OleDate:
        if (std::isnan(v.d))
            return DBSTATUS_E_CANTCONVERTVALUE;
        // Not rounded first, so 0.3 is true here although it becomes 0 as an integer.
        b = v.d != 0;
        return DBSTATUS_S_OK;
    case Kind::Text: {
        std::u16string_view t = TrimBlanks(v.wide);
        if (EqualsIgnoreCase(t, u"True")) {
            b = true;
            return DBSTATUS_S_OK;
        }
        if (EqualsIgnoreCase(t, u"False")) {
            b = false;
            return DBSTATUS_S_OK;
        }
        Exact x;
        NumResult r = ParseExact(t, x);
        if (r == NumResult::Invalid)
            return DBSTATUS_E_CANTCONVERTVALUE;
        b = r == NumResult::Overflow || x.mag != 0;  // an overflowing number is not zero
        return DBSTATUS_S_OK;
    }
    default: {
        // Integers, exact decimals and empty values reach this point. Only a zero magnitude is
        // false, whatever the scale, and an empty value is therefore false.
        Exact x;
        DBSTATUS s = ToExact(v, x);
        b = x.mag != 0;
        return s;
    }
    }
}

// ---------------------------------------------------------------- dates
// The calendar value of a Value, checked. `form` tells which parts it has.
DBSTATUS ToStamp(const Value& v, Stamp& s, TextDateForm& form) {
    // Numbers are not accepted as dates here. ToOleDate alone reads them as day counts, so an
    // integer can become a DATE but not a DBTIMESTAMP.
    switch (v.kind) {
    case Kind::OleDate:
        if (std::isnan(v.d))
            return DBSTATUS_E_CANTCONVERTVALUE;
        if (!StampFromOleDate(v.d, s))
            return DBSTATUS_E_DATAOVERFLOW;
        form = TextDateForm::Timestamp;
        return DBSTATUS_S_OK;
    case Kind::Calendar:
        s = v.ts;
        // Only the time is checked, since the date in the Stamp is the placeholder set by
        // ReadSource and not part of the value.
        if (v.wType == DBTYPE_DBTIME) {
            form = TextDateForm::Time;
            return IsValidTime(s) ? DBSTATUS_S_OK : DBSTATUS_E_CANTCONVERTVALUE;
        }
        form = v.wType == DBTYPE_DBDATE ? TextDateForm::Date : TextDateForm::Timestamp;
        return IsValidDate(s) && IsValidTime(s) ? DBSTATUS_S_OK : DBSTATUS_E_CANTCONVERTVALUE;
    case Kind::Text:
        return ParseStampText(v.wide, s, form) ? DBSTATUS_S_OK : DBSTATUS_E_CANTCONVERTVALUE;
    default:
        return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

bool HasTime(const Stamp& s) { return s.hour != 0 || s.minute != 0 || s.second != 0 || s.fraction != 0; }

// The common route to a DATE, used for DBTYPE_DATE and for dates placed in a VARIANT. An OleDate
// source is handed on without a range check.
DBSTATUS ToOleDate(const Value& v, double& d) {
    if (v.kind == Kind::OleDate) {
        d = v.d;
        return DBSTATUS_S_OK;
    }
    if (v.kind == Kind::Calendar || v.kind == Kind::Text) {
        Stamp s;
        TextDateForm form;
        DBSTATUS st = ToStamp(v, s, form);
        if (st != DBSTATUS_S_OK)
            return st;
        return OleDateFromStamp(s, d) ? DBSTATUS_S_OK : DBSTATUS_E_DATAOVERFLOW;
    }
    DBSTATUS st = ToDouble(v, d);
    if (st != DBSTATUS_S_OK)
        return st;
    if (std::isnan(d))
        return DBSTATUS_E_CANTCONVERTVALUE;
    // OLE Automation dates run from the year 100, day -657434, to 9999-12-31, day 2958465. The
    // open bounds one day further out leave room for the time fraction on the first and last day.
    if (!(d > -657435.0 && d < 2958466.0))
        return DBSTATUS_E_DATAOVERFLOW;
    return DBSTATUS_S_OK;
}

DBSTATUS WriteCalendar(const Value& v, DBTYPE wDst, void* pDst) {
    if (wDst == DBTYPE_DATE) {
        double d;
        DBSTATUS st = ToOleDate(v, d);
        if (st == DBSTATUS_S_OK)
            Store(pDst, d);
        return st;
    }
    Stamp s;
    TextDateForm form;
    DBSTATUS st = ToStamp(v, s, form);
    if (st != DBSTATUS_S_OK)
        return st;
    switch (wDst) {
    case DBTYPE_DBDATE: {
        // A source that is only a time has no date to give. Failing here keeps the placeholder
        // 1899-12-30 from reaching the consumer as if it were data.
        if (form == TextDateForm::Time)
            return DBSTATUS_E_CANTCONVERTVALUE;
        DBDATE dt{static_cast<SHORT>(s.year), static_cast<USHORT>(s.month), static_cast<USHORT>(s.day)};
        Store(pDst, dt);
        // The date is still written when a time of day is lost; the status tells the consumer.
        // Midnight counts as no time, so it gives S_OK.
        return HasTime(s) ? DBSTATUS_S_TRUNCATED : DBSTATUS_S_OK;
    }
    case DBTYPE_DBTIME: {
        // The reverse case: a pure date is refused rather than turned into midnight.
        if (form == TextDateForm::Date)
            return DBSTATUS_E_CANTCONVERTVALUE;
        DBTIME tm{static_cast<USHORT>(s.hour), static_cast<USHORT>(s.minute), static_cast<USHORT>(s.second)};
        Store(pDst, tm);
        // Only lost fractions of a second count as truncation. A date that was dropped is not
        // reported.
        return s.fraction != 0 ? DBSTATUS_S_TRUNCATED : DBSTATUS_S_OK;
    }
    case DBTYPE_DBTIMESTAMP: {
        if (form == TextDateForm::Time)
            return DBSTATUS_E_CANTCONVERTVALUE;
        DBTIMESTAMP t{static_cast<SHORT>(s.year), static_cast<USHORT>(s.month), static_cast<USHORT>(s.day),
                      static_cast<USHORT>(s.hour), static_cast<USHORT>(s.minute), static_cast<USHORT>(s.second),
                      s.fraction};
        Store(pDst, t);
        return DBSTATUS_S_OK;
    }
    case DBTYPE_FILETIME: {
        if (form == TextDateForm::Time)
            return DBSTATUS_E_CANTCONVERTVALUE;
        uint64_t ticks;
        if (!FileTimeFromStamp(s, ticks))
            return DBSTATUS_E_DATAOVERFLOW;
        // FILETIME holds the low half first; the cast keeps the lower 32 bits of the ticks.
        FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        Store(pDst, ft);
        return DBSTATUS_S_OK;
    }
    default:
        return DBSTATUS_E_CANTCONVERTVALUE;
    }
}

// ---------------------------------------------------------------- GUIDs and bytes
std::string FormatGuid(const GUID& g) {
    // The text has 38 characters and a terminator, which fits in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Returns -1 for a character that is not a hex digit, so callers must test the sign before using
// the result.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads exactly count digits from the front and ignores what follows, which lets ParseGuid pass
// the whole rest of the string. "1A" with count 2 gives 1 * 16 + 10 = 26.
bool ParseHex(std::u16string_view s, size_t count, uint64_t& out) {
    if (s.size() < count)
        return false;
    out = 0;
    for (size_t i = 0; i < count; ++i) {
        int h = HexDigit(s[i]);
        if (h < 0)
            return false;
        out = (out << 4) | static_cast<unsigned>(h);
    }
    return true;
}

bool ParseGuid(std::u16string_view t, GUID& g) {
    t = TrimBlanks(t);
    // Accepts only the braced form with 8-4-4-4-12 digits. That is 38 characters, with hyphens at
    // 9, 14, 19 and 24, and the size is tested first so that the indexing stays in range.
    if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
        t[24] != u'-')
        return false;
    uint64_t v;
    if (!ParseHex(t.substr(1), 8, v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ParseHex(t.substr(10), 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ParseHex(t.substr(15), 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Start of each of the last eight bytes. The step from 22 to 25 jumps over the hyphen at 24.
    static const size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int k = 0; k < 8; ++k) {
        if (!ParseHex(t.substr(kPos[k]), 2, v))
            return false;
        g.Data4[k] = static_cast<uint8_t>(v);
    }
    return true;
}

// Text is read as pairs of hex digits without blanks or a prefix: "0A1f" gives the bytes 0x0A and
// 0x1F. An odd number of digits fails, and empty text gives no bytes.
DBSTATUS ToBytes(const Value& v, std::vector<BYTE>& out) {
    if (v.kind == Kind::Text) {
        const std::u16string& t = v.wide;
        if (t.size() % 2 != 0)
            return DBSTATUS_E_CANTCONVERTVALUE;
        out.resize(t.size() / 2);
        for (size_t k = 0; k < out.size(); ++k) {
            int hi = HexDigit(t[2 * k]);
            int lo = HexDigit(t[2 * k + 1]);
            if (hi < 0 || lo < 0)
                return DBSTATUS_E_CANTCONVERTVALUE;
            out[k] = static_cast<BYTE>(hi * 16 + lo);
        }
        return DBSTATUS_S_OK;
    }
    // Bytes as they are; a fixed-length value as its memory image.
    out = v.bytes;
    return DBSTATUS_S_OK;
}

// ---------------------------------------------------------------- text
DBSTATUS ToText(const Value& v, std::u16string& out) {
    // GUIDs and bytes are written in forms that ParseGuid and ToBytes can read back.
    switch (v.kind) {
    case Kind::Empty: out.clear(); return DBSTATUS_S_OK;
    case Kind::Text: out = v.wide; return DBSTATUS_S_OK;
    case Kind::Signed: out = WideFromAscii(std::to_string(v.i)); return DBSTATUS_S_OK;
    case Kind::Unsigned: out = WideFromAscii(std::to_string(v.u)); return DBSTATUS_S_OK;
    // The same digit counts as in ToExact, so a floating value shows the same precision as text
    // and as a decimal.
    case Kind::Real: out = WideFromAscii(FormatDouble(v.d, v.wType == DBTYPE_R4 ? 7 : 15)); return DBSTATUS_S_OK;
    case Kind::Exact: out = WideFromAscii(FormatExact(v.x, v.wType == DBTYPE_CY)); return DBSTATUS_S_OK;
    case Kind::Bool: out = v.b ? u"True" : u"False"; return DBSTATUS_S_OK;
    case Kind::Guid: out = WideFromAscii(FormatGuid(v.g)); return DBSTATUS_S_OK;
    case Kind::Bytes: {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        out.clear();
        for (BYTE b : v.bytes) {
            // The high half of the byte comes first: 0x1F gives "1F".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        return DBSTATUS_S_OK;
    }
    case Kind::OleDate:
    case Kind::Calendar: {
        Stamp s;
        TextDateForm form;
        DBSTATUS st = ToStamp(v, s, form);
        if (st != DBSTATUS_S_OK)
            return st;
        // The form decides which parts are shown, so a DBTIME prints without its placeholder date
        // and a DBDATE without a midnight.
        if (form == TextDateForm::Date)
            out = WideFromAscii(FormatDate(s));
        else if (form == TextDateForm::Time)
            out = WideFromAscii(FormatTime(s));
        else
            out = WideFromAscii(FormatTimestamp(s));
        return DBSTATUS_S_OK;
    }
    }
    return DBSTATUS_E_CANTCONVERTVALUE;
}

// Where a variable-length result goes: a consumer buffer of cbMax bytes, or
// (DBTYPE_BYREF) a new task-memory block whose address is written.
struct Sink {
    // Receives the data itself, or with byRef just the pointer to the new block.
    void* pDst;
    // Includes the room for a terminator, and plays no part when byRef is set.
    DBLENGTH cbMax;
    bool byRef;
    bool fixedLength;
};

// Copies data (unitSize bytes per character, or raw bytes when terminated is
// false). Truncation keeps whole characters, whole UTF-8 sequences and whole
// surrogate pairs; the length reported is the full length without terminator.
Outcome WriteVariable(const void* data, size_t cbData, size_t unitSize, bool terminated, const Sink& sink,
                      char16_t pad) {
    // Text callers pass their unit size and terminated = true; raw bytes pass 1 and false. These
    // two arguments decide how a cut is adjusted and what fills the rest of a fixed-length buffer.
    Outcome o;
    size_t cbTerm = terminated ? unitSize : 0;
    if (sink.byRef) {
        // At least one byte is requested, so an empty result still gets a block of its own that
        // the consumer releases with CoTaskMemFree. No truncation happens on this path.
        BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(cbData + cbTerm > 0 ? cbData + cbTerm : 1));
        if (block == nullptr) {
            o.hr = E_OUTOFMEMORY;
            return o;
        }
        if (cbData)
            std::memcpy(block, data, cbData);
        std::memset(block + cbData, 0, cbTerm);
        Store(sink.pDst, static_cast<void*>(block));
        o.length = cbData;
        return o;
    }
    BYTE* dst = static_cast<BYTE*>(sink.pDst);
    // The terminator's space is set aside first. The comparison guards the unsigned subtraction,
    // which would wrap to a huge size when cbMax is smaller.
    size_t cbRoom = sink.cbMax >= cbTerm ? static_cast<size_t>(sink.cbMax) - cbTerm : 0;
    if (sink.cbMax < cbTerm) {
        // No room even for the terminator.
        o.status = cbData == 0 && !terminated ? DBSTATUS_S_OK : DBSTATUS_S_TRUNCATED;
        o.length = cbData;
        return o;
    }
    size_t cbCopy = cbData;
    if (cbData > cbRoom) {
        // Rounds down to whole units, so an odd byte of a WSTR buffer stays unused. "abcd" into 8
        // bytes leaves 6 for text: "abc" and a terminator are written, and the reported length is
        // 8.
        cbCopy = cbRoom - cbRoom % unitSize;
        const BYTE* src = static_cast<const BYTE*>(data);
        if (unitSize == 2 && cbCopy >= 2) {
            char16_t last = Load<char16_t>(src + cbCopy - 2);
            // A high surrogate in last place has its partner beyond the cut, so it is dropped too
            // rather than left as half a character.
            if (last >= 0xD800 && last <= 0xDBFF)
                cbCopy -= 2;
        } else if (unitSize == 1 && terminated) {
            // Back off to the first byte of a cut UTF-8 sequence.
            size_t k = cbCopy;
            // src[k] is the first byte left out, and reading it is in bounds because the data is
            // longer than the copy. For bytes 61 C3 A9 with room for 2, A9 is a continuation byte,
            // so k moves to 1, where C3 starts the sequence, and only 61 is copied.
            while (k > 0 && (src[k] & 0xC0) == 0x80)
                --k;
            cbCopy = k;
        }
        o.status = DBSTATUS_S_TRUNCATED;
    }
    if (cbCopy)
        std::memcpy(dst, data, cbCopy);
    size_t cbEnd = cbCopy;
    if (sink.fixedLength && o.status == DBSTATUS_S_OK) {
        // A fixed-length destination is filled to its size: blanks after
        // text, zeros after bytes.
        for (; cbEnd + unitSize <= cbRoom; cbEnd += unitSize) {
            if (unitSize == 2)
                Store(dst + cbEnd, pad);
            else
                dst[cbEnd] = terminated ? static_cast<BYTE>(pad) : 0;
        }
        // The padding counts towards the length here. "ab" as WSTR into a fixed 10-byte buffer has
        // 8 bytes of room, gets two blanks, and reports 8 instead of 4.
        o.length = cbEnd;
    } else {
        o.length = cbData;
    }
    // Clears nothing for raw bytes, where cbTerm is 0. For text cbEnd is at most cbRoom, so the
    // terminator falls in the space set aside for it.
    std::memset(dst + cbEnd, 0, cbTerm);
    return o;
}

Outcome WriteTextResult(const Value& v, DBTYPE wDstBase, const Sink& sink) {
    Outcome o;
    if (wDstBase == DBTYPE_STR) {
        std::string narrow;
        if (v.hasNarrow) {
            narrow = v.narrow;
        } else {
            std::u16string wide;
            o.status = ToText(v, wide);
            if (o.status != DBSTATUS_S_OK)
                return o;
            narrow = Utf8FromWide(wide);
        }
        return WriteVariable(narrow.data(), narrow.size(), 1, true, sink, u' ');
    }
    std::u16string wide;
    o.status = ToText(v, wide);
    if (o.status != DBSTATUS_S_OK)
        return o;
    if (wDstBase == DBTYPE_WSTR)
        return WriteVariable(wide.data(), wide.size() * sizeof(char16_t), 2, true, sink, u' ');
    // DBTYPE_BSTR: the consumer frees the string.
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (bstr == nullptr) {
        o.hr = E_OUTOFMEMORY;
        return o;
    }
    Store(sink.pDst, bstr);
    // The length of a BSTR result is that of the pointer in the consumer's buffer, not of the
    // string.
    o.length = sizeof(BSTR);
    return o;
}

// ---------------------------------------------------------------- VARIANT
Outcome WriteVariantResult(const Value& v, void* pDst) {
    // Builds the VARIANT in a local and copies it to the destination only on success, so a failed
    // conversion leaves the consumer's memory untouched.
    Outcome o;
    VARIANT var;
    VariantInit(&var);
    DBSTATUS s = DBSTATUS_S_OK;
    switch (v.kind) {
    case Kind::Empty: break;
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Real:
        var.vt = v.wType;  // I1 ... UI8, R4, R8: the same numbers as VARTYPE
        // Copies the raw image taken by ReadSource, which is at most 8 bytes for these types. This
        // keeps the value exact and its width in step with vt.
        std::memcpy(&var.llVal, v.bytes.data(), v.bytes.size());
        break;
    case Kind::Bool:
        var.vt = VT_BOOL;
        var.boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case Kind::Exact:
        if (v.wType == DBTYPE_CY) {
            var.vt = VT_CY;
            std::memcpy(&var.cyVal, v.bytes.data(), sizeof(CY));
        } else {
            DECIMAL dec;
            s = MakeDecimal(v, -1, dec);
            var.decVal = dec;
            // The type is set after the value because the DECIMAL covers the whole VARIANT and its
            // reserved first word is vt. In the other order the assignment would overwrite the
            // type.
            var.vt = VT_DECIMAL;
        }
        break;
    case Kind::OleDate:
    case Kind::Calendar:
        // DATE is the only date type a VARIANT has, so DBDATE, DBTIME, DBTIMESTAMP and FILETIME
        // are all reduced to it.
        s = ToOleDate(v, var.date);
        var.vt = VT_DATE;
        break;
    case Kind::Guid:
    // A VARIANT has no GUID type, so a GUID travels as its braced text in a BSTR.
    case Kind::Text: {
        std::u16string wide;
        s = ToText(v, wide);
        if (s == DBSTATUS_S_OK) {
            var.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
            if (var.bstrVal == nullptr) {
                o.hr = E_OUTOFMEMORY;
                return o;
            }
            // Set only once the string exists, so the VariantClear on the failure path never meets
            // a BSTR type without its string.
            var.vt = VT_BSTR;
        }
        break;
    }
    case Kind::Bytes:
        s = DBSTATUS_E_CANTCONVERTVALUE;
        break;
    }
    o.status = s;
    if (s != DBSTATUS_S_OK) {
        VariantClear(&var);
        return o;
    }
    // The struct is copied as it stands and ownership of its BSTR goes with it, so there is no
    // VariantClear on this path.
    Store(pDst, var);
    o.length = sizeof(VARIANT);
    return o;
}

bool IsVariableLength(DBTYPE wBase) { return wBase == DBTYPE_STR || wBase == DBTYPE_WSTR || wBase == DBTYPE_BYTES; }

// Where the request's variable-length result goes.
Sink SinkOf(const Request& req) {
    return Sink{req.pDst, req.cbDstMaxLength, (req.wDstType & DBTYPE_BYREF) != 0,
                (req.dwFlags & DBDATACONVERT_DSTISFIXEDLENGTH) != 0};
}

// Writes the value as the destination type. The pair is in the matrix.
Outcome Produce(const Value& v, const Request& req) {
    // The writers see the base type only; the by-reference bit lives on in the sink.
    DBTYPE wDst = req.wDstType & ~DBTYPE_BYREF;
    Sink sink = SinkOf(req);
    Outcome o;
    switch (wDst) {
    case DBTYPE_STR:
    case DBTYPE_WSTR:
    case DBTYPE_BSTR:
        return WriteTextResult(v, wDst, sink);
    case DBTYPE_BYTES: {
        std::vector<BYTE> bytes;
        o.status = ToBytes(v, bytes);
        if (o.status != DBSTATUS_S_OK)
            return o;
        return WriteVariable(bytes.data(), bytes.size(), 1, false, sink, 0);
    }
    case DBTYPE_VARIANT:
        return WriteVariantResult(v, req.pDst);
    case DBTYPE_I1: case DBTYPE_I2: case DBTYPE_I4: case DBTYPE_I8:
    case DBTYPE_UI1: case DBTYPE_UI2: case DBTYPE_UI4: case DBTYPE_UI8:
        o.status = WriteInteger(v, wDst, req.pDst);
        break;
    case DBTYPE_R4:
    case DBTYPE_R8:
        o.status = WriteReal(v, wDst, req.pDst);
        break;
    case DBTYPE_CY:
        o.status = WriteCurrency(v, req.pDst);
        break;
    case DBTYPE_DECIMAL: {
        // -1 tells MakeDecimal to keep the value's own scale. bScale is read only when the caller
        // set the flag.
        int fixedScale = -1;
        if (req.dwFlags & DBDATACONVERT_DECIMALSCALE) {
            if (req.bScale > 28) {
                o.hr = E_INVALIDARG;
                return o;
            }
            fixedScale = req.bScale;
        }
        DECIMAL dec;
        o.status = MakeDecimal(v, fixedScale, dec);
        if (o.status == DBSTATUS_S_OK)
            Store(req.pDst, dec);
        break;
    }
    case DBTYPE_NUMERIC: {
        // A precision of 0 means unspecified and becomes the maximum of 38. The check below then
        // upholds what WriteNumeric expects: precision at most 38 and scale not above precision.
        BYTE precision = req.bPrecision != 0 ? req.bPrecision : 38;
        if (precision > 38 || req.bScale > precision) {
            o.hr = E_INVALIDARG;
            return o;
        }
        o.status = WriteNumeric(v, precision, req.bScale, req.pDst);
        break;
    }
    case DBTYPE_BOOL: {
        bool b = false;
        o.status = ToBool(v, b);
        if (o.status == DBSTATUS_S_OK)
            Store(req.pDst, b ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    }
    case DBTYPE_DATE:
    case DBTYPE_DBDATE:
    case DBTYPE_DBTIME:
    case DBTYPE_DBTIMESTAMP:
    case DBTYPE_FILETIME:
        o.status = WriteCalendar(v, wDst, req.pDst);
        break;
    case DBTYPE_GUID: {
        GUID g{};
        // Three sources can give a GUID: a GUID, exactly 16 bytes taken as its memory image, or
        // text that ParseGuid accepts. g is stored only if one of them succeeded.
        if (v.kind == Kind::Guid)
            g = v.g;
        else if (v.kind == Kind::Bytes && v.bytes.size() == sizeof(GUID))
            std::memcpy(&g, v.bytes.data(), sizeof g);
        else if (v.kind != Kind::Text || !ParseGuid(v.wide, g))
            o.status = DBSTATUS_E_CANTCONVERTVALUE;
        if (o.status == DBSTATUS_S_OK)
            Store(req.pDst, g);
        break;
    }
    default:
        o.status = DBSTATUS_E_CANTCONVERTVALUE;
        break;
    }
    // Covers the fixed-size destinations that leave the switch by break. Text, bytes and VARIANT
    // have returned with their own length by then.
    if (o.status == DBSTATUS_S_OK || o.status == DBSTATUS_S_TRUNCATED)
        o.length = FixedSize(wDst);
    return o;
}

// Keeps an HRESULT that already failed, such as E_OUTOFMEMORY, and otherwise maps the status to
// one. A failing status also clears the length, so a writer need not do so.
Outcome Finish(Outcome o) {
    if (FAILED(o.hr))
        return o;
    switch (o.status) {
    case DBSTATUS_S_OK:
    case DBSTATUS_S_TRUNCATED:
    case DBSTATUS_S_ISNULL:
        o.hr = S_OK;
        break;
    default:
        o.hr = DB_E_ERRORSOCCURRED;
        o.length = 0;
        break;
    }
    return o;
}

constexpr DBDATACONVERT kKnownFlags = DBDATACONVERT_SETDATABEHAVIOR | DBDATACONVERT_LENGTHFROMNTS |
                                      DBDATACONVERT_DSTISFIXEDLENGTH | DBDATACONVERT_DECIMALSCALE;

}  // namespace

Outcome Convert(const Request& req) {
    Outcome o;
    // Unknown flag bits are refused outright instead of being ignored.
    if (req.dwFlags & ~kKnownFlags) {
        o.hr = E_INVALIDARG;
        return o;
    }
    if (!IsConversionSupported(req.wSrcType, req.wDstType)) {
        o.hr = DB_E_UNSUPPORTEDCONVERSION;
        o.status = DBSTATUS_E_BADACCESSOR;
        return o;
    }
    DBTYPE wSrc = req.wSrcType & ~DBTYPE_BYREF;
    DBTYPE wDst = req.wDstType & ~DBTYPE_BYREF;
    // Nulls are settled before the pointers are checked, so a null source needs neither a source
    // nor a destination address, and nothing is written.
    if (wSrc == DBTYPE_NULL || req.dbsSrcStatus == DBSTATUS_S_ISNULL) {
        o.status = DBSTATUS_S_ISNULL;
        return o;
    }
    // A truncated source value is still a value and is converted. Other statuses mean the source
    // buffer holds nothing usable.
    if (req.dbsSrcStatus != DBSTATUS_S_OK && req.dbsSrcStatus != DBSTATUS_S_TRUNCATED) {
        o.status = DBSTATUS_E_BADSTATUS;
        return Finish(o);
    }
    if (req.pDst == nullptr || (req.pSrc == nullptr && wSrc != DBTYPE_EMPTY)) {
        o.hr = E_INVALIDARG;
        return o;
    }
    const void* pSrc = req.pSrc;
    // Here the source address holds a pointer to the value. Past this block pSrc addresses the
    // value itself in both cases.
    if (req.wSrcType & DBTYPE_BYREF) {
        pSrc = Load<const void*>(req.pSrc);
        if (pSrc == nullptr) {
            o.status = DBSTATUS_E_CANTCONVERTVALUE;
            return Finish(o);
        }
    }
    // A fixed-length value of the destination's own type is copied as it
    // stands; NUMERIC takes the caller's precision and scale instead.
    DBLENGTH fixed = FixedSize(wSrc);
    // BSTR and VARIANT are excluded because copying their bytes would leave two owners for one
    // string; they go through paths that allocate a new one. DECIMAL is excluded only when the
    // caller asks for a particular scale.
    if (wSrc == wDst && fixed != 0 && wSrc != DBTYPE_BSTR && wSrc != DBTYPE_VARIANT && wSrc != DBTYPE_NUMERIC &&
        !(wSrc == DBTYPE_DECIMAL && (req.dwFlags & DBDATACONVERT_DECIMALSCALE))) {
        std::memcpy(req.pDst, pSrc, fixed);
        o.length = fixed;
        return o;
    }
    // Text and bytes into their own type are copied as they stand, with the
    // same cut and padding as any text result.
    if (wSrc == wDst && IsVariableLength(wSrc)) {
        Sink sink = SinkOf(req);
        // Bytes have no terminator to search for, so their length comes from the caller whatever
        // the flags say.
        if (wSrc == DBTYPE_BYTES)
            return Finish(WriteVariable(pSrc, static_cast<size_t>(req.cbSrcLength), 1, false, sink, 0));
        size_t unit = wSrc == DBTYPE_STR ? 1 : sizeof(char16_t);
        size_t len = TextLength(wSrc, pSrc, req.cbSrcLength, req.dwFlags);
        return Finish(WriteVariable(pSrc, len * unit, unit, true, sink, u' '));
    }
    if (wSrc == DBTYPE_VARIANT && wDst == DBTYPE_VARIANT) {
        VARIANT src = Load<VARIANT>(pSrc);
        VARIANT dst;
        VariantInit(&dst);
        // VariantCopy duplicates an owned string, so source and destination can be cleared
        // independently.
        HRESULT hr = VariantCopy(&dst, &src);
        // Running out of memory fails the call itself. Other failures concern this value alone and
        // become a conversion status.
        if (hr == E_OUTOFMEMORY) {
            o.hr = hr;
            return o;
        }
        if (FAILED(hr)) {
            o.status = DBSTATUS_E_CANTCONVERTVALUE;
            return Finish(o);
        }
        Store(req.pDst, dst);
        if (dst.vt == VT_NULL)
            o.status = DBSTATUS_S_ISNULL;  // the null is written as VT_NULL too
        else
            o.length = sizeof(VARIANT);
        return o;
    }
    Value v;
    o.status = ReadSource(wSrc, pSrc, req.cbSrcLength, req.dwFlags, v, 0);
    // A VT_NULL inside a VARIANT also leaves here: ReadSource reports S_ISNULL, and Finish turns
    // that into S_OK.
    if (o.status != DBSTATUS_S_OK)
        return Finish(o);
    // A VARIANT holds a value of another type, which must itself convert.
    if (v.wType != wSrc && !IsConversionSupported(v.wType, wDst)) {
        o.status = DBSTATUS_E_CANTCONVERTVALUE;
        return Finish(o);
    }
    return Finish(Produce(v, req));
}

HRESULT ConversionSize(DBTYPE wSrcType, DBTYPE wDstType, const DBLENGTH* pcbSrcLength, DBLENGTH* pcbDstLength,
                       const void* pSrc) {
    if (pcbDstLength == nullptr)
        return E_INVALIDARG;
    *pcbDstLength = 0;
    if (!IsConversionSupported(wSrcType, wDstType))
        return DB_E_UNSUPPORTEDCONVERSION;
    DBTYPE wSrc = wSrcType & ~DBTYPE_BYREF;
    DBTYPE wDst = wDstType & ~DBTYPE_BYREF;
    // With a by-reference destination the consumer's buffer holds just a pointer, whatever the
    // data's length.
    if (wDstType & DBTYPE_BYREF) {
        *pcbDstLength = sizeof(void*);
        return S_OK;
    }
    if (!IsVariableLength(wDst)) {
        *pcbDstLength = FixedSize(wDst);
        return S_OK;
    }
    DBLENGTH cbTerm = wDst == DBTYPE_STR ? 1 : wDst == DBTYPE_WSTR ? 2 : 0;
    // Text can be measured by its terminator and fixed types by their size, but bytes without a
    // length have no known end.
    if (pSrc != nullptr && wSrc == DBTYPE_BYTES && pcbSrcLength == nullptr)
        return E_INVALIDARG;
    if (pSrc != nullptr) {
        // Convert into task memory and measure.
        void* block = nullptr;
        // The by-reference form has no buffer limit, so the result is never cut and its length is
        // the full one. Without a source length the terminator is used to find the end of text.
        Request req{wSrcType, static_cast<DBTYPE>(wDst | DBTYPE_BYREF), pcbSrcLength ? *pcbSrcLength : 0, pSrc,
                    &block, 0, DBSTATUS_S_OK, 0, 0,
                    pcbSrcLength ? DBDATACONVERT_DEFAULT : DBDATACONVERT_LENGTHFROMNTS};
        Outcome o = Convert(req);
        if (o.hr == S_OK)
            CoTaskMemFree(block);
        // An error status of the value becomes the one HRESULT this function has for it, since it
        // returns no status.
        if (FAILED(o.hr))
            return o.hr == DB_E_ERRORSOCCURRED ? DB_E_CANTCONVERTVALUE : o.hr;
        *pcbDstLength = o.length + cbTerm;
        return S_OK;
    }
    // Without a value: the longest text a fixed-length type can give.
    DBLENGTH chars;
    switch (wSrc) {
    case DBTYPE_EMPTY: chars = 0; break;
    // Each count includes the sign where the type has one: "-128" takes 4 characters, "-32768"
    // takes 6 and "-2147483648" takes 11.
    case DBTYPE_I1: chars = 4; break;
    case DBTYPE_UI1: chars = 3; break;
    case DBTYPE_I2: chars = 6; break;
    case DBTYPE_UI2: chars = 5; break;
    case DBTYPE_I4: chars = 11; break;
    case DBTYPE_UI4: chars = 10; break;
    case DBTYPE_I8: chars = 20; break;
    case DBTYPE_UI8: chars = 20; break;
    case DBTYPE_R4: chars = 13; break;
    case DBTYPE_R8: chars = 22; break;
    // "-922337203685477.5808" has 21 characters: sign, 15 digits, point and 4 digits.
    case DBTYPE_CY: chars = 21; break;
    // Sign, 29 digits and the point make 31; for NUMERIC below, sign, 38 digits and the point make
    // 40.
    case DBTYPE_DECIMAL: chars = 31; break;
    case DBTYPE_NUMERIC: chars = 40; break;
    case DBTYPE_BOOL: chars = 5; break;
    case DBTYPE_DBDATE: chars = 10; break;
    case DBTYPE_DBTIME: chars = 8; break;
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
    case DBTYPE_FILETIME: chars = 29; break;
    case DBTYPE_GUID: chars = 38; break;
    case DBTYPE_STR:
    case DBTYPE_WSTR:
    case DBTYPE_BYTES: {
        if (pcbSrcLength == nullptr)
            return E_INVALIDARG;
        DBLENGTH cb = *pcbSrcLength;
        // Characters (or hex digits) the source can give.
        chars = wSrc == DBTYPE_BYTES ? cb * 2 : wSrc == DBTYPE_WSTR ? cb / 2 : cb;
        // Two hex digits make one byte, so text of 10 characters needs 5 bytes.
        if (wDst == DBTYPE_BYTES) {
            *pcbDstLength = wSrc == DBTYPE_BYTES ? cb : chars / 2;
            return S_OK;
        }
        if (wSrc == DBTYPE_WSTR && wDst == DBTYPE_STR) {
            *pcbDstLength = chars * 3 + cbTerm;  // up to three UTF-8 bytes per UTF-16 unit
            return S_OK;
        }
        break;
    }
    default:
        return E_INVALIDARG;  // BSTR and VARIANT sizes depend on the value
    }
    // Bytes from a fixed-length type are its memory image, so its own size applies rather than the
    // length of its text.
    if (wDst == DBTYPE_BYTES)
        *pcbDstLength = FixedSize(wSrc);
    else
        *pcbDstLength = chars * (wDst == DBTYPE_WSTR ? 2 : 1) + cbTerm;
    return S_OK;
}

}  // namespace dataconv
