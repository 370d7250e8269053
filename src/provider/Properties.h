// Properties.h - the property maps of the provider's objects.
//
// Every OLE DB object of the provider carries its properties through the
// framework's property engine; this file names the map of each class. A
// class takes its map with DECLARE_PROPSET_MAP:
//
//   CXMLSource                      DECLARE_PROPSET_MAP(CXMLSource, DataSourcePropSetMap)
//   CXMLSession                     DECLARE_PROPSET_MAP(CXMLSession, SessionPropSetMap)
//   CXMLCommand (and so CXMLRowset) DECLARE_PROPSET_MAP(CXMLCommand, RowsetPropSetMap)
//   the three schema rowsets        DECLARE_PROPSET_MAP(<class>, SchemaRowsetPropSetMap)
//
// The data source's map holds DBPROPSET_DATASOURCEINFO and DBPROPSET_DBINIT
// and, for property information only, the session's and the command's sets.
// The initialization properties of the provider itself live in
// DBPROPSET_DBINIT under ids 1000 to 1011.
#pragma once

#include <atldb.h>

#include "server/Strings.h"

// The provider's own initialization properties (DBPROP_XMLROOT ...).
#include <tarnwell.h>

// The default of DBPROP_INIT_LOCATION; while it is unchanged and no such
// file exists, DBPROP_INIT_DATASOURCE names the document.
#define TARNWELL_DEFAULT_LOCATION OLESTR("C:\\Xml\\test.xml")

// CXMLSource: DATASOURCEINFO (14), DBINIT (23), then the session's and the
// rowset's sets for property information.
const ATLPROPSETMAP& DataSourcePropSetMap();
// CXMLSession: DBPROPSET_SESSION (1).
const ATLPROPSETMAP& SessionPropSetMap();
// CXMLCommand and the rowsets it makes: DBPROPSET_ROWSET (17).
const ATLPROPSETMAP& RowsetPropSetMap();
// The TABLES, COLUMNS and PROVIDER_TYPES schema rowsets: DBPROPSET_ROWSET (11).
const ATLPROPSETMAP& SchemaRowsetPropSetMap();
