// Errors.cpp - the table of HRESULTs and the report of a failure.
#include "Errors.h"

#include "Text.h"

#include <tarnwell.h>

#include <cstdio>

namespace tarnwell {

namespace {

// Turns HRESULTs into names and explanations, and failed calls into exceptions and printable
// reports. Check sits after a call: on a failure code it collects the thread's posted error
// information through TakeErrorInfo and throws a ProviderFailure, whose fields FormatFailure later
// lays out as indented lines. Names and explanations come from one constant table, with fallbacks
// worked out from the code's facility when the table has no entry or no explanation. The only
// state outside the exception is the calling thread's error information, so ClearErrorInfo belongs
// before the call and Check directly after it.
struct HResultEntry {
    // The lookup key. Find stops at the first entry with an equal code, so a second entry for the
    // same code would never be used.
    HRESULT hr;
    // Never null: HResultName and HResultExplanation build a std::string straight from this
    // pointer, and a null pointer there is undefined behaviour. Use "" when there is no name;
    // HResultLabel then prints the bare number.
    const char* pszName;         // "" for a code without a standard name
    // With null here, HResultExplanation looks at the start of pszName. A DB_E_ entry is then
    // reported as an error the provider is not expected to return, so a code that it does return
    // needs its own text in the table.
    const char* pszExplanation;  // null: explained by its kind
};

// Codes the provider, its framework, the COM runtime and the loader return,
// with what they mean to someone running a query.
constexpr HResultEntry kHResults[] = {
    {HRESULT(0x00000000U), "S_OK", "The call succeeded."},
    {HRESULT(0x00000001U), "S_FALSE", "The call succeeded with a negative answer (nothing to do, or \"no\")."},
    {HRESULT(0x80004001U), "E_NOTIMPL", "The provider does not implement this operation."},
    {HRESULT(0x80004002U), "E_NOINTERFACE", "The object does not offer the interface that was asked for; the provider may be older than the tool, or the ProgID names a different kind of object."},
    {HRESULT(0x80004003U), "E_POINTER", "A required pointer was missing (a fault in the caller)."},
    {HRESULT(0x80004004U), "E_ABORT", "The operation was aborted."},
    {HRESULT(0x80004005U), "E_FAIL", "The operation failed without saying why; a result row with fewer values than the query has columns, or an XML parser that could not be created, ends this way."},
    {HRESULT(0x8000FFFFU), "E_UNEXPECTED", "The call came at the wrong moment, for instance a session asked of a data source that is not initialized."},
    {HRESULT(0x80070005U), "E_ACCESSDENIED", "Access was denied: the file or the registry store cannot be read or written."},
    {HRESULT(0x80070006U), "E_HANDLE", "A handle passed to the provider was not valid."},
    {HRESULT(0x8007000EU), "E_OUTOFMEMORY", "The provider ran out of memory (a very large document, or a very large \"Max String Length\")."},
    {HRESULT(0x80070057U), "E_INVALIDARG", "An argument was refused: an unknown schema, a restriction the provider does not support, or a request that is missing a name (a COLUMNS request needs a table name)."},
    {HRESULT(0x80040110U), "CLASS_E_NOAGGREGATION", "The class cannot be created as part of another object."},
    {HRESULT(0x80040111U), "CLASS_E_CLASSNOTAVAILABLE", "The server does not make objects of this class."},
    {HRESULT(0x80040154U), "REGDB_E_CLASSNOTREG", "The class is not registered: run \"tarnwell register\", and check that COMRT_REGISTRY names the store you registered into."},
    {HRESULT(0x80040150U), "REGDB_E_READREGDB", "The registry store could not be read: there is none (set COMRT_REGISTRY or HOME), it was refused as one others could have written, or it is not a store; the message below says which."},
    {HRESULT(0x80040151U), "REGDB_E_WRITEREGDB", "The registry store could not be written."},
    {HRESULT(0x80040152U), "REGDB_E_KEYMISSING", "A registry key the call needs is missing."},
    {HRESULT(0x800703F4U), "HRESULT_FROM_WIN32(ERROR_CANTREAD)", "The registry store could not be read: there is none (set COMRT_REGISTRY or HOME), it was refused as one others could have written, or it is not a store; the message below says which."},
    {HRESULT(0x800703F5U), "HRESULT_FROM_WIN32(ERROR_CANTWRITE)", "The registry store could not be written: there is none (set COMRT_REGISTRY or HOME), it was refused as one others could have written, or its directory cannot be written; the message below says which."},
    {HRESULT(0x800401F3U), "CO_E_CLASSSTRING", "No class is registered under that ProgID: check --provider, or run \"tarnwell register\"."},
    {HRESULT(0x800401F8U), "CO_E_DLLNOTFOUND", "The server library that the registry names could not be loaded; register it again from where it is now (\"tarnwell register\")."},
    {HRESULT(0x800401F9U), "CO_E_ERRORINDLL", "The server library is not a valid server: an entry point is missing or it failed to start."},
    {HRESULT(0x800401F0U), "CO_E_NOTINITIALIZED", "The COM runtime was not initialized."},
    {HRESULT(0x800401F5U), "CO_E_APPNOTFOUND", "The application is not registered."},
    {HRESULT(0x80020009U), "DISP_E_EXCEPTION", "The XML document could not be loaded: it is not well-formed, fails validation, or cannot be fetched; the provider's message gives the parser's reason."},
    {HRESULT(0x80020005U), "DISP_E_TYPEMISMATCH", "A value has the wrong type, for instance a file name property that is not text."},
    {HRESULT(0x8002000AU), "DISP_E_OVERFLOW", "A value does not fit its type."},
    {HRESULT(0x80020008U), "DISP_E_BADVARTYPE", "A value has a type the callee does not know."},
    {HRESULT(0x80020003U), "DISP_E_MEMBERNOTFOUND", "The member does not exist."},
    {HRESULT(0x8002802BU), "TYPE_E_ELEMENTNOTFOUND", "The type library has no such element."},
    {HRESULT(0x8002801DU), "TYPE_E_LIBNOTREGISTERED", "The type library is not registered."},
    {HRESULT(0x8002801CU), "TYPE_E_REGISTRYACCESS", "The type library's registry keys could not be read or written."},
    {HRESULT(0x80040201U), "SELFREG_E_CLASS", "The server could not register or remove its classes."},
    {HRESULT(0x80040200U), "SELFREG_E_TYPELIB", "The server could not register or remove its type library."},
    {HRESULT(0x80070002U), "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", "The file was not found."},
    {HRESULT(0x80070003U), "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)", "The path was not found."},
    {HRESULT(0x8007007EU), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)", "The shared library could not be loaded: it is missing, or a library it needs is missing."},
    {HRESULT(0x8007007FU), "HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)", "The shared library lacks the entry point; it is not a COM server."},
    {HRESULT(0x80070078U), "HRESULT_FROM_WIN32(ERROR_CALL_NOT_IMPLEMENTED)", "The runtime does not implement this call yet."},
    {TARNWELL_E_NOPARSER, "provider message 1000", "The XML parser could not be created: the DOM server (libxmldom.so) is not registered; run \"tarnwell register\"."},
    {TARNWELL_E_NOFILE, "provider message 1001", "The XML file was not found: check the path given as FILE (a URL must contain \"://\")."},
    {TARNWELL_E_NORESULTLIST, "", "The transformation's output could not be read as a list of result rows."},
    {HRESULT(0x80040E00U), "DB_E_BADACCESSORHANDLE", "The accessor handle is not valid for this rowset."},
    {HRESULT(0x80040E02U), "DB_E_READONLYACCESSOR", "The accessor can only read."},
    {HRESULT(0x80040E04U), "DB_E_BADROWHANDLE", "The row handle is not valid."},
    {HRESULT(0x80040E05U), "DB_E_OBJECTOPEN", "The object is in use: a rowset, command or session made from it is still open."},
    {HRESULT(0x80040E07U), "DB_E_CANTCONVERTVALUE", "A value could not be converted to the type it was bound as."},
    {HRESULT(0x80040E08U), "DB_E_BADBINDINFO", "The generated stylesheet is not well-formed XML, or a binding was refused; a name in the statement may hold characters that XML does not allow."},
    {HRESULT(0x80040E0CU), "DB_E_NOCOMMAND", "There is no statement to run: the command text is empty."},
    {HRESULT(0x80040E0EU), "DB_E_BADBOOKMARK", "The bookmark is not valid for this rowset."},
    {HRESULT(0x80040E11U), "DB_E_BADCOLUMNID", "A column id is not valid."},
    {HRESULT(0x80040E14U), "DB_E_ERRORSINCOMMAND", "The statement could not be parsed: check the SQL text (SELECT columns FROM tables, with WHERE, ORDER BY and HINT as the dialect allows); names holding blanks or punctuation go in double quotes."},
    {HRESULT(0x80040E16U), "DB_E_DIALECTNOTSUPPORTED", "The provider does not understand the dialect the command text was given in."},
    {HRESULT(0x80040E19U), "DB_E_NOTFOUND", "Nothing was found that matches the request."},
    {HRESULT(0x80040E1DU), "DB_E_UNSUPPORTEDCONVERSION", "The provider does not do that: it is read-only and runs only SELECT (UPDATE is refused), or a value cannot be converted to the type it was bound as."},
    {HRESULT(0x80040E21U), "DB_E_ERRORSOCCURRED", "The request could not be carried out: a property was refused, or the statement names no table or no column the provider can use."},
    {HRESULT(0x80040E22U), "DB_E_NOAGGREGATION", "The object cannot be created as part of another object."},
    {HRESULT(0x80040E23U), "DB_E_DELETEDROW", "The row no longer exists in the rowset."},
    {HRESULT(0x80040E24U), "DB_E_CANTFETCHBACKWARDS", "The rowset cannot fetch backwards."},
    {HRESULT(0x80040E25U), "DB_E_ROWSNOTRELEASED", "Rows must be released before the next fetch."},
    {HRESULT(0x80040E29U), "DB_E_CANTSCROLLBACKWARDS", "The rowset cannot scroll backwards."},
    {HRESULT(0x80040E2EU), "DB_E_MULTIPLESTATEMENTS", "The text holds more than one statement."},
    {HRESULT(0x80040E37U), "DB_E_NOTABLE", "A table the statement names is not in the document: no element has that name (names are case-sensitive; --protect-missing-tables returns no rows instead)."},
    {HRESULT(0x80040E3CU), "DB_E_BADTABLEID", "The table id is not valid."},
    {HRESULT(0x80040E3DU), "DB_E_BADTYPE", "The type is not valid here."},
    {HRESULT(0x80040E44U), "DB_E_BADPROPERTYVALUE", "A property value was refused."},
    {HRESULT(0x80040E49U), "DB_E_NULLACCESSORNOTSUPPORTED", "The provider does not support accessors without bindings."},
    {HRESULT(0x80040E4AU), "DB_E_NOTPREPARED", "The command has not been executed since its text was set, so it has no stylesheet to show."},
    {HRESULT(0x80040E52U), "DB_E_ALREADYINITIALIZED", "The data source is already initialized."},
    {HRESULT(0x80040E53U), "DB_E_NOTSUPPORTED", "The provider does not support this operation."},
    {HRESULT(0x80040E55U), "DB_E_BADORDINAL", "A binding names a column ordinal that the rowset does not have."},
    {HRESULT(0x80040E57U), "DB_E_DATAOVERFLOW", "A value is too large for the type it was bound as."},
    {HRESULT(0x80040E5CU), "DB_E_BADCONVERTFLAG", "The conversion flags are not valid for this object."},
    {HRESULT(0x80040E65U), "DB_E_NOCOLUMN", "The column does not exist."},
    {HRESULT(0x80040E96U), "DB_E_CANNOTCONNECT", "The data source could not be reached."},
    {HRESULT(0x80040E97U), "DB_E_TIMEOUT", "The operation timed out."},
    {HRESULT(0x00040EC6U), "DB_S_ENDOFROWSET", "The end of the rowset was reached."},
    {HRESULT(0x00040ECDU), "DB_S_DIALECTIGNORED", "The dialect that was asked for was ignored."},
    {HRESULT(0x00040EDAU), "DB_S_ERRORSOCCURRED", "The call succeeded only in part: some of the properties were refused."},
    // Standard codes the provider does not return: named, explained by their kind.
    {HRESULT(0x80040EFFU), "DB_E_BOGUS", nullptr},
    {HRESULT(0x80040E01U), "DB_E_ROWLIMITEXCEEDED", nullptr},
    {HRESULT(0x80040E03U), "DB_E_SCHEMAVIOLATION", nullptr},
    {HRESULT(0x80040E06U), "DB_E_BADCHAPTER", nullptr},
    {HRESULT(0x80040E0AU), "DB_E_NOTAREFERENCECOLUMN", nullptr},
    {HRESULT(0x80040E0BU), "DB_E_LIMITREJECTED", nullptr},
    {HRESULT(0x80040E0DU), "DB_E_COSTLIMIT", nullptr},
    {HRESULT(0x80040E0FU), "DB_E_BADLOCKMODE", nullptr},
    {HRESULT(0x80040E10U), "DB_E_PARAMNOTOPTIONAL", nullptr},
    {HRESULT(0x80040E12U), "DB_E_BADRATIO", nullptr},
    {HRESULT(0x80040E13U), "DB_E_BADVALUES", nullptr},
    {HRESULT(0x80040E15U), "DB_E_CANTCANCEL", nullptr},
    {HRESULT(0x80040E17U), "DB_E_DUPLICATEDATASOURCE", nullptr},
    {HRESULT(0x80040E18U), "DB_E_CANNOTRESTART", nullptr},
    {HRESULT(0x80040E1BU), "DB_E_NEWLYINSERTED", nullptr},
    {HRESULT(0x80040E1AU), "DB_E_CANNOTFREE", nullptr},
    {HRESULT(0x80040E1CU), "DB_E_GOALREJECTED", nullptr},
    {HRESULT(0x80040E1EU), "DB_E_BADSTARTPOSITION", nullptr},
    {HRESULT(0x80040E1FU), "DB_E_NOQUERY", nullptr},
    {HRESULT(0x80040E20U), "DB_E_NOTREENTRANT", nullptr},
    {HRESULT(0x80040E26U), "DB_E_BADSTORAGEFLAG", nullptr},
    {HRESULT(0x80040E27U), "DB_E_BADCOMPAREOP", nullptr},
    {HRESULT(0x80040E28U), "DB_E_BADSTATUSVALUE", nullptr},
    {HRESULT(0x80040E2AU), "DB_E_BADREGIONHANDLE", nullptr},
    {HRESULT(0x80040E2BU), "DB_E_NONCONTIGUOUSRANGE", nullptr},
    {HRESULT(0x80040E2CU), "DB_E_INVALIDTRANSITION", nullptr},
    {HRESULT(0x80040E2DU), "DB_E_NOTASUBREGION", nullptr},
    {HRESULT(0x80040E2FU), "DB_E_INTEGRITYVIOLATION", nullptr},
    {HRESULT(0x80040E30U), "DB_E_BADTYPENAME", nullptr},
    {HRESULT(0x80040E31U), "DB_E_ABORTLIMITREACHED", nullptr},
    {HRESULT(0x80040E32U), "DB_E_ROWSETINCOMMAND", nullptr},
    {HRESULT(0x80040E33U), "DB_E_CANTTRANSLATE", nullptr},
    {HRESULT(0x80040E34U), "DB_E_DUPLICATEINDEXID", nullptr},
    {HRESULT(0x80040E35U), "DB_E_NOINDEX", nullptr},
    {HRESULT(0x80040E36U), "DB_E_INDEXINUSE", nullptr},
    {HRESULT(0x80040E38U), "DB_E_CONCURRENCYVIOLATION", nullptr},
    {HRESULT(0x80040E39U), "DB_E_BADCOPY", nullptr},
    {HRESULT(0x80040E3AU), "DB_E_BADPRECISION", nullptr},
    {HRESULT(0x80040E3BU), "DB_E_BADSCALE", nullptr},
    {HRESULT(0x80040E3EU), "DB_E_DUPLICATECOLUMNID", nullptr},
    {HRESULT(0x80040E3FU), "DB_E_DUPLICATETABLEID", nullptr},
    {HRESULT(0x80040E40U), "DB_E_TABLEINUSE", nullptr},
    {HRESULT(0x80040E41U), "DB_E_NOLOCALE", nullptr},
    {HRESULT(0x80040E42U), "DB_E_BADRECORDNUM", nullptr},
    {HRESULT(0x80040E43U), "DB_E_BOOKMARKSKIPPED", nullptr},
    {HRESULT(0x80040E45U), "DB_E_INVALID", nullptr},
    {HRESULT(0x80040E46U), "DB_E_BADACCESSORFLAGS", nullptr},
    {HRESULT(0x80040E47U), "DB_E_BADSTORAGEFLAGS", nullptr},
    {HRESULT(0x80040E48U), "DB_E_BYREFACCESSORNOTSUPPORTED", nullptr},
    {HRESULT(0x80040E4BU), "DB_E_BADACCESSORTYPE", nullptr},
    {HRESULT(0x80040E4CU), "DB_E_WRITEONLYACCESSOR", nullptr},
    {HRESULT(0x80040E4EU), "DB_E_CANCELED", nullptr},
    {HRESULT(0x80040E4FU), "DB_E_CHAPTERNOTRELEASED", nullptr},
    {HRESULT(0x80040E50U), "DB_E_BADSOURCEHANDLE", nullptr},
    {HRESULT(0x80040E51U), "DB_E_PARAMUNAVAILABLE", nullptr},
    {HRESULT(0x80040E54U), "DB_E_MAXPENDCHANGESEXCEEDED", nullptr},
    {HRESULT(0x80040E56U), "DB_E_PENDINGCHANGES", nullptr},
    {HRESULT(0x80040E58U), "DB_E_BADHRESULT", nullptr},
    {HRESULT(0x80040E59U), "DB_E_BADLOOKUPID", nullptr},
    {HRESULT(0x80040E5AU), "DB_E_BADDYNAMICERRORID", nullptr},
    {HRESULT(0x80040E5BU), "DB_E_PENDINGINSERT", nullptr},
    {HRESULT(0x80040E5DU), "DB_E_BADPARAMETERNAME", nullptr},
    {HRESULT(0x80040E5EU), "DB_E_MULTIPLESTORAGE", nullptr},
    {HRESULT(0x80040E5FU), "DB_E_CANTFILTER", nullptr},
    {HRESULT(0x80040E60U), "DB_E_CANTORDER", nullptr},
    {HRESULT(0x80040E67U), "DB_E_COMMANDNOTPERSISTED", nullptr},
    {HRESULT(0x80040E68U), "DB_E_DUPLICATEID", nullptr},
    {HRESULT(0x80040E69U), "DB_E_OBJECTCREATIONLIMITREACHED", nullptr},
    {HRESULT(0x80040E72U), "DB_E_BADINDEXID", nullptr},
    {HRESULT(0x80040E73U), "DB_E_BADINITSTRING", nullptr},
    {HRESULT(0x80040E74U), "DB_E_NOPROVIDERSREGISTERED", nullptr},
    {HRESULT(0x80040E75U), "DB_E_MISMATCHEDPROVIDER", nullptr},
    {HRESULT(0x80040E76U), "DB_E_BADCOMMANDID", nullptr},
    {HRESULT(0x80040E77U), "DB_E_BADCONSTRAINTTYPE", nullptr},
    {HRESULT(0x80040E78U), "DB_E_BADCONSTRAINTFORM", nullptr},
    {HRESULT(0x80040E79U), "DB_E_BADDEFERRABILITY", nullptr},
    {HRESULT(0x80040E80U), "DB_E_BADMATCHTYPE", nullptr},
    {HRESULT(0x80040E8AU), "DB_E_BADUPDATEDELETERULE", nullptr},
    {HRESULT(0x80040E8BU), "DB_E_BADCONSTRAINTID", nullptr},
    {HRESULT(0x80040E8CU), "DB_E_BADCOMMANDFLAGS", nullptr},
    {HRESULT(0x80040E8DU), "DB_E_OBJECTMISMATCH", nullptr},
    {HRESULT(0x80040E91U), "DB_E_NOSOURCEOBJECT", nullptr},
    {HRESULT(0x80040E92U), "DB_E_RESOURCELOCKED", nullptr},
    {HRESULT(0x80040E93U), "DB_E_NOTCOLLECTION", nullptr},
    {HRESULT(0x80040E94U), "DB_E_READONLY", nullptr},
    {HRESULT(0x80040E95U), "DB_E_ASYNCNOTSUPPORTED", nullptr},
    {HRESULT(0x80040E98U), "DB_E_RESOURCEEXISTS", nullptr},
    {HRESULT(0x80040E8EU), "DB_E_RESOURCEOUTOFSCOPE", nullptr},
    {HRESULT(0x80040E90U), "DB_E_DROPRESTRICTED", nullptr},
    {HRESULT(0x80040E99U), "DB_E_DUPLICATECONSTRAINTID", nullptr},
    {HRESULT(0x80040E9AU), "DB_E_OUTOFSPACE", nullptr},
    {HRESULT(0x80040E9CU), "DB_E_NOSTATISTIC", nullptr},
    {HRESULT(0x80040E9DU), "DB_E_ALTERRESTRICTED", nullptr},
    {HRESULT(0x80040E9EU), "DB_E_RESOURCENOTSUPPORTED", nullptr},
    {HRESULT(0x80040E9FU), "DB_E_NOCONSTRAINT", nullptr},
    {HRESULT(0x80040EA0U), "DB_E_COLUMNUNAVAILABLE", nullptr},
    {HRESULT(0x00040EC0U), "DB_S_ROWLIMITEXCEEDED", nullptr},
    {HRESULT(0x00040EC1U), "DB_S_COLUMNTYPEMISMATCH", nullptr},
    {HRESULT(0x00040EC2U), "DB_S_TYPEINFOOVERRIDDEN", nullptr},
    {HRESULT(0x00040EC3U), "DB_S_BOOKMARKSKIPPED", nullptr},
    {HRESULT(0x00040EC5U), "DB_S_NONEXTROWSET", nullptr},
    {HRESULT(0x00040EC7U), "DB_S_COMMANDREEXECUTED", nullptr},
    {HRESULT(0x00040EC8U), "DB_S_BUFFERFULL", nullptr},
    {HRESULT(0x00040EC9U), "DB_S_NORESULT", nullptr},
    {HRESULT(0x00040ECAU), "DB_S_CANTRELEASE", nullptr},
    {HRESULT(0x00040ECBU), "DB_S_GOALCHANGED", nullptr},
    {HRESULT(0x00040ECCU), "DB_S_UNWANTEDOPERATION", nullptr},
    {HRESULT(0x00040ECEU), "DB_S_UNWANTEDPHASE", nullptr},
    {HRESULT(0x00040ECFU), "DB_S_UNWANTEDREASON", nullptr},
    {HRESULT(0x00040ED0U), "DB_S_ASYNCHRONOUS", nullptr},
    {HRESULT(0x00040ED1U), "DB_S_COLUMNSCHANGED", nullptr},
    {HRESULT(0x00040ED2U), "DB_S_ERRORSRETURNED", nullptr},
    {HRESULT(0x00040ED3U), "DB_S_BADROWHANDLE", nullptr},
    {HRESULT(0x00040ED4U), "DB_S_DELETEDROW", nullptr},
    {HRESULT(0x00040ED5U), "DB_S_TOOMANYCHANGES", nullptr},
    {HRESULT(0x00040ED6U), "DB_S_STOPLIMITREACHED", nullptr},
    {HRESULT(0x00040ED8U), "DB_S_LOCKUPGRADED", nullptr},
    {HRESULT(0x00040ED9U), "DB_S_PROPERTIESCHANGED", nullptr},
    {HRESULT(0x00040EDBU), "DB_S_PARAMUNAVAILABLE", nullptr},
    {HRESULT(0x00040EDCU), "DB_S_MULTIPLECHANGES", nullptr},
    {HRESULT(0x00040ED7U), "DB_S_NOTSINGLETON", nullptr},
    {HRESULT(0x00040EDDU), "DB_S_NOROWSPECIFICCOLUMNS", nullptr},
};

// Returns a pointer into the constant table, valid for the life of the program and not to be
// freed, or null for an unlisted code. Callers must test for null before they read a field.
const HResultEntry* Find(HRESULT hr) {
    // A plain scan that needs no sorting, so entries may stand in any order and be grouped by
    // meaning. The whole code is compared, success codes included: S_OK and S_FALSE are found just
    // like the errors.
    for (const HResultEntry& e : kHResults)
        if (e.hr == hr) return &e;
    return nullptr;
}

// Writes eight upper-case digits with leading zeros, so S_FALSE becomes 0x00000001. An HRESULT is
// signed, and the cast gives %X the unsigned argument it expects. Ten characters and the
// terminator fit in the buffer.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

}  // namespace

// The table is asked first, then failing Win32 codes get a name put together from their number.
// For example 0x80070020 is not listed; its facility is 7 and its low 16 bits are 32, which gives
// "HRESULT_FROM_WIN32(32)". Other unlisted codes give an empty string.
std::string HResultName(HRESULT hr) {
    const HResultEntry* e = Find(hr);
    // A listed code returns here even when its name is "", as for TARNWELL_E_NORESULTLIST, so the
    // Win32 form below is never tried for an entry of the table.
    if (e) return e->pszName;
    // The facility alone is not enough, because a success code can carry it too. 0x00070005 has
    // facility 7 but is no error, so it goes on to the empty result.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr))
        return "HRESULT_FROM_WIN32(" + std::to_string(HRESULT_CODE(hr)) + ")";
    // The empty string is the sign HResultLabel tests for; a placeholder text here would end up
    // printed as if it were a name.
    return std::string();
}

// Joins the name and the number, so that a report can be searched by either. An unlisted system
// error such as 0x80070020 reads "HRESULT_FROM_WIN32(32) (0x80070020)". Both the what() text of
// ProviderFailure and the first line of FormatFailure use this form, which keeps the two alike.
std::string HResultLabel(HRESULT hr) {
    std::string name = HResultName(hr);
    if (name.empty()) return "HRESULT " + Hex(hr);
    return name + " (" + Hex(hr) + ")";
}

// Goes from the most specific answer to the most general: the table's own text, the kind told by
// the name's prefix, then the facility and the success bit. The order of the tests matters, and
// the last line catches whatever is left, so the result is never empty. For example 0x80040E61 is
// not listed, is a failure and has facility ITF, so it is described as an error that the object
// defines for itself.
std::string HResultExplanation(HRESULT hr) {
    const HResultEntry* e = Find(hr);
    if (e && e->pszExplanation) return e->pszExplanation;
    // An unlisted code gets an empty name, which makes both prefix tests below fail without a
    // separate check for a null entry.
    std::string name = e ? e->pszName : "";
    // Searching backwards from position 0 can match only at the start of the string, so this is a
    // starts-with test that does not scan the rest of the name.
    if (name.rfind("DB_E_", 0) == 0) return "An OLE DB error that this provider is not expected to return.";
    // This has to come before the general success test below, which would otherwise describe a
    // listed code such as DB_S_BUFFERFULL as a plain success and drop the mention of a warning.
    if (name.rfind("DB_S_", 0) == 0) return "An OLE DB success code with a warning.";
    // The same condition as in HResultName, so a code whose name was composed from its number is
    // also explained by that number: 0x80070020 gives "A system error (number 32).". Keep the two
    // conditions in step.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr))
        return "A system error (number " + std::to_string(HRESULT_CODE(hr)) + ").";
    // Must stand before the facility test. Success codes can have facility ITF as well: 0x00040200
    // does, and without this line it would be called an error.
    if (SUCCEEDED(hr)) return "The call succeeded.";
    if (HRESULT_FACILITY(hr) == FACILITY_ITF) return "An error that the object defines for itself.";
    // Reached by failures of the remaining facilities, for instance 0x80030002, whose facility is
    // 3.
    return "An error the tool knows no words for.";
}

// The base class is initialized before the members, so contextIn is still whole when the what()
// text is built and is moved into context only afterwards. what() holds just the context and the
// label, for instance "running the query: DB_E_NOTABLE (0x80040E37)". The description, source and
// details are not part of it, so a handler that prints what() alone loses them; FormatFailure
// reads the fields instead.
ProviderFailure::ProviderFailure(HRESULT hrIn, std::string contextIn, std::string descriptionIn, std::string sourceIn,
                                 std::string detailsIn)
    : std::runtime_error(contextIn + ": " + HResultLabel(hrIn)),
      hr(hrIn),
      context(std::move(contextIn)),
      description(std::move(descriptionIn)),
      source(std::move(sourceIn)),
      details(std::move(detailsIn)) {}

// Builds the report from top to bottom: the headline, at most one line of explanation, the tool's
// own details, then the provider's message. The lines after the headline are added with two blanks
// in front and their own line break, so an optional part can be left out without disturbing the
// others. The text is returned rather than printed, and the failure is not changed.
std::string FormatFailure(const ProviderFailure& f) {
    std::string out = "tarnwell: " + f.context + " failed: " + HResultLabel(f.hr) + "\n";
    // A refused statement is a parse error only when nothing says
    // otherwise: the provider's message names the refusal, whichever it was
    // (a token, an unknown column, a FROM list it cannot run), and the
    // tool's own details name what it refused itself (a name --strict does
    // not let pass).
    const bool bRefused = f.hr == HRESULT(0x80040E14U) /* DB_E_ERRORSINCOMMAND */;
    // A refused statement has three outcomes. With a description, this line points to the
    // provider's message. With details only, neither branch runs and the details speak for
    // themselves. With neither, the table's text about parsing is the best there is. Any other
    // code gets its table text, whatever else the failure carries.
    if (bRefused && !f.description.empty())
        out += "  The statement was refused; the provider's message below says what and where.\n";
    else if (!bRefused || f.details.empty())
        out += "  " + HResultExplanation(f.hr) + "\n";
    if (!f.details.empty()) {
        std::string::size_type start = 0;
        // Indents each line of details by itself. "a\nb" and "a\nb\n" both give two lines: after a
        // final line break start equals the size, and the loop ends without adding a blank line.
        while (start < f.details.size()) {
            std::string::size_type end = f.details.find('\n', start);
            // The last line may lack a line break. Taking the size as its end keeps the substr
            // length right, and start then becomes size + 1, which ends the loop.
            if (end == std::string::npos) end = f.details.size();
            out += "  " + f.details.substr(start, end - start) + "\n";
            // Steps over the line break itself. Without the + 1, the next search would find the
            // same break again and the loop would not end.
            start = end + 1;
        }
    }
    // The source is printed only as part of this line, so a failure that has a source but no
    // description shows neither. The description goes out in one piece: unlike the details, its
    // inner line breaks are kept as they are and the lines after them are not indented.
    if (!f.description.empty()) {
        out += "  Provider message";
        if (!f.source.empty()) out += " (" + f.source + ")";
        out += ": " + f.description + "\n";
    }
    return out;
}

// Check does not clear anything before a call. If an earlier call left error information and the
// next one fails without posting its own, the old text would be reported as the reason for the new
// failure; calling this first prevents that.
void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

// Both pointers must be valid. They are emptied first, so a caller gets empty strings, never old
// contents, when nothing was posted. By COM's rules, reading the error information also removes it
// from the thread, so a second call in a row finds nothing; read it once and keep the strings.
void TakeErrorInfo(std::string* pDescription, std::string* pSource) {
    pDescription->clear();
    pSource->clear();
    IErrorInfo* pInfo = nullptr;
    // GetErrorInfo answers S_FALSE when nothing is posted. That is a success code, so a FAILED
    // test would let it through; only S_OK means that there is an object to read.
    if (GetErrorInfo(0, &pInfo) != S_OK || !pInfo) return;
    BSTR bstr = nullptr;
    // A null BSTR is a valid way to say "empty string", so success alone does not prove that there
    // is text to convert. In that case the output stays empty, as it was set above.
    if (SUCCEEDED(pInfo->GetDescription(&bstr)) && bstr) *pDescription = Utf16ToUtf8(bstr);
    // The string belongs to the caller and is freed whether or not it was used. SysFreeString
    // accepts null, so the failure path needs no test of its own.
    SysFreeString(bstr);
    // The pointer still holds the address of the freed description. If GetSource failed without
    // setting it, the second SysFreeString would free the same string twice.
    bstr = nullptr;
    if (SUCCEEDED(pInfo->GetSource(&bstr)) && bstr) *pSource = Utf16ToUtf8(bstr);
    SysFreeString(bstr);
    // GetErrorInfo hands over a reference that the caller owns. It is given back only after both
    // strings have been copied out of the object.
    pInfo->Release();
    // A description may end in a line break; the report adds its own.
    while (!pDescription->empty() && (pDescription->back() == '\n' || pDescription->back() == '\r'))
        pDescription->pop_back();
}

// Wrap a call in this directly: another COM call in between may replace or clear the error
// information that belongs to hr. The context is copied into the exception, so a temporary buffer
// will do. It should read well before the word "failed", since FormatFailure prints it there.
HRESULT Check(HRESULT hr, const char* context) {
    // Only the failure bit counts. DB_S_ERRORSOCCURRED, where some properties were refused, does
    // not throw, so a caller that cares about partial success must look at the returned code.
    if (FAILED(hr)) {
        std::string description, source;
        // Done before the throw because this empties the thread's error information: the exception
        // now holds the only copy. The details field stays empty here; code that has details to
        // add must throw ProviderFailure itself.
        TakeErrorInfo(&description, &source);
        throw ProviderFailure(hr, context, description, source);
    }
    // Returned unchanged so that callers can tell success codes apart, for example
    // DB_S_ENDOFROWSET from S_OK at the end of a fetch loop.
    return hr;
}

}  // namespace tarnwell
