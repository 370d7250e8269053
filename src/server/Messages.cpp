// Messages.cpp - the messages of the data source's error reports, part of
// the module's string table.
//
// The texts are what consumers show to people and what they match on, so
// they stand exactly as written here; tests/datasource/InitializeTest.cpp
// pins both (kNoParserText, kNoFileText).
#include <atlcom.h>

#include "server/Resource.h"

namespace {

const _ATL_STRINGRES_ENTRY kMessages[] = {
    {IDS_XML_PARSER_MISSING, OLESTR("The XML data source requires MS XML Parser 4.0 to be installed.")},
    {IDS_XML_FILE_MISSING, OLESTR("The XML file could not be found or contained errors.")},
};

const CAtlStringTable s_messages(kMessages, sizeof(kMessages) / sizeof(kMessages[0]));

}  // namespace
