#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace zelvanor::platform {
namespace {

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
