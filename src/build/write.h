// The image written and hashed at once, step 8 of a run: apply-vok's write_image and the
// write_hashed loop that `vok apply` shares.

#pragma once

#include <string>

#include "common/images.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/progress.h"
#include "platform/replaced_file.h"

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

// How write_hashed writes and whom it tells as it goes.
struct HashedWrite {
  // How a failure names the output: "" for its path alone, or "image" (see fail_write).
  std::string_view what = {};
  // Position::start: a regular file from offset 0 (anything else at its position);
  // Position::current: at the descriptor's position, whatever the file (standard output).
  Position position = Position::start;
  Progress* progress = nullptr;       // when given, told of the bytes hashed
  ReplacedFile* writeback = nullptr;  // when given, its bytes written so far start for the disk
};

// Writes `image` into the file open as `fd` and returns sha256(image), hashed while the
// kernel copies the image into the file; each stretch both written and hashed goes back to
// the system at once. Throws Failure (io_error) as fail_write(how.what, name, ...) when the
// write fails ("-" for standard output).
std::string write_hashed(int fd, Image image, const std::string& name, const HashedWrite& how = {});

// The directory that will hold `path`: the parent of its absolute, normalised form.
std::string output_directory(const std::string& path);

}  // namespace vok
