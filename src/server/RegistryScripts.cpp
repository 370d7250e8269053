// RegistryScripts.cpp - the module's registry scripts.
//
// The AppID script names the module's AppID; the class script of the data
// source writes its two ProgIDs, its class key with the in-process server
// and the "OLE DB Provider" key that enumerators and connection dialogs
// show. Besides the standard replacements (%MODULE%, the shared object's
// full path) the scripts use %APPID% and %FriendlyName%.
//
// Removal follows the keys' flags: "AppID" and "CLSID" are shared and never
// removed; the class key is ForceRemove, so registering again first drops
// whatever an earlier build left below it; "Programmable" is ForceRemove as
// well. The class key's named value "AppID" comes after its subkeys, so it
// is written last.
#include <atlcom.h>

#include "server/ProviderIds.h"
#include "server/Resource.h"

namespace {

const OLECHAR kAppIdScript[] =
    OLESTR("HKCR\n")
    OLESTR("{\n")
    OLESTR("    NoRemove AppID\n")
    OLESTR("    {\n")
    OLESTR("        '%APPID%' = s 'Tarnwell'\n")
    OLESTR("        'Tarnwell.DLL'\n")
    OLESTR("        {\n")
    OLESTR("            val AppID = s '%APPID%'\n")
    OLESTR("        }\n")
    OLESTR("    }\n")
    OLESTR("}\n");

const OLECHAR kXMLSourceScript[] =
    OLESTR("HKCR\n")
    OLESTR("{\n")
    OLESTR("    Tarnwell.XML.1 = s '%FriendlyName%'\n")
    OLESTR("    {\n")
    OLESTR("        CLSID = s '") TARNWELL_CLSID_XMLSOURCE_TEXT OLESTR("'\n")
    OLESTR("    }\n")
    OLESTR("    Tarnwell.XML = s '%FriendlyName%'\n")
    OLESTR("    {\n")
    OLESTR("        CLSID = s '") TARNWELL_CLSID_XMLSOURCE_TEXT OLESTR("'\n")
    OLESTR("        CurVer = s 'Tarnwell.XML.1'\n")
    OLESTR("    }\n")
    OLESTR("    NoRemove CLSID\n")
    OLESTR("    {\n")
    OLESTR("        ForceRemove ") TARNWELL_CLSID_XMLSOURCE_TEXT OLESTR(" = s '%FriendlyName%'\n")
    OLESTR("        {\n")
    OLESTR("            ProgID = s 'Tarnwell.XML.1'\n")
    OLESTR("            VersionIndependentProgID = s 'Tarnwell.XML'\n")
    OLESTR("            ForceRemove Programmable\n")
    OLESTR("            InprocServer32 = s '%MODULE%'\n")
    OLESTR("            {\n")
    OLESTR("                val ThreadingModel = s 'apartment'\n")
    OLESTR("            }\n")
    OLESTR("            'OLE DB Provider' = s '%FriendlyName%'\n")
    OLESTR("            val AppID = s '%APPID%'\n")
    OLESTR("        }\n")
    OLESTR("    }\n")
    OLESTR("}\n");

const CAtlRegistryResource s_appIdScript(IDR_TARNWELL_APPID, kAppIdScript);
const CAtlRegistryResource s_xmlSourceScript(IDR_XMLSOURCE, kXMLSourceScript);

}  // namespace
