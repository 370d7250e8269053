// TestServer.h - the interface of the in-process server the activation tests load.
#pragma once

#include "comrt.h"

// {6C0E5A52-3D1B-4C8E-9E57-1F2A3B4C5D01}
DEFINE_GUID(CLSID_ComTestServer, 0x6C0E5A52, 0x3D1B, 0x4C8E, 0x9E, 0x57, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x01);
// {6C0E5A52-3D1B-4C8E-9E57-1F2A3B4C5D02}
DEFINE_GUID(IID_IComTestObject, 0x6C0E5A52, 0x3D1B, 0x4C8E, 0x9E, 0x57, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x02);

#define COM_TEST_PROGID u"ComTest.Server.1"
#define COM_TEST_VI_PROGID u"ComTest.Server"

struct IComTestObject : IUnknown {
    // The server's file as found from the handle DllMain received and from
    // an address inside the server.
    STDMETHOD(GetModulePaths)(BSTR* pbstrFromDllMain, BSTR* pbstrFromAddress) PURE;
    // How often DllMain was called with DLL_PROCESS_ATTACH since loading.
    STDMETHOD_(LONG, GetAttachCount)() PURE;
};
