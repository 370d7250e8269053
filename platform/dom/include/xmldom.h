// xmldom.h - the XML DOM interfaces of this build's XML parser.
//
// The document class (CLSID_DOMDocument60 / CLSID_DOMDocument40, ProgIDs
// "MSXML2.DOMDocument.6.0" and "MSXML2.DOMDocument.4.0") lives in the
// server libxmldom.so and is reached through COM activation only. The
// interfaces keep the platform parser's names, method order and argument
// types, so code written against this header also builds against the real
// platform headers. Methods that this build does not offer return
// E_NOTIMPL; everything needed to load, query, inspect schemas and
// transform documents works.
#pragma once

#include "comrt.h"

#if defined(_WIN32)
// The platform's XML parser and its declarations.
#include <msxml2.h>
#else  // this build's parser

// ---------------------------------------------------------------- enumerations
typedef enum tagDOMNodeType {
    // The values 1 to 12 are the W3C DOM nodeType numbers, and libxml2 numbers these kinds of node
    // in the same way. Renumbering one would break both matches.
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12
} DOMNodeType;

// Kinds of schema items (ISchemaItem::get_itemType).
typedef enum _SOMITEMTYPE {
    // The high bits give the family: 0x1000 for declarations, 0x2000 for types, 0x4000 for
    // particles. SOMITEM_SEQUENCE, 0x4103, tested with & 0x4000 is thus a particle.
    SOMITEM_SCHEMA = 0x1000,
    SOMITEM_ATTRIBUTE = 0x1001,
    SOMITEM_ATTRIBUTEGROUP = 0x1002,
    SOMITEM_NOTATION = 0x1003,
    SOMITEM_ANNOTATION = 0x1004,
    // Key, keyref and unique keep both bits of this value, so (type & 0x1100) == 0x1100 finds the
    // three of them as well as the general kind.
    SOMITEM_IDENTITYCONSTRAINT = 0x1100,
    SOMITEM_KEY = 0x1101,
    SOMITEM_KEYREF = 0x1102,
    SOMITEM_UNIQUE = 0x1103,
    SOMITEM_ANYTYPE = 0x2000,
    // Built-in datatypes and simple types have separate bits: 0x2100 & 0x2200 leaves 0x2000. Code
    // that looks for a type with simple content must test for both.
    SOMITEM_DATATYPE = 0x2100,
    SOMITEM_SIMPLETYPE = 0x2200,
    SOMITEM_COMPLEXTYPE = 0x2400,
    SOMITEM_PARTICLE = 0x4000,
    SOMITEM_ANY = 0x4001,
    SOMITEM_ANYATTRIBUTE = 0x4002,
    SOMITEM_ELEMENT = 0x4003,
    SOMITEM_GROUP = 0x4100,
    SOMITEM_ALL = 0x4101,
    SOMITEM_CHOICE = 0x4102,
    SOMITEM_SEQUENCE = 0x4103,
    SOMITEM_EMPTYPARTICLE = 0x4104,
    // This value lies outside the three families: 0x0800 shares no bit with 0x1000, 0x2000 or
    // 0x4000, so a family test rejects it.
    SOMITEM_NULL = 0x0800
} SOMITEMTYPE;

typedef enum _SCHEMAUSE {
    // Zero is optional, so a zeroed variable reads as an optional attribute. The numbers do not
    // rise with strictness, since prohibited lies between optional and required; compare for
    // equality.
    SCHEMAUSE_OPTIONAL = 0,
    SCHEMAUSE_PROHIBITED = 1,
    SCHEMAUSE_REQUIRED = 2
} SCHEMAUSE;

typedef enum _SCHEMADERIVATIONMETHOD {
    // These are flags that can be combined: extension and restriction together are 0x6. The five
    // named methods add up to 0x1f, not to ALL's 0xff, so test single bits rather than equality
    // with ALL. NONE, 0x100, has no bit in common with ALL and is not the same value as EMPTY.
    SCHEMADERIVATIONMETHOD_EMPTY = 0,
    SCHEMADERIVATIONMETHOD_SUBSTITUTION = 0x1,
    SCHEMADERIVATIONMETHOD_EXTENSION = 0x2,
    SCHEMADERIVATIONMETHOD_RESTRICTION = 0x4,
    SCHEMADERIVATIONMETHOD_LIST = 0x8,
    SCHEMADERIVATIONMETHOD_UNION = 0x10,
    SCHEMADERIVATIONMETHOD_ALL = 0xff,
    SCHEMADERIVATIONMETHOD_NONE = 0x100
} SCHEMADERIVATIONMETHOD;

