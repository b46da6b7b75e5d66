#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "app/core/BufferFiles.h"
#include "platform/MessageBox.h"
#include "platform/WholeFile.h"
#include "support/AsNobody.h"
#include "support/StickyFolder.h"
#include "support/TempFiles.h"

namespace zelvanor {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uint8_t kOld = 0xEE;

// A record as the common tools write it, with its checksum.
std::string Record(int type, uint16_t address, const std::vector<uint8_t>& data) {
    char field[16];
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) +
                   static_cast<unsigned>(type);
    std::snprintf(field, sizeof field, "%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                  type);
    line += field;
    for (uint8_t b : data) {
        std::snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field;
}

// Loads with a recording message box and editor refresh; `events` gets
// "refresh" and the note texts in the order they happened.
class BufferFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer.fill(kOld);
        extent.LastLoadedIndex = 12345;
        extent.WholeBuffer = true;
        platform::SetMessageBoxHandler(
            [this](platform::BoxKind kind, const std::string& text, platform::BoxButtons buttons) {
                EXPECT_EQ(kind, platform::BoxKind::Information);
                EXPECT_EQ(buttons, platform::BoxButtons::Ok);
                events.push_back(text);
                return platform::BoxAnswer::Ok;
            });
    }
    void TearDown() override { platform::SetMessageBoxHandler({}); }

    EditorRefresh Refresh() {
        return [this] { events.push_back("refresh"); };
    }
    FileResult Binary(const std::string& path, DeviceKind kind, bool quiet = false) {
        return LoadBinary(buffer, extent, kind, path, quiet, Refresh());
    }
    FileResult Hex(const std::string& text, DeviceKind kind = kAT89S8252, bool quiet = false) {
        const std::string path = dir.File("in.hex");
        WriteFile(path, text);
        return LoadHex(buffer, extent, kind, path, quiet, Refresh());
    }
    // The buffer as it should be: kOld everywhere but the given cells.
    static DeviceBuffer Expected(const std::map<int, uint8_t>& cells) {
        DeviceBuffer b;
        b.fill(kOld);
        for (const auto& [a, v] : cells) {
            b[static_cast<size_t>(a)] = v;
        }
        return b;
    }
    // Index of the first differing cell, or -1.
    int FirstDifference(const DeviceBuffer& expected) const {
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] != expected[i]) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    TempDir dir;
    DeviceBuffer buffer{};
    BufferExtent extent;
    std::vector<std::string> events;
};

TEST_F(BufferFilesTest, BinarySizesAroundTheWorkingSize) {
    const struct {
        DeviceKind kind;
        int fileBytes;
        bool quiet;
    } cases[] = {
        {kAT89S8252, 0, false},
        {kAT89S8252, 100, false},
        {kAT89S8252, 8191, false},
        {kAT89S8252, 8192, false},
        {kAT89S8252, 8193, false},
        {kAT89S8252, 8193, true},
        {kAT89S8252, 12288, false},
        {kAT89S53, 8193, false},
        {kAT89S53, 12288, false},
        {kAT89S53, 12289, false},
        {kAT89S53, 12289, true},
        {7, 16, false},
        {7, 17, false},
        {-1, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.fileBytes) +
                     " bytes" + (c.quiet ? ", quiet" : ""));
        buffer.fill(kOld);
        events.clear();
        std::string bytes;
        for (int i = 0; i < c.fileBytes; ++i) {
            bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
        }
        const std::string path = dir.File("in.bin");
        WriteFile(path, bytes);

        const FileResult r = Binary(path, c.kind, c.quiet);
        EXPECT_TRUE(r.ok) << r.error;
        const int size = WorkingSize(c.kind);
        const int stored = std::min(c.fileBytes, size);
        std::map<int, uint8_t> cells;
        for (int i = 0; i < stored; ++i) {
            cells[i] = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(FirstDifference(Expected(cells)), -1);
        EXPECT_EQ(extent.LastLoadedIndex, stored - 1);
        EXPECT_TRUE(extent.WholeBuffer) << "the caller clears the flag, not the loader";
        std::vector<std::string> expected = {"refresh"};
        if (c.fileBytes > size && !c.quiet) {
            expected.push_back(kBinaryOverflowNote);
        }
        EXPECT_EQ(events, expected);
    }
}

