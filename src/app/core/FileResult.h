// The outcome of a file routine: whether it succeeded and, when not, the
// system's error text naming the file, for the caller to show.
#pragma once

#include <string>

namespace zelvanor {

struct FileResult {
    bool ok = true;
    std::string error;
};

}  // namespace zelvanor
