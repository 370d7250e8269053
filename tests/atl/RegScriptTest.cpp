// RegScriptTest.cpp - the registry script engine on a registry store of
// each test's own.
#include <gtest/gtest.h>

#include <atlcom.h>

#include "TestRegistry.h"

namespace {

// A null BSTR is a valid empty string, so it becomes an empty result. The length comes from
// SysStringLen rather than from a search for a terminator, so embedded nulls are kept.
std::u16string Str16(BSTR b) { return b ? std::u16string(b, ::SysStringLen(b)) : std::u16string(); }

// A class registration shaped like a provider's: a ProgID, a class key that
// is rewritten from scratch, named values and a key removed before writing.
const OLECHAR kScript[] = uR"(HKCR
{
    Test.Widget.1 = s '%FriendlyName%'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s '%FriendlyName%'
        {
            ProgID = s 'Test.Widget.1'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'apartment'
            }
            'Two Words' = s 'it''s %% done'
            val AppID = s '%APPID%'
        }
    }
}
)";

// Two calls of Run share nothing but the registry: the CRegObject and its replacements are built
// anew for each one. A test that runs several scripts therefore sees only what the earlier ones
// left in the store.
class RegScriptTest : public CTempRegistryTest {
protected:
    // The replacement names differ in case from their use in kScript (Module for %MODULE%), so
    // lookup has to ignore case. The friendly name holds quotes of its own, which must not end the
    // quoted script string it is put into. The checks are EXPECT because a function that returns a
    // value cannot use ASSERT.
    HRESULT Run(LPCOLESTR pszScript, BOOL bRegister, LPCOLESTR pszModule = u"/opt/lib/lib widget.so") {
        CRegObject ro;
        EXPECT_EQ(ro.AddReplacement(u"FriendlyName", u"The 'Widget'"), S_OK);
        EXPECT_EQ(ro.AddReplacement(u"Module", pszModule), S_OK);
        EXPECT_EQ(ro.AddReplacement(u"APPID", u"{AAAAAAAA-0000-0000-0000-000000000000}"), S_OK);
        return ro.RunScript(pszScript, bRegister);
    }
};

// A macro rather than a constant, so that the compiler can join it with a following literal, as in
// CLSIDKEY u"\\Stale".
#define CLSIDKEY u"CLSID\\{11111111-2222-3333-4444-555555555555}"

