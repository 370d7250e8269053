<?xml version='1.0'?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" >
<xsl:output method="xml"/>
<xsl:template match="/">
<Results>
<xsl:apply-templates select=".//Customer"/>
</Results>
</xsl:template>
<xsl:template match="Customer">
<xsl:apply-templates select="//SalesOrder">
  <xsl:with-param name="Customer" select="."/>
</xsl:apply-templates>
</xsl:template>
<xsl:template match="SalesOrder">
<xsl:param name="Customer"/>
<xsl:if test="$Customer/@id = @customer">
<Result>
  <c0><xsl:value-of select="$Customer/Name"/></c0>
  <c1><xsl:value-of select="@id"/></c1>
  <c2><xsl:value-of select="Total"/></c2>
</Result>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
