#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/IniFile.h"
#include "support/AsNobody.h"
#include "support/TempFiles.h"

namespace zelvanor::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

IniFile WithValue(const std::string& value) {
    return IniFile::FromText("unused.ini", "[S]\r\nK=" + value + "\r\n");
}

TEST(IniValues, IntegersAcceptDecimalAndPrefixedHexOnly) {
    constexpr int32_t kDefault = -77;
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"3", 3},
        {" 3", 3},
        {"   -12", -12},
        {"+5", 5},
        {"3 ", kDefault},
        {"", kDefault},
        {" ", kDefault},
        {"\t3", kDefault},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"x1F", 31},
        {"X1F", 31},
        {"1F", kDefault},
        {"0x", kDefault},
        {"$", kDefault},
        {"$1G", kDefault},
        {"-$1F", kDefault},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", kDefault},
        {"-2147483649", kDefault},
        {"99999999999999999999", kDefault},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$000000001F", 31},
        {"$100000000", kDefault},
        {"- 5", kDefault},
        {"5x", kDefault},
        {"1.0", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.text + "\"");
        EXPECT_EQ(WithValue(c.text).ReadInteger("S", "K", kDefault), c.expected);
    }
}

TEST(IniValues, BooleansAreExactlyTrueOrFalse) {
    const struct {
        const char* text;
        bool fromFalseDefault;
        bool fromTrueDefault;
    } cases[] = {
        {"True", true, true},   {"False", false, false}, {"true", false, true},
        {"TRUE", false, true},  {"false", false, true},  {" True", false, true},
        {"True ", false, true}, {"1", false, true},      {"", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.text + "\"");
        const IniFile ini = WithValue(c.text);
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.fromFalseDefault);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.fromTrueDefault);
    }
}

TEST(IniValues, FloatsReadWithPointWhateverTheForm) {
    constexpr double kDefault = 200.0;
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"150", 150.0},       {" 1.5E2", 150.0},
        {"1.5e+002", 150.0},  {" 1.50000000000000E+0002", 150.0},
        {"-2.5E-3", -0.0025}, {"+3", 3.0},
        {"1.", 1.0},          {".5", 0.5},
        {"0", 0.0},           {"150,5", kDefault},
        {"", kDefault},       {"1.5 ", kDefault},
        {"1e", kDefault},     {"1e+", kDefault},
        {".", kDefault},      {"E5", kDefault},
        {"inf", kDefault},    {"nan", kDefault},
        {"0x10", kDefault},   {"1e999", kDefault},
        {"--1", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.text + "\"");
        EXPECT_DOUBLE_EQ(WithValue(c.text).ReadFloat("S", "K", kDefault), c.expected);
    }
}

TEST(IniValues, FloatsWriteInTwentyThreeCharacterForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {200.0, " 2.00000000000000E+0002"},
        {0.0, " 0.00000000000000E+0000"},
        {3.0, " 3.00000000000000E+0000"},
        {150.0, " 1.50000000000000E+0002"},
        {-1.5, "-1.50000000000000E+0000"},
        {0.00001, " 1.00000000000000E-0005"},
        {1.0 / 3.0, " 3.33333333333333E-0001"},
        {2.0 / 3.0, " 6.66666666666667E-0001"},
        {123456789012345678.0, " 1.23456789012346E+0017"},
        {9.999999999999999, " 1.00000000000000E+0001"},
        {1e300, " 1.00000000000000E+0300"},
        {5e-324, " 4.94065645841247E-0324"},
        // Rounded to 15 digits the largest doubles would lie beyond the range.
        {-1.7976931348623157e308, "-1.79769313486231E+0308"},
        {std::numeric_limits<double>::max(), " 1.79769313486231E+0308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::FormatFloat(c.value), c.text);
        double back = 0;
        ASSERT_TRUE(IniFile::ParseFloat(c.text, back));
        EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-14);
    }
}

