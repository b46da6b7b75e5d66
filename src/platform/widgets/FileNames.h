// File names between the system, which gives bytes, and the file dialogs,
// which hold text. Qt reads a name as UTF-8; a name whose bytes are not UTF-8
// (a folder "lat\xe9/") has no text that leads back to it, and a dialog set
// to such a folder silently shows another one.
#pragma once

#include <QString>
#include <string>

namespace zelvanor::platform {

// A folder handed to Qt (the start folder of a file dialog, the help
// document's folder), and the path that comes back from it. A folder that Qt
// cannot name is carried as /proc/self/fd/<n> of a descriptor held open here,
// so a dialog lists it and the chosen path leads back to its bytes.
class CarriedFolder {
  public:
    CarriedFolder() = default;
    ~CarriedFolder();
    CarriedFolder(const CarriedFolder&) = delete;
    CarriedFolder& operator=(const CarriedFolder&) = delete;

    // The text that names `folder` (bytes) to Qt; replaces what an earlier
    // call carried.
    QString Carry(const std::string& folder);

    // The bytes of `chosen`, a path the dialog gave back. False for a name Qt
    // could not carry (it stands for bytes that are not UTF-8, with U+FFFD in
    // their place, and names nothing as it is): `error` then says so, as
    // Cannot <action> file "<path>": ..., and that the name cannot be used.
    bool ChosenPath(const QString& chosen, const char* action, std::string& bytes,
                    std::string& error) const;

  private:
    void Release();

    int fd_ = -1;
    std::string folder_;
    QString carried_;
};

}  // namespace zelvanor::platform
