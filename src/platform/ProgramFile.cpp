#include "ProgramFile.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <vector>

namespace zelvanor::platform {

std::string ProgramFile() {
    std::vector<char> link(4096);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size());
        if (n <= 0) {
            break;
        }
        if (static_cast<size_t>(n) < link.size()) {
            return std::string(link.data(), static_cast<size_t>(n));
        }
        link.resize(link.size() * 4);  // cut: try again with room for it
    }
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

}  // namespace zelvanor::platform
