#include "BufferFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/WholeFile.h"

namespace zelvanor {
namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kChunkBytes = 65536;

// Intel-HEX record types.
constexpr int kRecordEndOfFile = 0x01;
constexpr int kRecordSegmentAddress = 0x02;
constexpr int kRecordSegmentStart = 0x03;
constexpr int kRecordLinearAddress = 0x04;
constexpr int kRecordLinearStart = 0x05;

FileResult Failure(const char* what, const std::string& path, int code) {
    return {false, platform::FileErrorText(what, path, code)};
}

// A file opened to read, closed on every path; a close error of a file that
// was only read changes nothing and is ignored. A FIFO or a device is refused
// at once instead of waited on.
class InputFile {
  public:
    explicit InputFile(const std::string& path) {
        std::string error;
        if (!platform::OpenRegularFile(path, fd_, error)) {
            result_ = {false, error};
        }
    }
    ~InputFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // The open's outcome.
    const FileResult& Opened() const { return result_; }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
    FileResult result_;
};

// read() that retries on EINTR; returns the count or -1.
ssize_t ReadSome(int fd, void* data, size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, data, count);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A field is valid when it is not empty and holds hex digits only.
bool HexField(std::string_view field, uint32_t& value) {
    if (field.empty()) {
        return false;
    }
    uint32_t v = 0;
    for (char c : field) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

// The two characters of data byte `index` (0-based), or what of them lies
// within the line.
std::string_view DataField(std::string_view line, uint32_t index) {
    const size_t start = 9 + 2 * static_cast<size_t>(index);
    return start >= line.size() ? std::string_view() : line.substr(start, 2);
}

void ShowNote(const char* text) {
    platform::ShowMessageBox(platform::BoxKind::Information, text, platform::BoxButtons::Ok);
}

void Finish(bool quiet, bool overflow, const char* note, const EditorRefresh& editorRefresh) {
    if (editorRefresh) {
        editorRefresh();
    }
    if (!quiet && overflow) {
        ShowNote(note);
    }
}

FileResult ReadBinary(DeviceBuffer& buffer, BufferExtent& extent, int32_t size,
                      const std::string& path, bool& overflow) {
    const InputFile fd(path);
    if (!fd.Opened().ok) {
        return fd.Opened();
    }
    int32_t stored = 0;
    FileResult result;
    while (stored < size) {
        const ssize_t n =
            ReadSome(fd.get(), buffer.data() + stored, static_cast<size_t>(size - stored));
        if (n < 0) {
            result = Failure("read", path, errno);
            break;
        }
        if (n == 0) {
            break;
        }
        stored += static_cast<int32_t>(n);
        extent.LastLoadedIndex = stored - 1;
    }
    if (result.ok && stored == size) {
        uint8_t probe = 0;
        const ssize_t n = ReadSome(fd.get(), &probe, 1);
        if (n < 0) {
            result = Failure("read", path, errno);
        } else if (n > 0) {
            overflow = true;
        }
    }
    return result;
}

FileResult ReadHex(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                   const std::string& path, bool& overflow) {
    const InputFile fd(path);
    if (!fd.Opened().ok) {
        return fd.Opened();
    }
    HexAddressState state;
    const HexLineSplitter::LineCall parse = [&](std::string_view line) {
        if (!ParseHexLine(buffer, extent, kind, line, state)) {
            overflow = true;
        }
    };
    HexLineSplitter lines;
    std::string chunk(kChunkBytes, '\0');
    for (;;) {
        const ssize_t n = ReadSome(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            return Failure("read", path, errno);
        }
        if (n == 0) {
            break;
        }
        if (!lines.Feed(std::string_view(chunk.data(), static_cast<size_t>(n)), parse)) {
            return {};
        }
        if (lines.PassingOver()) {
            // A hole of a sparse file reads as zeros, which hold no line end:
            // go on where data is (a binary image of a gigabyte named .hex).
            const off_t here = ::lseek(fd.get(), 0, SEEK_CUR);
            if (here >= 0 && ::lseek(fd.get(), here, SEEK_DATA) < 0) {
                if (errno == ENXIO) {
                    break;  // nothing but the hole up to the end
                }
                (void)::lseek(fd.get(), here, SEEK_SET);
            }
        }
    }
    lines.Finish(parse);
    return {};
}

}  // namespace

FileResult LoadBinary(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                      const std::string& path, bool quiet, const EditorRefresh& editorRefresh) {
    extent.LastLoadedIndex = -1;
    bool overflow = false;
    FileResult result = ReadBinary(buffer, extent, WorkingSize(kind), path, overflow);
    Finish(quiet, overflow, kBinaryOverflowNote, editorRefresh);
    return result;
}

FileResult LoadHex(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                   const std::string& path, bool quiet, const EditorRefresh& editorRefresh) {
    // -1 until a record stores a byte: a file that stores nothing covers no
    // address, while one that stores only address 0 covers that one.
    extent.LastLoadedIndex = -1;
    bool overflow = false;
    FileResult result = ReadHex(buffer, extent, kind, path, overflow);
    Finish(quiet, overflow, kHexOverflowNote, editorRefresh);
    return result;
}

bool HexLineSplitter::Feed(std::string_view bytes, const LineCall& onLine) {
    if (ended_) {
        return false;
    }
    size_t i = 0;
    while (i < bytes.size()) {
        if (line_.size() >= kHexLineUsefulChars) {
            // The line holds all a record can use: pass over the rest of it.
            const char* from = bytes.data() + i;
            const size_t left = bytes.size() - i;
            const void* lf = std::memchr(from, '\n', left);
            const void* ctrlZ = std::memchr(from, kCtrlZ, left);
            if (lf == nullptr && ctrlZ == nullptr) {
                return true;
            }
            const char* end = static_cast<const char*>(
                lf == nullptr ? ctrlZ : (ctrlZ == nullptr ? lf : std::min(lf, ctrlZ)));
            i = static_cast<size_t>(end - bytes.data());
        }
        const char c = bytes[i++];
        if (c == kCtrlZ) {
            onLine(line_);
            line_.clear();
            ended_ = true;
            return false;
        }
        if (c == '\n') {
            onLine(line_);
            line_.clear();
        } else if (c != '\r') {
            line_ += c;
        }
    }
    return true;
}

void HexLineSplitter::Finish(const LineCall& onLine) {
    if (!ended_) {
        onLine(line_);
        line_.clear();
        ended_ = true;
    }
}

bool ParseHexLine(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                  std::string_view line, HexAddressState& state) {
    if (line.size() < 9) {
        return true;
    }
    uint32_t count = 0;
    uint32_t address = 0;
    uint32_t type = 0;
    if (!HexField(line.substr(1, 2), count) || !HexField(line.substr(3, 4), address) ||
        !HexField(line.substr(7, 2), type) || type == kRecordEndOfFile || count == 0) {
        return true;
    }
    if (type == kRecordSegmentAddress || type == kRecordLinearAddress) {
        // The base is the record's two data bytes, high byte first. A malformed
        // record leaves the base as it was.
        uint32_t high = 0;
        uint32_t low = 0;
        if (count == 2 && HexField(DataField(line, 0), high) && HexField(DataField(line, 1), low) &&
            DataField(line, 0).size() == 2 && DataField(line, 1).size() == 2) {
            const uint64_t base = (high << 8) | low;
            state.upperAddress = type == kRecordSegmentAddress ? base * 16 : base * 65536;
        }
        return true;
    }
    if (type == kRecordSegmentStart || type == kRecordLinearStart) {
        // Start addresses (CS:IP, EIP) mean nothing to a flash image.
        return true;
    }
    const uint64_t size = static_cast<uint64_t>(WorkingSize(kind));
    bool result = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!HexField(DataField(line, i), value)) {
            continue;
        }
        const uint64_t a = state.upperAddress + address + i;
        if (a >= size) {
            result = false;
            continue;
        }
        buffer[a] = static_cast<uint8_t>(value);
        if (static_cast<int32_t>(a) > extent.LastLoadedIndex) {
            extent.LastLoadedIndex = static_cast<int32_t>(a);
        }
    }
    return result;
}

FileResult SaveBinary(const DeviceBuffer& buffer, DeviceKind kind, const std::string& path) {
    // A new file replaces the old one only once it is complete on disk.
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<size_t>(WorkingSize(kind)));
    FileResult result;
    result.ok = platform::ReplaceWholeFile(path, bytes, result.error);
    return result;
}

void FillBuffer(DeviceBuffer& buffer, DeviceKind kind, uint8_t value) {
    std::fill_n(buffer.begin(), WorkingSize(kind), value);
}

}  // namespace zelvanor
