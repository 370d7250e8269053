// ColumnType.cpp - a column's OLE DB type from what the document declares.
//
// Two sources, asked in turn: the declaration that the document's schema
// collection holds for the node (XSD type names), then the node's own data
// type (XDR data-type names written as dt:dt). The values themselves are
// never looked at. The two tables match differently on purpose: schema
// names by substring and case, so that derived and user types such as
// "unsignedInt" or "nonNegativeInteger" find their family; data-type names
// by whole name ignoring case, as XDR writes them in either case.
#include "binding/ColumnType.h"
#include "common/OleText.h"

#include <xmldom.h>

namespace {

struct SchemaTypeRule {
    const OLECHAR* pszPart;
    CXMLQuery::XMLTypeKind eKind;
};

// Tried in this order; the first part found anywhere in the name decides, so
// "dateTime" must come before "date" and "integer" before "int".
const SchemaTypeRule g_rgSchemaTypes[] = {
    {OLESTR("bool"), CXMLQuery::XMLTYPE_BOOLEAN},     {OLESTR("string"), CXMLQuery::XMLTYPE_STRING},
    {OLESTR("integer"), CXMLQuery::XMLTYPE_INT64},    {OLESTR("Integer"), CXMLQuery::XMLTYPE_INT64},
    {OLESTR("int"), CXMLQuery::XMLTYPE_INT32},        {OLESTR("Int"), CXMLQuery::XMLTYPE_INT32},
    {OLESTR("short"), CXMLQuery::XMLTYPE_INT32},      {OLESTR("Short"), CXMLQuery::XMLTYPE_INT32},
    {OLESTR("long"), CXMLQuery::XMLTYPE_INT64},       {OLESTR("Long"), CXMLQuery::XMLTYPE_INT64},
    {OLESTR("float"), CXMLQuery::XMLTYPE_SINGLE},     {OLESTR("double"), CXMLQuery::XMLTYPE_DOUBLE},
    {OLESTR("decimal"), CXMLQuery::XMLTYPE_DOUBLE},   {OLESTR("dateTime"), CXMLQuery::XMLTYPE_DATETIME},
    {OLESTR("date"), CXMLQuery::XMLTYPE_DATE},
};

struct DataTypeRule {
    const OLECHAR* pszName;
    CXMLQuery::XMLTypeKind eKind;
};

const DataTypeRule g_rgDataTypes[] = {
    {OLESTR("STRING"), CXMLQuery::XMLTYPE_STRING},     {OLESTR("INTEGER"), CXMLQuery::XMLTYPE_INT32},
    {OLESTR("INT"), CXMLQuery::XMLTYPE_INT32},         {OLESTR("I2"), CXMLQuery::XMLTYPE_INT32},
    {OLESTR("I4"), CXMLQuery::XMLTYPE_INT32},          {OLESTR("I8"), CXMLQuery::XMLTYPE_INT64},
    {OLESTR("R4"), CXMLQuery::XMLTYPE_SINGLE},         {OLESTR("R8"), CXMLQuery::XMLTYPE_DOUBLE},
    {OLESTR("FLOAT"), CXMLQuery::XMLTYPE_DOUBLE},      {OLESTR("NUMBER"), CXMLQuery::XMLTYPE_DOUBLE},
    {OLESTR("BOOLEAN"), CXMLQuery::XMLTYPE_BOOLEAN},   {OLESTR("DATETIME"), CXMLQuery::XMLTYPE_DATETIME},
    {OLESTR("DATE"), CXMLQuery::XMLTYPE_DATE},
};

// Whether pszPart occurs in the first cch characters of psz, exactly.
bool ContainsExact(const OLECHAR* psz, unsigned int cch, const OLECHAR* pszPart) {
    unsigned int cchPart = 0;
    while (pszPart[cchPart]) ++cchPart;
    for (unsigned int i = 0; i + cchPart <= cch; ++i) {
        unsigned int j = 0;
        while (j < cchPart && psz[i + j] == pszPart[j]) ++j;
        if (j == cchPart) return true;
    }
    return false;
}

}  // namespace

CXMLQuery::XMLTypeKind SchemaTypeKindFromName(const OLECHAR* pszName, unsigned int cchName) {
    if (pszName == nullptr || cchName == 0) return CXMLQuery::XMLTYPE_UNTYPED;
    for (const SchemaTypeRule& rule : g_rgSchemaTypes) {
        if (ContainsExact(pszName, cchName, rule.pszPart)) return rule.eKind;
    }
    return CXMLQuery::XMLTYPE_UNTYPED;
}

CXMLQuery::XMLTypeKind DataTypeKindFromName(const OLECHAR* pszName, unsigned int cchName) {
    if (pszName == nullptr) return CXMLQuery::XMLTYPE_UNTYPED;
    for (const DataTypeRule& rule : g_rgDataTypes) {
        if (OleTextEqualsNoCase(pszName, cchName, rule.pszName, OleTextLength(rule.pszName))) return rule.eKind;
    }
    return CXMLQuery::XMLTYPE_UNTYPED;
}

