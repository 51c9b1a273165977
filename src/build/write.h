#pragma once

#include <functional>
#include <string>

#include "common/file_identity.h"
#include "common/images.h"

namespace vok {

// Writes `image` to `out_rom` and prints the summary line "Wrote <out_rom> (<size> bytes).".
// When nothing exists at the parent directory of the output (taken from the absolute,
// textually normalised path), that directory is created with its missing ancestors first.
// The file is created or emptied in place (no temporary file, no rename) and written in
// one pass straight from memory.
// `meanwhile`, when given, runs once while the kernel copies the image into the file (the
// run hashes the image there), before the file is closed.
// Returns the identity of the file written, so that only that file is ever removed again.
// Throws Failure: cannot_create, before anything is created, when `out_rom` ends with a
// separator or names the same regular file, FIFO or socket as standard output or standard
// error (a device such as /dev/null is fine); cannot_create when the directory or the file
// cannot be created or opened; io_error when writing or closing fails (the file is closed
// and keeps a prefix of the image: the bytes [0, n) and nothing beyond).
FileIdentity write_image(const std::string& out_rom, const Image& image,
                         const std::function<void()>& meanwhile = {});

// `size` in decimal with a comma between groups of three digits: 1048576 -> "1,048,576".
std::string group_thousands(std::uint64_t size);

// The directory that will hold `path`: the parent of its absolute, normalised form.
std::string output_directory(const std::string& path);

}  // namespace vok
