#include "SimAdapter.h"

#include <array>
#include <cctype>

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

struct Preset {
    std::string_view name;
    AdapterWiring wiring;
};

constexpr OutputWire Out(OutputLine line, bool inverted) {
    return {line, inverted};
}

// The adapters the programmer's "Hardware Compatibility" buttons are made for,
// each wired the way those buttons set the lines and inversions.
const std::array<Preset, 5> kPresets{{
    {"Pellorin",
     {Out(OutputLine::Dtr, false),
      Out(OutputLine::Txd, true),
      Out(OutputLine::Rts, false),
      {InputLine::Cts, true}}},
    {"Vashtel",
     {Out(OutputLine::Dtr, false),
      Out(OutputLine::Rts, true),
      Out(OutputLine::Txd, true),
      {InputLine::Cts, true}}},
    {"Trevalk",
     {Out(OutputLine::Dtr, true),
      Out(OutputLine::Rts, true),
      Out(OutputLine::Txd, true),
      {InputLine::Cts, true}}},
    {"Morvik",
     {Out(OutputLine::Dtr, false),
      Out(OutputLine::Txd, true),
      Out(OutputLine::Rts, true),
      {InputLine::Cts, true}}},
    {"PonyProg",
     {Out(OutputLine::Txd, false),
      Out(OutputLine::Dtr, true),
      Out(OutputLine::Rts, true),
      {InputLine::Cts, true}}},
}};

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
    for (const Preset& preset : kPresets) {
        if (SameIgnoringCase(name, preset.name)) {
            return preset.wiring;
        }
    }
    return std::nullopt;
}

}  // namespace zelvanor::sim