typedef enum _SCHEMATYPEVARIETY {
    // Atomic is 0 and none is -1, so a truth test gives the wrong answer for both. LIST and UNION
    // here are plain ordinals, unlike the 0x8 and 0x10 of SCHEMADERIVATIONMETHOD.
    SCHEMATYPEVARIETY_NONE = -1,
    SCHEMATYPEVARIETY_ATOMIC = 0,
    SCHEMATYPEVARIETY_LIST = 1,
    SCHEMATYPEVARIETY_UNION = 2
} SCHEMATYPEVARIETY;

typedef enum _SCHEMAWHITESPACE {
    // By the rules of XML Schema, replace turns each tab and line break into a space, and collapse
    // then also folds runs of spaces and trims the ends. For a, tab, space, b, replace leaves two
    // spaces between the letters and collapse leaves one.
    SCHEMAWHITESPACE_NONE = -1,
    SCHEMAWHITESPACE_PRESERVE = 0,
    SCHEMAWHITESPACE_REPLACE = 1,
    SCHEMAWHITESPACE_COLLAPSE = 2
} SCHEMAWHITESPACE;

// ---------------------------------------------------------------- identifiers
DEFINE_GUID(IID_IXMLDOMNode, 0x2933BF80, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMDocument, 0x2933BF81, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
// An interface that extends another has an id of its own, so a holder of IXMLDOMDocument has to
// ask QueryInterface for this one before it calls setProperty or validate.
DEFINE_GUID(IID_IXMLDOMDocument2, 0x2933BF95, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMNodeList, 0x2933BF82, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMNamedNodeMap, 0x2933BF83, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMParseError, 0x3EFAA426, 0x272F, 0x11D2, 0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82);
DEFINE_GUID(IID_IXMLDOMElement, 0x2933BF86, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMAttribute, 0x2933BF85, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMSchemaCollection, 0x373984C8, 0xB845, 0x449B, 0x91, 0xE7, 0x45, 0xAC, 0x83, 0x03, 0x6A, 0xDE);
DEFINE_GUID(IID_IXMLDOMSchemaCollection2, 0x50EA08B0, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);
DEFINE_GUID(IID_ISchemaItem, 0x50EA08B3, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);
DEFINE_GUID(IID_ISchemaParticle, 0x50EA08B5, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);
DEFINE_GUID(IID_ISchemaElement, 0x50EA08B7, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);
DEFINE_GUID(IID_ISchemaAttribute, 0x50EA08B6, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);
DEFINE_GUID(IID_ISchemaType, 0x50EA08B8, 0xDD1B, 0x4664, 0x9A, 0x50, 0xC2, 0xF4, 0x0F, 0x4B, 0xD7, 0x9A);

DEFINE_GUID(CLSID_DOMDocument40, 0x88D969C0, 0xF192, 0x11D4, 0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5);
// CBatches::Deliver passes this class id when it constructs the CDocument for a batch directly,
// without COM activation.
DEFINE_GUID(CLSID_DOMDocument60, 0x88D96A05, 0xF192, 0x11D4, 0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5);

// ---------------------------------------------------------------- interfaces
struct IXMLDOMNode;
// The method signatures below refer to one another in circles, for instance a node returns its
// document and a document is itself a node, so the names must be known before the first interface
// is defined.
struct IXMLDOMDocument;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMParseError;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMSchemaCollection;
struct ISchemaItem;
struct ISchemaType;

// Interfaces that appear in signatures only; this build never hands them out.
struct IXMLDOMDocumentType;
// These types stay incomplete here, so a pointer to one can appear in a signature but no method,
// not even Release, can be called through it.
struct IXMLDOMImplementation;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMEntityReference;
struct ISchema;
struct ISchemaComplexType;
struct ISchemaItemCollection;
struct ISchemaStringCollection;
struct IVBSAXAttributes;

// The order of declaration fixes the vtable. With IDispatch's seven slots these 36 methods fill
// slots 7 to 42, and slot 43 is get_tagName in an element, get_name in an attribute and
// get_doctype in a document. Inserting a method here shifts them all, and a cast in place of
// QueryInterface calls the wrong one.
struct IXMLDOMNode : IDispatch {
    STDMETHOD(get_nodeName)(BSTR* name) PURE;
    STDMETHOD(get_nodeValue)(VARIANT* value) PURE;
    STDMETHOD(put_nodeValue)(VARIANT value) PURE;
    STDMETHOD(get_nodeType)(DOMNodeType* type) PURE;
    // In the DOM an attribute has no parent node, although it belongs to an element, so a walk
    // upwards cannot start from an attribute through this method.
    STDMETHOD(get_parentNode)(IXMLDOMNode** parent) PURE;
    STDMETHOD(get_childNodes)(IXMLDOMNodeList** childList) PURE;
    STDMETHOD(get_firstChild)(IXMLDOMNode** firstChild) PURE;
    STDMETHOD(get_lastChild)(IXMLDOMNode** lastChild) PURE;
    STDMETHOD(get_previousSibling)(IXMLDOMNode** previousSibling) PURE;
    STDMETHOD(get_nextSibling)(IXMLDOMNode** nextSibling) PURE;
    STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributeMap) PURE;
    // By the DOM's rule a null reference child means append at the end. A new child that already
    // has a parent is first taken out of its old place.
    STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) PURE;
    STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) PURE;
    STDMETHOD(removeChild)(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) PURE;
    // Appending a node that is already in a tree moves it. A loop that moves siblings must
    // therefore fetch the next sibling before this call.
    STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) PURE;
    // True in a VARIANT_BOOL is -1, not 1, so a comparison with TRUE fails; compare with
    // VARIANT_FALSE or VARIANT_TRUE instead.
    STDMETHOD(hasChildNodes)(VARIANT_BOOL* hasChild) PURE;
    STDMETHOD(get_ownerDocument)(IXMLDOMDocument** XMLDOMDocument) PURE;
    STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) PURE;
    STDMETHOD(get_nodeTypeString)(BSTR* nodeType) PURE;
    STDMETHOD(get_text)(BSTR* text) PURE;
    // Setting the text of an element replaces its existing children, child elements included, with
    // that text.
    STDMETHOD(put_text)(BSTR text) PURE;
    STDMETHOD(get_specified)(VARIANT_BOOL* isSpecified) PURE;
    STDMETHOD(get_definition)(IXMLDOMNode** definitionNode) PURE;
    STDMETHOD(get_nodeTypedValue)(VARIANT* typedValue) PURE;
    STDMETHOD(put_nodeTypedValue)(VARIANT typedValue) PURE;
    STDMETHOD(get_dataType)(VARIANT* dataTypeName) PURE;
    STDMETHOD(put_dataType)(BSTR dataTypeName) PURE;
    STDMETHOD(get_xml)(BSTR* xmlString) PURE;
    STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* xmlString) PURE;
    STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList** resultList) PURE;
    // In the platform parser a query without a match returns S_FALSE and a null node. SUCCEEDED
    // accepts that, so the pointer needs its own test.
    STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode** resultNode) PURE;
    STDMETHOD(get_parsed)(VARIANT_BOOL* isParsed) PURE;
    STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) PURE;
    STDMETHOD(get_prefix)(BSTR* prefixString) PURE;
    STDMETHOD(get_baseName)(BSTR* nameString) PURE;
    // The output object is supplied by the caller and filled, not returned as transformNode's
    // string is. transformNodeToBatches promises the same rules and failures, so the two must
    // change together.
    STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, VARIANT outputObject) PURE;
};

