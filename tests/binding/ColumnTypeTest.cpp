// ColumnTypeTest.cpp - the two name tables: XSD type names match by
// substring and case, in the table's order; XDR data-type names by whole
// name, ignoring case. The fixtures show the same tables through the parser.
#include "binding/ColumnType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = CXMLQuery::XMLTypeKind;

struct NameCase {
    const char16_t* pszName;
    Kind eKind;
};

unsigned int Length(const char16_t* psz) { return unsigned(std::char_traits<char16_t>::length(psz)); }

TEST(ColumnType, SchemaTypeNames) {
    const NameCase rgCases[] = {
        {u"boolean", CXMLQuery::XMLTYPE_BOOLEAN},
        {u"string", CXMLQuery::XMLTYPE_STRING},
        {u"myStringType", CXMLQuery::XMLTYPE_UNTYPED},  // "String" is not "string"
        {u"substringList", CXMLQuery::XMLTYPE_STRING},
        {u"integer", CXMLQuery::XMLTYPE_INT64},
        {u"positiveInteger", CXMLQuery::XMLTYPE_INT64},
        {u"int", CXMLQuery::XMLTYPE_INT32},
        {u"unsignedInt", CXMLQuery::XMLTYPE_INT32},
        {u"INT", CXMLQuery::XMLTYPE_UNTYPED},
        {u"blueprint", CXMLQuery::XMLTYPE_INT32},  // contains "int"
        {u"unsignedShort", CXMLQuery::XMLTYPE_INT32},
        {u"unsignedLong", CXMLQuery::XMLTYPE_INT64},
        {u"float", CXMLQuery::XMLTYPE_SINGLE},
        {u"double", CXMLQuery::XMLTYPE_DOUBLE},
        {u"decimal", CXMLQuery::XMLTYPE_DOUBLE},
        {u"dateTime", CXMLQuery::XMLTYPE_DATETIME},
        {u"date", CXMLQuery::XMLTYPE_DATE},
        // Earlier rows of the table win over later ones.
        {u"stringOfInts", CXMLQuery::XMLTYPE_STRING},
        {u"intDate", CXMLQuery::XMLTYPE_INT32},
        {u"longDouble", CXMLQuery::XMLTYPE_INT64},
        {u"byte", CXMLQuery::XMLTYPE_UNTYPED},
        {u"time", CXMLQuery::XMLTYPE_UNTYPED},
        {u"duration", CXMLQuery::XMLTYPE_UNTYPED},
        {u"anyURI", CXMLQuery::XMLTYPE_UNTYPED},
        {u"", CXMLQuery::XMLTYPE_UNTYPED},
    };
    for (const NameCase& c : rgCases) {
        EXPECT_EQ(c.eKind, SchemaTypeKindFromName(c.pszName, Length(c.pszName)))
            << std::string(c.pszName, c.pszName + Length(c.pszName));
    }
    EXPECT_EQ(CXMLQuery::XMLTYPE_UNTYPED, SchemaTypeKindFromName(nullptr, 0));
}

TEST(ColumnType, DataTypeNames) {
    const NameCase rgCases[] = {
        {u"string", CXMLQuery::XMLTYPE_STRING},
        {u"i4", CXMLQuery::XMLTYPE_INT32},
        {u"I4", CXMLQuery::XMLTYPE_INT32},
        {u"i2", CXMLQuery::XMLTYPE_INT32},
        {u"Int", CXMLQuery::XMLTYPE_INT32},
        {u"integer", CXMLQuery::XMLTYPE_INT32},  // Int32 here, Int64 as a schema name
        {u"i8", CXMLQuery::XMLTYPE_INT64},
        {u"r4", CXMLQuery::XMLTYPE_SINGLE},
        {u"R8", CXMLQuery::XMLTYPE_DOUBLE},
        {u"float", CXMLQuery::XMLTYPE_DOUBLE},  // Double here, Single as a schema name
        {u"Number", CXMLQuery::XMLTYPE_DOUBLE},
        {u"boolean", CXMLQuery::XMLTYPE_BOOLEAN},
        {u"dateTime", CXMLQuery::XMLTYPE_DATETIME},
        {u"DATE", CXMLQuery::XMLTYPE_DATE},
        // Whole names only.
        {u"bool", CXMLQuery::XMLTYPE_UNTYPED},
        {u"dateTime.tz", CXMLQuery::XMLTYPE_UNTYPED},
        {u"ui4", CXMLQuery::XMLTYPE_UNTYPED},
        {u" i4", CXMLQuery::XMLTYPE_UNTYPED},
        {u"i4 ", CXMLQuery::XMLTYPE_UNTYPED},
        {u"time", CXMLQuery::XMLTYPE_UNTYPED},
        {u"", CXMLQuery::XMLTYPE_UNTYPED},
    };
    for (const NameCase& c : rgCases) {
        EXPECT_EQ(c.eKind, DataTypeKindFromName(c.pszName, Length(c.pszName)))
            << std::string(c.pszName, c.pszName + Length(c.pszName));
    }
}

}  // namespace
