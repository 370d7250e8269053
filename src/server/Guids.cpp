// Guids.cpp - the GUIDs of the platform's headers and of the provider's
// own, defined once for the module. Where DEFINE_GUID makes an inline
// constant, as in this build's own headers, the file defines nothing.
#define DBINITCONSTANTS
#include <comrt.h>
#include <oledb.h>
#include <xmldom.h>

#include <comrt_initguid.h>

#include "datasource/PrivateData.h"
#include <tarnwell.h>
#include <xmlbatches.h>
#include <xmlstream.h>
#include "server/ProviderIds.h"