// Indexes start at 0, so a length of 3 means items 0 to 2. The position used by nextNode belongs
// to the list object, so two loops over one list disturb each other unless reset is called.
struct IXMLDOMNodeList : IDispatch {
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
    STDMETHOD(get_length)(LONG* listLength) PURE;
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
    STDMETHOD(reset)() PURE;
    STDMETHOD(get__newEnum)(IUnknown** ppUnk) PURE;
};

struct IXMLDOMNamedNodeMap : IDispatch {
    STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** namedItem) PURE;
    STDMETHOD(setNamedItem)(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) PURE;
    STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** namedItem) PURE;
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
    STDMETHOD(get_length)(LONG* listLength) PURE;
    // Matches by local name and namespace, whereas getNamedItem goes by the name as written,
    // prefix included. Two documents may bind different prefixes to one namespace, and this lookup
    // finds the attribute in both.
    STDMETHOD(getQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) PURE;
    STDMETHOD(removeQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) PURE;
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
    STDMETHOD(reset)() PURE;
    STDMETHOD(get__newEnum)(IUnknown** ppUnk) PURE;
};

struct IXMLDOMParseError : IDispatch {
    // Zero means no error. The code is a signed LONG, so XMLSTREAM_E_NEEDSTREE, 0x80004001, is
    // read here as -2147467263.
    STDMETHOD(get_errorCode)(LONG* errorCode) PURE;
    STDMETHOD(get_url)(BSTR* urlString) PURE;
    STDMETHOD(get_reason)(BSTR* reasonString) PURE;
    STDMETHOD(get_srcText)(BSTR* sourceString) PURE;
    STDMETHOD(get_line)(LONG* lineNumber) PURE;
    STDMETHOD(get_linepos)(LONG* linePosition) PURE;
    STDMETHOD(get_filepos)(LONG* filePosition) PURE;
};

