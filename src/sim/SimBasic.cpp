#include "SimBasic.h"

#include <cctype>

namespace zelvanor::sim {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kPrompt = '>';
constexpr const char* kReady = "\r\nREADY\r\n";
// Line numbers of BASIC-52 go up to 65535; longer digit runs are no number.
constexpr uint32_t kMaxLineNumber = 65535;

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == ' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool IsList(const std::string& text) {
    if (text.size() != 4) {
        return false;
    }
    std::string upper;
    for (char c : text) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper == "LIST";
}

}  // namespace

std::string SimBasic::Receive(uint8_t byte) {
    const char c = static_cast<char>(byte);
    if (c == kLf) {
        // A terminal may end a line with CR LF; the CR has already ended it.
        return {};
    }
    if (c == kCr) {
        return EndLine();
    }
    line_ += c;
    return std::string(1, c);
}

std::string SimBasic::EndLine() {
    const std::string text = Trimmed(line_);
    line_.clear();
    // The CR comes back as CR LF: the echo of a line ends with a line end.
    std::string reply = "\r\n";

    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    if (digits > 0 && digits <= 5) {
        const uint32_t number = static_cast<uint32_t>(std::stoul(text.substr(0, digits)));
        if (number <= kMaxLineNumber) {
            if (Trimmed(text.substr(digits)).empty()) {
                program_.erase(number);  // a bare number deletes the line
            } else {
                program_[number] = text;
            }
            return reply + kPrompt;
        }
    }
    if (IsList(text)) {
        reply += Listing();
        reply += kReady;
    }
    return reply + kPrompt;
}

std::string SimBasic::Listing() const {
    std::string listing;
    for (const auto& [number, text] : program_) {
        listing += text;
        listing += "\r\n";
    }
    return listing;
}

}  // namespace zelvanor::sim
