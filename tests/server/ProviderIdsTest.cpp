// ProviderIdsTest.cpp - the numbers consumers compile in: the provider's
// class ids, its library id, the explain interface's IID, its own property
// ids and its private HRESULTs. Registry entries written by any build and
// consumers built against any copy of the headers name these values, so a
// change to one is a break, whatever else still passes.
#include "server/ProviderIds.h"

#include <tarnwell.h>

#include <support/Text.h>

#include <gtest/gtest.h>

namespace {

std::string GuidText(REFGUID guid) {
    OLECHAR sz[40];
    return StringFromGUID2(guid, sz, 40) > 0 ? testsupport::Utf8(sz) : std::string();
}

TEST(ProviderIds, GuidsKeepTheirValues) {
    struct {
        const GUID& guid;
        const char* text;
    } const cases[] = {
        {CLSID_XMLSource, "{CD8C2498-4B07-47AE-A4A1-564D0638DFEE}"},
        {CLSID_XMLSession, "{B91FC943-15BE-49E9-800A-2BD3F644A2F0}"},
        {CLSID_XMLCommand, "{D99CF318-EE2F-4C2F-8192-E812A7D67E99}"},
        {LIBID_TarnwellProvider, "{56C1B123-53D3-4489-9420-654BB23D8A06}"},
        {IID_IXMLCommandExplain, "{E00568E5-D76B-4AAE-B395-88D47D0C9A57}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, GuidText(c.guid));
    EXPECT_EQ(testsupport::Utf16("{CD8C2498-4B07-47AE-A4A1-564D0638DFEE}"), TARNWELL_CLSID_XMLSOURCE_TEXT);
    EXPECT_EQ(testsupport::Utf16("{56C1B123-53D3-4489-9420-654BB23D8A06}"), TARNWELL_APPID_TEXT);
}

TEST(ProviderIds, PropertiesAndCodesKeepTheirValues) {
    const DBPROPID ids[] = {DBPROP_XMLROOT,         DBPROP_MAXSTRINGLENGTH, DBPROP_RESOLVEEXTERNALS,
                            DBPROP_VALIDATEONPARSE, DBPROP_PROTECTMISSINGTABLES, DBPROP_USENEWPARSER,
                            DBPROP_NETWORKEXTERNALS, DBPROP_NETWORKTIMEOUT, DBPROP_NETWORKMAXSIZE, DBPROP_COLUMNSCANROWS,
                            DBPROP_INFERTYPES,      DBPROP_STREAMING};
    for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(1000u + i, ids[i]) << i;
    EXPECT_TRUE(IsEqualGUID(DBPROPSET_TARNWELL_DBINIT, DBPROPSET_DBINIT));
    EXPECT_EQ(static_cast<HRESULT>(0x800403E8), TARNWELL_E_NOPARSER);
    EXPECT_EQ(static_cast<HRESULT>(0x800403E9), TARNWELL_E_NOFILE);
    EXPECT_EQ(static_cast<HRESULT>(0x80040E61), TARNWELL_E_NORESULTLIST);
}

}  // namespace
