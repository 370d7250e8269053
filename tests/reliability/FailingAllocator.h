// FailingAllocator.h - the N-th allocation fails.
//
// The allocation-failure suite's executable replaces operator new and
// delete, the runtime's task memory, BSTR and VARIANT copy functions, and
// (through xmlMemSetup) libxml2's allocator with versions that count the
// allocations made on the calling thread while it is inside a provider call,
// and make the N-th one fail: operator new throws std::bad_alloc, the others
// return null or E_OUTOFMEMORY. Only that one allocation fails.
//
// operator new is counted only when it is called from the servers' own
// code (the provider, the XML parser server, the conversion library),
// found by walking the stack past the C++ library: the runtime's internal
// C++ containers are not made to fail.
#pragma once

#include <cstdint>
#include <string>

namespace failalloc {

// From now on the n-th counted allocation fails; 0 counts without failing.
void Arm(uint64_t n);
// Stops counting and failing.
void Disarm();
// Allocations counted since Arm.
uint64_t Count();
// Whether the failing allocation was reached since Arm.
bool Failed();
// The stack of the failing allocation, one module+offset (and symbol) a line.
std::string FailureSite();
// The return addresses of the failing allocation's stack, innermost first.
int FailureFrames(void* const** prgFrames);
// Whether a frame of the failing allocation's stack lies in a function
// whose (mangled) name contains pszName. Functions are found in the
// modules' own symbol tables, so hidden ones count too.
bool FailedInside(const char* pszName);
// Counting happens only between Enter(true) and Enter(false) on a thread.
void Enter(bool bEnter);
// Which of libxml2's allocations count: none, those made while a document
// is parsed (inside xmlParseDocument), or all of them.
enum class XmlAllocations { None, WhileParsing, All };

// Notes the servers whose C++ allocations count and puts libxml2's
// allocator in place; the servers (and so libxml2) must be loaded already.
// False when one of them cannot be found.
bool Install(const char* const* rgpszServers, int cServers, XmlAllocations eXml);
// Changes which of libxml2's allocations count; returns the previous choice.
XmlAllocations SetXmlAllocations(XmlAllocations eXml);

}  // namespace failalloc