TEST(IniValues, TextsReadVerbatim) {
    const IniFile ini = IniFile::FromText(
        "x.ini", "[General]\r\nEmpty=\r\nBlanks=  a b  \r\nEquals=a=b=c\r\nKey =x\r\n");
    EXPECT_EQ(ini.ReadString("General", "Empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("General", "Blanks", "dflt"), "  a b  ");
    EXPECT_EQ(ini.ReadString("General", "Equals", "dflt"), "a=b=c");
    // Keys are not trimmed: "Key " is not "Key".
    EXPECT_EQ(ini.ReadString("General", "Key", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("General", "Key ", "dflt"), "x");
    EXPECT_EQ(ini.ReadString("General", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Other", "Empty", "dflt"), "dflt");
}

TEST(IniText, LinesSplitAtEveryBreakAndDropTheNoise) {
    const std::string text = std::string(
                                 "before the first header\r\n"
                                 "[A]\r"
                                 "k=1\n"
                                 "\n"
                                 "\x1a\r\n"
                                 "; a comment\r\n"
                                 "\r\n"
                                 "no equals sign\n\r"  // LF then a lone CR: an empty line between
                                 "k2=2\r\n"
                                 "[Empty]\r\n"
                                 "[a]b]\r\n"
                                 "[\r\n"
                                 "[ x ]\r\n"
                                 "v=1") +
                             '\0' + "[Lost]\r\nafter=NUL\r\n";
    const IniFile ini = IniFile::FromText("x.ini", text);
    EXPECT_EQ(ini.Text(),
              "[A]\r\nk=1\r\n; a comment\r\nno equals sign\r\nk2=2\r\n\r\n"
              "[a]b]\r\n[\r\n\r\n"
              "[ x ]\r\nv=1\r\n\r\n");
    EXPECT_EQ(ini.ReadInteger(" x ", "v", 0), 1);
    EXPECT_EQ(ini.ReadInteger("x", "v", 0), 0);
    EXPECT_EQ(ini.ReadString("Lost", "after", "gone"), "gone");
    EXPECT_FALSE(ini.Changed());
}

TEST(IniText, NamesMatchIgnoringCaseAndTheFirstMatchCounts) {
    IniFile ini = IniFile::FromText(
        "x.ini", "[serialport]\r\nport=3\r\nPORT=4\r\n[SerialPort]\r\nPort=5\r\nBaudrate=7\r\n");
    EXPECT_EQ(ini.ReadInteger("SerialPort", "Port", 1), 3);
    EXPECT_EQ(ini.ReadInteger("SERIALPORT", "pOrT", 1), 3);
    // Only the first section counts, so its later twin's keys are not seen.
    EXPECT_EQ(ini.ReadInteger("SerialPort", "Baudrate", 0), 0);

    // Same value, but the key is spelled differently: the line changes.
    ini.WriteInteger("Serialport", "Port", 3);
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(ini.Text(),
              "[serialport]\r\nPort=3\r\nPORT=4\r\n\r\n"
              "[SerialPort]\r\nPort=5\r\nBaudrate=7\r\n\r\n");
}

TEST(IniText, WritesReplaceInPlaceAppendToTheSectionOrAddASection) {
    IniFile ini = IniFile::FromText(
        "x.ini", "[General]\r\nDevice=0\r\n; keep me\r\nSecure=True\r\n[Delays]\r\nA=1\r\n");
    ini.WriteInteger("general", "Device", 0);
    ini.WriteString("General", "Device", "0");
    EXPECT_FALSE(ini.Changed()) << "equal values must not mark the copy changed";

    ini.WriteInteger("General", "Device", 1);
    ini.WriteString("General", "LastFilename", "/tmp/a b.hex");
    ini.WriteBool("NewOne", "Flag", true);
    ini.WriteFloat("Delays", "B", 3.0);
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(
        ini.Text(),
        "[General]\r\nDevice=1\r\n; keep me\r\nSecure=True\r\nLastFilename=/tmp/a b.hex\r\n\r\n"
        "[Delays]\r\nA=1\r\nB= 3.00000000000000E+0000\r\n\r\n"
        "[NewOne]\r\nFlag=True\r\n\r\n");
}

TEST(IniText, LineBreaksInAValueCannotForgeLines) {
    IniFile ini = IniFile::FromText("x.ini", "[General]\r\nLastFilename=\r\n");
    ini.WriteString("General", "LastFilename", std::string("a\r\n[Delays]\nx=1\0z", 18));
    EXPECT_EQ(ini.ReadString("General", "LastFilename", ""), "a[Delays]x=1z");
    const IniFile reread = IniFile::FromText("x.ini", ini.Text());
    EXPECT_EQ(reread.Text(), ini.Text());
    EXPECT_EQ(reread.ReadString("Delays", "x", "none"), "none");
}

TEST(IniFileOnDisk, MissingFileIsEmptyAndIsCreatedOnlyWhenWritten) {
    TempDir dir;
    const std::string path = dir.File("zel.ini");
    IniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadInteger("General", "Device", 42), 42);
    std::string error;
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_FALSE(fs::exists(path)) << "nothing changed, nothing written";

    ini.WriteInteger("General", "Device", 1);
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_FALSE(ini.Changed());
    EXPECT_EQ(ReadFile(path), "[General]\r\nDevice=1\r\n\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file may stay behind";
}

TEST(IniFileOnDisk, UnchangedFileIsNotRewrittenAndAChangedOneIsReplaced) {
    TempDir dir;
    const std::string path = dir.File("zel.ini");
    const std::string original = "\r\n[General]\nDevice=0\n\x1a\n";
    WriteFile(path, original);
    ::chmod(path.c_str(), 0640);
    const ino_t before = Inode(path);

    IniFile ini(path);
    ini.WriteInteger("General", "Device", 0);
    std::string error;
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_EQ(ReadFile(path), original) << "dropped lines stay until a write that writes";
    EXPECT_EQ(Inode(path), before);

    ini.WriteInteger("General", "Device", 1);
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_EQ(ReadFile(path), "[General]\r\nDevice=1\r\n\r\n");
    EXPECT_NE(Inode(path), before) << "a new file is renamed over the old one";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";
}

TEST(IniFileOnDisk, WritesThroughASymbolicLink) {
    TempDir dir;
    const std::string real = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteFile(real, "[General]\r\nDevice=0\r\n");
    fs::create_symlink(real, link);
    IniFile ini(link);
    ini.WriteInteger("General", "Device", 1);
    std::string error;
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[General]\r\nDevice=1\r\n\r\n");
}

TEST(IniFileOnDisk, UnreadableFileGivesAnEmptyCopy) {
    TempDir dir;
    const std::string path = dir.File("zel.ini");
    fs::create_directory(path);
    IniFile ini(path);
    EXPECT_EQ(ini.Text(), "");
    EXPECT_EQ(ini.ReadString("General", "LastFiletyp", "H"), "H");
    // What is there is never replaced by the defaults.
    ini.WriteInteger("General", "Device", 1);
    std::string error;
    EXPECT_FALSE(ini.UpdateFile(error));
    EXPECT_EQ(error, "Cannot open file \"" + path + "\": Not a regular file");
    EXPECT_TRUE(fs::is_directory(path));
}

// A settings file is a few hundred bytes; anything far larger (a 1 GB sparse
// file here) is refused before it is read, as an unreadable one is: defaults,
// and never replaced. A file of exactly the bound still reads.
TEST(IniFileOnDisk, FileFarLargerThanAnySettingsFileIsRefusedLikeAnUnreadableOne) {
    TempDir dir;
    const std::string header = "[General]\r\nDevice=1\r\n";
    const struct {
        const char* name;
        off_t sizeBytes;
        bool read;
    } cases[] = {
        {"exactly the bound", static_cast<off_t>(IniFile::kMaxFileBytes), true},
        {"one byte more", static_cast<off_t>(IniFile::kMaxFileBytes) + 1, false},
        {"1 GB sparse", off_t{1} << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("zel.ini");
        WriteFile(path, header);
        ASSERT_EQ(::truncate(path.c_str(), c.sizeBytes), 0);
        IniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("General", "Device", 0), c.read ? 1 : 0);
        ini.WriteInteger("General", "Device", 5);
        std::string error;
        EXPECT_EQ(ini.UpdateFile(error), c.read) << error;
        if (!c.read) {
            EXPECT_EQ(error, "Cannot read file \"" + path + "\": File too large");
            EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(c.sizeBytes));
            EXPECT_TRUE(ini.Changed());
        }
    }
}

TEST(IniFileOnDisk, FailedWriteBackNamesTheFileAndStaysChanged) {
    TempDir dir;
    // A parent that does not exist yet: the write fails, then works once it does.
    const std::string path = dir.File("later/zel.ini");
    IniFile ini(path);
    ini.WriteInteger("General", "Device", 1);
    std::string error;
    EXPECT_FALSE(ini.UpdateFile(error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_TRUE(ini.Changed());

    fs::create_directory(dir.path() / "later");
    error.clear();
    ASSERT_TRUE(ini.UpdateFile(error)) << error;
    EXPECT_EQ(ReadFile(path), "[General]\r\nDevice=1\r\n\r\n");

    // A parent that is a regular file fails even for root.
    WriteFile(dir.File("plain"), "x");
    IniFile blocked(dir.File("plain/zel.ini"));
    blocked.WriteInteger("General", "Device", 1);
    EXPECT_FALSE(blocked.UpdateFile(error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_TRUE(blocked.Changed());
}

struct IniPermissionCase {
    const char* name;
    bool folderWritable;
    uid_t owner;  // 0: another user (root), else the unprivileged user
    mode_t mode;
    const char* result;  // "ok" or the error's reason
};

TEST(IniFileOnDisk, WriteBackAsAnUnprivilegedUserKeepsFilesItMayNotWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file needs root to set up";
    }
    const uid_t nobody = testing::kNobodyId;
    const IniPermissionCase cases[] = {
        // Written in place: the folder allows no temporary file.
        {"writable file in a read-only folder", false, nobody, 0644, "ok"},
        {"read-only file of another user", true, 0, 0444, "Cannot create file"},
        // Neither read nor written: its Secure line survives.
        {"unreadable file of another user", true, 0, 0600, "Cannot open file"},
    };
    const std::string old = "[General]\r\nDevice=0\r\nSecure=True\r\n\r\n";
    for (const IniPermissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::OpenToNobody(dir.path(), c.folderWritable);
        const std::string path = dir.File("zel.ini");
        WriteFile(path, old);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);

        const std::string result = testing::RunAsNobody([&] {
            IniFile ini(path);
            ini.WriteInteger("General", "Device", 1);
            std::string error;
            const bool ok = ini.UpdateFile(error);
            // The next write-back fails alike and the copy stays changed.
            std::string again;
            if (!ok && (ini.UpdateFile(again) || again != error || !ini.Changed())) {
                return std::string("the second write-back differs: ") + again;
            }
            return ok ? std::string("ok") : error;
        });

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (std::string(c.result) == "ok") {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(ReadFile(path), "[General]\r\nDevice=1\r\nSecure=True\r\n\r\n");
        } else {
            EXPECT_EQ(result, std::string(c.result) + " \"" + path + "\": Permission denied");
            EXPECT_EQ(ReadFile(path), old);
        }
    }
}

}  // namespace
}  // namespace zelvanor::platform
