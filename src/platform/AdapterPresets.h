// The adapters that the parameter dialog's "Hardware Compatibility" buttons
// are made for: the port line of each programming pin, whether it passes an
// inverter, and the delays that suit the adapter. The dialog's buttons set
// their controls from this one table and the simulated target wires its
// adapters by it, so every preset finds the chip on the simulated adapter of
// its name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zelvanor::platform {

// The port's lines, numbered as the settings number them.
inline constexpr int32_t kPresetTxd = 0;
inline constexpr int32_t kPresetRts = 1;
inline constexpr int32_t kPresetDtr = 2;
inline constexpr int32_t kPresetCts = 0;

struct PresetWire {
    int32_t line;  // RESET, MOSI, SCL: 0 TXD, 1 RTS, 2 DTR; MISO: 0 CTS, 1 DSR, 2 RLSD, 3 RI
    bool inverted;
};

struct AdapterPreset {
    std::string_view name;  // the button's caption and the simulated adapter's name
    PresetWire reset;
    PresetWire mosi;
    PresetWire scl;
    PresetWire miso;
    double resetDelay1Ms;  // "Duration Reset / ms"
    double resetDelay2Ms;  // "Delay after Reset / ms"
    double clockDelayMs;   // "Clock Delay / ms"
    double writeDelayMs;   // "Delay after Byte Write / ms"
};

// In the order of the dialog's buttons, left to right. Each wiring has the
// inversions its level shifters or transistors cause.
inline constexpr std::array<AdapterPreset, 5> kAdapterPresets{{
    {"Pellorin",
     {kPresetDtr, false},
     {kPresetTxd, true},
     {kPresetRts, false},
     {kPresetCts, true},
     100,
     100,
     0,
     3},
    {"Vashtel",
     {kPresetDtr, false},
     {kPresetRts, true},
     {kPresetTxd, true},
     {kPresetCts, true},
     200,
     200,
     0,
     3},
    {"Trevalk",
     {kPresetDtr, true},
     {kPresetRts, true},
     {kPresetTxd, true},
     {kPresetCts, true},
     500,
     500,
     0,
     3},
    {"Morvik",
     {kPresetDtr, false},
     {kPresetTxd, true},
     {kPresetRts, true},
     {kPresetCts, true},
     100,
     100,
     0,
     3},
    {"PonyProg",
     {kPresetTxd, false},
     {kPresetDtr, true},
     {kPresetRts, true},
     {kPresetCts, true},
     100,
     100,
     0,
     3},
}};

}  // namespace zelvanor::platform
