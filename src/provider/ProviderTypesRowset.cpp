// ProviderTypesRowset.cpp - the PROVIDER_TYPES schema rowset: columns, no
// rows.
#include "provider/ProviderTypesRowset.h"

HRESULT CXMLSessionPTSchemaRowset::Execute(DBROWCOUNT* pcRowsAffected, ULONG, const VARIANT*) {
    if (pcRowsAffected) *pcRowsAffected = 0;
    return S_OK;
}
