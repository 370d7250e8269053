// Resource.h - ids of the module's resources: registry scripts and the
// messages the data source reports.
//
// There is no resource section in this build; the scripts and the string
// table are handed to the framework by id when the module loads (see
// RegistryScripts.cpp and Strings.cpp) and looked up by the same ids.
#pragma once

// Registry scripts ("REGISTRY" resources).
#define IDR_TARNWELL_APPID 101  // the module's AppID
#define IDR_XMLSOURCE 102       // the data source's class, ProgIDs and provider key

// Messages of the error reports.
#define IDS_XML_PARSER_MISSING 1000  // no XML parser at Initialize
#define IDS_XML_FILE_MISSING 1001    // the XML file is not there at Initialize
