// WholeFile: reading and replacing whole files the way every part of the
// program does it (settings, buffer files, the Terminal's files, the simulated
// chip's file).
//
// - Links are followed as the kernel follows them with protected_symlinks=1,
//   whatever the system's setting: a link in a sticky folder that anyone may
//   write (such as /tmp) is followed only when it is the user's own or the
//   folder owner's; another user's link there fails with "Permission denied"
//   and nothing is read or written. Every open and replacement here decides it
//   in one place.
// - Only regular files are read or written. A FIFO, a device or a folder is
//   refused at once ("Not a regular file"), never waited on: the file is
//   opened without blocking and checked before anything is read.
// - A replacement never destroys the old file on a failure: the new bytes go
//   to a temporary file in the same folder (mode 0600 while it fills), which
//   then gets the old file's mode, owner, group and extended attributes (its
//   ACL among them), or the usual mode of a new file (0666 less the umask), is
//   synced and renamed over the target. A symbolic link is written through to
//   the file it names.
// - Where a rename cannot keep what the old file has besides its bytes (another
//   owner or a group the user may not give, more hard links than one, an
//   attribute that cannot be copied), or the folder allows no temporary file,
//   the file is rewritten in place instead: room for the new bytes is taken
//   first, and a write that fails all the same puts the old bytes back; only
//   when that fails too is the file incomplete, and the error says so.
// - A target the user may not write (read-only, another user's, on a read-only
//   file system) is refused with the system's text and left as it is, even
//   when its folder would allow the rename.
// - A replacement removes the temporary files beside its target that an
//   earlier run left when it was killed (the user's own, of a process that is
//   gone).
//
// Every error text names the file: Cannot <action> file "<path>": <reason>.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zelvanor::platform {

// The folder a path names its file in: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& path);

// The text of every failure: Cannot <action> file "<path>": strerror(code).
std::string FileErrorText(const char* action, const std::string& path, int code);
// Its reason alone: strerror(code), or "Not a regular file" for the codes below.
std::string FileErrorReason(int code);

// Opens `path` for reading (flags O_RDONLY | O_CLOEXEC plus `extraFlags`)
// without blocking and refuses anything but a regular file. On success `fd` is
// an open descriptor in blocking mode that the caller closes.
bool OpenRegularFile(const std::string& path, int& fd, std::string& error, int extraFlags = 0);
// The same with the outcome as ReadWholeFileCode gives it.
int OpenRegularFileCode(const std::string& path, int& fd, std::string& error, int extraFlags = 0);

// Reads the whole regular file into `bytes` (replacing its contents). A file
// larger than `maxBytes` is refused with EFBIG ("File too large") before
// anything is read, and no more than `maxBytes` + 1 bytes are ever held,
// should it grow while it is read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   size_t maxBytes = SIZE_MAX);

// Errno-style outcome of reading: 0 when read, else the code (ENOENT for a
// missing file, EACCES for a file the user may not read, -1 for one that is
// not a regular file); `error` as above.
int ReadWholeFileCode(const std::string& path, std::string& bytes, std::string& error,
                      size_t maxBytes = SIZE_MAX);

// Whether ReplaceWholeFile could replace or create `path`: 0 when its links
// may be followed and an existing file is a regular file the user may write
// (`exists` set) or a new one's folder may be written; else the code that
// FileErrorText turns into the reason (ENOENT: a folder on the way is missing).
int ReplaceableCode(const std::string& path, bool& exists);

// Replaces (or creates) `path` with exactly `bytes`, as described above.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// Tests replace the write call to inject failures (a full disk); an empty
// function restores ::write. Returns the previous one.
using FileWriteCall = std::function<ssize_t(int fd, const void* data, size_t count)>;
FileWriteCall SetFileWriteCallForTesting(FileWriteCall call);

}  // namespace zelvanor::platform
