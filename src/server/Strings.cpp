// Strings.cpp - the module's string table.
//
// The table is handed to the framework when the module is loaded, so the
// framework's property engine and the error reports find every text by its
// id. A description that is missing here reads "UNKNOWN" in GetPropertyInfo.
#include "server/Strings.h"

#include <atlcom.h>

namespace {

// Each row ties a property's description id to the text that stands for it. A row holds no
// property set, so the group headings are for readers only and an id has to be unique across all
// the groups. The provider's own initialization properties, "XML Root" to "Streaming", stand under
// DBPROPSET_DBINIT because they share that set with the standard ones. OLE DB connection strings
// name an initialization property by its description: a string with "Max String Length=200"
// depends on that exact wording, so rewording a row there can break stored connection strings.
// Rows for interface properties carry the interface's own name.
const _ATL_STRINGRES_ENTRY kStrings[] = {
    // DBPROPSET_DATASOURCEINFO
    {IDS_DBPROP_ACTIVESESSIONS, OLESTR("Active Sessions")},
    {IDS_DBPROP_BYREFACCESSORS, OLESTR("Pass By Ref Accessors")},
    {IDS_DBPROP_DATASOURCEREADONLY, OLESTR("Read-Only Data Source")},
    {IDS_DBPROP_DBMSNAME, OLESTR("DBMS Name")},
    {IDS_DBPROP_DBMSVER, OLESTR("DBMS Version")},
    {IDS_DBPROP_PROVIDEROLEDBVER, OLESTR("OLE DB Version")},
    {IDS_DBPROP_PROVIDERNAME, OLESTR("Provider Name")},
    {IDS_DBPROP_PROVIDERVER, OLESTR("Provider Version")},
    {IDS_DBPROP_SQLSUPPORT, OLESTR("SQL Support")},
    {IDS_DBPROP_SUPPORTEDTXNISOLEVELS, OLESTR("Isolation Levels")},
    {IDS_DBPROP_USERNAME, OLESTR("User Name")},
    {IDS_DBPROP_DSOTHREADMODEL, OLESTR("Data Source Object Threading Model")},
    {IDS_DBPROP_OUTPUTPARAMETERAVAILABILITY, OLESTR("Output Parameter Availability")},
    {IDS_DBPROP_IDENTIFIERCASE, OLESTR("Identifier Case Sensitivity")},
    // DBPROPSET_DBINIT
    {IDS_DBPROP_AUTH_PASSWORD, OLESTR("Password")},
    {IDS_DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO, OLESTR("Persist Security Info")},
    {IDS_DBPROP_AUTH_USERID, OLESTR("User ID")},
    {IDS_DBPROP_INIT_DATASOURCE, OLESTR("Data Source")},
    {IDS_DBPROP_INIT_HWND, OLESTR("Window Handle")},
    {IDS_DBPROP_INIT_LOCATION, OLESTR("Location")},
    {IDS_DBPROP_INIT_MODE, OLESTR("Mode")},
    {IDS_DBPROP_INIT_PROMPT, OLESTR("Prompt")},
    {IDS_DBPROP_INIT_TIMEOUT, OLESTR("Connect Timeout")},
    {IDS_DBPROP_INIT_LCID, OLESTR("Locale Identifier")},
    {IDS_DBPROP_INIT_PROVIDERSTRING, OLESTR("Extended Properties")},
    {IDS_DBPROP_INIT_OLEDBSERVICES, OLESTR("OLE DB Services")},
    {IDS_DBPROP_XMLROOT, OLESTR("XML Root")},
    {IDS_DBPROP_MAXSTRINGLENGTH, OLESTR("Max String Length")},
    {IDS_DBPROP_RESOLVEEXTERNALS, OLESTR("Resolve Externals")},
    {IDS_DBPROP_VALIDATEONPARSE, OLESTR("Validate on Parse")},
    {IDS_DBPROP_PROTECTMISSINGTABLES, OLESTR("Protect Missing Tables")},
    {IDS_DBPROP_USENEWPARSER, OLESTR("Use New Parser")},
    {IDS_DBPROP_NETWORKEXTERNALS, OLESTR("Network Externals")},
    {IDS_DBPROP_NETWORKTIMEOUT, OLESTR("Network Timeout")},
    {IDS_DBPROP_NETWORKMAXSIZE, OLESTR("Network Max Size")},
    {IDS_DBPROP_COLUMNSCANROWS, OLESTR("Column Scan Rows")},
    {IDS_DBPROP_INFERTYPES, OLESTR("Infer Types")},
    {IDS_DBPROP_STREAMING, OLESTR("Streaming")},
    // DBPROPSET_SESSION
    {IDS_DBPROP_SESS_AUTOCOMMITISOLEVELS, OLESTR("Autocommit Isolation Levels")},
    // DBPROPSET_ROWSET
    {IDS_DBPROP_IConvertType, OLESTR("IConvertType")},
    {IDS_DBPROP_SERVERCURSOR, OLESTR("Server Cursor")},
    {IDS_DBPROP_IAccessor, OLESTR("IAccessor")},
    {IDS_DBPROP_IColumnsInfo, OLESTR("IColumnsInfo")},
    {IDS_DBPROP_IRowset, OLESTR("IRowset")},
    {IDS_DBPROP_IRowsetIdentity, OLESTR("IRowsetIdentity")},
    {IDS_DBPROP_IRowsetInfo, OLESTR("IRowsetInfo")},
    {IDS_DBPROP_IRowsetLocate, OLESTR("IRowsetLocate")},
    {IDS_DBPROP_BOOKMARKS, OLESTR("Use Bookmarks")},
    {IDS_DBPROP_BOOKMARKSKIPPED, OLESTR("Skip Deleted Bookmarks")},
    {IDS_DBPROP_BOOKMARKTYPE, OLESTR("Bookmark Type")},
    {IDS_DBPROP_CANFETCHBACKWARDS, OLESTR("Fetch Backwards")},
    {IDS_DBPROP_CANHOLDROWS, OLESTR("Hold Rows")},
    {IDS_DBPROP_CANSCROLLBACKWARDS, OLESTR("Scroll Backwards")},
    {IDS_DBPROP_LITERALBOOKMARKS, OLESTR("Literal Bookmarks")},
    {IDS_DBPROP_MAXOPENROWS, OLESTR("Maximum Open Rows")},
    {IDS_DBPROP_MAXROWS, OLESTR("Maximum Rows")},
    {IDS_DBPROP_ORDEREDBOOKMARKS, OLESTR("Bookmarks Ordered")},
    {IDS_DBPROP_CLIENTCURSOR, OLESTR("Client Cursor")},
};

const CAtlStringTable s_stringTable(kStrings, sizeof(kStrings) / sizeof(kStrings[0]));

}  // namespace
