// Compile check of oledb.h: the header stands alone, builds without
// warnings, and its structures have the widths of the standard's 64-bit form.
#include <oledb.h>

#include <type_traits>

static_assert(sizeof(DBTYPE) == 2);
static_assert(sizeof(DBLENGTH) == 8 && sizeof(DBBYTEOFFSET) == 8 && sizeof(DBORDINAL) == 8);
static_assert(sizeof(DBCOUNTITEM) == 8 && sizeof(DBHASHVALUE) == 8);
static_assert(std::is_signed_v<DBROWCOUNT> && sizeof(DBROWCOUNT) == 8);
static_assert(std::is_signed_v<DBROWOFFSET> && sizeof(DBROWOFFSET) == 8);
static_assert(sizeof(HROW) == sizeof(void*) && sizeof(HACCESSOR) == sizeof(void*));
static_assert(sizeof(DBDATE) == 6 && sizeof(DBTIME) == 6 && sizeof(DBTIMESTAMP) == 16);
static_assert(sizeof(DB_NUMERIC) == 19);
static_assert(sizeof(DBID) == 32);
static_assert(sizeof(DBBINDING) == 88);
static_assert(sizeof(DBCOLUMNINFO) == 80);
static_assert((DBTYPE_WSTR | DBTYPE_BYREF) == 0x4082);
static_assert(DB_E_ERRORSOCCURRED == (HRESULT)0x80040E21 && DB_S_ERRORSOCCURRED == 0x00040EDA);
static_assert(IID_IDataConvert.Data1 == 0x0C733A8D && CLSID_OLEDB_CONVERSIONLIBRARY.Data1 == 0xC8B522D1);
static_assert(std::is_base_of_v<ICommand, ICommandText> && std::is_base_of_v<IRowsetLocate, IRowsetScroll>);
static_assert(std::is_base_of_v<IRowset, IRowsetLocate> && std::is_base_of_v<IRowsetChange, IRowsetUpdate>);

// Every constant family is usable in the places consumers put them.
int OledbHeaderCheck(DBTYPE wType, DBSTATUS dbs) {
    switch (wType) {
    case DBTYPE_I4:
    case DBTYPE_WSTR | DBTYPE_BYREF:
        return dbs == DBSTATUS_S_OK ? DBPROPVAL_UP_CHANGE : DB_MODE_READ;
    default:
        return DBPROP_IRowsetLocate == 0x82 ? DBPROMPT_NOPROMPT : 0;
    }
}
