// FuzzSupport.h - what the fuzz targets share: a private registry store
// with the XML parser server registered in it, documents loaded as the data
// source loads them, a data source stand-in that hands the engine a document
// and option values, and a statement run that checks what the engine gives
// back.
//
// A finding is a crash, a sanitizer report or a broken promise of the
// engine; the last ones end the process through FuzzFail so that libFuzzer
// keeps the input.
#pragma once

#include "query/XMLQuery.h"

#include <oledb.h>
#include <xmldom.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Sets up the process once: the registry store in a temporary directory
// (removed at exit), the runtime, the XML parser server registered.
void FuzzInitialize();

// A path in the process's own temporary directory.
std::string FuzzScratchFile(const char* pszName);

// Prints the broken promise and aborts.
[[noreturn]] void FuzzFail(const char* pszWhat);

// UTF-16 from bytes read as UTF-8; an ill-formed sequence gives U+FFFD.
std::u16string WideFromUtf8(const uint8_t* p, size_t cb);

// A document loaded from a file as the data source loads one: synchronous,
// without external resources, XPath selection with the given namespace
// declarations. Null when it does not load.
CComPtr<IXMLDOMDocument> LoadDocument(const char* pszPath, const char16_t* pszNamespaces);

// The data conversion library's IDataConvert, made once.
IDataConvert* DataConvert();

// The engine's view of a data source.
class CFuzzPrivateData : public IPrivateData {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // lives with its target
    STDMETHODIMP GetDocument(IXMLDOMDocument** ppDoc) override;
    STDMETHODIMP GetFileName(BSTR* pbstr) override;
    STDMETHODIMP GetXmlRoot(BSTR* pbstr) override;
    STDMETHODIMP GetMaxStringLength(LONG* pl) override;
    STDMETHODIMP GetProtectMissingTables(VARIANT_BOOL* pb) override;

    ULONG m_cRef = 1;
    IXMLDOMDocument* m_pDocument = nullptr;
    LONG m_lMaxStringLength = 255;
    VARIANT_BOOL m_bProtectMissingTables = VARIANT_FALSE;
    const char16_t* m_pszXmlRoot = u"/";
};

// Options of one statement run.
struct CRunOptions {
    bool bBookmarks = false;
};

// Runs one statement through CXMLQuery::Execute and checks the result:
// the count handed back equals the rows held, no text is longer than its
// column allows, every byte of every value of every row is read, and every
// reference taken is given back. Returns Execute's HRESULT; *pcRows receives the count.
HRESULT RunStatement(CFuzzPrivateData& data, const std::u16string& text, const CRunOptions& options,
                     DBROWCOUNT* pcRows);
