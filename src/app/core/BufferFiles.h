// The file side of the device buffer: loading it from a raw binary or an
// Intel-HEX file, saving it as raw binary, and filling it with one value.
//
// Every routine covers buffer addresses 0 to WorkingSize(kind) - 1 only; the
// cells above are never read, stored, written or filled here. A load never
// clears the buffer: cells the file does not supply keep their contents. The
// routines run on the GUI thread and never while a job runs (the job thread
// reads and writes the same buffer and extent).
//
// What the caller does afterwards (the routines never do it themselves):
// - after a load: set extent.WholeBuffer to false; for a file the user picked,
//   record it in LastFilename / LastFiletyp and call WriteSettings;
// - after a fill: set extent.WholeBuffer to true and refresh the buffer editor;
// - on a failed load: report result.error and do not write the half-loaded
//   buffer to a chip.
// The loaders take the editor refresh as `editorRefresh` and call it at the
// end of every load, failed ones included, before any overflow note, so the
// note appears over the refreshed editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/core/FileResult.h"
#include "programming/SharedTypes.h"

namespace zelvanor {

inline constexpr char kBinaryOverflowNote[] =
    "The file you are going to load contains more bytes than\n"
    "the buffer for this device can hold! Please note that the\n"
    "buffer contents represents only the first 8192/12228 bytes\n"
    "of the file contents.";
inline constexpr char kHexOverflowNote[] =
    "The Hexfile you are going to load contains addresses beyond\n"
    "the buffer capacity for this device! Please note that the\n"
    "buffer contents may represent the Hexfile only in parts.";

using EditorRefresh = std::function<void()>;

// Both loaders read regular files only: a FIFO, a device or a folder fails
// at once with "Not a regular file", and nothing is stored.

// Loads a raw binary file from address 0: byte k of the file goes to cell k,
// up to the working size. LastLoadedIndex ends as the number of stored bytes
// minus one (-1 for an empty or unopenable file). A longer file keeps its first
// working-size bytes and, unless `quiet`, brings the binary note.
FileResult LoadBinary(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                      const std::string& path, bool quiet, const EditorRefresh& editorRefresh = {});

// The upper address that Intel-HEX extended address records (types 02 and 04)
// set for the data records after them; it starts at 0 for each file.
struct HexAddressState {
    uint64_t upperAddress = 0;
};

// Loads an Intel-HEX file line by line (see ParseHexLine). Lines end at LF;
// every CR is dropped, so CR LF and LF files read alike while a CR-only file is
// one line; a Ctrl-Z ends the file. An end-of-file record does not stop the
// reading. LastLoadedIndex ends as the highest stored address, or -1 when the
// file stored nothing (a file of no usable record). Data at or
// beyond the working size is dropped and, unless `quiet`, brings the Intel-HEX
// note.
FileResult LoadHex(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                   const std::string& path, bool quiet, const EditorRefresh& editorRefresh = {});

// The characters of a line that a record can use: the record mark, count,
// address and type (9), at most 255 data bytes of two digits, and the
// checksum. ParseHexLine never looks beyond them.
inline constexpr size_t kHexLineUsefulChars = 9 + 2 * 255 + 2;

// Splits text into lines as LoadHex reads them: a line ends at LF, every CR is
// dropped wherever it stands, and a Ctrl-Z ends the text (nothing after it is
// looked at; the text before it is the last line). Of each line only the first
// kHexLineUsefulChars characters are kept and the rest is passed over, so a
// line of any length costs no more memory and reads as it would whole.
class HexLineSplitter {
  public:
    using LineCall = std::function<void(std::string_view line)>;
    // Feeds the next bytes; `onLine` gets every line they complete. Returns
    // false once a Ctrl-Z has ended the text (then the caller stops).
    bool Feed(std::string_view bytes, const LineCall& onLine);
    // Ends the text: `onLine` gets the last line (it needs no line end).
    void Finish(const LineCall& onLine);
    // True while the line holds all a record can use and the rest of it is
    // only looked through for its end: bytes of zero change nothing then.
    bool PassingOver() const { return line_.size() >= kHexLineUsefulChars; }

  private:
    std::string line_;
    bool ended_ = false;
};

// Stores one Intel-HEX record. Fixed positions from the line's first character:
// a record mark that is not looked at, count (2 hex digits), address (4), type
// (2), then the data bytes; the checksum is never checked (hand-edited files
// rely on both). A line shorter than 9 characters, an invalid count, address
// or type field, type 01 or count 0 is ignored. An invalid data byte is
// skipped alone. Types 02 and 04 set the upper address (segment * 16, linear *
// 65536) and types 03 and 05 are ignored: none of them stores bytes. Every other
// type is data at upper address + load address. Returns false when a data byte
// lay at or beyond the working size (it is dropped), else true.
bool ParseHexLine(DeviceBuffer& buffer, BufferExtent& extent, DeviceKind kind,
                  std::string_view line, HexAddressState& state);

// Writes the whole working size of the buffer to a raw binary file, whatever
// the extent says, through platform::ReplaceWholeFile: a failed save leaves the
// previous file whole, and a file the user may not write is refused.
FileResult SaveBinary(const DeviceBuffer& buffer, DeviceKind kind, const std::string& path);

// Sets every cell of the working size to `value`.
void FillBuffer(DeviceBuffer& buffer, DeviceKind kind, uint8_t value);

}  // namespace zelvanor
