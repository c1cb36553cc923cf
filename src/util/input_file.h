// Reading the program's input files (the cascade, recorded frames) so that
// start-up and the tick never wait: only a regular file counts, opened
// without waiting for a writer and read whole.
#pragma once

#include <cstddef>
#include <string>

enum class InputFile {
    read,      // a regular file, read whole into the bytes
    missing,   // nothing at the path
    unusable,  // something is there, but no readable regular file of a usable size
};

// Reads the file at `path` into `bytes` when it is a regular file of at
// most `maxBytes`. A FIFO, a device or a folder is never opened for
// reading, so a FIFO without a writer cannot block the program.
InputFile readInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// True when `path` names a regular file; never waits, as above.
bool isRegularFile(const std::string& path);