TEST_F(BufferFilesTest, BinaryLoadFailuresReportAndKeepTheBuffer) {
    WriteFile(dir.File("plain"), "x");
    ::mkdir(dir.File("folder").c_str(), 0755);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* errorPart;
    } cases[] = {
        {dir.File("missing.bin"), "No such file or directory"},
        {dir.File("plain/under-a-file.bin"), "Not a directory"},
        {dir.File("folder"), "Not a regular file"},
        {dir.File("fifo"), "Not a regular file"},  // refused, not waited on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        events.clear();
        const FileResult r = Binary(c.path, kAT89S8252);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.path), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(FirstDifference(Expected({})), -1);
        EXPECT_EQ(extent.LastLoadedIndex, -1);
        EXPECT_EQ(events, std::vector<std::string>{"refresh"});
    }
}

TEST_F(BufferFilesTest, ReadOnlyBinaryFileLoads) {
    const std::string path = dir.File("ro.bin");
    WriteFile(path, "\x01\x02");
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(Binary(path, kAT89S8252).ok);
    EXPECT_EQ(FirstDifference(Expected({{0, 1}, {1, 2}})), -1);
}

TEST_F(BufferFilesTest, HexRecordFieldRules) {
    const struct {
        const char* name;
        std::string text;
        DeviceKind kind;
        std::map<int, uint8_t> cells;
        int lastLoaded;
        bool note;
    } cases[] = {
        {"plain data record",
         ":02001000AA5541",
         kAT89S8252,
         {{0x10, 0xAA}, {0x11, 0x55}},
         0x11,
         false},
        {"any record mark, lower case, bad checksum",
         "x02001000aa55zz",
         kAT89S8252,
         {{0x10, 0xAA}, {0x11, 0x55}},
         0x11,
         false},
        {"no checksum at all",
         ":02001000AA55",
         kAT89S8252,
         {{0x10, 0xAA}, {0x11, 0x55}},
         0x11,
         false},
        {"eight characters", ":0100000", kAT89S8252, {}, -1, false},
        {"nine characters, no data", ":01000000", kAT89S8252, {}, -1, false},
        {"empty line", "\n\n", kAT89S8252, {}, -1, false},
        {"bad count", ":0G001000AA55", kAT89S8252, {}, -1, false},
        {"blank in address", ":02 01000AA55", kAT89S8252, {}, -1, false},
        {"sign in type", ":020010+0AA55", kAT89S8252, {}, -1, false},
        {"count zero", ":00001000AA", kAT89S8252, {}, -1, false},
        {"end-of-file record does not end the reading",
         ":00000001FF\n:01000500AB",
         kAT89S8252,
         {{5, 0xAB}},
         5,
         false},
        {"end-of-file record with data is still ignored", ":01000001AB", kAT89S8252, {}, -1, false},
        {"bad data digit skips one byte",
         ":03002000AAX5CC",
         kAT89S8252,
         {{0x20, 0xAA}, {0x22, 0xCC}},
         0x22,
         false},
        {"sign in data", ":0300200011+122", kAT89S8252, {{0x20, 0x11}, {0x22, 0x22}}, 0x22, false},
        {"count beyond the data",
         ":05003000AABBCC7",
         kAT89S8252,
         {{0x30, 0xAA}, {0x31, 0xBB}, {0x32, 0xCC}, {0x33, 0x07}},
         0x33,
         false},
        {"only address 0", ":01000000AB", kAT89S8252, {{0, 0xAB}}, 0, false},
        {"other record types are data", ":01004007AB", kAT89S8252, {{0x40, 0xAB}}, 0x40, false},
        {"record across the end",
         Record(0, 0x1FF8, std::vector<uint8_t>(16, 0x5A)),
         kAT89S8252,
         {{0x1FF8, 0x5A},
          {0x1FF9, 0x5A},
          {0x1FFA, 0x5A},
          {0x1FFB, 0x5A},
          {0x1FFC, 0x5A},
          {0x1FFD, 0x5A},
          {0x1FFE, 0x5A},
          {0x1FFF, 0x5A}},
         0x1FFF,
         true},
        {"wholly beyond the end", ":01300000AB", kAT89S8252, {}, -1, true},
        {"AT89S53 keeps $2FFF, drops $3000",
         ":022FFF00ABCD",
         kAT89S53,
         {{0x2FFF, 0xAB}},
         0x2FFF,
         true},
        {"16-byte working size",
         ":02000E00ABCD\n:02000F001122",
         7,
         {{0xE, 0xAB}, {0xF, 0x11}},
         0xF,
         true},
        {"linear address record stores nothing", ":020000040000FA", kAT89S8252, {}, -1, false},
        {"linear base moves the data out of range",
         ":020000040001F9\n:01000000AB",
         kAT89S8252,
         {},
         -1,
         true},
        {"linear base back to zero",
         ":020000040001F9\n:020000040000FA\n:01000000AB",
         kAT89S8252,
         {{0, 0xAB}},
         0,
         false},
        {"segment base times 16",
         ":020000020100FB\n:01001000AB",
         kAT89S8252,
         {{0x1010, 0xAB}},
         0x1010,
         false},
        {"segment base out of range", ":020000021000EC\n:01000000AB", kAT89S8252, {}, -1, true},
        {"malformed segment record keeps the base",
         ":0100000201FC\n:01000100AB",
         kAT89S8252,
         {{1, 0xAB}},
         1,
         false},
        {"start address records store nothing",
         ":0400000300001234B3\n:04000005000000CD2A",
         kAT89S8252,
         {},
         -1,
         false},
        {"trailing start record keeps the first bytes",
         ":0400000011223344EE\n:04000005000000002B",
         kAT89S8252,
         {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}},
         3,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.fill(kOld);
        events.clear();
        const FileResult r = Hex(c.text, c.kind);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(FirstDifference(Expected(c.cells)), -1);
        EXPECT_EQ(extent.LastLoadedIndex, c.lastLoaded);
        std::vector<std::string> expected = {"refresh"};
        if (c.note) {
            expected.push_back(kHexOverflowNote);
        }
        EXPECT_EQ(events, expected);
    }
}

