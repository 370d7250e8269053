// fuzz_sql - statement text through the whole engine over one fixed
// document: lexer, parser, table list, binding, stylesheet, transformation
// and result reader. The input is the statement's UTF-8 text; the option
// values (bookmarks, "Protect Missing Tables", "Max String Length") follow
// from a hash of it, so that one input always runs the same way.
#include "FuzzSupport.h"

namespace {

CFuzzPrivateData* Data() {
    static CFuzzPrivateData* s_pData = [] {
        FuzzInitialize();
        CComPtr<IXMLDOMDocument> spDoc =
            LoadDocument(FUZZ_FIXTURES "/query.xml",
                         u"xmlns:dt='urn:schemas-microsoft-com:datatypes' xmlns:x='urn:example:one' "
                         u"xmlns:y='urn:example:two' xmlns:xsl='urn:not-xslt'");
        if (!spDoc) FuzzFail("the fixture document does not load");
        auto* pData = new CFuzzPrivateData;
        pData->m_pDocument = spDoc.Detach();
        return pData;
    }();
    return s_pData;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    CFuzzPrivateData& data = *Data();
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < cb; ++i) hash = (hash ^ pData[i]) * 16777619u;
    static const LONG s_rgMaxLength[] = {120, 1, 4000, 0, -1, 2, 255, 65536};
    data.m_lMaxStringLength = s_rgMaxLength[(hash >> 2) & 7];
    data.m_bProtectMissingTables = (hash & 2) ? VARIANT_TRUE : VARIANT_FALSE;
    CRunOptions options;
    options.bBookmarks = (hash & 1) != 0;
    DBROWCOUNT cRows = 0;
    RunStatement(data, WideFromUtf8(pData, cb), options, &cRows);
    return 0;
}
