// RegistrationTest.cpp - what DllRegisterServer writes into the registry
// store, what registering again and unregistering leave behind, and the
// thread locale around both.
#include "ProviderHarness.h"

#include <map>
#include <set>
#include <vector>

#include "server/ProviderIds.h"

using namespace provtest;

namespace {

// The buffer size includes the terminator, which the conversion leaves out by taking one character
// less.
std::string GuidText(REFGUID guid) {
    OLECHAR sz[CHARS_IN_GUID] = {};
    StringFromGUID2(guid, sz, CHARS_IN_GUID);
    return U8(sz, CHARS_IN_GUID - 1);
}

// These strings are built at start-up in the order they are written, so kClsid has to stand before
// kClassKey, which uses it. The application id is the library's GUID.
const std::string kClsid = GuidText(CLSID_XMLSource);
const std::string kAppId = GuidText(LIBID_TarnwellProvider);
const std::string kClassKey = "CLSID\\" + kClsid;
const char kFriendlyName[] = "Brennor OLE DB Provider for XML";

// The named values of one key, "" standing for the default value; nullopt
// style: an absent key gives present = false.
struct KeyValues {
    // Tells a missing key from one that exists without values, as Programmable does; both have an
    // empty map.
    bool present = false;
    std::map<std::string, std::string> values;
};

KeyValues ReadKey(const std::string& path) {
    KeyValues kv;
    HKEY h = nullptr;
    std::u16string w = W(path);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, w.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return kv;
    kv.present = true;
    // Counts up until the enumeration reports anything but success, which is how it ends after the
    // last value. The sizes are in-out parameters, so they are set afresh on each round.
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD cchName = 256, type = 0, cb = 0;
        BYTE data[2048];
        cb = sizeof data;
        if (RegEnumValueW(h, i, name, &cchName, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
        // cb counts bytes with the terminator: "Tarnwell" takes 18, and 18 / 2 - 1 gives 8
        // characters. An empty value with cb 0 yields length 0 instead of wrapping around. Other
        // types become a text such as "<type 4>", which fails a comparison with the type in view.
        std::string value = type == REG_SZ ? U8(reinterpret_cast<char16_t*>(data), cb / 2 ? cb / 2 - 1 : 0)
                                           : "<type " + std::to_string(type) + ">";
        kv.values[U8(name, cchName)] = value;
    }
    RegCloseKey(h);
    return kv;
}

// Lists direct children only. A missing key gives the same empty set as a key without children, so
// callers needing the difference use ReadKey.
std::set<std::string> SubKeys(const std::string& path) {
    std::set<std::string> keys;
    HKEY h = nullptr;
    std::u16string w = W(path);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, w.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return keys;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD cch = 256;
        if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        keys.insert(U8(name, cch));
    }
    RegCloseKey(h);
    return keys;
}

// A null name writes the key's default value. Missing parent keys are created on the way, and an
// existing key is opened with its contents kept.
void WriteValue(const std::string& path, const char16_t* name, const std::u16string& value) {
    HKEY h = nullptr;
    std::u16string w = W(path);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, w.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "old" is written as (3 + 1) * 2 = 8 bytes.
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

using Values = std::map<std::string, std::string>;

class RegistrationTest : public CProviderTest {
protected:
    std::string ModulePath() const { return RealPath(TARNWELL_LIBRARY); }

    // Every key of the provider, with exactly the values it must hold.
    std::vector<std::pair<std::string, Values>> ExpectedKeys() const {
        // The maps are compared whole, so a surplus value fails just as a missing one does. An
        // empty map means that the key must exist and hold nothing. Paths with ModulePath expect
        // the resolved path of the library.
        return {
            {"AppID\\" + kAppId, {{"", "Tarnwell"}}},
            {"AppID\\Tarnwell.DLL", {{"AppID", kAppId}}},
            {"Tarnwell.XML.1", {{"", kFriendlyName}}},
            {"Tarnwell.XML.1\\CLSID", {{"", kClsid}}},
            {"Tarnwell.XML", {{"", kFriendlyName}}},
            {"Tarnwell.XML\\CLSID", {{"", kClsid}}},
            {"Tarnwell.XML\\CurVer", {{"", "Tarnwell.XML.1"}}},
            {kClassKey, {{"", kFriendlyName}, {"AppID", kAppId}}},
            {kClassKey + "\\ProgID", {{"", "Tarnwell.XML.1"}}},
            {kClassKey + "\\VersionIndependentProgID", {{"", "Tarnwell.XML"}}},
            {kClassKey + "\\Programmable", {}},
            {kClassKey + "\\InprocServer32", {{"", ModulePath()}, {"ThreadingModel", "apartment"}}},
            {kClassKey + "\\OLE DB Provider", {{"", kFriendlyName}}},
            {"TypeLib\\" + kAppId + "\\1.0", {{"", "XML OLEDB Provider 1.0"}}},
            {"TypeLib\\" + kAppId + "\\1.0\\409\\win64", {{"", ModulePath()}}},
        };
    }

    void ExpectRegistered() {
        for (const auto& [path, values] : ExpectedKeys()) {
            SCOPED_TRACE(path);
            KeyValues kv = ReadKey(path);
            EXPECT_TRUE(kv.present);
            EXPECT_EQ(kv.values, values);
        }
        // The table can only find keys that are missing or wrong; these sets also catch subkeys
        // that should not be there.
        EXPECT_EQ(SubKeys(kClassKey), (std::set<std::string>{"InprocServer32", "OLE DB Provider", "ProgID",
                                                              "Programmable", "VersionIndependentProgID"}));
        EXPECT_EQ(SubKeys("Tarnwell.XML"), (std::set<std::string>{"CLSID", "CurVer"}));
        EXPECT_EQ(SubKeys("Tarnwell.XML.1"), (std::set<std::string>{"CLSID"}));
    }
};

TEST_F(RegistrationTest, KeysAndValues) {
    ASSERT_EQ(CallRegistration(TARNWELL_LIBRARY), S_OK);
    ExpectRegistered();
    // The session and the command have no entries of their own.
    EXPECT_FALSE(ReadKey("CLSID\\" + GuidText(CLSID_XMLSession)).present);
    EXPECT_FALSE(ReadKey("CLSID\\" + GuidText(CLSID_XMLCommand)).present);
}

TEST_F(RegistrationTest, RegisteringAgainLeavesOneCleanClassKey) {
    ASSERT_EQ(CallRegistration(TARNWELL_LIBRARY), S_OK);
    // What an older build might have left.
    WriteValue(kClassKey + "\\Stale", nullptr, u"old");
    // Three kinds of leftovers are planted: a subkey, a named value on the class key itself, and a
    // key below one that registration writes again. Overwriting the known entries would leave all
    // three in place.
    WriteValue(kClassKey, u"Leftover", u"old");
    WriteValue(kClassKey + "\\Programmable\\Inner", nullptr, u"old");
    ASSERT_EQ(CallRegistration(TARNWELL_LIBRARY), S_OK);
    ExpectRegistered();
    // ExpectRegistered looks only one level below the class key, so the planted Inner key needs
    // its own check.
    EXPECT_TRUE(SubKeys(kClassKey + "\\Programmable").empty());
}

TEST_F(RegistrationTest, UnregisteringRemovesOnlyOurs) {
    RegisterAll();
    // Neighbours under the same parent keys as the provider's own entries. They would vanish if
    // unregistering deleted CLSID or AppID as a whole.
    WriteValue("CLSID\\{00000000-1111-2222-3333-444444444444}", nullptr, u"someone else's");
    WriteValue("AppID\\Other.DLL", u"AppID", u"{00000000-1111-2222-3333-444444444444}");
    ASSERT_EQ(CallRegistration(TARNWELL_LIBRARY, true), S_OK);

    for (const auto& [path, values] : ExpectedKeys()) EXPECT_FALSE(ReadKey(path).present) << path;
    EXPECT_FALSE(ReadKey(kClassKey).present);
    // The table names only keys below the library's id, so the key of the id itself is checked
    // separately.
    EXPECT_FALSE(ReadKey("TypeLib\\" + kAppId).present);
    EXPECT_TRUE(ReadKey("CLSID").present);
    EXPECT_TRUE(ReadKey("AppID").present);
    EXPECT_TRUE(ReadKey("CLSID\\{00000000-1111-2222-3333-444444444444}").present);
    EXPECT_TRUE(ReadKey("AppID\\Other.DLL").present);
    // The other servers of the store are still there.
    EXPECT_TRUE(ReadKey("MSXML2.DOMDocument.6.0").present);

    // Nothing left to remove is no failure.
    EXPECT_EQ(CallRegistration(TARNWELL_LIBRARY, true), S_OK);
}

TEST_F(RegistrationTest, ThreadLocaleIsRestored) {
    const LCID lcidGerman = 0x0407;
    // The thread gets a known locale first, so registration that switches it and does not switch
    // back shows up in the comparisons below.
    ASSERT_TRUE(SetThreadLocale(lcidGerman));
    EXPECT_EQ(CallRegistration(TARNWELL_LIBRARY), S_OK);
    EXPECT_EQ(GetThreadLocale(), lcidGerman);
    EXPECT_EQ(CallRegistration(TARNWELL_LIBRARY, true), S_OK);
    EXPECT_EQ(GetThreadLocale(), lcidGerman);

    // A store that cannot be written: the failure comes back, the locale too.
    std::string blocker = Fixture("blocker", "a file where the store's directory would be");
    // The store's path runs through a regular file, so it can be neither opened nor created.
    // Unlike a read-only directory, this also fails for a user whom permissions do not stop.
    setenv("COMRT_REGISTRY", (blocker + "/registry.reg").c_str(), 1);
    EXPECT_TRUE(FAILED(CallRegistration(TARNWELL_LIBRARY)));
    EXPECT_EQ(GetThreadLocale(), lcidGerman);
    // Later tests may run on the same thread, so the German locale must not stay behind.
    SetThreadLocale(LOCALE_USER_DEFAULT);
}

TEST_F(RegistrationTest, ConsumersFindTheDataSourceByBothProgIds) {
    RegisterAll();
    for (const char* progId : {"Tarnwell.XML", "Tarnwell.XML.1"}) {
        SCOPED_TRACE(progId);
        CLSID clsid = GUID_NULL;
        std::u16string w = W(progId);
        ASSERT_EQ(CLSIDFromProgID(w.c_str(), &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_XMLSource);
        Ptr<IDBInitialize> spDS = NewDataSource(progId);
        ASSERT_TRUE(spDS);
        Ptr<IPersist> spPersist = spDS.as<IPersist>(IID_IPersist);
        CLSID clsidObject = GUID_NULL;
        // The object's own answer is compared as well, so the registry and the created object must
        // agree on the class.
        EXPECT_EQ(spPersist->GetClassID(&clsidObject), S_OK);
        EXPECT_EQ(clsidObject, CLSID_XMLSource);
    }
    LPOLESTR pszProgId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_XMLSource, &pszProgId), S_OK);
    // The way back from class to name gives the versioned id, whichever of the two names was used
    // to find the class.
    EXPECT_EQ(U8(pszProgId, std::char_traits<char16_t>::length(pszProgId)), "Tarnwell.XML.1");
    // The string was allocated for the caller, who has to free it.
    CoTaskMemFree(pszProgId);
}

}  // namespace
