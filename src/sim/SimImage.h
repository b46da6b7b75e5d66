// The file in which the simulated chip keeps its memories between runs.
//
// Format (14346 bytes, nothing before or after):
//   offset 0      8 bytes  "ZELVSIM1"
//   offset 8      1 byte   chip kind: 0 AT89S8252, 1 AT89S53
//   offset 9      1 byte   programmed lock bits: bit 0 LB1, bit 1 LB2, bit 2 LB3
//   offset 10 12288 bytes  code memory (beyond the chip's size: $FF)
//   offset 12298 2048 bytes data memory ($FF on the AT89S53, which has none)
#pragma once

#include <string>

#include "SimChip.h"

namespace zelvanor::sim {

inline constexpr size_t kImageSizeBytes = 8 + 1 + 1 + kCodeCapacityBytes + kDataSizeBytes;

enum class LoadResult { Loaded, Missing, Failed };

// Loads the chip's memories and lock bits from `path`. A missing file leaves
// the chip as it is (Missing); a file that cannot be read, is not a regular file
// (a FIFO is refused, not waited on), is not in the format above or holds
// another chip kind fails with `error` set, and the chip is left untouched.
LoadResult LoadImage(const std::string& path, SimChip& chip, std::string& error);

// Writes the chip's memories and lock bits to `path` through
// platform::ReplaceWholeFile: a temporary file in the same folder, flushed to
// disk, then renamed over `path`, which keeps its permissions. On failure
// `path` keeps its old content.
bool SaveImage(const std::string& path, const SimChip& chip, std::string& error);

// Whether a file at `path` could be created or replaced (an existing file may
// be written; a new one needs a writable folder), so that a later save does
// not fail for want of a place.
bool CanSaveImage(const std::string& path, std::string& error);

}  // namespace zelvanor::sim
