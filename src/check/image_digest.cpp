// The --image file hashed a piece at a time without disks, judged by ROM_SHA256 and the size in
// the notes, and its verdict line.

#include "check/image_digest.h"

#include <vector>

#include "build/sha256.h"
#include "common/format.h"

namespace vok {

// Reads the file once through a 1 MiB buffer, hashing and counting as it goes, then weighs digest
// and size against whatever the recipe and its notes state. The report keeps both what was
// expected and what was found, so the verdict line is worded from it alone.
ImageDigestReport judge_image_digest(SequentialFile& file, const std::string& path,
                                     const Recipe& recipe, const MadeNotes& notes) {
  ImageDigestReport report;
  report.path = path;
  report.expected = recipe.expected_rom;
  if (notes.image) report.expected_size = notes.image->size;
  Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (;;) {
    const std::size_t got = file.read(buffer);
    hash.update({buffer.data(), got});
    report.size += got;
    // A read that falls short marks the end; a file of exactly 2 MiB therefore takes a third read,
    // of 0 bytes.
    if (got < buffer.size()) break;
  }
  report.actual = hash.hex_digest();
  report.ok = (!report.expected || *report.expected == report.actual) &&
              (!report.expected_size || *report.expected_size == report.size);
  return report;
}

std::string image_digest_line(const ImageDigestReport& report) {
  const std::string head = "image file (" + report.path + "): ";
  // Tested before ok, which is also true when nothing was expected; the other way round, an
  // unlisted file would be reported as OK.
  if (!report.expected && !report.expected_size)
    return head + "not listed; sha256 " + report.actual;
  if (report.ok) return head + "OK";
  std::string line = head + "FAILED";
  if (report.expected && *report.expected != report.actual) {
    line += "; expected sha256 " + *report.expected + ", found " + report.actual;
  }
  if (report.expected_size && *report.expected_size != report.size) {
    line += "; the file holds " + group_thousands(report.size) + " bytes, the image " +
            group_thousands(*report.expected_size);
  }
  return line;
}

}  // namespace vok
