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
    u"HKCR\n"
    u"{\n"
    u"    NoRemove AppID\n"
    u"    {\n"
    u"        '%APPID%' = s 'Tarnwell'\n"
    u"        'Tarnwell.DLL'\n"
    u"        {\n"
    u"            val AppID = s '%APPID%'\n"
    u"        }\n"
    u"    }\n"
    u"}\n";

const OLECHAR kXMLSourceScript[] =
    u"HKCR\n"
    u"{\n"
    u"    Tarnwell.XML.1 = s '%FriendlyName%'\n"
    u"    {\n"
    u"        CLSID = s '" TARNWELL_CLSID_XMLSOURCE_TEXT u"'\n"
    u"    }\n"
    u"    Tarnwell.XML = s '%FriendlyName%'\n"
    u"    {\n"
    u"        CLSID = s '" TARNWELL_CLSID_XMLSOURCE_TEXT u"'\n"
    u"        CurVer = s 'Tarnwell.XML.1'\n"
    u"    }\n"
    u"    NoRemove CLSID\n"
    u"    {\n"
    u"        ForceRemove " TARNWELL_CLSID_XMLSOURCE_TEXT u" = s '%FriendlyName%'\n"
    u"        {\n"
    u"            ProgID = s 'Tarnwell.XML.1'\n"
    u"            VersionIndependentProgID = s 'Tarnwell.XML'\n"
    u"            ForceRemove Programmable\n"
    u"            InprocServer32 = s '%MODULE%'\n"
    u"            {\n"
    u"                val ThreadingModel = s 'apartment'\n"
    u"            }\n"
    u"            'OLE DB Provider' = s '%FriendlyName%'\n"
    u"            val AppID = s '%APPID%'\n"
    u"        }\n"
    u"    }\n"
    u"}\n";

const CAtlRegistryResource s_appIdScript(IDR_TARNWELL_APPID, kAppIdScript);
const CAtlRegistryResource s_xmlSourceScript(IDR_XMLSOURCE, kXMLSourceScript);

}  // namespace
