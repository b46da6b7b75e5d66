// Whole-file reading and replacement: what each kind of file and folder allows
// an unprivileged user, a full disk, and files that are not regular files.
#include "platform/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "support/AsNobody.h"
#include "support/StickyFolder.h"
#include "support/TempFiles.h"

namespace zelvanor::platform {
namespace {

namespace fs = std::filesystem;
using testing::kNobodyId;
using testing::kOtherUserId;
using testing::OpenToNobody;
using testing::ReadFile;
using testing::RunAsNobody;
using testing::RunAsUser;
using testing::StickyFolder;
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

// Replaces `file` with kNew on a disk that has room for five bytes more.
bool ReplaceOnAFullDisk(const std::string& file, std::string& error) {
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
    const bool ok = ReplaceWholeFile(file, kNew, error);
    SetFileWriteCallForTesting(previous);
    return ok;
}

TEST(WholeFileTest, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
    TempDir dir("zelvanor-wholefile");
    const std::string file = dir.File("image.bin");
    WriteFile(file, kOld);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::string error;
    const bool ok = ReplaceOnAFullDisk(file, error);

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

// A link in a sticky folder that anyone may write, such as /tmp, is followed
// only when it is the user's or the folder owner's, whatever the system's
// protected_symlinks says; so another user cannot turn a save (or a read) of a
// name there into one of a file of the user's that the name does not name.
TEST(WholeFileTest, LinksInAStickyFolderAreFollowedOnlyWhenTheUserOrTheFolderOwnsThem) {
    struct Access {
        const char* name;
        const char* action;  // of the error text
        std::function<std::string(const std::string&)> run;
    };
    const Access accesses[] = {
        {"replace (Terminal capture)", "create",
         [](const std::string& path) {
             std::string error;
             return ReplaceWholeFile(path, kNew, error) ? std::string("ok") : error;
         }},
        {"settings write-back", "open",
         [](const std::string& path) {
             IniFile ini(path);
             ini.WriteString("General", "LastFilename", "x");
             std::string error;
             return ini.UpdateFile(error) ? std::string("ok") : error;
         }},
        {"whole-file read", "open",
         [](const std::string& path) {
             std::string bytes;
             std::string error;
             return ReadWholeFile(path, bytes, error) ? std::string("ok") : error;
         }},
    };
    struct Link {
        const char* name;
        uid_t owner;
        bool throughFolder;  // a link to the folder that holds the file
        bool followed;
    };
    const Link links[] = {
        {"another user's link", kOtherUserId, false, false},
        {"another user's link to the folder on the way", kOtherUserId, true, false},
        {"the user's own link", kNobodyId, false, true},
        {"the folder owner's link", 0, false, true},
    };
    for (const Access& access : accesses) {
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(access.name) + ", " + link.name);
            if (!StickyFolder::HaveOtherUser() && link.owner != kNobodyId) {
                continue;  // only root can make another user's link
            }
            StickyFolder scene;
            const std::string path =
                link.throughFolder
                    ? (scene.Plant("dir", scene.home(), link.owner) / "precious").string()
                    : scene.Plant("dump.bin", scene.precious(), link.owner).string();
            const std::string before = scene.Listing();

            const std::string result = RunAsNobody([&] { return access.run(path); });

            if (link.followed) {
                EXPECT_EQ(result, "ok");
                if (std::string(access.action) == "create") {
                    EXPECT_EQ(ReadFile(scene.precious()), kNew);
                }
            } else {
                EXPECT_EQ(result, std::string("Cannot ") + access.action + " file \"" + path +
                                      "\": Permission denied");
                EXPECT_EQ(ReadFile(scene.precious()), StickyFolder::kPrecious);
                EXPECT_EQ(scene.Listing(), before) << "nothing written anywhere";
            }
            EXPECT_TRUE(fs::is_symlink(scene.shared() / (link.throughFolder ? "dir" : "dump.bin")));
        }
    }
}

// What the temporary file allows others while the new bytes go in, and the
// mode it has once it is in place.
TEST(WholeFileTest, TheTemporaryFileIsTheUsersAloneUntilItIsComplete) {
    TempDir dir("zelvanor-wholefile");
    const std::string existing = dir.File("existing.bin");
    WriteFile(existing, kOld);
    ASSERT_EQ(::chmod(existing.c_str(), 0664), 0);
    std::vector<mode_t> seen;
    const FileWriteCall previous =
        SetFileWriteCallForTesting([&seen](int fd, const void* data, size_t count) {
            struct stat st {};
            seen.push_back(::fstat(fd, &st) == 0 ? st.st_mode & 07777 : 07777);
            return ::write(fd, data, count);
        });
    const mode_t oldMask = ::umask(002);
    std::string error;
    const bool replaced = ReplaceWholeFile(existing, kNew, error);
    const bool created = ReplaceWholeFile(dir.File("new.bin"), kNew, error);
    ::umask(oldMask);
    SetFileWriteCallForTesting(previous);

    ASSERT_TRUE(replaced && created) << error;
    EXPECT_EQ(seen, (std::vector<mode_t>{0600, 0600}));
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0664));
    EXPECT_EQ(fs::status(dir.File("new.bin")).permissions(), fs::perms(0664)) << "0666 less umask";
}