struct IXMLDOMElement : IXMLDOMNode {
    STDMETHOD(get_tagName)(BSTR* tagName) PURE;
    // In the platform parser a missing attribute gives S_FALSE and a VT_NULL value, while an empty
    // one gives an empty string. Check the variant's type before reading its string.
    STDMETHOD(getAttribute)(BSTR name, VARIANT* value) PURE;
    STDMETHOD(setAttribute)(BSTR name, VARIANT value) PURE;
    STDMETHOD(removeAttribute)(BSTR name) PURE;
    STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attributeNode) PURE;
    // The DOM does not let one attribute node belong to two elements, so remove it from its first
    // owner or clone it before setting it on another.
    STDMETHOD(setAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) PURE;
    STDMETHOD(removeAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) PURE;
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) PURE;
    STDMETHOD(normalize)() PURE;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    STDMETHOD(get_name)(BSTR* attributeName) PURE;
    STDMETHOD(get_value)(VARIANT* attributeValue) PURE;
    STDMETHOD(put_value)(VARIANT attributeValue) PURE;
};

// A sink receives its batch through this interface in OnBatch, and must query for IXMLDOMDocument2
// if it needs the methods added there.
struct IXMLDOMDocument : IXMLDOMNode {
    STDMETHOD(get_doctype)(IXMLDOMDocumentType** documentType) PURE;
    STDMETHOD(get_implementation)(IXMLDOMImplementation** impl) PURE;
    STDMETHOD(get_documentElement)(IXMLDOMElement** DOMElement) PURE;
    STDMETHOD(putref_documentElement)(IXMLDOMElement* DOMElement) PURE;
    // The new element belongs to the document but has no place in the tree until it is inserted.
    // There is no namespace argument; createNode has one.
    STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) PURE;
    STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment** docFrag) PURE;
    STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) PURE;
    STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) PURE;
    STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) PURE;
    STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) PURE;
    STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) PURE;
    STDMETHOD(createEntityReference)(BSTR name, IXMLDOMEntityReference** entityRef) PURE;
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) PURE;
    STDMETHOD(createNode)(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) PURE;
    STDMETHOD(nodeFromID)(BSTR idString, IXMLDOMNode** node) PURE;
    // Malformed input is reported through isSuccessful and get_parseError. The platform parser
    // returns S_FALSE for it, which SUCCEEDED accepts, so checking the HRESULT alone misses the
    // failure.
    STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) PURE;
    STDMETHOD(get_readyState)(LONG* value) PURE;
    STDMETHOD(get_parseError)(IXMLDOMParseError** errorObj) PURE;
    STDMETHOD(get_url)(BSTR* urlString) PURE;
    STDMETHOD(get_async)(VARIANT_BOOL* isAsync) PURE;
    // In the platform parser loading is asynchronous by default, so set this to VARIANT_FALSE
    // before load if the tree is to be complete when load returns.
    STDMETHOD(put_async)(VARIANT_BOOL isAsync) PURE;
    STDMETHOD(abort)() PURE;
    STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL* isSuccessful) PURE;
    STDMETHOD(save)(VARIANT destination) PURE;
    STDMETHOD(get_validateOnParse)(VARIANT_BOOL* isValidating) PURE;
    STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) PURE;
    STDMETHOD(get_resolveExternals)(VARIANT_BOOL* isResolving) PURE;
    STDMETHOD(put_resolveExternals)(VARIANT_BOOL isResolving) PURE;
    STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* isPreserving) PURE;
    // Set this before loading: white space dropped during the parse cannot be brought back by
    // changing the option afterwards.
    STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) PURE;
    STDMETHOD(put_onreadystatechange)(VARIANT readystatechangeSink) PURE;
    STDMETHOD(put_ondataavailable)(VARIANT ondataavailableSink) PURE;
    STDMETHOD(put_ontransformnode)(VARIANT ontransformnodeSink) PURE;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    STDMETHOD(get_namespaces)(IXMLDOMSchemaCollection** namespaceCollection) PURE;
    STDMETHOD(get_schemas)(VARIANT* otherCollection) PURE;
    STDMETHOD(putref_schemas)(VARIANT otherCollection) PURE;
    STDMETHOD(validate)(IXMLDOMParseError** errorObj) PURE;
    // In the platform parser the prefixes used in selectNodes queries are declared here, through
    // SelectionNamespaces, and must be set before the query runs.
    STDMETHOD(setProperty)(BSTR name, VARIANT value) PURE;
    STDMETHOD(getProperty)(BSTR name, VARIANT* value) PURE;
};

