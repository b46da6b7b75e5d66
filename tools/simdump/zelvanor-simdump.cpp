// zelvanor-simdump: shows what the simulated chip's file holds.
//
//   zelvanor-simdump <chip file> [<Intel-HEX file>]
//
// Prints the chip kind, its lock bits and the first 64 bytes of its code
// memory. With an Intel-HEX file it also compares every byte that the file
// stores with the chip's code memory and ends with status 0 only when all of
// them match (1 on a difference, 2 when a file cannot be read).
#include <cstdio>
#include <string>

#include "app/core/BufferFiles.h"
#include "sim/SimChip.h"
#include "sim/SimImage.h"

namespace {

using zelvanor::DeviceBuffer;

constexpr int kShownBytes = 64;
constexpr int kBytesPerLine = 16;
constexpr int kMaxListedDifferences = 10;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <chip file> [<Intel-HEX file>]\n", argv[0]);
        return 2;
    }
    // The file names its chip; a chip of the other kind refuses it.
    zelvanor::sim::SimChip chip(zelvanor::sim::ChipKind::AT89S8252);
    std::string error;
    zelvanor::sim::LoadResult result = zelvanor::sim::LoadImage(argv[1], chip, error);
    if (result == zelvanor::sim::LoadResult::Failed) {
        chip = zelvanor::sim::SimChip(zelvanor::sim::ChipKind::AT89S53);
        std::string otherError;
        result = zelvanor::sim::LoadImage(argv[1], chip, otherError);
    }
    if (result != zelvanor::sim::LoadResult::Loaded) {
        std::fprintf(stderr, "%s: %s\n", argv[1],
                     result == zelvanor::sim::LoadResult::Missing ? "no such file" : error.c_str());
        return 2;
    }
    const bool s53 = chip.Kind() == zelvanor::sim::ChipKind::AT89S53;
    std::printf("%s: simulated %s, lock bits programmed: %s%s%s%s\n", argv[1],
                s53 ? "AT89S53" : "AT89S8252", chip.LockBits() == 0 ? "none" : "",
                (chip.LockBits() & zelvanor::sim::kLockBit1) ? "LB1 " : "",
                (chip.LockBits() & zelvanor::sim::kLockBit2) ? "LB2 " : "",
                (chip.LockBits() & zelvanor::sim::kLockBit3) ? "LB3" : "");
    const auto& code = chip.Code();
    for (int line = 0; line < kShownBytes; line += kBytesPerLine) {
        std::printf("0x%04X:", line);
        for (int i = line; i < line + kBytesPerLine; ++i) {
            std::printf(" %02X", code[i]);
        }
        std::printf("\n");
    }
    if (argc < 3) {
        return 0;
    }

    // The bytes a file stores: load it over two buffers that differ in every
    // cell; where they agree afterwards, the file put a byte.
    const zelvanor::DeviceKind kind = s53 ? zelvanor::kAT89S53 : zelvanor::kAT89S8252;
    DeviceBuffer low{};
    DeviceBuffer high{};
    high.fill(0xFF);
    zelvanor::BufferExtent extent;
    for (DeviceBuffer* buffer : {&low, &high}) {
        const zelvanor::FileResult loaded = zelvanor::LoadHex(*buffer, extent, kind, argv[2], true);
        if (!loaded.ok) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            return 2;
        }
    }
    int stored = 0;
    int differences = 0;
    for (int address = 0; address < zelvanor::WorkingSize(kind); ++address) {
        if (low[address] != high[address]) {
            continue;
        }
        ++stored;
        if (low[address] != code[address]) {
            if (++differences <= kMaxListedDifferences) {
                std::printf("byte $%04X: $%02X in %s, $%02X in the chip\n", address, low[address],
                            argv[2], code[address]);
            }
        }
    }
    if (differences == 0) {
        std::printf("%s: all %d bytes match the chip's code memory\n", argv[2], stored);
        return 0;
    }
    std::printf("%s: %d of %d bytes differ from the chip's code memory\n", argv[2], differences,
                stored);
    return 1;
}
