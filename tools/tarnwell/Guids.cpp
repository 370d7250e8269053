// Guids.cpp - the GUIDs of the platform's headers and of the provider's
// public headers, defined once for the program. Where DEFINE_GUID makes an
// inline constant, as in this build's own headers, the file defines nothing.
#define DBINITCONSTANTS
#include <comrt.h>
#include <oledb.h>

#include <comrt_initguid.h>

#include <tarnwell.h>
#include <server/ProviderIds.h>
