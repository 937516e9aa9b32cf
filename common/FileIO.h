#pragma once
// Whole-file reads and writes shared by the modules that keep their data in small files (the hash
// table, INI documents, .dep version files).
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::FileIO {

// True when the path can be handed to the system as it is: not empty and without a NUL (which
// would make the system open another file).
bool IsUsablePath(std::string_view path);

// Reads a whole regular file into `out`. Non-blocking, so that a FIFO in the file's place cannot
// hang the caller; anything but a regular file, and a file larger than `maxSize`, is refused. On
// failure `error` (when given) says why and errno is that of the failing call (ENOENT for a missing
// file).
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr,
                   std::size_t maxSize = static_cast<std::size_t>(-1));

// Writes all bytes, going on after short writes and interruptions. On failure errno says why
// (ENOSPC when the system wrote nothing without saying why).
bool WriteAll(int fd, std::string_view bytes);
// The same at a file offset (the file position stays where it was).
bool WriteAllAt(int fd, std::string_view bytes, std::int64_t offset);

// False (with `error`) when the path names something that exists and is not a regular file this
// process may write. A read-only file stays as it is, although its folder would let a rename
// replace it or an unlink delete it.
bool MayReplace(const std::string& path, std::string* error = nullptr);

// Replaces the file's content atomically: the bytes go to a new file in the same folder, which is
// flushed to disk and renamed over the target, so that the target holds either its old content or
// all of the new one. The old file's permissions are kept (a new file gets 0666 less the umask);
// through a symbolic link the file it names is replaced and the link stays. Refused as MayReplace
// says. A failure leaves no temporary file behind.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

} // namespace lumo::FileIO
