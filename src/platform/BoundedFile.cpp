#include "BoundedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/WholeFile.h"

namespace zelvanor::platform {

int ReadBoundedFileCode(const std::string& path, size_t maxBytes, std::string& bytes,
                        std::string& error) {
    bytes.clear();
    int fd = -1;
    if (const int code = OpenRegularFileCode(path, fd, error); code != 0) {
        return code;
    }
    int code = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if (static_cast<uintmax_t>(st.st_size) > maxBytes) {
        code = EFBIG;
    }
    char chunk[65536];
    while (code == 0) {
        const size_t want = std::min(sizeof chunk, maxBytes + 1 - bytes.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
        if (bytes.size() > maxBytes) {
            code = EFBIG;
        }
    }
    ::close(fd);
    if (code != 0) {
        bytes.clear();
        error = FileErrorText("read", path, code);
    }
    return code;
}

}  // namespace zelvanor::platform
