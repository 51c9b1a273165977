// The image written and hashed at once, step 8 of apply-vok's run: write_image.

#pragma once

#include <string>

#include "common/images.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"

namespace vok {

// What write_image gives: the identity of the file written and sha256(image).
struct WrittenImage {
  FileIdentity file;
  std::string digest;
};

// Writes `image` to `out_rom` and prints the summary line "Wrote <out_rom> (<size> bytes).";
// hashes the image while the kernel copies it into the file, so that the image digest costs
// no pass of its own. When nothing exists at the parent directory of the output (taken from
// the absolute, textually normalised path), that directory is created with its missing
// ancestors first. The file is created or emptied in place (no temporary file, no rename)
// and written in one pass straight from memory. Takes the image: its memory goes back to
// the system stretch by stretch, as each is both written and hashed.
// Returns the identity of the file written, so that only that file is ever removed again.
// Throws Failure: cannot_create, before anything is created, when `out_rom` ends with a
// separator or names the same regular file, FIFO or socket as standard output or standard
// error (a device such as /dev/null is fine); cannot_create when the directory or the file
// cannot be created or opened; io_error when writing or closing fails (the file is closed
// and keeps a prefix of the image: the bytes [0, n) and nothing beyond).
WrittenImage write_image(const std::string& out_rom, Image image);

// The directory that will hold `path`: the parent of its absolute, normalised form.
std::string output_directory(const std::string& path);

}  // namespace vok
