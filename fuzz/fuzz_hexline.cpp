// Feeds arbitrary bytes to the Intel-HEX record parser, line by line as the
// loader splits them, and checks that nothing lands outside the working size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    if (size == 0) {
        return 0;
    }
    // The first byte picks the chip, including kinds outside the two chips.
    const DeviceKind kind = static_cast<DeviceKind>(data[0] % 4) - 1;
    const int32_t workingSize = WorkingSize(kind);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    static DeviceBuffer buffer;
    buffer.fill(kSentinel);
    BufferExtent extent;
    extent.LastLoadedIndex = 0;
    HexAddressState state;
    bool anyDropped = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!ParseHexLine(buffer, extent, kind, line, state)) {
            anyDropped = true;
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    (void)anyDropped;
    Require(extent.LastLoadedIndex >= 0 && extent.LastLoadedIndex < workingSize);
    for (size_t i = static_cast<size_t>(workingSize); i < buffer.size(); ++i) {
        Require(buffer[i] == kSentinel);
    }
    return 0;
}
