// DomValueOf.h - xsl:value-of for the simplest selections, and node ids.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace xmldom {

// Room for a node id and its terminator.
constexpr size_t kNodeIdSize = 64;
// The id generate-id() gives a node: "id" and the node's address in
// hexadecimal, a valid XML name. Namespace nodes, which XPath copies, are
// named by their element and prefix. Empty for no node.
void FormatNodeId(xmlNodePtr pNode, char (&sz)[kNodeIdSize]);

// Lets the compiled stylesheet (and those it imports) take the values of its
// simplest value-of selections straight from the tree.
void UseQuickValueOf(xsltStylesheetPtr pStyle);

}  // namespace xmldom
