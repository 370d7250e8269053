// TestMain.cpp - runs the framework's tests against a registry store of
// their own, so that nothing registered on this machine (the conversion
// library in particular) reaches them unless a test registers it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "TestRegistry.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    char tmpl[] = "/tmp/atl-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 2;
    std::string dir = tmpl;
    SetDefaultTestRegistry(dir + "/registry.reg");
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