void SetColumnType(ATLCOLUMNINFO& info, CXMLQuery::XMLTypeKind eKind, LONG lMaxStringLength) {
    switch (eKind) {
    case CXMLQuery::XMLTYPE_BOOLEAN:
        info.wType = DBTYPE_BOOL, info.ulColumnSize = 2, info.bPrecision = 1;
        break;
    case CXMLQuery::XMLTYPE_DATE:
        info.wType = DBTYPE_DBDATE, info.ulColumnSize = 6, info.bPrecision = 255;
        break;
    case CXMLQuery::XMLTYPE_DATETIME:
        info.wType = DBTYPE_DBTIMESTAMP, info.ulColumnSize = 16, info.bPrecision = 255;
        break;
    case CXMLQuery::XMLTYPE_DOUBLE:
        info.wType = DBTYPE_R8, info.ulColumnSize = 8, info.bPrecision = 19;
        break;
    case CXMLQuery::XMLTYPE_SINGLE:
        info.wType = DBTYPE_R4, info.ulColumnSize = 4, info.bPrecision = 8;
        break;
    case CXMLQuery::XMLTYPE_INT32:
        info.wType = DBTYPE_I4, info.ulColumnSize = 4, info.bPrecision = 10;
        break;
    case CXMLQuery::XMLTYPE_INT64:
        info.wType = DBTYPE_I8, info.ulColumnSize = 8, info.bPrecision = 24;
        break;
    case CXMLQuery::XMLTYPE_STRING:
    case CXMLQuery::XMLTYPE_UNTYPED:
    default:
        // A negative "Max String Length" gives size 0, never a wrapped huge size.
        info.wType = DBTYPE_STR;
        info.ulColumnSize = lMaxStringLength > 0 ? DBLENGTH(lMaxStringLength) : 0;
        info.bPrecision = 255;
        break;
    }
    info.bScale = 255;
}

void SetBoundType(CBoundColumn& column, CXMLQuery::XMLTypeKind eKind, LONG lMaxStringLength) {
    ATLCOLUMNINFO info = {};
    SetColumnType(info, eKind, lMaxStringLength);
    column.m_wType = info.wType;
    column.m_ulColumnSize = info.ulColumnSize;
    column.m_bPrecision = info.bPrecision;
    column.m_bScale = info.bScale;
}

namespace {

// The name of the type the document's schema collection declares for
// pNode; false when it declares none.
bool SchemaTypeName(IXMLDOMNode* pNode, CComBSTR& bstrName) {
    if (pNode == nullptr) return false;
    CComPtr<IXMLDOMDocument> spOwner;
    if (FAILED(pNode->get_ownerDocument(&spOwner)) || !spOwner) return false;
    CComQIPtr<IXMLDOMDocument2> spDoc2(spOwner, IID_IXMLDOMDocument2);
    if (!spDoc2) return false;

    CComPtr<IXMLDOMSchemaCollection> spSchemas;
    if (FAILED(spDoc2->get_namespaces(&spSchemas)) || !spSchemas) return false;
    CComQIPtr<IXMLDOMSchemaCollection2> spSchemas2(spSchemas, IID_IXMLDOMSchemaCollection2);
    if (!spSchemas2) return false;

    CComPtr<ISchemaItem> spDecl;
    if (FAILED(spSchemas2->getDeclaration(pNode, &spDecl)) || !spDecl) return false;

    CComPtr<ISchemaType> spType;
    CComQIPtr<ISchemaElement> spElement(spDecl, IID_ISchemaElement);
    if (spElement && FAILED(spElement->get_type(&spType))) spType.Release();
    if (!spType) {
        CComQIPtr<ISchemaAttribute> spAttribute(spDecl, IID_ISchemaAttribute);
        if (spAttribute && FAILED(spAttribute->get_type(&spType))) spType.Release();
    }
    if (!spType) return false;
    return SUCCEEDED(spType->get_name(&bstrName));
}

}  // namespace

CXMLQuery::XMLTypeKind CXMLQuery::GetSchemaColumnType(IXMLDOMNode* pNode) {
    CComBSTR bstrName;
    if (!SchemaTypeName(pNode, bstrName)) return XMLTYPE_UNTYPED;
    return SchemaTypeKindFromName(bstrName.m_str, bstrName.Length());
}

CXMLQuery::XMLTypeKind DeclaredTypeKind(IXMLDOMNode* pNode, bool& bDeclared) {
    bDeclared = false;
    if (pNode == nullptr) return CXMLQuery::XMLTYPE_UNTYPED;
    CComBSTR bstrName;
    if (SchemaTypeName(pNode, bstrName)) {
        bDeclared = true;
        CXMLQuery::XMLTypeKind eKind = SchemaTypeKindFromName(bstrName.m_str, bstrName.Length());
        if (eKind != CXMLQuery::XMLTYPE_UNTYPED) return eKind;
    }
    CComVariant varType;
    if (FAILED(pNode->get_dataType(&varType)) || varType.vt != VT_BSTR) return CXMLQuery::XMLTYPE_UNTYPED;
    bDeclared = true;
    return DataTypeKindFromName(varType.bstrVal, ::SysStringLen(varType.bstrVal));
}

CXMLQuery::XMLTypeKind CXMLQuery::GetNodeDataType(IXMLDOMNode* pNode) {
    if (pNode == nullptr) return XMLTYPE_UNTYPED;
    CComVariant varType;
    if (FAILED(pNode->get_dataType(&varType)) || varType.vt != VT_BSTR) return XMLTYPE_UNTYPED;
    return DataTypeKindFromName(varType.bstrVal, ::SysStringLen(varType.bstrVal));
}
