// The adapter wirings: a programmer whose settings match an adapter reaches
// the chip through it; one whose settings do not, does not.
#include <gtest/gtest.h>

#include "BitBang.h"
#include "sim/SimTarget.h"

namespace zelvanor::sim {
namespace {

using testing::BitBang;

// The programmer settings each adapter is made for: line and "inverted" of
// RESET, MOSI, SCL and MISO.
struct Row {
    const char* name;
    AdapterWiring settings;
};

constexpr OutputWire O(OutputLine l, bool inv) {
    return {l, inv};
}
constexpr InputWire I(InputLine l, bool inv) {
    return {l, inv};
}
using L = OutputLine;

const Row kRows[] = {
    {"default", {O(L::Dtr, false), O(L::Rts, false), O(L::Txd, false), I(InputLine::Cts, false)}},
    {"Pellorin", {O(L::Dtr, false), O(L::Txd, true), O(L::Rts, false), I(InputLine::Cts, true)}},
    {"vashtel", {O(L::Dtr, false), O(L::Rts, true), O(L::Txd, true), I(InputLine::Cts, true)}},
    {"TREVALK", {O(L::Dtr, true), O(L::Rts, true), O(L::Txd, true), I(InputLine::Cts, true)}},
    {"Morvik", {O(L::Dtr, false), O(L::Txd, true), O(L::Rts, true), I(InputLine::Cts, true)}},
    {"PonyProg", {O(L::Txd, false), O(L::Dtr, true), O(L::Rts, true), I(InputLine::Cts, true)}},
};

std::unique_ptr<SimCommPort> OpenWith(const std::string& text) {
    SimOptions options;
    std::string error;
    EXPECT_TRUE(ParseSimOptions(text, options, error)) << error;
    auto port = OpenSim(options, error);
    EXPECT_NE(port, nullptr) << error;
    return port;
}

bool RoundTrips(SimCommPort& port, const AdapterWiring& settings) {
    BitBang bang(port, settings);
    bang.EnterAndEnable();
    bang.WriteCode(0x0123, 0xA5);
    bang.WriteCode(0x0124, 0x3C);
    const bool ok = bang.ReadCode(0x0123) == 0xA5 && bang.ReadCode(0x0124) == 0x3C;
    bang.Leave();
    return ok;
}

TEST(SimAdapter, EachAdapterWorksWithTheSettingsMadeForIt) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto port = OpenWith(std::string("adapter=") + row.name);
        ASSERT_NE(port, nullptr);
        // All lines down at open: the chip is held in reset only behind an
        // inverter on RESET.
        EXPECT_EQ(port->Target().Chip().Reset(), row.settings.reset.inverted);

        BitBang bang(*port, row.settings);
        bang.Reset(true);
        EXPECT_TRUE(port->Target().Chip().Reset());
        bang.Reset(false);
        EXPECT_FALSE(port->Target().Chip().Reset());

        EXPECT_TRUE(RoundTrips(*port, row.settings));
        EXPECT_EQ(port->Target().Chip().Code()[0x0123], 0xA5);
    }
}

TEST(SimAdapter, SettingsThatDoNotMatchTheAdapterReachNoChip) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each preset differs from the default settings in at least one line
        // or inversion; the default adapter is tried with Pellorin's settings.
        const AdapterWiring wrong =
            std::string(row.name) == "default" ? kRows[1].settings : AdapterWiring{};
        auto port = OpenWith(std::string("adapter=") + row.name);
        ASSERT_NE(port, nullptr);
        EXPECT_FALSE(RoundTrips(*port, wrong));
        EXPECT_NE(port->Target().Chip().Code()[0x0123], 0xA5);
    }
}

TEST(SimAdapter, OnlyTheMisoInputIsDriven) {
    SimOptions options;
    options.adapter.miso = {InputLine::Rlsd, false};
    std::string error;
    auto port = OpenSim(options, error);
    ASSERT_NE(port, nullptr) << error;
    uint32_t status = 0;
    ASSERT_TRUE(port->GetModemStatus(status));
    EXPECT_EQ(status, platform::kStatusRlsd);  // idle MISO reads high
    options.adapter.miso.inverted = true;
    port = nullptr;
    port = OpenSim(options, error);
    ASSERT_TRUE(port->GetModemStatus(status));
    EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace zelvanor::sim
