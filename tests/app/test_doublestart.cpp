// The program's start-up guard: the second start beeps, shows its message and
// is told to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DoubleStart.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"

namespace zelvanor {
namespace {

TEST(DoubleStart, ASecondStartShowsTheMessageAndMustEnd) {
    char pattern[] = "/tmp/zelvanor-doublestart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::vector<std::string> boxes;
    auto old = platform::SetMessageBoxHandler(
        [&](platform::BoxKind kind, const std::string& text, platform::BoxButtons buttons) {
            EXPECT_EQ(kind, platform::BoxKind::Plain);
            EXPECT_EQ(buttons, platform::BoxButtons::Ok);
            boxes.push_back(text);
            return platform::BoxAnswer::Ok;
        });

    EXPECT_TRUE(DoubleStart("/usr/bin/zelvanor", folder));
    EXPECT_TRUE(boxes.empty());
    {
        // Another instance, as a second open of the lock file in this process.
        platform::SingleInstanceGuard other;
        EXPECT_EQ(other.Acquire("/usr/bin/zelvanor", folder),
                  platform::InstanceGuardState::HeldElsewhere);
    }
    EndDoubleStart();

    platform::SingleInstanceGuard first;
    ASSERT_EQ(first.Acquire("/elsewhere/zelvanor", folder), platform::InstanceGuardState::Acquired);
    EXPECT_FALSE(DoubleStart("/usr/bin/zelvanor", folder));
    EXPECT_EQ(boxes, std::vector<std::string>{"This program can only be started once...."});
    // A guard that cannot be set up lets the program run.
    EXPECT_TRUE(DoubleStart("/usr/bin/zelvanor", folder + "/missing"));
    EndDoubleStart();

    platform::SetMessageBoxHandler(std::move(old));
    first.Release();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelvanor
