#include "SimImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/WholeFile.h"

namespace zelvanor::sim {
namespace {

constexpr std::string_view kMagic = "ZELVSIM1";
constexpr size_t kKindOffset = 8;
constexpr size_t kLockOffset = 9;
constexpr size_t kCodeOffset = 10;
constexpr size_t kDataOffset = kCodeOffset + kCodeCapacityBytes;

std::string Reason(const std::string& what, const std::string& path, int code) {
    return what + " \"" + path + "\": " + platform::FileErrorReason(code);
}

// Whether the folder that `path` names its file in may take a new file; only
// to word a refusal.
bool FolderWritable(const std::string& path) {
    return ::faccessat(AT_FDCWD, platform::FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

LoadResult LoadImage(const std::string& path, SimChip& chip, std::string& error) {
    // A FIFO or a device is refused at once instead of waited on.
    int fd = -1;
    if (const int code = platform::OpenRegularFileCode(path, fd, error); code != 0) {
        return code == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    }
    // One byte more than the format holds, so that a longer file shows up.
    std::vector<uint8_t> bytes(kImageSizeBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = Reason("cannot read the chip file", path, errno);
            ::close(fd);
            return LoadResult::Failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);

    const std::string broken = "the chip file \"" + path + "\" is not a simulated chip's file";
    if (got != kImageSizeBytes ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), kMagic.size()) != kMagic) {
        error = broken + " (wrong size or header)";
        return LoadResult::Failed;
    }
    const uint8_t kind = bytes[kKindOffset];
    const uint8_t lock = bytes[kLockOffset];
    if (kind > 1 || lock > 0x07) {
        error = broken + " (bad chip kind or lock bits)";
        return LoadResult::Failed;
    }
    if (static_cast<ChipKind>(kind) != chip.Kind()) {
        error = "the chip file \"" + path + "\" holds an " + (kind == 0 ? "AT89S8252" : "AT89S53") +
                ", not an " + (chip.Kind() == ChipKind::AT89S8252 ? "AT89S8252" : "AT89S53");
        return LoadResult::Failed;
    }
    std::memcpy(chip.Code().data(), bytes.data() + kCodeOffset, kCodeCapacityBytes);
    std::memcpy(chip.Data().data(), bytes.data() + kDataOffset, kDataSizeBytes);
    chip.SetLockBits(lock);
    return LoadResult::Loaded;
}

bool SaveImage(const std::string& path, const SimChip& chip, std::string& error) {
    std::vector<uint8_t> bytes(kImageSizeBytes, 0xFF);
    std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
    bytes[kKindOffset] = static_cast<uint8_t>(chip.Kind());
    bytes[kLockOffset] = chip.LockBits();
    std::memcpy(bytes.data() + kCodeOffset, chip.Code().data(), CodeSizeBytes(chip.Kind()));
    if (HasDataMemory(chip.Kind())) {
        std::memcpy(bytes.data() + kDataOffset, chip.Data().data(), kDataSizeBytes);
    }

    // The old file stays whole until the new one is complete; its permissions
    // are kept.
    return platform::ReplaceWholeFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

bool CanSaveImage(const std::string& path, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = "the chip file \"" + path + "\" names no file";
        return false;
    }
    bool exists = false;
    const int code = platform::ReplaceableCode(path, exists);
    if (code == 0) {
        return true;
    }
    if (exists) {
        error = Reason("cannot write the chip file", path, code);
    } else if (code == ENOENT || code == ENOTDIR) {
        error = "the folder of the chip file \"" + path + "\" does not exist";
    } else if (code == EACCES && !FolderWritable(path)) {
        error = Reason("cannot write into the folder of the chip file", path, code);
    } else {
        error = Reason("cannot write the chip file", path, code);
    }
    return false;
}

}  // namespace zelvanor::sim
