<?xml version='1.0'?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" >
<xsl:output method="xml"/>
<xsl:template match="/">
<Results>
<xsl:apply-templates select=".//way"/>
</Results>
</xsl:template>
<xsl:template match="way">
<xsl:apply-templates select=".//nd">
  <xsl:with-param name="way" select="."/>
</xsl:apply-templates>
</xsl:template>
<xsl:template match="nd">
<xsl:param name="way"/>
<xsl:apply-templates select="//node">
  <xsl:with-param name="way" select="$way"/>
  <xsl:with-param name="nd" select="."/>
</xsl:apply-templates>
</xsl:template>
<xsl:template match="node">
<xsl:param name="way"/>
<xsl:param name="nd"/>
<xsl:if test="$nd/@ref = @id and $way/@id = '-28848'">
<Result>
  <c0><xsl:value-of select="$way/@id"/></c0>
  <c1><xsl:value-of select="$nd/@ref"/></c1>
  <c2><xsl:value-of select="@lat"/></c2>
  <c3><xsl:value-of select="@lon"/></c3>
</Result>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
