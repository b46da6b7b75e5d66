#include <gtest/gtest.h>

#include <thread>

#include "platform/GuiThread.h"

namespace zelvanor::platform {
namespace {

// The tests' main thread owns the application object: it is the GUI thread
// whatever a caller would answer without one, and no other thread is.
TEST(GuiThread, OnlyTheApplicationsThreadIsTheGuiThread) {
    for (const WithoutApplication none :
         {WithoutApplication::GuiThread, WithoutApplication::OtherThread}) {
        EXPECT_TRUE(OnGuiThread(none));
        bool onWorker = true;
        std::thread worker([&] { onWorker = OnGuiThread(none); });
        worker.join();
        EXPECT_FALSE(onWorker);
    }
}

}  // namespace
}  // namespace zelvanor::platform
