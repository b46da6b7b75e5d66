// Reads arbitrary bytes as the settings file, writes values into it, writes it
// back into a private temporary folder and reads it again: the copy must
// survive the round trip unchanged, and the values read back as written.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/IniFile.h"

namespace {

std::string gDir;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-ini-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr);
    gDir = pattern;
    std::atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zelvanor::platform::IniFile;
    if (size > IniFile::kMaxFileBytes) {
        return 0;  // refused unread, as tested elsewhere
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = gDir + "/zelvanor.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    IniFile ini(path);
    Require(IniFile::FromText(path, bytes).Text() == ini.Text());
    (void)ini.ReadString("General", "LastFilename", "");
    (void)ini.ReadInteger("SerialPort", "Port", 1);
    (void)ini.ReadBool("SerialPort", "RESETInvert", false);
    (void)ini.ReadFloat("Delays", "ResetDelay1", 200.0);

    // The value encodings on the raw bytes.
    int32_t integer = 0;
    if (IniFile::ParseInteger(bytes, integer)) {
        Require(IniFile::ParseInteger(std::to_string(integer), integer));
    }
    double number = 0.0;
    (void)IniFile::ParseFloat(bytes, number);
    if (size >= sizeof(double)) {
        double x = 0.0;
        std::memcpy(&x, data, sizeof x);
        const std::string text = IniFile::FormatFloat(x);
        if (std::isfinite(x)) {
            double back = 0.0;
            Require(text.size() == 23 && IniFile::ParseFloat(text, back));
            Require(std::fabs(back - x) <= std::fabs(x) * 1e-14 + 1e-323);
        }
    }

    // A value taken from the input, written next to whatever the file holds.
    const std::string value = bytes.substr(0, 64);
    ini.WriteString("General", "LastFilename", value);
    ini.WriteInteger("SerialPort", "Port", static_cast<int32_t>(size));
    ini.WriteFloat("Delays", "ClockDelay", 0.5);
    const std::string stored = ini.ReadString("General", "LastFilename", "?");
    std::string error;
    Require(ini.UpdateFile(error));
    Require(!ini.Changed());

    const IniFile reread(path);
    Require(reread.Text() == ini.Text());
    Require(reread.ReadString("General", "LastFilename", "?") == stored);
    Require(reread.ReadInteger("SerialPort", "Port", -1) == static_cast<int32_t>(size));
    Require(reread.ReadFloat("Delays", "ClockDelay", -1.0) == 0.5);
    return 0;
}
