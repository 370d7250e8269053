<?xml version="1.0"?>
<!-- Flattens Shops/Shop/Book into one Row per book, carrying its shop's name
     and city, for pandas.read_xml. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml"/>
<xsl:template match="/">
<Rows>
  <xsl:for-each select="/Shops/Shop">
    <xsl:variable name="shop" select="."/>
    <xsl:for-each select="Book">
      <Row>
        <name><xsl:value-of select="$shop/@name"/></name>
        <City><xsl:value-of select="$shop/City"/></City>
        <Title><xsl:value-of select="Title"/></Title>
        <Price><xsl:value-of select="Price"/></Price>
      </Row>
    </xsl:for-each>
  </xsl:for-each>
</Rows>
</xsl:template>
</xsl:stylesheet>
