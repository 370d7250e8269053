// The registry store: keys and values, their persistence in the store file,
// and what happens when several processes write at once or one dies writing.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "TempRegistry.h"

namespace {

// Runs the registry calls against a private store file and checks both their results and the text
// they leave on disk. The fixture's Create opens or makes a key and hands the caller a handle to
// close, while CreateWithDefault also writes the default value and closes the key itself. Some
// tests replace the store text directly and then read through the API, to show that the file is
// what counts. The last two fork children that write to the same store, and the parent waits for
// them before it judges the result.
class RegistryTest : public CTempRegistryTest {
protected:
    HKEY Create(const char16_t* path) {
        HKEY hKey = nullptr;
        DWORD disp = 0;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &hKey, &disp),
                  ERROR_SUCCESS);
        return hKey;
    }
    void CreateWithDefault(const char16_t* path, const std::u16string& value) {
        HKEY hKey = Create(path);
        // A null value name addresses the key's default value.
        EXPECT_EQ(SetString(hKey, nullptr, value), ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
};

TEST_F(RegistryTest, KeysAndValuesPersistInReadableText) {
    HKEY hKey = Create(u"Tarnwell.XML\\CLSID");
    ASSERT_EQ(SetString(hKey, nullptr, u"{01234567-89AB-CDEF-0123-456789ABCDEF}"), ERROR_SUCCESS);
    // The value mixes backslashes, quotes, a two-byte UTF-8 character and one outside the 16-bit
    // range, so both escaping and surrogate pairs have to survive the trip.
    ASSERT_EQ(SetString(hKey, u"Path", u"C:\\dir \"quoted\" \u00e9\U0001F600"), ERROR_SUCCESS);
    DWORD dw = 0x1234abcd;
    ASSERT_EQ(RegSetValueExW(hKey, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_SUCCESS);
    // Text with a line break cannot stand in quotes; it must still come back.
    ASSERT_EQ(SetString(hKey, u"Lines", u"one\ntwo"), ERROR_SUCCESS);
    RegCloseKey(hKey);
    CreateWithDefault(u"Empty\\Leaf", u"");
    hKey = Create(u"Empty\\NoValues");
    RegCloseKey(hKey);

    std::string text = ReadStoreText();
    // The default value is written as @ directly below its section header, and braces need no
    // escaping.
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Tarnwell.XML\\CLSID]\n@=\"{01234567-89AB-CDEF-0123-456789ABCDEF}\"\n"),
              std::string::npos)
        << text;
    // In the file each backslash and quote gains a backslash, and the text is UTF-8: U+00E9
    // becomes C3 A9 and U+1F600 becomes F0 9F 98 80.
    EXPECT_NE(text.find("\"Path\"=\"C:\\\\dir \\\"quoted\\\" \xC3\xA9\xF0\x9F\x98\x80\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Count\"=dword:1234abcd\n"), std::string::npos) << text;
    // A key without values still needs its own section, or it would be lost when the file is read
    // back.
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Empty\\NoValues]"), std::string::npos) << text;

    // Another writer's copy of the same text: reading it back gives every value.
    WriteStoreText(text);
    EXPECT_EQ(GetString(u"Tarnwell.XML\\CLSID", nullptr), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(GetString(u"Tarnwell.XML\\CLSID", u"Path"), u"C:\\dir \"quoted\" \u00e9\U0001F600");
    EXPECT_EQ(GetString(u"Tarnwell.XML\\CLSID", u"Lines"), u"one\ntwo");
    EXPECT_EQ(GetString(u"Empty\\Leaf", nullptr), u"");
    EXPECT_TRUE(KeyExists(u"Empty\\NoValues"));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Tarnwell.XML\\CLSID", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    DWORD type = 0, value = 0, cb = sizeof value;
    EXPECT_EQ(RegQueryValueExW(hKey, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0x1234abcdu);
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, ReadsSeeAChangedStoreFile) {
    CreateWithDefault(u"A", u"first");
    EXPECT_EQ(GetString(u"A", nullptr), u"first");
    WriteStoreText("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"second\"\n");
    // The file changed without a registry call, so the new value appears only if the read notices
    // the change and does not answer from data loaded earlier.
    EXPECT_EQ(GetString(u"A", nullptr), u"second");
}

TEST_F(RegistryTest, AnUnreadableStoreIsNeitherReadNorOverwritten) {
    WriteStoreText("this is not a store\n");
    HKEY hKey;
    // Opening reports ERROR_CANTREAD and not a missing key, so a caller can tell a damaged store
    // from an empty one.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A", 0, KEY_READ, &hKey), ERROR_CANTREAD);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_CANTREAD);
    // Creating a key must fail before it writes, because a fresh store put here would destroy
    // whatever the file held.
    EXPECT_EQ(ReadStoreText(), "this is not a store\n");
}

TEST_F(RegistryTest, QueryValueFollowsTheSizeRules) {
    CreateWithDefault(u"K", u"abcd");  // 10 bytes with the terminator
    HKEY hKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"K", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    DWORD type = 0, cb = 0;
    // With a null data pointer the call only reports type and size: four characters and a
    // terminator at 2 bytes each give 10.
    EXPECT_EQ(RegQueryValueExW(hKey, nullptr, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 10u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    char16_t buf[8] = {};
    cb = 4;
    // Four bytes are too few for ten, so the call fails but still stores the needed size in cb. An
    // empty name means the default value, just as null does.
    EXPECT_EQ(RegQueryValueExW(hKey, u"", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 10u);
    cb = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(hKey, u"", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 10u);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_EQ(RegQueryValueExW(hKey, u"missing", nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is refused, since the call could not know how much it
    // may write.
    EXPECT_EQ(RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(hKey);
    // A key without a default value has none to read.
    RegCloseKey(Create(u"Bare"));
    // GetString turns a failed status into text, and 2 is ERROR_FILE_NOT_FOUND. The key itself
    // opens, so the error comes from the value query.
    EXPECT_EQ(GetString(u"Bare", nullptr), u"<error 2>");
}

TEST_F(RegistryTest, NamesIgnoreAsciiCaseAndKeepTheirSpelling) {
    CreateWithDefault(u"CLSID\\{Abc}", u"x");
    HKEY hKey;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"clsid\\{ABC}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, &disp),
              ERROR_SUCCESS);
    // The path differs from the first one only in case, so the call opens the existing key and
    // makes no second one.
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(SetString(hKey, u"ThreadingModel", u"apartment"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(hKey, u"THREADINGMODEL", u"both"), ERROR_SUCCESS);
    RegCloseKey(hKey);
    // Both writes reached one value because their names differ only in case, so the later "both"
    // replaced "apartment".
    EXPECT_EQ(GetString(u"Clsid\\{abc}", u"threadingmodel"), u"both");

    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    char16_t name[64];
    DWORD cch = 64;
    ASSERT_EQ(RegEnumKeyExW(hKey, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Enumeration returns the spelling used at creation, {Abc}, although the key was later opened
    // as {ABC}.
    EXPECT_EQ(std::u16string(name, cch), u"{Abc}");
    RegCloseKey(hKey);
    // Case folding is ASCII only, as in the registry.
    CreateWithDefault(u"\u00c9t\u00e9", u"upper");
    // U+00C9 and U+00E9 are a case pair outside ASCII, so they name two different keys.
    EXPECT_FALSE(KeyExists(u"\u00e9t\u00e9"));
}

TEST_F(RegistryTest, EnumerationListsKeysByNameAndValuesDefaultFirst) {
    // The keys are made out of name order, and gamma exists only as the parent of deep, so it must
    // be created on the way.
    for (const char16_t* p : {u"Root\\beta", u"Root\\Alpha", u"Root\\gamma\\deep"}) RegCloseKey(Create(p));
    HKEY hKey = Create(u"Root");
    ASSERT_EQ(SetString(hKey, u"Second", u"2"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(hKey, nullptr, u"default"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(hKey, u"Third", u"3"), ERROR_SUCCESS);

    std::vector<std::u16string> keys;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        // cch is the buffer's capacity on the way in and the name's length on the way out, so it
        // has to be reset for each index.
        DWORD cch = 64;
        LSTATUS s = RegEnumKeyExW(hKey, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        keys.emplace_back(name, cch);
    }
    // The list is in name order, not creation order, and holds direct children only: deep is
    // absent.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

    std::vector<std::u16string> names, data;
    for (DWORD i = 0;; ++i) {
        char16_t name[64], buf[64];
        DWORD cch = 64, cb = sizeof buf, type = 0;
        LSTATUS s = RegEnumValueW(hKey, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        names.emplace_back(name, cch);
        data.emplace_back(buf);
    }
    // The default value comes first under an empty name although it was set after Second.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"Second", u"Third"}));
    EXPECT_EQ(data, (std::vector<std::u16string>{u"default", u"2", u"3"}));

    char16_t small[3];
    DWORD cch = 3;
    // "Alpha" needs five units and a terminator, and small has room for three.
    EXPECT_EQ(RegEnumKeyExW(hKey, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 3;
    char16_t buf[2];
    DWORD cb = sizeof buf;
    EXPECT_EQ(RegEnumValueW(hKey, 0, small, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_MORE_DATA);
    // The empty name fits, so the data is what falls short: "default" takes 8 units with its
    // terminator, or 16 bytes, and buf has 4. The needed size is still reported.
    EXPECT_EQ(cb, 16u);
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, DeletingKeysValuesAndTrees) {
    CreateWithDefault(u"Top\\Mid\\Leaf", u"leaf");
    CreateWithDefault(u"Top\\Other", u"other");
    HKEY hTop = Create(u"Top");
    EXPECT_EQ(RegDeleteKeyW(hTop, u"Mid"), ERROR_ACCESS_DENIED);  // it has a subkey
    // RegDeleteKeyW removes one key at a time, so the leaf has to go before Mid can be deleted.
    EXPECT_EQ(RegDeleteKeyW(hTop, u"Mid\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(hTop, u"Mid\\Leaf"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(hTop, u"Mid"), ERROR_SUCCESS);

    CreateWithDefault(u"Top\\Mid\\Leaf\\Deeper", u"d");
    HKEY hMid;
    // This handle stays open across the tree deletion so that its later use can be tested.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Top\\Mid", 0, KEY_READ, &hMid), ERROR_SUCCESS);
    // The upper-case name reaches Mid, and the deletion takes Leaf and Deeper along while the
    // sibling Other stays.
    EXPECT_EQ(RegDeleteTreeW(hTop, u"MID"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(u"Top\\Mid"));
    EXPECT_EQ(GetString(u"Top\\Other", nullptr), u"other");
    // A handle to a deleted key says so.
    EXPECT_EQ(SetString(hMid, nullptr, u"late"), ERROR_KEY_DELETED);
    // A handle whose key is gone must still be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(hMid), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(hTop, u"Mid"), ERROR_FILE_NOT_FOUND);

    // Without a subkey the tree call empties the key but keeps it.
    ASSERT_EQ(SetString(hTop, u"v", u"1"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(hTop, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(hTop, u"v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(hTop, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(u"Top"));
    EXPECT_FALSE(KeyExists(u"Top\\Other"));
    RegCloseKey(hTop);
    // The handle became invalid with the first close, so a second close is reported as an error.
    EXPECT_EQ(RegCloseKey(hTop), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, BadPathsAndHandlesAreRefused) {
    HKEY hKey = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Missing", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    // hKey held a junk value before the call, so null shows that a failed open clears the output.
    EXPECT_EQ(hKey, nullptr);
    // A leading backslash makes the first path component empty, as the doubled one below does in
    // the middle, and empty components are refused.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"\\Lead", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"A\\\\B", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_BAD_PATHNAME);
    // A line break in a key name would split its section in the store file.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"A\nB", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"A", 0, KEY_READ, &hKey), ERROR_INVALID_HANDLE);
    // An empty path is refused with ERROR_ACCESS_DENIED, so it cannot be used to delete the root
    // key.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
}

// Children write their own keys at the same time; none may be lost.
TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersKeys) {
    // Three writers with 40 keys each leave 120 keys. A writer that saved from a stale copy of the
    // store would drop keys the others had just added.
    constexpr int kWriters = 3, kKeys = 40;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int k = 0; k < kKeys; ++k) {
                // Each key gets its own path as its value, so the parent can recompute what every
                // key should hold.
                std::u16string path = W(("Writer" + std::to_string(w) + "\\Key" + std::to_string(k)).c_str());
                HKEY hKey;
                if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                    nullptr) != ERROR_SUCCESS)
                    _exit(1);
                // The exit codes differ, 1 for a failed create and 2 for a failed write, so the
                // parent's check shows which step broke.
                if (SetString(hKey, nullptr, path) != ERROR_SUCCESS) _exit(2);
                RegCloseKey(hKey);
            }
            // _exit ends the child here without running the fixture's teardown or the test
            // runner's exit code, which belong to the parent.
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        // Every child has to finish before the keys are read, or a key not yet written would count
        // as lost.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            std::u16string path = W(("Writer" + std::to_string(w) + "\\Key" + std::to_string(k)).c_str());
            EXPECT_EQ(GetString(path.c_str(), nullptr), path);
        }
    }
}

// Looks for a directory entry whose name contains the temporary store's prefix. Whatever follows
// the prefix is ignored, and a directory that cannot be opened counts as having none.
bool HasTempFile(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d))
        if (std::strstr(e->d_name, "registry.reg.tmp.")) found = true;
    closedir(d);
    return found;
}

// A writer killed after writing its new store but before putting it in
// place leaves the previous store whole, and the lock free.
TEST_F(RegistryTest, AWriterKilledMidWriteLeavesThePreviousStore) {
    CreateWithDefault(u"Before", u"kept");
    // The exact text is kept, so the later comparison catches a change to any byte and not just to
    // the key.
    std::string before = ReadStoreText();

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set after the fork, so only the child's environment has it and the parent's own later
        // writes are unaffected.
        setenv("COMRT_REGISTRY_TEST_PAUSE", "20000", 1);
        HKEY hKey;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"During", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
        _exit(0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The temporary file's appearance is the sign that the child is in the middle of its write.
    // The ten-second deadline makes the test fail instead of hanging if that never happens.
    while (!HasTempFile(m_dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(HasTempFile(m_dir));
    // SIGKILL cannot be caught, so the child gets no chance to remove its file or release anything
    // itself.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Death by signal proves that the child had not reached _exit, so the kill came before its
    // create call had returned.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(ReadStoreText(), before);
    EXPECT_EQ(GetString(u"Before", nullptr), u"kept");
    EXPECT_FALSE(KeyExists(u"During"));
    // This write needs the lock the dead child was using, and it must succeed even though the
    // temporary file may still be there.
    CreateWithDefault(u"After", u"written");
    EXPECT_EQ(GetString(u"After", nullptr), u"written");
    EXPECT_EQ(GetString(u"Before", nullptr), u"kept");
}

}  // namespace