struct IXMLDOMSchemaCollection : IDispatch {
    STDMETHOD(add)(BSTR namespaceURI, VARIANT var) PURE;
    STDMETHOD(get)(BSTR namespaceURI, IXMLDOMNode** schemaNode) PURE;
    STDMETHOD(remove)(BSTR namespaceURI) PURE;
    STDMETHOD(get_length)(LONG* length) PURE;
    STDMETHOD(get_namespaceURI)(LONG index, BSTR* length) PURE;
    STDMETHOD(addCollection)(IXMLDOMSchemaCollection* otherCollection) PURE;
    STDMETHOD(get__newEnum)(IUnknown** ppUnk) PURE;
};

struct IXMLDOMSchemaCollection2 : IXMLDOMSchemaCollection {
    STDMETHOD(validate)() PURE;
    STDMETHOD(put_validateOnLoad)(VARIANT_BOOL validateOnLoad) PURE;
    STDMETHOD(get_validateOnLoad)(VARIANT_BOOL* validateOnLoad) PURE;
    STDMETHOD(getSchema)(BSTR namespaceURI, ISchema** schema) PURE;
    // Leads from a node of a document to its declaration. The result is the common base, so read
    // get_itemType and then query for ISchemaElement or ISchemaAttribute.
    STDMETHOD(getDeclaration)(IXMLDOMNode* node, ISchemaItem** item) PURE;
};

struct ISchemaItem : IDispatch {
    STDMETHOD(get_name)(BSTR* name) PURE;
    STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) PURE;
    STDMETHOD(get_schema)(ISchema** schema) PURE;
    STDMETHOD(get_id)(BSTR* id) PURE;
    STDMETHOD(get_itemType)(SOMITEMTYPE* itemType) PURE;
    STDMETHOD(get_unhandledAttributes)(IVBSAXAttributes** attributes) PURE;
    STDMETHOD(writeAnnotation)(IUnknown* annotationSink, VARIANT_BOOL* isWritten) PURE;
};