TEST_F(BufferFilesTest, HexLineEnds) {
    const struct {
        const char* name;
        std::string text;
        std::map<int, uint8_t> cells;
    } cases[] = {
        {"CR LF", ":01000000AA\r\n:01000100BB\r\n", {{0, 0xAA}, {1, 0xBB}}},
        {"LF", ":01000000AA\n:01000100BB\n", {{0, 0xAA}, {1, 0xBB}}},
        {"no end on the last line", ":01000000AA\n:01000100BB", {{0, 0xAA}, {1, 0xBB}}},
        {"CR alone makes one line", ":01000000AA\r:01000100BB\r", {{0, 0xAA}}},
        {"CR inside a line is dropped", ":0100\r0000A\rA\n", {{0, 0xAA}}},
        {"Ctrl-Z ends the file", ":01000000AA\n\x1a:01000100BB\n", {{0, 0xAA}}},
        {"text before Ctrl-Z is the last line",
         ":01000000AA\n:01000100BB\x1a\n:01000200CC\n",
         {{0, 0xAA}, {1, 0xBB}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.fill(kOld);
        EXPECT_TRUE(Hex(c.text).ok);
        EXPECT_EQ(FirstDifference(Expected(c.cells)), -1);
    }
}

// The buffer and extent that parsing each whole line gives, the line split as
// the loader splits it: what a reader without any bound would store.
struct Loaded {
    DeviceBuffer buffer;
    int32_t lastLoaded;
};
Loaded ParseWholeLines(std::string_view text, DeviceKind kind) {
    Loaded out;
    out.buffer.fill(kOld);
    BufferExtent extent;
    extent.LastLoadedIndex = -1;
    HexAddressState state;
    std::string line;
    for (const char c : text) {
        if (c == '\x1a') {
            break;
        }
        if (c == '\n') {
            ParseHexLine(out.buffer, extent, kind, line, state);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    ParseHexLine(out.buffer, extent, kind, line, state);
    out.lastLoaded = extent.LastLoadedIndex;
    return out;
}

// A line of any length reads as it would whole: the reader keeps only what a
// record can use (a CR, dropped, does not count), and still finds the line's
// end, or a Ctrl-Z, however far behind.
TEST_F(BufferFilesTest, HexLinesOfAnyLengthReadAsWhole) {
    std::vector<uint8_t> full(255);
    for (size_t i = 0; i < full.size(); ++i) {
        full[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const std::string longRecord = Record(0, 0x0100, full);
    const std::string tail(3 << 20, 'A');  // hex digits: data if anything were read
    std::string withCrs;
    for (const char c : longRecord) {
        withCrs += '\r';
        withCrs += c;
    }
    const struct {
        const char* name;
        std::string text;
        int firstCell;  // a cell the file must set, and its value
        int firstValue;
    } cases[] = {
        {"255-byte record, then megabytes on its line, then a record",
         longRecord + tail + "\n" + Record(0, 0x10, {0x42}), 0x10, 0x42},
        {"a CR before every character", withCrs + "\r\n", 0x1FE, full[254]},
        {"count FF over a line of digits", ":FF000000" + tail, 0x00FE, 0xAA},
        {"Ctrl-Z far into a long line ends the file",
         longRecord + tail + "\x1a\n" + Record(0, 0x10, {0x42}), 0x100, full[0]},
        {"a binary image: one line of bytes", std::string(1 << 20, '\0') + ":01000000AB", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.fill(kOld);
        EXPECT_TRUE(Hex(c.text).ok);
        const Loaded whole = ParseWholeLines(c.text, kAT89S8252);
        EXPECT_EQ(FirstDifference(whole.buffer), -1);
        EXPECT_EQ(extent.LastLoadedIndex, whole.lastLoaded);
        if (c.firstValue >= 0) {
            EXPECT_EQ(buffer[static_cast<size_t>(c.firstCell)], c.firstValue);
        }
    }
    EXPECT_EQ(buffer[0x10], kOld) << "nothing after the Ctrl-Z";
}

// A sparse file's holes are passed over once a line holds all a record can
// use; what is read is still what the bytes say, the hole's zeros included.
TEST_F(BufferFilesTest, HexSparseFilesReadAsTheirBytes) {
    const off_t hole = off_t{4} << 20;
    const std::string record = Record(0, 0x0040, {0x77});
    const struct {
        const char* name;
        std::string head;
        std::string tail;  // after the hole
    } cases[] = {
        {"a hole up to the end", record, ""},
        {"Ctrl-Z after the hole", record, "\x1a\n" + Record(0, 0x50, {0x88})},
        {"line end after the hole", record, "\n" + Record(0, 0x50, {0x88})},
        // Cut short, the last digit would be the byte; the hole's zero spoils it.
        {"the hole right after a record's first digit", ":01002000A",
         "\n" + Record(0, 0x50, {0x88})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("sparse.hex");
        WriteFile(path, c.head);
        ASSERT_EQ(::truncate(path.c_str(), hole), 0);
        std::ofstream(path, std::ios::binary | std::ios::app) << c.tail;
        buffer.fill(kOld);
        ASSERT_TRUE(LoadHex(buffer, extent, kAT89S8252, path, true).ok);
        const Loaded whole = ParseWholeLines(ReadFile(path), kAT89S8252);
        EXPECT_EQ(FirstDifference(whole.buffer), -1);
        EXPECT_EQ(extent.LastLoadedIndex, whole.lastLoaded);
    }
}

// A binary image named .hex is one huge line: a record, then bytes up to a
// line end and a record. Both records land, and the load, run in a child,
// peaks at a few megabytes above what the child starts with: for a 1 GB
// sparse file (whose hole is passed over) and for 64 MiB of bytes on disk,
// every one of them read.
TEST_F(BufferFilesTest, HugeHexLinesLoadInBoundedMemory) {
    const std::string last = "\n" + Record(0, 0x1F00, {0x5A, 0xA5});
    const struct {
        const char* name;
        off_t sizeBytes;
        bool sparse;
    } cases[] = {
        {"1 GB sparse", off_t{1} << 30, true},
        {"64 MiB written", off_t{64} << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("image.hex");
        const std::string first = Record(0, 0x0020, {0x11, 0x22});
        if (c.sparse) {
            WriteFile(path, first);
            ASSERT_EQ(::truncate(path.c_str(), c.sizeBytes - static_cast<off_t>(last.size())), 0);
            std::ofstream(path, std::ios::binary | std::ios::app) << last;
        } else {
            // Written piece by piece: this process stays as small as it was.
            std::ofstream out(path, std::ios::binary);
            out << first;
            const std::string piece(1 << 20, 'A');
            off_t left = c.sizeBytes - static_cast<off_t>(first.size() + last.size());
            for (; left > 0; left -= static_cast<off_t>(piece.size())) {
                out.write(piece.data(), std::min<off_t>(left, static_cast<off_t>(piece.size())));
            }
            out << last;
        }
        rusage before{};
        ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetMessageBoxHandler({});
            const FileResult r = LoadHex(buffer, extent, kAT89S8252, path, true);
            const bool stored = r.ok && buffer[0x20] == 0x11 && buffer[0x21] == 0x22 &&
                                buffer[0x1F00] == 0x5A && buffer[0x1F01] == 0xA5 &&
                                extent.LastLoadedIndex == 0x1F01;
            ::_exit(stored ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the records before and after the long line";
        // ru_maxrss is in KiB. The child starts with the parent's pages.
        EXPECT_LT(usage.ru_maxrss, before.ru_maxrss + 16 * 1024)
            << "peak " << usage.ru_maxrss << " KiB, parent " << before.ru_maxrss << " KiB";
        std::printf("%s .hex load: child peak %ld KiB (parent %ld KiB)\n", c.name, usage.ru_maxrss,
                    before.ru_maxrss);
        std::remove(path.c_str());
    }
}

TEST_F(BufferFilesTest, HexAsCommonToolsWriteIt) {
    // An image with holes, written in 16- and 32-byte records behind a type 04
    // record and ended by a type 05 and an end-of-file record.
    std::map<int, uint8_t> image;
    for (int a = 0; a < 0x300; ++a) {
        image[a] = static_cast<uint8_t>(a * 13 + 1);
    }
    for (int a = 0x1000; a < 0x1043; ++a) {
        image[a] = static_cast<uint8_t>(a ^ 0x5A);
    }
    image[0x1FFF] = 0x99;
    for (const int recordBytes : {16, 32}) {
        for (const char* eol : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::to_string(recordBytes) + "-byte records, " +
                         (eol[0] == '\r' ? "CR LF" : "LF"));
            std::string text = Record(4, 0, {0, 0}) + eol;
            std::vector<uint8_t> run;
            int runStart = -1;
            auto flush = [&] {
                if (!run.empty()) {
                    text += Record(0, static_cast<uint16_t>(runStart), run) + eol;
                    run.clear();
                }
            };
            int previous = -2;
            for (const auto& [a, v] : image) {
                if (a != previous + 1 || static_cast<int>(run.size()) == recordBytes) {
                    flush();
                    runStart = a;
                }
                run.push_back(v);
                previous = a;
            }
            flush();
            text += Record(5, 0, {0, 0, 0, 0}) + eol + Record(1, 0, {}) + eol;

            buffer.fill(kOld);
            events.clear();
            EXPECT_TRUE(Hex(text).ok);
            EXPECT_EQ(FirstDifference(Expected(image)), -1);
            EXPECT_EQ(extent.LastLoadedIndex, 0x1FFF);
            EXPECT_EQ(events, std::vector<std::string>{"refresh"});
        }
    }
}

TEST_F(BufferFilesTest, HexQuietLoadShowsNoNote) {
    EXPECT_TRUE(Hex(":01300000AB", kAT89S8252, true).ok);
    EXPECT_EQ(events, std::vector<std::string>{"refresh"});
}

TEST_F(BufferFilesTest, HexLoadFailuresReportAndKeepTheBuffer) {
    ::mkdir(dir.File("folder").c_str(), 0755);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const std::string& path :
         {dir.File("missing.hex"), dir.File("folder"), dir.File("fifo")}) {
        SCOPED_TRACE(path);
        events.clear();
        const FileResult r = LoadHex(buffer, extent, kAT89S8252, path, false, Refresh());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
        EXPECT_EQ(FirstDifference(Expected({})), -1);
        EXPECT_EQ(extent.LastLoadedIndex, -1);
        EXPECT_EQ(events, std::vector<std::string>{"refresh"});
    }
}

TEST_F(BufferFilesTest, SaveWritesTheWholeWorkingSize) {
    for (int i = 0; i < kBufferSizeBytes; ++i) {
        buffer[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + 7);
    }
    extent.WholeBuffer = false;
    extent.LastLoadedIndex = 5;
    const std::string path = dir.File("out.bin");
    for (const DeviceKind kind : {kAT89S8252, kAT89S53, DeviceKind{7}}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        WriteFile(path, std::string(20000, 'x'));  // an existing longer file is emptied first
        const FileResult r = SaveBinary(buffer, kind, path);
        EXPECT_TRUE(r.ok) << r.error;
        const size_t size = static_cast<size_t>(WorkingSize(kind));
        EXPECT_EQ(ReadFile(path), std::string(reinterpret_cast<const char*>(buffer.data()), size));
    }
    EXPECT_EQ(extent.LastLoadedIndex, 5);
}

TEST_F(BufferFilesTest, SaveFailureReportsTheFile) {
    WriteFile(dir.File("plain"), "x");
    const std::string path = dir.File("plain/out.bin");
    const FileResult r = SaveBinary(buffer, kAT89S8252, path);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("Not a directory"), std::string::npos) << r.error;
}

TEST_F(BufferFilesTest, SaveOnAFullDiskLeavesThePreviousFileWhole) {
    const std::string path = dir.File("image.bin");
    const std::string previous(8192, '\x5A');
    WriteFile(path, previous);
    buffer.fill(0x11);
    const platform::FileWriteCall saved =
        platform::SetFileWriteCallForTesting([](int fd, const void* data, size_t count) -> ssize_t {
            if (count > 4096) {
                return ::write(fd, data, 4096);  // the first half fits
            }
            errno = ENOSPC;
            return -1;
        });
    const FileResult r = SaveBinary(buffer, kAT89S8252, path);
    platform::SetFileWriteCallForTesting(saved);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Cannot write file \"" + path + "\": No space left on device");
    EXPECT_EQ(ReadFile(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

// "Write to Disk" onto a name in a sticky folder that anyone may write: another
// user's link there is refused, the user's own is followed.
TEST_F(BufferFilesTest, SaveThroughALinkInAStickyFolderFollowsOnlyTheUsersOwn) {
    buffer.fill(0x11);
    const std::string image(8192, '\x11');
    for (const uid_t owner : {testing::kOtherUserId, testing::kNobodyId}) {
        SCOPED_TRACE("link of uid " + std::to_string(owner));
        if (!testing::StickyFolder::HaveOtherUser() && owner != testing::kNobodyId) {
            continue;  // only root can make another user's link
        }
        testing::StickyFolder scene;
        const std::string link = scene.Plant("dump.bin", scene.precious(), owner).string();
        const std::string result = testing::RunAsNobody([&] {
            const FileResult r = SaveBinary(buffer, kAT89S8252, link);
            return r.ok ? std::string("ok") : r.error;
        });
        if (owner == testing::kNobodyId) {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(ReadFile(scene.precious()), image);
        } else {
            EXPECT_EQ(result, "Cannot create file \"" + link + "\": Permission denied");
            EXPECT_EQ(ReadFile(scene.precious()), testing::StickyFolder::kPrecious);
        }
    }
}

TEST_F(BufferFilesTest, FillCoversTheWorkingSizeOnly) {
    for (const DeviceKind kind : {kAT89S8252, kAT89S53, DeviceKind{7}}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        buffer.fill(kOld);
        FillBuffer(buffer, kind, 0xFF);
        std::map<int, uint8_t> cells;
        for (int i = 0; i < WorkingSize(kind); ++i) {
            cells[i] = 0xFF;
        }
        EXPECT_EQ(FirstDifference(Expected(cells)), -1);
        EXPECT_EQ(extent.LastLoadedIndex, 12345);
    }
}

}  // namespace
}  // namespace zelvanor
