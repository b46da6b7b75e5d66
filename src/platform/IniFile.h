// IniFile: the settings file, read once into memory and written back whole.
//
// The format, as the program has always written it and as users edit it:
// - 8-bit text; lines end at CR LF, a lone CR or a lone LF; a NUL ends the text.
//   Writing ends every line with CR LF.
// - "[" name "]" opens a section (the name is not trimmed). Every other line
//   belongs to the section above it and is kept exactly as read. Empty lines,
//   lines holding only Ctrl-Z (26) and lines before the first header are
//   dropped, so they disappear at the next write-back.
// - key "=" value: the key is the text before the first "=", nothing trimmed.
//   Lines without "=" (comments) are never matched and stay in place.
// - Section names and keys match regardless of letter case (ASCII); the first
//   matching section, and in it the first matching key, counts.
// - The write-back writes each section that holds lines, its lines, and one
//   empty line, so the file ends with CR LF CR LF.
//
// The file is rewritten only when a write changed the in-memory copy, through
// ReplaceWholeFile (WholeFile.h): a crash or a full disk never leaves a
// truncated settings file behind, and a file the user may not write is left as
// it is. A file that exists but cannot be read, or is far larger than any
// settings file, is never written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvanor::platform {

class IniFile {
  public:
    // No settings file comes near this; a larger file is taken for one that
    // cannot be read.
    static constexpr size_t kMaxFileBytes = size_t{1} << 20;

    // Reads `path` into memory. A missing file gives an empty copy (every read
    // then gives its default); so does a file that cannot be read or is larger
    // than kMaxFileBytes, which then is never written back (see UpdateFile).
    // The changed flag is clear.
    explicit IniFile(std::string path);

    // Builds the copy from text in memory instead of a file (nothing is read).
    static IniFile FromText(std::string path, std::string_view text);

    const std::string& FileName() const { return path_; }

    // The value verbatim; the default only when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    // Decimal with optional sign, or hexadecimal after "$", "0x", "0X", "x" or
    // "X"; leading blanks allowed, nothing after the number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // Exactly "True" or "False".
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Decimal floating point with "." whatever the locale.
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // True while the copy holds changes that are not yet on disk.
    bool Changed() const { return changed_; }

    // Writes the file when Changed(), then clears the flag. On failure returns
    // false with an error text that names the file; the copy stays changed, so
    // the next call tries again. When the file existed but could not be read,
    // every call that has something to write fails with the read's error.
    bool UpdateFile(std::string& error);

    // The text that UpdateFile writes.
    std::string Text() const;

    // The value encodings, also used by the readers and writers above.
    static bool ParseInteger(std::string_view text, int32_t& value);
    static bool ParseFloat(std::string_view text, double& value);
    // A blank or "-", one digit, ".", 14 digits, "E", sign, four exponent
    // digits: 23 characters, 15 significant digits.
    static std::string FormatFloat(double value);

  private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };

    IniFile() = default;
    void Parse(std::string_view text);
    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    // The index of the first line of `section` whose key is `key`, or -1.
    static int64_t FindKey(const Section& section, std::string_view key);
    const std::string* FindValueLine(std::string_view section, std::string_view key) const;

    std::string path_;
    std::vector<Section> sections_;
    bool changed_ = false;
    std::string readError_;  // why an existing file could not be read
};

}  // namespace zelvanor::platform