struct ISchemaParticle : ISchemaItem {
    STDMETHOD(get_minOccurs)(VARIANT* minOccurs) PURE;
    // XML Schema allows "unbounded" here, which is not a count, so look at the variant before
    // using it as an upper limit.
    STDMETHOD(get_maxOccurs)(VARIANT* maxOccurs) PURE;
};

// Attributes derive from ISchemaItem directly and have no occurrence bounds; get_use says whether
// one is required. Their get_type is in slot 14, but an element's is in slot 16, after the two
// particle methods, so the interfaces cannot stand in for each other.
struct ISchemaAttribute : ISchemaItem {
    STDMETHOD(get_type)(ISchemaType** type) PURE;
    STDMETHOD(get_scope)(ISchemaComplexType** scope) PURE;
    STDMETHOD(get_defaultValue)(BSTR* defaultValue) PURE;
    STDMETHOD(get_fixedValue)(BSTR* fixedValue) PURE;
    STDMETHOD(get_use)(SCHEMAUSE* use) PURE;
    STDMETHOD(get_isReference)(VARIANT_BOOL* reference) PURE;
};

struct ISchemaElement : ISchemaParticle {
    STDMETHOD(get_type)(ISchemaType** type) PURE;
    STDMETHOD(get_scope)(ISchemaComplexType** scope) PURE;
    STDMETHOD(get_defaultValue)(BSTR* defaultValue) PURE;
    STDMETHOD(get_fixedValue)(BSTR* fixedValue) PURE;
    STDMETHOD(get_isNillable)(VARIANT_BOOL* nillable) PURE;
    STDMETHOD(get_identityConstraints)(ISchemaItemCollection** constraints) PURE;
    STDMETHOD(get_substitutionGroup)(ISchemaElement** element) PURE;
    STDMETHOD(get_substitutionGroupExclusions)(SCHEMADERIVATIONMETHOD* exclusions) PURE;
    STDMETHOD(get_disallowedSubstitutions)(SCHEMADERIVATIONMETHOD* disallowed) PURE;
    STDMETHOD(get_isAbstract)(VARIANT_BOOL* abstract) PURE;
    STDMETHOD(get_isReference)(VARIANT_BOOL* reference) PURE;
};

struct ISchemaType : ISchemaItem {
    STDMETHOD(get_baseTypes)(ISchemaItemCollection** baseTypes) PURE;
    STDMETHOD(get_final)(SCHEMADERIVATIONMETHOD* final) PURE;
    STDMETHOD(get_variety)(SCHEMATYPEVARIETY* variety) PURE;
    STDMETHOD(get_derivedBy)(SCHEMADERIVATIONMETHOD* derivedBy) PURE;
    STDMETHOD(isValid)(BSTR data, VARIANT_BOOL* valid) PURE;
    // Bounds are strings in the type's own notation, since they may be dates as well as numbers.
    // Convert before comparing: as text, "9" sorts after "10".
    STDMETHOD(get_minExclusive)(BSTR* minExclusive) PURE;
    STDMETHOD(get_minInclusive)(BSTR* minInclusive) PURE;
    STDMETHOD(get_maxExclusive)(BSTR* maxExclusive) PURE;
    STDMETHOD(get_maxInclusive)(BSTR* maxInclusive) PURE;
    // The value 123.45 has five total digits and two fraction digits. A type may lack either
    // facet, so check the variant's type rather than take a missing limit for zero.
    STDMETHOD(get_totalDigits)(VARIANT* totalDigits) PURE;
    STDMETHOD(get_fractionDigits)(VARIANT* fractionDigits) PURE;
    // The unit depends on the type: characters for strings, octets for binary types and items for
    // lists.
    STDMETHOD(get_length)(VARIANT* length) PURE;
    STDMETHOD(get_minLength)(VARIANT* minLength) PURE;
    STDMETHOD(get_maxLength)(VARIANT* maxLength) PURE;
    STDMETHOD(get_enumeration)(ISchemaStringCollection** enumeration) PURE;
    STDMETHOD(get_whitespace)(SCHEMAWHITESPACE* whitespace) PURE;
    STDMETHOD(get_patterns)(ISchemaStringCollection** patterns) PURE;
};

#endif  // _WIN32
