// The pieces of the compact schema views that do not need a provider: type
// names, and where each column of a stylesheet reads from.
#include "SchemaViews.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(DbTypeName, StandardNamesAndModifiers) {
    const struct {
        DBTYPE type;
        const char* name;
    } cases[] = {
        {DBTYPE_STR, "DBTYPE_STR"},
        {DBTYPE_WSTR, "DBTYPE_WSTR"},
        {DBTYPE_I8, "DBTYPE_I8"},
        {DBTYPE_DBTIMESTAMP, "DBTYPE_DBTIMESTAMP"},
        {static_cast<DBTYPE>(DBTYPE_WSTR | DBTYPE_BYREF), "DBTYPE_WSTR | DBTYPE_BYREF"},
        {static_cast<DBTYPE>(DBTYPE_I4 | DBTYPE_ARRAY), "DBTYPE_I4 | DBTYPE_ARRAY"},
        {999, "999"},
    };
    for (const auto& c : cases) EXPECT_EQ(DbTypeName(c.type), c.name) << c.type;
}

TEST(ColumnSourcesOfStylesheet, AttributeElementAndRowId) {
    // As the provider writes a query of a whole table; a literal in a
    // condition that looks like a column does not count.
    const std::string stylesheet =
        "<xsl:template match=\"ns0:Item\">\n"
        "<xsl:if test=\"'<c9>' = '1'\">\n"
        "<Result>\n"
        "  <c0><xsl:value-of select=\"generate-id(.)\"/></c0>\n"
        "  <c1><xsl:value-of select=\"@sku\"/></c1>\n"
        "  <c2><xsl:value-of select=\"ns0:Name\"/></c2>\n"
        "  <c10><xsl:value-of select=\"@xlink:href\"/></c10>\n"
        "</Result>\n";
    std::map<DBORDINAL, std::string> expected = {
        {1, "row id"}, {2, "attribute"}, {3, "element"}, {11, "attribute"}};
    EXPECT_EQ(ColumnSourcesOfStylesheet(stylesheet), expected);
    EXPECT_TRUE(ColumnSourcesOfStylesheet("").empty());
}

TEST(SelectAllOf, QuotesTheNameWithAQuoteItDoesNotHold) {
    EXPECT_EQ(SelectAllOf("mime-type"), "SELECT * FROM \"mime-type\" WHERE 1 = 0");
    EXPECT_EQ(SelectAllOf("a\"b"), "SELECT * FROM `a\"b` WHERE 1 = 0");
    EXPECT_EQ(SelectAllOf("a\"b`c"), "SELECT * FROM [a\"b`c[ WHERE 1 = 0");
}

}  // namespace
}  // namespace tarnwell
