// ColumnEntry.cpp - the column catalogue's record.
//
// A CColumnEntry's reported name (pwszName and the column id's name) points
// into the entry's own strings, so every copy and every move re-points it:
// an entry never refers to another entry's memory, whichever array it lives in.
#include "query/XMLQuery.h"

#include <utility>

CColumnEntry::CColumnEntry() : ATLCOLUMNINFO() {}

CColumnEntry::CColumnEntry(const CColumnEntry& other)
    : ATLCOLUMNINFO(other),
      m_bstrName(other.m_bstrName),
      m_bstrTable(other.m_bstrTable),
      m_bstrAlias(other.m_bstrAlias),
      m_bstrNode(other.m_bstrNode),
      m_bAttribute(other.m_bAttribute) {
    FixNamePointers();
}

CColumnEntry& CColumnEntry::operator=(const CColumnEntry& other) {
    if (this != &other) {
        // Copy the strings first: a failed copy leaves this entry as it was.
        CComBSTR bstrName(other.m_bstrName);
        CComBSTR bstrTable(other.m_bstrTable);
        CComBSTR bstrAlias(other.m_bstrAlias);
        CComBSTR bstrNode(other.m_bstrNode);
        static_cast<ATLCOLUMNINFO&>(*this) = other;
        m_bstrName = std::move(bstrName);
        m_bstrTable = std::move(bstrTable);
        m_bstrAlias = std::move(bstrAlias);
        m_bstrNode = std::move(bstrNode);
        m_bAttribute = other.m_bAttribute;
        FixNamePointers();
    }
    return *this;
}

CColumnEntry::CColumnEntry(CColumnEntry&& other) noexcept
    : ATLCOLUMNINFO(other),
      m_bstrName(std::move(other.m_bstrName)),
      m_bstrTable(std::move(other.m_bstrTable)),
      m_bstrAlias(std::move(other.m_bstrAlias)),
      m_bstrNode(std::move(other.m_bstrNode)),
      m_bAttribute(other.m_bAttribute) {
    FixNamePointers();
    other.FixNamePointers();
}

CColumnEntry& CColumnEntry::operator=(CColumnEntry&& other) noexcept {
    if (this != &other) {
        static_cast<ATLCOLUMNINFO&>(*this) = other;
        m_bstrName = std::move(other.m_bstrName);
        m_bstrTable = std::move(other.m_bstrTable);
        m_bstrAlias = std::move(other.m_bstrAlias);
        m_bstrNode = std::move(other.m_bstrNode);
        m_bAttribute = other.m_bAttribute;
        FixNamePointers();
        other.FixNamePointers();
    }
    return *this;
}

void CColumnEntry::FixNamePointers() {
    LPOLESTR pszName = m_bstrAlias.Length() ? m_bstrAlias.m_str : m_bstrName.m_str;
    pwszName = pszName;
    columnid.uName.pwszName = pszName;
}
