// comrt_initguid.h - from here on, DEFINE_GUID defines its GUID.
//
// The one file of a module that defines the GUIDs of its headers includes
// the platform headers first (with DBINITCONSTANTS, which defines the OLE DB
// GUIDs), then this header, then the module's own headers. On Windows the
// SDK's initguid.h turns DEFINE_GUID into a definition; this build's
// DEFINE_GUID always makes an inline constant, so there is nothing to do.
#if defined(_WIN32)
#include <initguid.h>
#endif
