// Export.h - marks the shared object's entry points as exported.
//
// The library is built with hidden visibility, so only the functions marked
// here are seen by the COM runtime and by consumers that load the library
// themselves (DllGetClassObject and its siblings, DllQueryVersionValue).
#pragma once

#define TARNWELL_EXPORT __attribute__((visibility("default")))
