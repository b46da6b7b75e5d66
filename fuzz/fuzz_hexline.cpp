// Feeds arbitrary bytes to the Intel-HEX record parser, line by line as the
// loader splits them (in pieces, keeping only what a record can use of each
// line), and checks that this stores exactly what whole lines would, and
// nothing outside the working size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/BufferFiles.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelvanor;
    if (size < 2) {
        return 0;
    }
    // The first byte picks the chip, including kinds outside the two chips;
    // the second the size of the pieces the loader's reads hand over.
    const DeviceKind kind = static_cast<DeviceKind>(data[0] % 4) - 1;
    const size_t pieceBytes = size_t{1} + data[1];
    const int32_t workingSize = WorkingSize(kind);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    // Whole lines, split by the rules the splitter follows, as the reference.
    static DeviceBuffer whole;
    whole.fill(kSentinel);
    BufferExtent wholeExtent;
    wholeExtent.LastLoadedIndex = -1;
    HexAddressState wholeState;
    std::string line;
    auto parseWhole = [&] { ParseHexLine(whole, wholeExtent, kind, line, wholeState); };
    for (const char c : text) {
        if (c == '\x1a') {
            break;
        }
        if (c == '\n') {
            parseWhole();
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    parseWhole();

    // The loader's way: pieces through the splitter, which keeps only what a
    // record can use of each line. It must store exactly the same.
    static DeviceBuffer bounded;
    bounded.fill(kSentinel);
    BufferExtent extent;
    extent.LastLoadedIndex = -1;
    HexAddressState state;
    HexLineSplitter lines;
    const HexLineSplitter::LineCall parse = [&](std::string_view l) {
        Require(l.size() <= kHexLineUsefulChars);
        ParseHexLine(bounded, extent, kind, l, state);
    };
    bool going = true;
    for (size_t at = 0; going && at < text.size(); at += pieceBytes) {
        going = lines.Feed(text.substr(at, pieceBytes), parse);
    }
    lines.Finish(parse);

    Require(bounded == whole);
    Require(extent.LastLoadedIndex == wholeExtent.LastLoadedIndex);
    Require(extent.LastLoadedIndex >= -1 && extent.LastLoadedIndex < workingSize);
    for (size_t i = static_cast<size_t>(workingSize); i < bounded.size(); ++i) {
        Require(bounded[i] == kSentinel);
    }
    return 0;
}