TEST_F(RegScriptTest, RegisterWritesKeysAndValuesWithReplacements) {
    ASSERT_EQ(Run(kScript, TRUE), S_OK);
    EXPECT_TRUE(RegText(u"Test.Widget.1") == u"The 'Widget'");
    EXPECT_TRUE(RegText(u"Test.Widget.1\\CLSID") == u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_TRUE(RegText(CLSIDKEY) == u"The 'Widget'");
    EXPECT_TRUE(RegText(CLSIDKEY, u"AppID") == u"{AAAAAAAA-0000-0000-0000-000000000000}");
    EXPECT_TRUE(RegText(CLSIDKEY u"\\InprocServer32") == u"/opt/lib/lib widget.so");
    EXPECT_TRUE(RegText(CLSIDKEY u"\\InprocServer32", u"ThreadingModel") == u"apartment");
    // Inside a quoted string a doubled quote stands for one quote and a doubled percent for one
    // percent: 'it''s %% done' is stored as it's % done.
    EXPECT_TRUE(RegText(CLSIDKEY u"\\Two Words") == u"it's % done");
    // The script gives this key no value, so its existence is all there is to check.
    EXPECT_TRUE(RegKeyExists(CLSIDKEY u"\\Programmable"));
}

TEST_F(RegScriptTest, RegisteringAgainLeavesOneCleanClassKey) {
    ASSERT_EQ(Run(kScript, TRUE), S_OK);
    // Something stale below the class key.
    HKEY hKey;
    // The class key is there from the first run, so this adds a subkey the script knows nothing
    // of. Only ForceRemove, which drops the whole key before it is written, can make it go.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, CLSIDKEY u"\\Stale", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    // Another module path shows that the value was written again and not just left from the first
    // run.
    ASSERT_EQ(Run(kScript, TRUE, u"/new/path.so"), S_OK);
    EXPECT_FALSE(RegKeyExists(CLSIDKEY u"\\Stale"));
    EXPECT_TRUE(RegText(CLSIDKEY u"\\InprocServer32") == u"/new/path.so");
}

TEST_F(RegScriptTest, UnregisterRemovesOursAndKeepsNoRemoveKeys) {
    HKEY hKey;
    // A class of somebody else's under CLSID. It must outlive our unregistration, which may take
    // our own class key but not the NoRemove key above it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{99999999-0000-0000-0000-000000000000}", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    ASSERT_EQ(Run(kScript, TRUE), S_OK);
    ASSERT_EQ(Run(kScript, FALSE), S_OK);
    EXPECT_FALSE(RegKeyExists(u"Test.Widget.1"));
    EXPECT_FALSE(RegKeyExists(CLSIDKEY));
    EXPECT_TRUE(RegKeyExists(u"CLSID"));
    EXPECT_TRUE(RegKeyExists(u"CLSID\\{99999999-0000-0000-0000-000000000000}"));
    // Unregistering what is not there is no failure.
    EXPECT_EQ(Run(kScript, FALSE), S_OK);
}

TEST_F(RegScriptTest, UnregisterKeepsAKeyOthersStillUse) {
    // Shared has no NoRemove, so unregistering would normally take it away. What keeps it here is
    // the subkey Theirs, which the script does not name.
    const OLECHAR kShared[] = u"HKCR { Shared { Mine = s 'x' } }";
    ASSERT_EQ(Run(kShared, TRUE), S_OK);
    HKEY hKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Shared\\Theirs", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    ASSERT_EQ(Run(kShared, FALSE), S_OK);
    EXPECT_FALSE(RegKeyExists(u"Shared\\Mine"));
    EXPECT_TRUE(RegKeyExists(u"Shared\\Theirs"));
}

TEST_F(RegScriptTest, DeleteKeysGoAtRegistration) {
    ASSERT_EQ(Run(u"HKCR { Old { Sub = s 'x' } }", TRUE), S_OK);
    // The key goes although the script is run to register, and it goes with its subkey Sub, which
    // this script does not mention.
    ASSERT_EQ(Run(u"HKCR { Delete Old }", TRUE), S_OK);
    EXPECT_FALSE(RegKeyExists(u"Old"));
}

TEST_F(RegScriptTest, BadScriptsChangeNothing) {
    // Each script breaks one rule: an unclosed string, an unknown replacement, an unclosed
    // percent, an unknown type letter, a missing closing brace, no brace after the root, a val
    // without a name, and digits that are not hexadecimal.
    const OLECHAR* kBad[] = {
        u"HKCR { Key = s 'unterminated }",
        u"HKCR { Key = s '%NotAReplacement%' }",
        u"HKCR { Key = s '%open' }",
        u"HKCR { Key = x 'what' }",
        u"HKCR { Key { Sub }",
        u"HKCR Key",
        u"HKCR { val = s 'x' }",
        u"HKCR { Key = d 0xZZ }",
    };
    for (const OLECHAR* psz : kBad) {
        EXPECT_EQ(Run(psz, TRUE), DISP_E_EXCEPTION) << std::string(psz, psz + ::lstrlenW(psz)).c_str();
        // Some of these scripts are well formed up to and past the name Key, so a key found here
        // would mean that writing began before the script was known to be good.
        EXPECT_FALSE(RegKeyExists(u"Key"));
    }
    // Registry roots other than HKEY_CLASSES_ROOT are not there.
    EXPECT_EQ(Run(u"HKLM { Key }", TRUE), HRESULT_FROM_WIN32(ERROR_BADKEY));
    // The first of two keys of a script that breaks later is not written either.
    EXPECT_EQ(Run(u"HKCR { First = s 'a' Second = s '%Nope%' }", TRUE), DISP_E_EXCEPTION);
    // First is complete and stands before the error, so the engine has to go through the whole
    // script before it writes anything.
    EXPECT_FALSE(RegKeyExists(u"First"));
}

TEST_F(RegScriptTest, DwordValuesAndCaseOfKeywords) {
    // Root name, keywords, the type letter and the replacement name are all given in another case
    // than in kScript, and the root by its long name.
    ASSERT_EQ(Run(u"hkey_classes_root { noremove Top { VAL Count = d 0x10 val Name = S '%module%' } }", TRUE), S_OK);
    HKEY hKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Top", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    // cb goes in as the room in dw, so it must be set before the query.
    DWORD dw = 0, cb = sizeof(dw), type = 0;
    EXPECT_EQ(RegQueryValueExW(hKey, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&dw), &cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(dw, 16u);
    EXPECT_TRUE(RegText(u"Top", u"Name") == u"/opt/lib/lib widget.so");
    // NoRemove keeps the key; its values go.
    ASSERT_EQ(Run(u"HKCR { NoRemove Top { val Count = d 16 val Name = s 'x' } }", FALSE), S_OK);
    EXPECT_TRUE(RegKeyExists(u"Top"));
    EXPECT_TRUE(RegText(u"Top", u"Name") == u"<missing>");
}

TEST_F(RegScriptTest, ModuleScriptsGetTheStandardReplacements) {
    class CScriptModule : public CAtlDllModuleT<CScriptModule> {
    public:
        DECLARE_REGISTRY_APPID_RESOURCEID(4711, u"{BBBBBBBB-0000-0000-0000-000000000000}")
    } module;
    // The id ties this text to the resource id declared in CScriptModule. The object has to exist
    // before DllRegisterServer looks the script up.
    static const CAtlRegistryResource s_script(
        4711, u"HKCR { NoRemove AppID { '%APPID%' = s '%MODULETYPE%' { val Path = s '%Module_Raw%' } } }");
    // FALSE leaves the type library out, so only the registry script is run.
    ASSERT_EQ(module.DllRegisterServer(FALSE), S_OK);
    EXPECT_TRUE(RegText(u"AppID\\{BBBBBBBB-0000-0000-0000-000000000000}") == u"InprocServer32");
    CComBSTR bstrPath;
    ASSERT_EQ(module.GetModulePath(bstrPath), S_OK);
    EXPECT_GT(bstrPath.Length(), 0u);
    // The path depends on where the test binary lies, so it is compared with the module's own
    // answer and not with a fixed text.
    EXPECT_TRUE(RegText(u"AppID\\{BBBBBBBB-0000-0000-0000-000000000000}", u"Path") == Str16(bstrPath));
    ASSERT_EQ(module.DllUnregisterServer(FALSE), S_OK);
    EXPECT_FALSE(RegKeyExists(u"AppID\\{BBBBBBBB-0000-0000-0000-000000000000}"));
    EXPECT_TRUE(RegKeyExists(u"AppID"));
    // No script is held under 4712, so the lookup itself has to fail.
    EXPECT_EQ(module.UpdateRegistryFromResource(4712, TRUE), HRESULT_FROM_WIN32(1814));
}

}  // namespace
