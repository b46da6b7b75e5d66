// Whole-file reading and replacement: what each kind of file and folder allows
// an unprivileged user, a full disk, and files that are not regular files.
#include "platform/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/AsNobody.h"
#include "support/TempFiles.h"

namespace zelvanor::platform {
namespace {

namespace fs = std::filesystem;
using testing::OpenToNobody;
using testing::ReadFile;
using testing::RunAsNobody;
using testing::TempDir;
using testing::UnprivilegedUid;
using testing::WriteFile;

constexpr char kOld[] = "old contents\n";
constexpr char kNew[] = "the new contents, longer than the old\n";

enum class FileKind { Writable, ReadOnly, Unreadable, Missing, Symlink };

struct ReplaceCase {
    const char* name;
    bool folderWritable;
    FileKind file;
    bool replaced;      // the new bytes are in the file afterwards
    const char* error;  // the reason of the failure, when it fails
};

const ReplaceCase kReplaceCases[] = {
    {"writable folder, writable file", true, FileKind::Writable, true, nullptr},
    {"writable folder, read-only file", true, FileKind::ReadOnly, false, "Permission denied"},
    {"writable folder, another user's file", true, FileKind::Unreadable, false,
     "Permission denied"},
    {"writable folder, no file yet", true, FileKind::Missing, true, nullptr},
    {"writable folder, symbolic link", true, FileKind::Symlink, true, nullptr},
    {"read-only folder, writable file", false, FileKind::Writable, true, nullptr},
    {"read-only folder, read-only file", false, FileKind::ReadOnly, false, "Permission denied"},
    {"read-only folder, another user's file", false, FileKind::Unreadable, false,
     "Permission denied"},
    {"read-only folder, no file yet", false, FileKind::Missing, false, "Permission denied"},
    {"read-only folder, symbolic link", false, FileKind::Symlink, true, nullptr},
};

void Own(const fs::path& path, uid_t uid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

ino_t Inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WholeFileTest, ReplaceAsAnUnprivilegedUserFollowsWhatTheFileAndFolderAllow) {
    const uid_t nobody = UnprivilegedUid();
    ASSERT_EQ(RunAsNobody([] { return std::to_string(::geteuid()); }), std::to_string(nobody));
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.name);
        TempDir root("zelvanor-wholefile");
        OpenToNobody(root.path(), false);
        const fs::path folder = root.path() / "folder";
        const fs::path other = root.path() / "other";
        fs::create_directory(folder);
        fs::create_directory(other);
        OpenToNobody(folder, c.folderWritable);
        OpenToNobody(other, true);
        const fs::path file = folder / "file.ini";
        const fs::path linked = other / "linked.ini";  // what the link names
        fs::path written = file;                       // where the bytes end up
        mode_t mode = 0640;
        switch (c.file) {
            case FileKind::Writable:
                WriteFile(file, kOld);
                Own(file, nobody, 0640);
                break;
            case FileKind::ReadOnly:
                WriteFile(file, kOld);
                Own(file, nobody, 0444);
                mode = 0444;
                break;
            case FileKind::Unreadable:
                WriteFile(file, kOld);
                Own(file, ::geteuid() == 0 ? 0 : ::geteuid(), 0600);
                mode = 0600;
                break;
            case FileKind::Missing:
                mode = 0644;
                break;
            case FileKind::Symlink:
                WriteFile(linked, kOld);
                Own(linked, nobody, 0640);
                fs::create_symlink("../other/linked.ini", file);
                written = linked;
                break;
        }
        if (::geteuid() != 0 && c.file == FileKind::Unreadable) {
            GTEST_SKIP() << "another user's file needs root to set up";
        }
        const ino_t before = Inode(written);

        const std::string result = RunAsNobody([&] {
            ::umask(022);
            std::string error;
            return ReplaceWholeFile(file.string(), kNew, error) ? std::string("ok") : error;
        });

        if (c.replaced) {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(ReadFile(written), kNew);
            struct stat st {};
            ASSERT_EQ(::stat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << "the file keeps its permissions";
            EXPECT_EQ(st.st_uid, nobody);
            if (!c.folderWritable && c.file == FileKind::Writable) {
                EXPECT_EQ(Inode(written), before) << "rewritten in place";
            }
        } else {
            EXPECT_NE(result.find("Cannot create file \"" + file.string() + "\": " + c.error),
                      std::string::npos)
                << result;
            EXPECT_EQ(ReadFile(file), c.file == FileKind::Missing ? "" : kOld);
            EXPECT_EQ(fs::exists(file), c.file != FileKind::Missing);
        }
        if (c.file == FileKind::Symlink) {
            EXPECT_TRUE(fs::is_symlink(file)) << "the link stays a link";
        }
        // No temporary file is left behind, whatever happened.
        for (const fs::path& dir : {folder, other}) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "file.ini" || name == "linked.ini") << name;
            }
        }
    }
}

TEST(WholeFileTest, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
    TempDir dir("zelvanor-wholefile");
    const std::string file = dir.File("image.bin");
    WriteFile(file, kOld);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Room for a few bytes, then the disk is full.
    size_t room = 5;
    const FileWriteCall previous =
        SetFileWriteCallForTesting([&room](int fd, const void* data, size_t count) -> ssize_t {
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const size_t n = std::min(room, count);
            room -= n;
            return ::write(fd, data, n);
        });
    std::string error;
    const bool ok = ReplaceWholeFile(file, kNew, error);
    SetFileWriteCallForTesting(previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Cannot write file \"" + file + "\": No space left on device");
    EXPECT_EQ(ReadFile(file), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // With the room back the same call succeeds and keeps the mode.
    ASSERT_TRUE(ReplaceWholeFile(file, kNew, error)) << error;
    EXPECT_EQ(ReadFile(file), kNew);
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WholeFileTest, FilesThatAreNotRegularAreRefusedAtOnce) {
    TempDir dir("zelvanor-wholefile");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refused = "Cannot open file \"" + fifo + "\": Not a regular file";

    // Neither waits for a writer or a reader that never comes.
    std::string bytes;
    std::string error;
    EXPECT_EQ(ReadWholeFileCode(fifo, bytes, error), -1);
    EXPECT_EQ(error, refused);
    int fd = -1;
    EXPECT_FALSE(OpenRegularFile(fifo, fd, error));
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(OpenRegularFile(dir.path().string(), fd, error));
    EXPECT_NE(error.find("Not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(ReplaceWholeFile(fifo, kNew, error));
    EXPECT_EQ(error, "Cannot create file \"" + fifo + "\": Not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));

    EXPECT_EQ(ReadWholeFileCode(dir.File("missing"), bytes, error), ENOENT);
    EXPECT_EQ(error, "Cannot open file \"" + dir.File("missing") + "\": No such file or directory");
}

TEST(WholeFileTest, ALinkToAFileNotYetThereCreatesThatFile) {
    TempDir dir("zelvanor-wholefile");
    fs::create_directory(dir.path() / "real");
    const std::string link = dir.File("link.ini");
    fs::create_symlink("real/settings.ini", link);
    std::string error;
    ASSERT_TRUE(ReplaceWholeFile(link, kNew, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(dir.path() / "real/settings.ini"), kNew);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(link, bytes, error)) << error;
    EXPECT_EQ(bytes, kNew);
}

}  // namespace
}  // namespace zelvanor::platform
