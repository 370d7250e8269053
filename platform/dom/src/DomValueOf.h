// DomValueOf.h - xsl:value-of for the simplest selections, and node ids.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace xmldom {

// Room for a node id and its terminator.
constexpr size_t kNodeIdSize = 64;
// The id generate-id() gives a node, a valid XML name. An element of a
// document libxml2 has numbered in document order is "id" and its number in
// hexadecimal (1 for the document element), so its id is the same for every
// load of the same document, in any process. Any other node (attributes,
// text, the document, the elements of result tree fragments) is "nd" and
// its address; namespace nodes, which XPath copies, are "ns" with their
// element and prefix. Empty for no node.
// The elements of a document marked as a batch of a streaming read carry
// their number in the whole document in psvi instead, since libxslt
// numbers a source's elements afresh for every transformation.
void FormatNodeId(xmlNodePtr pNode, char (&sz)[kNodeIdSize]);
void MarkStreamBatch(xmlDocPtr pDoc);

// Lets the compiled stylesheet (and those it imports) take the values of its
// simplest value-of selections straight from the tree.
void UseQuickValueOf(xsltStylesheetPtr pStyle);

}  // namespace xmldom
