// ProviderIds.h - the provider's class ids and the id of its library.
//
// The data source is the one creatable class; the session and the command
// are listed in the object map and the type library for their class ids
// only. One GUID serves both as the module's AppID and as the type
// library's id. The values are fixed: consumers and registry entries name
// them; tests/server/ProviderIdsTest.cpp pins each.
//
// The header needs only the COM runtime header, so a consumer can include it
// the way it includes an SDK header.
#pragma once

#include <comrt.h>

// {CD8C2498-4B07-47AE-A4A1-564D0638DFEE}
DEFINE_GUID(CLSID_XMLSource, 0xCD8C2498, 0x4B07, 0x47AE, 0xA4, 0xA1, 0x56, 0x4D, 0x06, 0x38, 0xDF, 0xEE);
// {B91FC943-15BE-49E9-800A-2BD3F644A2F0}
DEFINE_GUID(CLSID_XMLSession, 0xB91FC943, 0x15BE, 0x49E9, 0x80, 0x0A, 0x2B, 0xD3, 0xF6, 0x44, 0xA2, 0xF0);
// {D99CF318-EE2F-4C2F-8192-E812A7D67E99}
DEFINE_GUID(CLSID_XMLCommand, 0xD99CF318, 0xEE2F, 0x4C2F, 0x81, 0x92, 0xE8, 0x12, 0xA7, 0xD6, 0x7E, 0x99);
// {56C1B123-53D3-4489-9420-654BB23D8A06}: the type library and the AppID.
DEFINE_GUID(LIBID_TarnwellProvider, 0x56C1B123, 0x53D3, 0x4489, 0x94, 0x20, 0x65, 0x4B, 0xB2, 0x3D, 0x8A, 0x06);

// The same two ids as registry text, as the scripts write them.
#define TARNWELL_CLSID_XMLSOURCE_TEXT OLESTR("{CD8C2498-4B07-47AE-A4A1-564D0638DFEE}")
#define TARNWELL_APPID_TEXT OLESTR("{56C1B123-53D3-4489-9420-654BB23D8A06}")

// The data source's ProgIDs and the name the provider is known by in
// enumerators and connection dialogs.
#define TARNWELL_PROGID OLESTR("Tarnwell.XML.1")
#define TARNWELL_PROGID_VERSIONLESS OLESTR("Tarnwell.XML")
#define TARNWELL_FRIENDLY_NAME OLESTR("Brennor OLE DB Provider for XML")
