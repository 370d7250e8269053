// Records.cpp - the query object's life.
#include "query/XMLQuery.h"

CXMLQuery::CXMLQuery() = default;

CXMLQuery::~CXMLQuery() = default;
