// RegistryTest.h - the gtest side of the registry store: a fixture with a
// store for each test, and an environment that registers servers once for
// the whole program.
#pragma once

#include "Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A fresh store for each test; COMRT_REGISTRY names what it named before
// once the test ends.
class CTempRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_spStore = std::make_unique<CScratchStore>(StorePrefix());
        ASSERT_TRUE(m_spStore->ok());
        m_dir = m_spStore->dir();
        m_store = m_spStore->store();
    }
    void TearDown() override { m_spStore.reset(); }

    virtual const char* StorePrefix() const { return "registry_test"; }

    std::string ReadStoreText() const {
        std::ifstream in(m_store);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Replaces the store file as another process would. The runtime uses
    // only a store its owner alone can write, whatever the umask.
    void WriteStoreText(const std::string& text) const {
        std::string tmp = m_store + ".edit";
        {
            std::ofstream out(tmp);
            out << text;
        }
        std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::rename(tmp, m_store);
    }

    std::string m_dir;
    std::string m_store;

private:
    std::unique_ptr<CScratchStore> m_spStore;
};

// One store for the whole test program, with the servers registered into it
// and kept loaded before any test runs; CoInitialize for the main thread.
class CServersEnvironment : public ::testing::Environment {
public:
    CServersEnvironment(const char* prefix, std::vector<std::string> servers)
        : m_prefix(prefix), m_servers(std::move(servers)) {}

    void SetUp() override {
        m_spStore = std::make_unique<CScratchStore>(m_prefix.c_str());
        ASSERT_TRUE(m_spStore->ok());
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        for (const std::string& server : m_servers) {
            std::string error;
            ASSERT_EQ(S_OK, RegisterServer(server, true, &error)) << error;
        }
    }
    void TearDown() override {
        ::CoFreeUnusedLibraries();
        ::CoUninitialize();
        m_spStore.reset();
    }

    // The store's directory, where a suite may write its documents.
    const std::string& dir() const { return m_spStore->dir(); }

private:
    std::string m_prefix;
    std::vector<std::string> m_servers;
    std::unique_ptr<CScratchStore> m_spStore;
};

}  // namespace testsupport
