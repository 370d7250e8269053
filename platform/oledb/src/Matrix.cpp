// Matrix.cpp - which type converts to which.
//
// One row per source type, one bit per destination type. The rows follow
// the families of the standard's conversion table: text converts to
// everything; numbers, booleans and dates among themselves where a value
// keeps its meaning; every fixed-length value to its raw bytes; VARIANT to
// everything (the value it holds decides at conversion time). DBTYPE_BYREF
// is accepted on every source type and on the variable-length destinations
// (STR, WSTR, BYTES), whose memory the library then takes from the task
// allocator.
#include "Convert.h"

namespace dataconv {
namespace {

// Bit positions of the types the library handles.
enum Slot : unsigned {
    S_EMPTY, S_NULL, S_I1, S_I2, S_I4, S_I8, S_UI1, S_UI2, S_UI4, S_UI8, S_R4, S_R8, S_CY, S_DECIMAL,
    S_NUMERIC, S_BOOL, S_DATE, S_DBDATE, S_DBTIME, S_DBTIMESTAMP, S_FILETIME, S_GUID, S_BYTES, S_STR,
    S_WSTR, S_BSTR, S_VARIANT, S_COUNT, S_NONE = S_COUNT
};

constexpr uint32_t Bit(Slot s) { return uint32_t{1} << s; }

Slot SlotOf(DBTYPE wBase) {
    switch (wBase) {
    case DBTYPE_EMPTY: return S_EMPTY;
    case DBTYPE_NULL: return S_NULL;
    case DBTYPE_I1: return S_I1;
    case DBTYPE_I2: return S_I2;
    case DBTYPE_I4: return S_I4;
    case DBTYPE_I8: return S_I8;
    case DBTYPE_UI1: return S_UI1;
    case DBTYPE_UI2: return S_UI2;
    case DBTYPE_UI4: return S_UI4;
    case DBTYPE_UI8: return S_UI8;
    case DBTYPE_R4: return S_R4;
    case DBTYPE_R8: return S_R8;
    case DBTYPE_CY: return S_CY;
    case DBTYPE_DECIMAL: return S_DECIMAL;
    case DBTYPE_NUMERIC: return S_NUMERIC;
    case DBTYPE_BOOL: return S_BOOL;
    case DBTYPE_DATE: return S_DATE;
    case DBTYPE_DBDATE: return S_DBDATE;
    case DBTYPE_DBTIME: return S_DBTIME;
    case DBTYPE_DBTIMESTAMP: return S_DBTIMESTAMP;
    case DBTYPE_FILETIME: return S_FILETIME;
    case DBTYPE_GUID: return S_GUID;
    case DBTYPE_BYTES: return S_BYTES;
    case DBTYPE_STR: return S_STR;
    case DBTYPE_WSTR: return S_WSTR;
    case DBTYPE_BSTR: return S_BSTR;
    case DBTYPE_VARIANT: return S_VARIANT;
    default: return S_NONE;
    }
}

constexpr uint32_t kText = Bit(S_STR) | Bit(S_WSTR) | Bit(S_BSTR);
constexpr uint32_t kIntegers = Bit(S_I1) | Bit(S_I2) | Bit(S_I4) | Bit(S_I8) | Bit(S_UI1) | Bit(S_UI2) |
                               Bit(S_UI4) | Bit(S_UI8);
constexpr uint32_t kNumbers = kIntegers | Bit(S_R4) | Bit(S_R8) | Bit(S_CY) | Bit(S_DECIMAL) | Bit(S_NUMERIC);
constexpr uint32_t kCalendar = Bit(S_DATE) | Bit(S_DBDATE) | Bit(S_DBTIME) | Bit(S_DBTIMESTAMP) | Bit(S_FILETIME);
constexpr uint32_t kAll = kText | kNumbers | kCalendar | Bit(S_BOOL) | Bit(S_GUID) | Bit(S_BYTES) |
                          Bit(S_VARIANT);

// Destinations of a number, a boolean and an OLE Automation date; all three
// are numbers to OLE Automation.
constexpr uint32_t kFromNumber = kText | kNumbers | Bit(S_BOOL) | Bit(S_DATE) | Bit(S_BYTES) | Bit(S_VARIANT);
// Destinations of a calendar value that has a date.
constexpr uint32_t kFromCalendar = kText | Bit(S_DATE) | Bit(S_DBDATE) | Bit(S_DBTIME) | Bit(S_DBTIMESTAMP) |
                                   Bit(S_FILETIME) | Bit(S_BYTES) | Bit(S_VARIANT);

constexpr uint32_t kMatrix[S_COUNT] = {
    /* EMPTY       */ kText | kNumbers | Bit(S_BOOL) | Bit(S_DATE) | Bit(S_VARIANT),
    /* NULL        */ kAll,
    /* I1          */ kFromNumber,
    /* I2          */ kFromNumber,
    /* I4          */ kFromNumber,
    /* I8          */ kFromNumber,
    /* UI1         */ kFromNumber,
    /* UI2         */ kFromNumber,
    /* UI4         */ kFromNumber,
    /* UI8         */ kFromNumber,
    /* R4          */ kFromNumber,
    /* R8          */ kFromNumber,
    /* CY          */ kFromNumber,
    /* DECIMAL     */ kFromNumber,
    /* NUMERIC     */ kFromNumber,
    /* BOOL        */ kText | kNumbers | Bit(S_BOOL) | Bit(S_BYTES) | Bit(S_VARIANT),
    /* DATE        */ kFromNumber | kFromCalendar,
    /* DBDATE      */ kFromCalendar & ~Bit(S_DBTIME),
    /* DBTIME      */ kText | Bit(S_DATE) | Bit(S_DBTIME) | Bit(S_BYTES) | Bit(S_VARIANT),
    /* DBTIMESTAMP */ kFromCalendar,
    /* FILETIME    */ kFromCalendar,
    /* GUID        */ kText | Bit(S_GUID) | Bit(S_BYTES) | Bit(S_VARIANT),
    /* BYTES       */ kText | Bit(S_BYTES) | Bit(S_GUID),
    /* STR         */ kAll,
    /* WSTR        */ kAll,
    /* BSTR        */ kAll,
    /* VARIANT     */ kAll,
};

constexpr DBTYPE kModifiers = DBTYPE_BYREF | DBTYPE_ARRAY | DBTYPE_VECTOR;

bool IsBaseType(DBTYPE wBase) {
    if (SlotOf(wBase) != S_NONE)
        return true;
    switch (wBase) {
    case DBTYPE_IDISPATCH:
    case DBTYPE_ERROR:
    case DBTYPE_IUNKNOWN:
    case DBTYPE_UDT:
    case DBTYPE_HCHAPTER:
    case DBTYPE_PROPVARIANT:
    case DBTYPE_VARNUMERIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool IsValidTypeIndicator(DBTYPE wType) {
    if (wType & DBTYPE_RESERVED)
        return false;
    DBTYPE wModifier = wType & kModifiers;
    if (wModifier != 0 && wModifier != DBTYPE_BYREF && wModifier != DBTYPE_ARRAY && wModifier != DBTYPE_VECTOR)
        return false;
    DBTYPE wBase = wType & ~kModifiers;
    if (wModifier != 0 && (wBase == DBTYPE_EMPTY || wBase == DBTYPE_NULL))
        return false;
    return IsBaseType(wBase);
}

bool IsConversionSupported(DBTYPE wSrcType, DBTYPE wDstType) {
    if (!IsValidTypeIndicator(wSrcType) || !IsValidTypeIndicator(wDstType))
        return false;
    if ((wSrcType & (DBTYPE_ARRAY | DBTYPE_VECTOR)) || (wDstType & (DBTYPE_ARRAY | DBTYPE_VECTOR)))
        return false;
    Slot src = SlotOf(wSrcType & ~DBTYPE_BYREF);
    Slot dst = SlotOf(wDstType & ~DBTYPE_BYREF);
    if (src == S_NONE || dst == S_NONE || dst == S_EMPTY || dst == S_NULL)
        return false;
    if ((wDstType & DBTYPE_BYREF) && dst != S_STR && dst != S_WSTR && dst != S_BYTES)
        return false;
    return (kMatrix[src] & Bit(dst)) != 0;
}

}  // namespace dataconv
