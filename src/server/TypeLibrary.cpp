// TypeLibrary.cpp - the description of the type library TarnwellProvider.
//
// The library lists the provider's three classes; only the data source can
// be created by consumers. The session and the command are there so that
// tools that browse the library see the whole object model, even though the
// class factory hands out none of them.
#include "server/Module.h"

#include "server/ProviderIds.h"

namespace {

const COMRT_COCLASSDESC kCoClasses[] = {
    {&CLSID_XMLCommand, u"CXMLCommand", nullptr, 0},
    {&CLSID_XMLSession, u"CXMLSession", nullptr, 0},
    {&CLSID_XMLSource, u"CXMLSource", u"XML OLE DB Provider", TYPEFLAG_FCANCREATE},
};

const COMRT_TYPELIBDESC kTypeLib = {
    &LIBID_TarnwellProvider,
    u"TarnwellProvider",
    u"XML OLEDB Provider 1.0",
    1,
    0,
    0x409,
    SYS_WIN64,
    0,
    sizeof(kCoClasses) / sizeof(kCoClasses[0]),
    kCoClasses,
};

}  // namespace

const COMRT_TYPELIBDESC* TarnwellTypeLibDescription() { return &kTypeLib; }
