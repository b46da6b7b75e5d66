// The built program as a process, on the files it reads: a program in a
// folder whose name is not valid UTF-8 keeps its settings beside it and
// programs a file of such a name, and files of a gigabyte (an Intel-HEX file
// that is one line, a settings file) cost it no more memory than small ones.
//
// Each run is a copy of the program in a folder of its own, started with
// fork and exec so that wait4 gives that one child's peak memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FastSettings.h"
#include "ProgramCopies.h"
#include "support/TempFiles.h"

extern char** environ;

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using testing::kFastIni;
using testing::kSimCodeOffset;
using testing::ReadFile;
using testing::WriteFile;

// Two bytes at $0020 and, at the file's end, two at $1F00.
constexpr char kFirstRecord[] = ":020020001122AB";
constexpr char kLastRecord[] = "\n:021F00005AA5E0\n";

// More than the program may grow by for a file of any size, in KiB; far
// below the gigabyte the files hold.
constexpr long kAllowedGrowthKiB = 24 * 1024;

struct ChildRun {
    int exitCode = -1;
    std::string errors;
    long peakKiB = 0;  // the child's ru_maxrss
};

class ProgramFilesTest : public testing::ProgramCopiesTest {
  protected:
    ProgramFilesTest() : ProgramCopiesTest("zelvanor-files") {}

    // Runs `folder`/zelvanor with `arguments` from the working folder `cwd`;
    // `quitAfterMs` closes its window (-1: the run closes by itself).
    ChildRun Start(const fs::path& folder, const fs::path& cwd, int quitAfterMs,
                   const std::vector<std::string>& arguments = {}) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        env["ZELVANOR_COM1"] = SimPort();
        env["XDG_RUNTIME_DIR"] = runtime_.string();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["ZELVANOR_MESSAGES"] = "stderr";
        env.erase("ZELVANOR_QUIT_AFTER_MS");
        if (quitAfterMs >= 0) {
            env["ZELVANOR_QUIT_AFTER_MS"] = std::to_string(quitAfterMs);
        }
        std::vector<std::string> envText;
        for (const auto& [key, value] : env) {
            envText.push_back(key + "=" + value);
        }
        const std::string program = (folder / programName_).string();
        std::vector<std::string> argText = {program};
        argText.insert(argText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (std::string& e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const std::string errorsPath = (root_ / "stderr.txt").string();

        ChildRun run;
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork";
            return run;
        }
        if (child == 0) {
            const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errors < 0 || ::dup2(errors, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
                ::_exit(125);
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(126);
        }
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << "the program did not end normally";
            return run;
        }
        run.exitCode = WEXITSTATUS(status);
        run.errors = ReadFile(errorsPath);
        run.peakKiB = usage.ru_maxrss;
        return run;
    }

    std::string programName_ = "zelvanor";
};

// A sparse file of `sizeBytes`: `head`, a hole of zeros, then `tail`.
void WriteSparse(const fs::path& path, const std::string& head, off_t sizeBytes,
                 const std::string& tail) {
    WriteFile(path, head);
    ASSERT_EQ(::truncate(path.c_str(), sizeBytes - static_cast<off_t>(tail.size())), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}

std::string Code(const fs::path& chip) {
    const std::string bytes = ReadFile(chip);
    return bytes.size() > kSimCodeOffset ? bytes.substr(kSimCodeOffset) : std::string();
}

TEST_F(ProgramFilesTest, ProgramInAFolderOfNoUtf8NameKeepsItsFilesBesideIt) {
    const std::string latin1 = "lat\xe9";  // "lat" and e acute in Latin-1
    const fs::path folder = InstallCopy(latin1);

    // Started from the folder above, as from a shell there.
    const ChildRun first = Start(folder, root_, 300);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_TRUE(fs::is_regular_file(folder / "zelvanor.ini"));
    EXPECT_FALSE(fs::exists(root_ / ".ini"));
    EXPECT_FALSE(fs::exists(folder / ".ini"));

    // A file of such a name, in that folder, programs the chip.
    WriteFile(folder / "zelvanor.ini", kFastIni);
    const fs::path hex = folder / ("prog" + latin1 + ".hex");
    WriteFile(hex, std::string(kFirstRecord) + kLastRecord);
    const ChildRun run = Start(folder, root_, -1, {hex.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string code = Code(root_ / "chip.bin");
    ASSERT_GT(code.size(), 0x1F01u);
    EXPECT_EQ(code.substr(0x20, 2), "\x11\x22");
    EXPECT_EQ(code.substr(0x1F00, 2), "\x5A\xA5");

    // A copy of such a name has its own settings and its own instance lock,
    // both named after it.
    programName_ = "zelv" + latin1;
    fs::copy_file(folder / "zelvanor", folder / programName_);
    const ChildRun renamed = Start(folder, root_, 300);
    EXPECT_EQ(renamed.exitCode, 0) << renamed.errors;
    EXPECT_TRUE(fs::is_regular_file(folder / (programName_ + ".ini")));
    EXPECT_TRUE(fs::exists(runtime_ / (programName_ + ".lock")));
}

// A binary image named .hex is one line of a gigabyte; a settings file of a
// gigabyte is refused as one that cannot be read (defaults, the error shown,
// the file left as it is). Neither costs more than a small file.
TEST_F(ProgramFilesTest, GigabyteFilesCostNoMoreMemoryThanSmallOnes) {
    const off_t gigabyte = off_t{1} << 30;
    const fs::path folder = InstallCopy("app");
    WriteFile(folder / "zelvanor.ini", kFastIni);

    const fs::path small = root_ / "small.hex";
    WriteFile(small, std::string(kFirstRecord) + kLastRecord);
    const ChildRun baseline = Start(folder, folder, -1, {small.string()});
    ASSERT_EQ(baseline.exitCode, 0) << baseline.errors;
    fs::remove(root_ / "chip.bin");

    const fs::path image = root_ / "image.hex";
    WriteSparse(image, kFirstRecord, gigabyte, kLastRecord);
    const ChildRun hex = Start(folder, folder, -1, {image.string()});
    EXPECT_EQ(hex.exitCode, 0) << hex.errors;
    const std::string code = Code(root_ / "chip.bin");
    ASSERT_GT(code.size(), 0x1F01u);
    EXPECT_EQ(code.substr(0x20, 2), "\x11\x22");
    EXPECT_EQ(code.substr(0x1F00, 2), "\x5A\xA5") << "the record after the gigabyte line";
    EXPECT_LT(hex.peakKiB, baseline.peakKiB + kAllowedGrowthKiB);

    const fs::path ini = folder / "zelvanor.ini";
    WriteSparse(ini, kFastIni, gigabyte, "");
    const ChildRun settings = Start(folder, folder, 300);
    EXPECT_EQ(settings.exitCode, 0) << settings.errors;
    EXPECT_NE(settings.errors.find("Cannot read file \"" + ini.string() + "\": File too large"),
              std::string::npos)
        << settings.errors;
    EXPECT_EQ(fs::file_size(ini), static_cast<uintmax_t>(gigabyte));
    EXPECT_LT(settings.peakKiB, baseline.peakKiB + kAllowedGrowthKiB);

    std::printf("peak KiB: small .hex %ld, 1 GB .hex %ld, 1 GB INI %ld\n", baseline.peakKiB,
                hex.peakKiB, settings.peakKiB);
}

}  // namespace
}  // namespace zelvanor
