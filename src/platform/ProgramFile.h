// The program file's own path, as the system names it.
#pragma once

#include <string>

namespace zelvanor::platform {

// The bytes of /proc/self/exe, whatever their encoding: a program in a folder
// whose name is not valid UTF-8 (say "lat\xe9/") still finds its settings,
// its lock and its help beside it, where a path decoded to text would name a
// folder that does not exist. Qt's own path where /proc cannot tell.
std::string ProgramFile();

}  // namespace zelvanor::platform
