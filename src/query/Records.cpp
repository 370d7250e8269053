// Records.cpp - the query object's life and the row storage.
//
// A CStorage owns one block of packed column values. Rows are appended to
// the rowset's row array, which copies on append and moves when it grows,
// so the block is duplicated on copy and handed over on move.
#include "query/XMLQuery.h"

#include <cstring>
#include <new>
#include <utility>

CXMLQuery::CXMLQuery() = default;

CXMLQuery::~CXMLQuery() = default;

HRESULT CStorage::Allocate(ULONG cbData) {
    Free();
    if (cbData == 0) return S_OK;
    m_pData = new (std::nothrow) BYTE[cbData]();
    if (!m_pData) return E_OUTOFMEMORY;
    m_cbData = cbData;
    return S_OK;
}

void CStorage::Free() {
    delete[] m_pData;
    m_pData = nullptr;
    m_cbData = 0;
}

CStorage::CStorage(const CStorage& other) {
    if (other.m_cbData) {
        m_pData = new (std::nothrow) BYTE[other.m_cbData];
        if (!m_pData) AtlThrow(E_OUTOFMEMORY);
        std::memcpy(m_pData, other.m_pData, other.m_cbData);
        m_cbData = other.m_cbData;
    }
}

CStorage::CStorage(CStorage&& other) noexcept : m_pData(other.m_pData), m_cbData(other.m_cbData) {
    other.m_pData = nullptr;
    other.m_cbData = 0;
}

CStorage& CStorage::operator=(const CStorage& other) {
    if (this != &other) {
        CStorage copy(other);  // a failed copy leaves this row as it was
        *this = std::move(copy);
    }
    return *this;
}

CStorage& CStorage::operator=(CStorage&& other) noexcept {
    std::swap(m_pData, other.m_pData);
    std::swap(m_cbData, other.m_cbData);
    return *this;
}

CStorage::~CStorage() { Free(); }
