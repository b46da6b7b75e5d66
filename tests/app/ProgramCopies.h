// For tests that run the built program as a process. Each run uses a copy of
// the program in a folder of its own (the settings and the lock file are
// named after the program file), a runtime folder of the test's own for the
// lock, and a simulated chip whose file lies in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "support/TempFiles.h"

namespace zelvanor::testing {

// Offset of the code memory in the simulated chip's file.
inline constexpr size_t kSimCodeOffset = 10;

class ProgramCopiesTest : public ::testing::Test {
  protected:
    // `prefix` names the test's temporary folder.
    explicit ProgramCopiesTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        root_ = MakeTempDir(prefix_);
        ASSERT_FALSE(root_.empty());
        runtime_ = root_ / "run";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A copy of the program, named zelvanor, in a new folder `name`.
    std::filesystem::path InstallCopy(const std::string& name) {
        const std::filesystem::path folder = root_ / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ZELVANOR_PROGRAM, folder / "zelvanor");
        return folder;
    }

    // The simulated chip on COM1, its file in the test's folder.
    std::string SimPort() const { return "sim:" + (root_ / "chip.bin").string(); }

    std::filesystem::path root_;
    std::filesystem::path runtime_;

  private:
    std::string prefix_;
};

}  // namespace zelvanor::testing
