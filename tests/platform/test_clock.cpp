#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/SystemCommDriver.h"

#include <cstdlib>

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

TEST(MessageBoxHook, DefaultAnswersEndOrRefuse) {
    SetMessageBoxHandler({});
    EXPECT_EQ(ShowMessageBox(BoxKind::Warning, "x", BoxButtons::AbortRetry), BoxAnswer::Abort);
    EXPECT_EQ(ShowMessageBox(BoxKind::Confirmation, "x", BoxButtons::YesNo), BoxAnswer::No);
    std::string shown;
    SetMessageBoxHandler([&](BoxKind, const std::string& text, BoxButtons) {
        shown = text;
        return BoxAnswer::Retry;
    });
    EXPECT_EQ(ShowMessageBox(BoxKind::Warning, "hello", BoxButtons::AbortRetry), BoxAnswer::Retry);
    EXPECT_EQ(shown, "hello");
    SetMessageBoxHandler({});
}

TEST(Counter, SteadyCounterRisesAtItsFrequency) {
    int64_t f = 0;
    ASSERT_TRUE(SteadyCounter().Frequency(f));
    EXPECT_EQ(f, 1'000'000'000);
    const int64_t a = SteadyCounter().Counter();
    SleepMs(2);
    EXPECT_GE(SteadyCounter().Counter() - a, 2'000'000);
}

}  // namespace
}  // namespace zelvanor::platform
