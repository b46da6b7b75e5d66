#include "SimAdapter.h"

#include <cctype>

#include "platform/AdapterPresets.h"
#include "platform/CommDriver.h"

namespace zelvanor::sim {
namespace {

bool Physical(OutputLine line, const OutputStates& outputs) {
    switch (line) {
        case OutputLine::Txd:
            return outputs.txdBreak;
        case OutputLine::Rts:
            return outputs.rts;
        case OutputLine::Dtr:
            return outputs.dtr;
    }
    return false;
}

bool Level(const OutputWire& wire, const OutputStates& outputs) {
    return Physical(wire.line, outputs) != wire.inverted;
}

// The line numbers of the presets are those of the settings, which these
// enums follow.
static_assert(static_cast<int32_t>(OutputLine::Txd) == platform::kPresetTxd &&
              static_cast<int32_t>(OutputLine::Rts) == platform::kPresetRts &&
              static_cast<int32_t>(OutputLine::Dtr) == platform::kPresetDtr &&
              static_cast<int32_t>(InputLine::Cts) == platform::kPresetCts);

OutputWire Out(const platform::PresetWire& wire) {
    return {static_cast<OutputLine>(wire.line), wire.inverted};
}

// An adapter wired the way its "Hardware Compatibility" button sets the lines
// and inversions.
AdapterWiring Wiring(const platform::AdapterPreset& preset) {
    return {Out(preset.reset),
            Out(preset.mosi),
            Out(preset.scl),
            {static_cast<InputLine>(preset.miso.line), preset.miso.inverted}};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

PinLevels ChipPins(const AdapterWiring& wiring, const OutputStates& outputs) {
    return {Level(wiring.reset, outputs), Level(wiring.scl, outputs), Level(wiring.mosi, outputs)};
}

uint32_t StatusBits(const AdapterWiring& wiring, bool miso) {
    if (miso == wiring.miso.inverted) {
        return 0;
    }
    switch (wiring.miso.line) {
        case InputLine::Cts:
            return platform::kStatusCts;
        case InputLine::Dsr:
            return platform::kStatusDsr;
        case InputLine::Rlsd:
            return platform::kStatusRlsd;
        case InputLine::Ri:
            return platform::kStatusRing;
    }
    return 0;
}

std::optional<AdapterWiring> AdapterByName(std::string_view name) {
    if (SameIgnoringCase(name, "default")) {
        return AdapterWiring{};
    }
    for (const platform::AdapterPreset& preset : platform::kAdapterPresets) {
        if (SameIgnoringCase(name, preset.name)) {
            return Wiring(preset);
        }
    }
    return std::nullopt;
}

}  // namespace zelvanor::sim
