#include "IniFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

#include "platform/WholeFile.h"

namespace zelvanor::platform {
namespace {

constexpr char kCtrlZ = 26;

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Letter case is ignored for ASCII letters only: the names the program uses are
// ASCII, and folding other bytes by a locale would make the match depend on the
// environment the program happens to run in.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsHeader(std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Line breaks or a NUL inside a stored line would split it, or cut the file,
// when it is read again; they cannot be represented, so they are left out.
std::string StorableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

std::string_view SkipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    return text.substr(i);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::string text;
    std::string error;
    const int code = ReadWholeFileCode(path_, text, error, kMaxFileBytes);
    if (code == 0) {
        Parse(text);
    } else if (code != ENOENT) {
        readError_ = error;
    }
}

IniFile IniFile::FromText(std::string path, std::string_view text) {
    IniFile ini;
    ini.path_ = std::move(path);
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) {
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        }
        if (line.empty() || (line.size() == 1 && line[0] == kCtrlZ)) {
            continue;
        }
        if (IsHeader(line)) {
            sections_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
        } else if (!sections_.empty()) {
            sections_.back().lines.emplace_back(line);
        }
    }
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    for (const Section& s : sections_) {
        if (SameName(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

int64_t IniFile::FindKey(const Section& section, std::string_view key) {
    for (size_t i = 0; i < section.lines.size(); ++i) {
        const std::string& line = section.lines[i];
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameName(std::string_view(line).substr(0, eq), key)) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

const std::string* IniFile::FindValueLine(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        return nullptr;
    }
    const int64_t i = FindKey(*s, key);
    return i < 0 ? nullptr : &s->lines[static_cast<size_t>(i)];
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& defaultValue) const {
    const std::string* line = FindValueLine(section, key);
    return line == nullptr ? defaultValue : line->substr(line->find('=') + 1);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const {
    const std::string* line = FindValueLine(section, key);
    int32_t value = 0;
    if (line == nullptr ||
        !ParseInteger(std::string_view(*line).substr(line->find('=') + 1), value)) {
        return defaultValue;
    }
    return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const std::string* line = FindValueLine(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    const std::string_view value = std::string_view(*line).substr(line->find('=') + 1);
    if (value == "True") {
        return true;
    }
    if (value == "False") {
        return false;
    }
    return defaultValue;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key,
                          double defaultValue) const {
    const std::string* line = FindValueLine(section, key);
    double value = 0.0;
    if (line == nullptr ||
        !ParseFloat(std::string_view(*line).substr(line->find('=') + 1), value)) {
        return defaultValue;
    }
    return value;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = StorableText(key);
    line += '=';
    line += StorableText(value);
    Section* s = FindSection(section);
    if (s == nullptr) {
        sections_.push_back({StorableText(section), {}});
        s = &sections_.back();
    }
    const int64_t i = FindKey(*s, key);
    if (i < 0) {
        s->lines.push_back(std::move(line));
        changed_ = true;
        return;
    }
    std::string& old = s->lines[static_cast<size_t>(i)];
    if (old != line) {
        old = std::move(line);
        changed_ = true;
    }
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "True" : "False");
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloat(value));
}

std::string IniFile::Text() const {
    std::string text;
    for (const Section& s : sections_) {
        if (s.lines.empty()) {
            continue;
        }
        text += '[';
        text += s.name;
        text += "]\r\n";
        for (const std::string& line : s.lines) {
            text += line;
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

bool IniFile::UpdateFile(std::string& error) {
    if (!changed_) {
        return true;
    }
    // A file that is there but could not be read is never replaced: the
    // settings in it would be lost for the defaults of this run.
    if (!readError_.empty()) {
        error = readError_;
        return false;
    }
    if (!ReplaceWholeFile(path_, Text(), error)) {
        return false;
    }
    changed_ = false;
    return true;
}

bool IniFile::ParseInteger(std::string_view text, int32_t& value) {
    text = SkipBlanks(text);
    size_t hexStart = 0;
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        hexStart = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hexStart = 2;
    }
    if (hexStart != 0) {
        const std::string_view digits = text.substr(hexStart);
        if (digits.empty()) {
            return false;
        }
        uint64_t v = 0;
        for (char c : digits) {
            const int d = HexValue(c);
            if (d < 0) {
                return false;
            }
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > UINT32_MAX) {
                return false;
            }
        }
        // All 32 bits: $FFFFFFFF is -1.
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    int64_t v = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
        v = v * 10 + (c - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT32_MAX || v < INT32_MIN) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool IniFile::ParseFloat(std::string_view text, double& value) {
    text = SkipBlanks(text);
    // Check the form first: from_chars alone would take "inf", "nan" and hex.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t numberStart = i;
    size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    if (i != text.size()) {
        return false;
    }
    // The sign was taken above: from_chars accepts no leading "+".
    double v = 0.0;
    const char* first = text.data() + numberStart;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || ptr != last) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

std::string IniFile::FormatFloat(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    // to_chars is independent of the C locale (the GUI sets it from the
    // environment, and a "," would not read back).
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                         std::chars_format::scientific, 14);
    if (ec != std::errc()) {
        return "NAN";
    }
    // digits now holds d.dddddddddddddde[+-]xx[x]. The largest values round
    // up past the largest double, which would never read back: they take the
    // largest 15-digit text below it instead.
    std::string_view s(digits, static_cast<size_t>(end - digits));
    double back = 0.0;
    if (std::from_chars(s.data(), s.data() + s.size(), back).ec == std::errc::result_out_of_range &&
        std::fabs(value) > 1.0) {
        s = "1.79769313486231e+308";
    }
    const size_t e = s.find('e');
    std::string out;
    out += std::signbit(value) ? '-' : ' ';
    out += s.substr(0, e);
    out += 'E';
    out += s[e + 1];
    const std::string_view exponent = s.substr(e + 2);
    out.append(4 - exponent.size(), '0');
    out += exponent;
    return out;
}

}  // namespace zelvanor::platform
