// WholeFile: reading and replacing whole files the way every part of the
// program does it (settings, buffer files, the Terminal's files, the simulated
// chip's file).
//
// - Only regular files are read or written. A FIFO, a device or a folder is
//   refused at once ("Not a regular file"), never waited on: the file is
//   opened without blocking and checked before anything is read.
// - A replacement never destroys the old file on a failure: the new bytes go
//   to a temporary file in the same folder, which is synced and renamed over
//   the target. A symbolic link is written through to the file it names. The
//   new file keeps the old one's permissions (and its owner, where the system
//   allows it).
// - A target the user may not write (read-only, another user's, on a read-only
//   file system) is refused with the system's text and left as it is, even
//   when its folder would allow the rename.
// - When the folder allows no temporary file but the target exists and may be
//   written, the target is rewritten in place: the only way left.
//
// Every error text names the file: Cannot <action> file "<path>": <reason>.
#pragma once

#include <sys/types.h>
#include <functional>
#include <string>
#include <string_view>

namespace zelvanor::platform {

// The folder a path names its file in: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& path);

// The text of every failure: Cannot <action> file "<path>": strerror(code).
std::string FileErrorText(const char* action, const std::string& path, int code);

// Opens `path` for reading (flags O_RDONLY | O_CLOEXEC plus `extraFlags`)
// without blocking and refuses anything but a regular file. On success `fd` is
// an open descriptor in blocking mode that the caller closes.
bool OpenRegularFile(const std::string& path, int& fd, std::string& error, int extraFlags = 0);
// The same with the outcome as ReadWholeFileCode gives it.
int OpenRegularFileCode(const std::string& path, int& fd, std::string& error, int extraFlags = 0);

// Reads the whole regular file into `bytes` (replacing its contents).
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Errno-style outcome of reading: 0 when read, else the code (ENOENT for a
// missing file, EACCES for a file the user may not read, -1 for one that is
// not a regular file); `error` as above.
int ReadWholeFileCode(const std::string& path, std::string& bytes, std::string& error);

// Replaces (or creates) `path` with exactly `bytes`, as described above.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// Tests replace the write call to inject failures (a full disk); an empty
// function restores ::write. Returns the previous one.
using FileWriteCall = std::function<ssize_t(int fd, const void* data, size_t count)>;
FileWriteCall SetFileWriteCallForTesting(FileWriteCall call);

}  // namespace zelvanor::platform
