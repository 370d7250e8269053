// Strings.cpp - the module's string table.
//
// The table is handed to the framework when the module is loaded, so the
// framework's property engine and the error reports find every text by its
// id. A description that is missing here reads "UNKNOWN" in GetPropertyInfo.
#include "server/Strings.h"

#include <atlcom.h>

namespace {

const _ATL_STRINGRES_ENTRY kStrings[] = {
    // DBPROPSET_DATASOURCEINFO
    {IDS_DBPROP_ACTIVESESSIONS, u"Active Sessions"},
    {IDS_DBPROP_BYREFACCESSORS, u"Pass By Ref Accessors"},
    {IDS_DBPROP_DATASOURCEREADONLY, u"Read-Only Data Source"},
    {IDS_DBPROP_DBMSNAME, u"DBMS Name"},
    {IDS_DBPROP_DBMSVER, u"DBMS Version"},
    {IDS_DBPROP_PROVIDEROLEDBVER, u"OLE DB Version"},
    {IDS_DBPROP_PROVIDERNAME, u"Provider Name"},
    {IDS_DBPROP_PROVIDERVER, u"Provider Version"},
    {IDS_DBPROP_SQLSUPPORT, u"SQL Support"},
    {IDS_DBPROP_SUPPORTEDTXNISOLEVELS, u"Isolation Levels"},
    {IDS_DBPROP_USERNAME, u"User Name"},
    {IDS_DBPROP_DSOTHREADMODEL, u"Data Source Object Threading Model"},
    {IDS_DBPROP_OUTPUTPARAMETERAVAILABILITY, u"Output Parameter Availability"},
    {IDS_DBPROP_IDENTIFIERCASE, u"Identifier Case Sensitivity"},
    // DBPROPSET_DBINIT
    {IDS_DBPROP_AUTH_PASSWORD, u"Password"},
    {IDS_DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO, u"Persist Security Info"},
    {IDS_DBPROP_AUTH_USERID, u"User ID"},
    {IDS_DBPROP_INIT_DATASOURCE, u"Data Source"},
    {IDS_DBPROP_INIT_HWND, u"Window Handle"},
    {IDS_DBPROP_INIT_LOCATION, u"Location"},
    {IDS_DBPROP_INIT_MODE, u"Mode"},
    {IDS_DBPROP_INIT_PROMPT, u"Prompt"},
    {IDS_DBPROP_INIT_TIMEOUT, u"Connect Timeout"},
    {IDS_DBPROP_INIT_LCID, u"Locale Identifier"},
    {IDS_DBPROP_INIT_PROVIDERSTRING, u"Extended Properties"},
    {IDS_DBPROP_INIT_OLEDBSERVICES, u"OLE DB Services"},
    {IDS_DBPROP_XMLROOT, u"XML Root"},
    {IDS_DBPROP_MAXSTRINGLENGTH, u"Max String Length"},
    {IDS_DBPROP_RESOLVEEXTERNALS, u"Resolve Externals"},
    {IDS_DBPROP_VALIDATEONPARSE, u"Validate on Parse"},
    {IDS_DBPROP_PROTECTMISSINGTABLES, u"Protect Missing Tables"},
    {IDS_DBPROP_USENEWPARSER, u"Use New Parser"},
    {IDS_DBPROP_NETWORKEXTERNALS, u"Network Externals"},
    {IDS_DBPROP_NETWORKTIMEOUT, u"Network Timeout"},
    {IDS_DBPROP_NETWORKMAXSIZE, u"Network Max Size"},
    // DBPROPSET_SESSION
    {IDS_DBPROP_SESS_AUTOCOMMITISOLEVELS, u"Autocommit Isolation Levels"},
    // DBPROPSET_ROWSET
    {IDS_DBPROP_IConvertType, u"IConvertType"},
    {IDS_DBPROP_SERVERCURSOR, u"Server Cursor"},
    {IDS_DBPROP_IAccessor, u"IAccessor"},
    {IDS_DBPROP_IColumnsInfo, u"IColumnsInfo"},
    {IDS_DBPROP_IRowset, u"IRowset"},
    {IDS_DBPROP_IRowsetIdentity, u"IRowsetIdentity"},
    {IDS_DBPROP_IRowsetInfo, u"IRowsetInfo"},
    {IDS_DBPROP_IRowsetLocate, u"IRowsetLocate"},
    {IDS_DBPROP_BOOKMARKS, u"Use Bookmarks"},
    {IDS_DBPROP_BOOKMARKSKIPPED, u"Skip Deleted Bookmarks"},
    {IDS_DBPROP_BOOKMARKTYPE, u"Bookmark Type"},
    {IDS_DBPROP_CANFETCHBACKWARDS, u"Fetch Backwards"},
    {IDS_DBPROP_CANHOLDROWS, u"Hold Rows"},
    {IDS_DBPROP_CANSCROLLBACKWARDS, u"Scroll Backwards"},
    {IDS_DBPROP_LITERALBOOKMARKS, u"Literal Bookmarks"},
    {IDS_DBPROP_MAXOPENROWS, u"Maximum Open Rows"},
    {IDS_DBPROP_MAXROWS, u"Maximum Rows"},
    {IDS_DBPROP_ORDEREDBOOKMARKS, u"Bookmarks Ordered"},
    {IDS_DBPROP_CLIENTCURSOR, u"Client Cursor"},
};

const CAtlStringTable s_stringTable(kStrings, sizeof(kStrings) / sizeof(kStrings[0]));

}  // namespace
