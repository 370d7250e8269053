// DomHeap.h - the heap the server's trees live in.
#pragma once

namespace xmldom {

// Gives libxml2 the server's heap, once and before libxml2's first use by
// the server; a program's own allocator for libxml2 is left in place.
void InstallHeap();

}  // namespace xmldom
