#pragma once
#include <cstddef>
#include <string>

namespace ov::tool {

// Writes a command's result to `path`: standard output for "-", else as
// platform::WriteFileWhole does. Empty on success, else the reason in words.
std::string WriteOutput(const std::string& path, const unsigned char* data, std::size_t size,
                        bool replace);

}  // namespace ov::tool

namespace ov::tool::platform {

// Writes `data` to the file `path`. A path that exists is kept unless `replace`; with it:
// - a regular file, or a symbolic link to one (the link itself is replaced, never written
//   through), is replaced whole or not at all: `data` goes into a new file beside it, made
//   exclusively and never through a link, which then takes the name; a replaced regular
//   file's permissions carry over;
// - anything else that is written to rather than replaced (a device, a FIFO, a terminal, what
//   /dev/stdout leads to), is written into where it is and stays what it is.
// A path that does not exist gets the new file. Empty on success, else the reason in words.
std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace);

}  // namespace ov::tool::platform
