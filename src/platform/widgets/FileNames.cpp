#include "FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace zelvanor::platform {

CarriedFolder::~CarriedFolder() {
    Release();
}

void CarriedFolder::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    folder_.clear();
    carried_.clear();
}

QString CarriedFolder::Carry(const std::string& folder) {
    Release();
    const QString text = QFile::decodeName(QByteArray::fromStdString(folder));
    if (QFile::encodeName(text).toStdString() == folder) {
        return text;
    }
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return text;  // gone: the dialog starts where it can
    }
    folder_ = folder;
    carried_ = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    return carried_;
}

bool CarriedFolder::ChosenPath(const QString& chosen, const char* action, std::string& bytes,
                               std::string& error) const {
    if (fd_ >= 0 && chosen.startsWith(carried_ + QLatin1Char('/'))) {
        bytes = folder_ + QFile::encodeName(chosen.mid(carried_.size())).toStdString();
    } else {
        bytes = QFile::encodeName(chosen).toStdString();
    }
    struct stat st {};
    if (chosen.contains(QChar::ReplacementCharacter) && ::lstat(bytes.c_str(), &st) != 0) {
        error = std::string("Cannot ") + action + " file \"" + bytes +
                "\": The name cannot be used: it stands for bytes that are not UTF-8";
        return false;
    }
    return true;
}

}  // namespace zelvanor::platform
