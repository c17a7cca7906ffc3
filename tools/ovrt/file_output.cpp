#include "file_output.h"

#include <iostream>

namespace ov::tool {

std::string WriteOutput(const std::string& path, const unsigned char* data, std::size_t size,
                        bool replace) {
    if (path != "-") return platform::WriteFileWhole(path, data, size, replace);
    // The dispatcher checks that it was all written (Finish in main.cpp).
    std::cout.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return {};
}

}  // namespace ov::tool