// --- what a replacement keeps besides the bytes ----------------------------------

// The binary form of an access ACL (version 2, then tag, permissions, id per
// entry), as the system.posix_acl_access attribute holds it.
std::string AclBytes(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return bytes;
}

std::string Attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")"
                 : std::string(value, static_cast<size_t>(n));
}

// A folder whose file system keeps user attributes and ACLs: the temporary
// folder where it does (tmpfs and overlay may not), else the current folder
// (the build tree); empty when neither does.
fs::path AttributeParent(const std::string& acl) {
    for (const fs::path& parent : {fs::temp_directory_path(), fs::current_path()}) {
        const fs::path probe = parent / (".zelvanor-xattr-probe-" + std::to_string(::getpid()));
        WriteFile(probe, "");
        const bool ok =
            ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0 &&
            ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        fs::remove(probe);
        if (ok) {
            return parent;
        }
    }
    return {};
}

// A private folder under `parent`, removed with everything in it.
class FolderUnder {
  public:
    explicit FolderUnder(const fs::path& parent) {
        std::string pattern = (parent / "zelvanor-keep-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~FolderUnder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    FolderUnder(const FolderUnder&) = delete;
    FolderUnder& operator=(const FolderUnder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct KeepCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const char* attribute;  // set on the old file, or null
    std::string value;
    bool secondName;  // another hard link to the file
    bool asRoot;      // saved by root instead of the unprivileged user
    bool inPlace;     // the way taken: rewritten in place, or renamed over
};

// For each thing the old file has besides its bytes: whether the new file has
// it too, and which way was taken. The unprivileged user saves into a folder
// of their own, so the rename would be open to them.
TEST(WholeFileTest, AReplacementKeepsOwnerGroupAclAttributesAndLinks) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "owners and groups of other users need root to set up";
    }
    constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20,
                       kUndefined = 0xFFFFFFFF;
    const std::string acl = AclBytes({{kUserObj, 6, kUndefined},
                                      {kUser, 6, kOtherUserId},
                                      {kGroupObj, 4, kUndefined},
                                      {kMask, 6, kUndefined},
                                      {kOther, 0, kUndefined}});
    const KeepCase cases[] = {
        {"own file", kNobodyId, kNobodyId, 0640, nullptr, "", false, false, false},
        {"root's file that anyone may write", 0, 0, 0666, nullptr, "", false, false, true},
        {"own file of a group the user is not in", kNobodyId, 100, 0664, nullptr, "", false, false,
         true},
        {"own file with an ACL entry for another user", kNobodyId, kNobodyId, 0660,
         "system.posix_acl_access", acl, false, false, false},
        {"own file with a user attribute", kNobodyId, kNobodyId, 0644, "user.origin", "lab 3",
         false, false, false},
        {"own file with an attribute the user cannot set", kNobodyId, kNobodyId, 0644,
         "security.zelvanor", "label", false, false, true},
        {"own file with a second name", kNobodyId, kNobodyId, 0644, nullptr, "", true, false, true},
        {"the user's file saved by root", kNobodyId, kNobodyId, 0640, nullptr, "", false, true,
         false},
    };
    const fs::path parent = AttributeParent(acl);
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.attribute != nullptr && parent.empty()) {
            // No folder at hand keeps attributes: nothing of them to see.
            std::printf("note: no file system with attributes for \"%s\"\n", c.name);
            continue;
        }
        FolderUnder root(parent.empty() ? fs::temp_directory_path() : parent);
        ASSERT_FALSE(root.path().empty());
        OpenToNobody(root.path(), true);
        const fs::path file = root.path() / "file.bin";
        const fs::path other = root.path() / "other-name.bin";
        WriteFile(file, kOld);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.attribute != nullptr) {
            ASSERT_EQ(::setxattr(file.c_str(), c.attribute, c.value.data(), c.value.size(), 0), 0)
                << c.attribute << ": " << std::strerror(errno);
        }
        if (c.secondName) {
            fs::create_hard_link(file, other);
        }
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const auto save = [&] {
            std::string error;
            return ReplaceWholeFile(file.string(), kNew, error) ? std::string("ok") : error;
        };

        EXPECT_EQ(c.asRoot ? save() : RunAsNobody(save), "ok");

        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), kNew);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "the way taken";
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        if (c.attribute != nullptr) {
            EXPECT_EQ(Attribute(file, c.attribute), c.value);
        }
        if (c.secondName) {
            EXPECT_EQ(ReadFile(other), kNew);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()),
                  c.secondName ? 2 : 1)
            << "no temporary file left";
    }
}

