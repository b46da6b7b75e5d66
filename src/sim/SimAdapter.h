// The adapter between the serial port and the chip: which port output drives
// RESET, SCL and MOSI, which status input carries MISO, and which of them pass
// an inverter. The line numbers are those of the programmer's settings, so an
// adapter matches the settings when every pin sits on the line the settings
// name and an inverter sits wherever the settings say "inverted".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvanor::sim {

// Port outputs; TXD counts as 1 while it is held in break.
enum class OutputLine : uint8_t { Txd = 0, Rts = 1, Dtr = 2 };
// Port status inputs.
enum class InputLine : uint8_t { Cts = 0, Dsr = 1, Rlsd = 2, Ri = 3 };

struct OutputWire {
    OutputLine line = OutputLine::Txd;
    bool inverted = false;
};
struct InputWire {
    InputLine line = InputLine::Cts;
    bool inverted = false;
};

struct AdapterWiring {
    OutputWire reset{OutputLine::Dtr, false};
    OutputWire mosi{OutputLine::Rts, false};
    OutputWire scl{OutputLine::Txd, false};
    InputWire miso{InputLine::Cts, false};
};

// The physical states of the three port outputs.
struct OutputStates {
    bool txdBreak = false;
    bool rts = false;
    bool dtr = false;
};

struct PinLevels {
    bool reset = false;
    bool scl = false;
    bool mosi = false;
};

// The chip's pin levels for the port's output states.
PinLevels ChipPins(const AdapterWiring& wiring, const OutputStates& outputs);
// The modem status bits (platform::kStatus*) that the port reads for the
// chip's MISO level: only MISO's input is driven, the others read 0.
uint32_t StatusBits(const AdapterWiring& wiring, bool miso);

// The wiring of a known adapter by its name, in any letter case ("Pellorin",
// "Vashtel", "Trevalk", "Morvik", "PonyProg"), or the default wiring for
// "default"; nothing for an unknown name.
std::optional<AdapterWiring> AdapterByName(std::string_view name);

}  // namespace zelvanor::sim
