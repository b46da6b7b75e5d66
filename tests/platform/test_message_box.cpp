#include <gtest/gtest.h>

#include <string>

#include "platform/MessageBox.h"

namespace zelvanor::platform {
namespace {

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

}  // namespace
}  // namespace zelvanor::platform