// A rewrite in place that meets a full disk puts the old bytes back and says so.
TEST(WholeFileTest, AFullDiskDuringARewriteInPlaceKeepsTheOldBytes) {
    TempDir dir("zelvanor-wholefile");
    const std::string file = dir.File("linked.bin");
    WriteFile(file, kOld);
    fs::create_hard_link(file, dir.File("second.bin"));  // so it is rewritten in place
    std::string error;
    const bool ok = ReplaceOnAFullDisk(file, error);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Cannot write file \"" + file + "\": No space left on device");
    EXPECT_EQ(ReadFile(file), kOld);
    EXPECT_EQ(ReadFile(dir.File("second.bin")), kOld);
}

// Temporary files that a killed run left beside the file go with the next
// save; those of a running process or of another user stay.
TEST(WholeFileTest, AReplacementRemovesStaleTemporaryFilesOfItsTarget) {
    TempDir dir("zelvanor-wholefile");
    const std::string file = dir.File("chip.bin");
    WriteFile(file, kOld);
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);  // reaped: the pid is free
    const std::string stale = dir.File(".chip.bin.tmp" + std::to_string(gone) + "-1");
    const std::string running = dir.File(".chip.bin.tmp" + std::to_string(::getppid()) + "-0");
    const std::string othersFile = dir.File(".chip.bin.tmp" + std::to_string(gone) + "-2");
    const std::string otherTarget = dir.File(".other.bin.tmp" + std::to_string(gone) + "-0");
    for (const std::string& temp : {stale, running, othersFile, otherTarget}) {
        WriteFile(temp, "left over");
    }
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(othersFile.c_str(), kOtherUserId, kOtherUserId), 0);
    }
    std::string error;
    ASSERT_TRUE(ReplaceWholeFile(file, kNew, error)) << error;

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_EQ(fs::exists(othersFile), root) << "another user's file stays";
    EXPECT_TRUE(fs::exists(otherTarget)) << "another file's temporary file stays";
}

}  // namespace
}  // namespace zelvanor::platform
