#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/SystemCommDriver.h"

namespace zelvanor::platform {
namespace {

TEST(PortNaming, EnvironmentVariableNamesTheDevice) {
    unsetenv("ZELVANOR_COM7");
    EXPECT_EQ(PortDeviceName(7), "/dev/ttyS6");
    setenv("ZELVANOR_COM7", "/dev/ttyUSB3", 1);
    EXPECT_EQ(PortDeviceName(7), "/dev/ttyUSB3");
    setenv("ZELVANOR_COM7", "", 1);
    EXPECT_EQ(PortDeviceName(7), "/dev/ttyS6");
    unsetenv("ZELVANOR_COM7");
}

TEST(PortNaming, RegisteredSchemeGetsItsOptions) {
    std::string seen = "-";
    RegisterCommScheme("testscheme", [&](const std::string& options, std::string& error) {
        seen = options;
        error = "refused";
        return std::unique_ptr<CommPort>();
    });
    std::string error;
    setenv("ZELVANOR_COM9", "testscheme:a=1,b", 1);
    EXPECT_EQ(SystemCommDriver().Open(9, error), nullptr);
    EXPECT_EQ(seen, "a=1,b");
    EXPECT_EQ(error, "refused");
    setenv("ZELVANOR_COM9", "testscheme", 1);
    SystemCommDriver().Open(9, error);
    EXPECT_EQ(seen, "");
    unsetenv("ZELVANOR_COM9");
}

}  // namespace
}  // namespace zelvanor::platform
