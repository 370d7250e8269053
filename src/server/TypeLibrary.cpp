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
    {&CLSID_XMLCommand, OLESTR("CXMLCommand"), nullptr, 0},
    {&CLSID_XMLSession, OLESTR("CXMLSession"), nullptr, 0},
    {&CLSID_XMLSource, OLESTR("CXMLSource"), OLESTR("XML OLE DB Provider"), TYPEFLAG_FCANCREATE},
};

const COMRT_TYPELIBDESC kTypeLib = {
    &LIBID_TarnwellProvider,
    OLESTR("TarnwellProvider"),
    OLESTR("XML OLEDB Provider 1.0"),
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
