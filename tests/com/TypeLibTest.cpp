// Type libraries described by a module: the ITypeLib/ITypeInfo answers and
// the TypeLib keys that registration writes and removes.
#include "TempRegistry.h"

namespace {

// {5B7F0C21-9A4E-4D3B-8C6A-2E1F0D9C8B01} and two classes after it.
DEFINE_GUID(LIBID_Test, 0x5B7F0C21, 0x9A4E, 0x4D3B, 0x8C, 0x6A, 0x2E, 0x1F, 0x0D, 0x9C, 0x8B, 0x01);
DEFINE_GUID(CLSID_Creatable, 0x5B7F0C21, 0x9A4E, 0x4D3B, 0x8C, 0x6A, 0x2E, 0x1F, 0x0D, 0x9C, 0x8B, 0x02);
DEFINE_GUID(CLSID_Hidden, 0x5B7F0C21, 0x9A4E, 0x4D3B, 0x8C, 0x6A, 0x2E, 0x1F, 0x0D, 0x9C, 0x8B, 0x03);

// The order matters to the tests: CHidden has index 0 and CCreatable index 1, and both are looked
// up by these positions. CHidden differs in having neither a help string nor flags.
const COMRT_COCLASSDESC kClasses[] = {
    {&CLSID_Hidden, u"CHidden", nullptr, 0},
    {&CLSID_Creatable, u"CCreatable", u"A creatable class", TYPEFLAG_FCANCREATE},
};

// Describes version 1.minor of the library for one locale and platform. The 2 is the length of
// kClasses and has to change with it. The strings and the class table are static, so a returned
// copy stays valid as long as the program runs.
COMRT_TYPELIBDESC Description(WORD minor, LCID lcid, SYSKIND syskind) {
    return COMRT_TYPELIBDESC{&LIBID_Test, u"TestLibrary", u"Test library help", 1, minor, lcid, syskind, 0, 2, kClasses};
}

// StringFromGUID2 writes the braced form and a terminator, for which CHARS_IN_GUID has room, so sz
// can be appended as ordinary terminated text.
std::u16string LibKey() {
    WCHAR sz[CHARS_IN_GUID];
    StringFromGUID2(LIBID_Test, sz, CHARS_IN_GUID);
    return std::u16string(u"TypeLib\\") + sz;
}

class TypeLibTest : public CTempRegistryTest {};

TEST_F(TypeLibTest, AnswersForItsClassesAndOutlivesTheCaller) {
    COMRT_TYPELIBDESC desc = Description(0, 0x409, SYS_WIN64);
    ITypeLib* pLib = nullptr;
    ASSERT_EQ(LoadTypeLibFromDescription(&desc, &pLib), S_OK);
    EXPECT_EQ(pLib->GetTypeInfoCount(), 2u);
    ITypeInfo* pInfo = nullptr;
    ASSERT_EQ(pLib->GetTypeInfoOfGuid(CLSID_Creatable, &pInfo), S_OK);
    // A bogus non-null pointer, so that the null check below proves that a failed lookup clears
    // its result.
    ITypeInfo* pMissing = reinterpret_cast<ITypeInfo*>(1);
    // LIBID_Test is the library's own GUID, not one of its classes, so looking it up as a type
    // must fail.
    EXPECT_EQ(pLib->GetTypeInfoOfGuid(LIBID_Test, &pMissing), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pMissing, nullptr);
    // Two classes give the indexes 0 and 1; 2 is the first past the end.
    EXPECT_EQ(pLib->GetTypeInfo(2, &pMissing), TYPE_E_ELEMENTNOTFOUND);

    TLIBATTR* pLibAttr = nullptr;
    ASSERT_EQ(pLib->GetLibAttr(&pLibAttr), S_OK);
    EXPECT_EQ(pLibAttr->guid, LIBID_Test);
    EXPECT_EQ(pLibAttr->lcid, 0x409u);
    EXPECT_EQ(pLibAttr->syskind, SYS_WIN64);
    pLib->ReleaseTLibAttr(pLibAttr);
    pLib->Release();  // the type info keeps the library alive

    // From here on pInfo is the caller's sole reference into the library, so these answers must
    // come from data it keeps alive.
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(pInfo->GetTypeAttr(&pAttr), S_OK);
    EXPECT_EQ(pAttr->guid, CLSID_Creatable);
    EXPECT_EQ(pAttr->typekind, TKIND_COCLASS);
    EXPECT_EQ(pAttr->wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(pAttr->wMajorVerNum, 1);
    pInfo->ReleaseTypeAttr(pAttr);

    BSTR name = nullptr, doc = nullptr;
    // MEMBERID_NIL asks about the type itself rather than a member. The null arguments skip the
    // help context and help file.
    ASSERT_EQ(pInfo->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"CCreatable");
    EXPECT_EQ(std::u16string(doc), u"A creatable class");
    SysFreeString(name);
    SysFreeString(doc);

    ITypeLib* pContaining = nullptr;
    // 99 is no valid index, so finding 1 shows that the call wrote it.
    UINT index = 99;
    ASSERT_EQ(pInfo->GetContainingTypeLib(&pContaining, &index), S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(pContaining->GetTypeInfo(0, &pMissing), S_OK);
    // A class without a help string has none, rather than an empty one.
    doc = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(pMissing->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"CHidden");
    EXPECT_EQ(doc, nullptr);
    SysFreeString(name);
    pMissing->Release();
    pContaining->Release();
    pInfo->Release();
}

TEST_F(TypeLibTest, RegistrationWritesAndRemovesTheVersionKeys) {
    // Minor version 10 shows that versions are written in hex.
    COMRT_TYPELIBDESC desc64 = Description(10, 0x409, SYS_WIN64), desc32 = Description(10, 0, SYS_WIN32);
    // Same GUID and same version, 1.10, but different locale and platform: both registrations
    // share one version key and differ in the subkeys below it.
    ITypeLib *pLib64 = nullptr, *pLib32 = nullptr;
    ASSERT_EQ(LoadTypeLibFromDescription(&desc64, &pLib64), S_OK);
    ASSERT_EQ(LoadTypeLibFromDescription(&desc32, &pLib32), S_OK);
    // Version 1.10 becomes "1.a", since 10 is a in hex.
    std::u16string version = LibKey() + u"\\1.a";
    ASSERT_EQ(RegisterTypeLib(pLib64, u"/opt/test/libtest.so", nullptr), S_OK);
    // Without a help folder the library's own folder serves.
    EXPECT_EQ(GetString((version + u"\\HELPDIR").c_str(), nullptr), u"/opt/test");
    // The second registration replaces the shared HELPDIR: "/opt/test" before it, "/opt/help"
    // after it.
    ASSERT_EQ(RegisterTypeLib(pLib32, u"/opt/test32/libtest.so", u"/opt/help"), S_OK);
    pLib64->Release();
    pLib32->Release();

    EXPECT_EQ(GetString(version.c_str(), nullptr), u"Test library help");
    // The locale is hex without a prefix as well: 0x409 gives "409", and the neutral locale gives
    // "0".
    EXPECT_EQ(GetString((version + u"\\409\\win64").c_str(), nullptr), u"/opt/test/libtest.so");
    EXPECT_EQ(GetString((version + u"\\0\\win32").c_str(), nullptr), u"/opt/test32/libtest.so");
    EXPECT_EQ(GetString((version + u"\\FLAGS").c_str(), nullptr), u"0");
    EXPECT_EQ(GetString((version + u"\\HELPDIR").c_str(), nullptr), u"/opt/help");

    // Removes one locale and platform. Its emptied locale key goes too, while the other
    // registration keeps the version key in place.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 10, 0x409, SYS_WIN64), S_OK);
    EXPECT_FALSE(KeyExists((version + u"\\409").c_str()));
    EXPECT_TRUE(KeyExists((version + u"\\0\\win32").c_str()));
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 10, 0, SYS_WIN32), S_OK);
    // With the last registration gone, the version key and the library key go as well, but the
    // shared TypeLib parent stays.
    EXPECT_FALSE(KeyExists(LibKey().c_str()));
    EXPECT_TRUE(KeyExists(u"TypeLib"));
    // Nothing is left to remove, and that is reported as an error rather than as success.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 10, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

}  // namespace
