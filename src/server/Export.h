// Export.h - marks the shared object's entry points as exported.
//
// The library is built with hidden visibility, so only the functions marked
// TARNWELL_EXPORT are seen by the COM runtime and by consumers that load the
// library themselves (DllGetClassObject and its siblings,
// DllQueryVersionValue). The build defines the mark for its platform: the
// default visibility where symbols are hidden by default, nothing where a
// module definition file lists the exports.
#pragma once

#ifndef TARNWELL_EXPORT
#error "TARNWELL_EXPORT is defined by the build of the provider's library"
#endif
