// Which servers register and unregister, and in which order.
#include "Register.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwell {
namespace {

// The order in which the "not found" reports name the servers.
std::vector<std::string> Reported(const std::string& err) {
    std::vector<std::string> names;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        for (const std::string& server : ServerLibraries())
            if (line.find("/" + server + " not found") != std::string::npos) names.push_back(server);
    }
    return names;
}

TEST(RegisterServers, EveryServerOnceInItsOrder) {
    const std::string dir = "/nonexistent/tarnwell-lib";
    for (bool bUnregister : {false, true}) {
        SCOPED_TRACE(bUnregister ? "unregister" : "register");
        std::ostringstream out, err;
        EXPECT_EQ(RegisterServers(dir, bUnregister, out, err), 1);
        EXPECT_EQ(out.str(), "");
        std::vector<std::string> expected = {"libdataconv.so", "libxmldom.so", "libtarnwell.so"};
        if (bUnregister) expected = {"libtarnwell.so", "libxmldom.so", "libdataconv.so"};
        EXPECT_EQ(Reported(err.str()), expected) << err.str();
    }
}

}  // namespace
}  // namespace tarnwell
