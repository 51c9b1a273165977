// The lints of the recipe as read: digests that can never match, RLE bytes out of range,
// hidden records, no image digest, disks read without a digest.

#include "check/recipe_lints.h"

#include <span>
#include <string>
#include <vector>

#include "build/record_chunks.h"
#include "check/hidden_records.h"
#include "common/format.h"
#include "common/parallel.h"

namespace vok {
namespace {

// Runs three groups of lints over a recipe already read and adds their warnings to one list.
// Digest warnings take their lines from the observer, and those about unlisted disks from the
// summary. Records are searched in parallel, but the findings become warnings only after the
// threads are done, so the list is never written by two of them at once.
const char* const shape = "can never match: a digest is 64 lowercase hexadecimal characters";

void lint_digests(const Recipe& recipe, const LintObserver& observer, DiagnosticList& out) {
  if (recipe.expected_rom && !digest_can_match(*recipe.expected_rom) && out.keep("bad_digest")) {
    out.add({observer.image_digest_line(), "bad_digest",
             "ROM_SHA256 digest " + quoted_excerpt(*recipe.expected_rom) + " " + shape});
  }
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    // The digest is tested first, so keep is asked only when there is a warning to add.
    if (digest_can_match(digest) || !out.keep("bad_digest")) continue;
    out.add({observer.disk_digest_line(disk), "bad_digest",
             "DISK_SHA256 digest for disk " + std::to_string(disk) + " " + quoted_excerpt(digest) +
                 " " + shape});
  }
}

bool rle_byte_outside(const Record& record) {
  return record.kind == RecordKind::RLE && (record.byte < 0 || record.byte > 0xFF);
}

// The RLE bytes out of range, a chunk of records a thread, and the hidden records, on a
// thread of their own meanwhile; each added in record order.
void lint_records(const Recipe& recipe, DiagnosticList& out, int threads) {
  const std::span<const Record> records = recipe.records;
  const RecordChunks chunks(records.size(), threads);
  std::vector<std::vector<std::size_t>> outside(chunks.size());
  std::vector<std::size_t> hidden;
  // Task 0 is the hidden-record sweep, which needs all the records in one piece; task n judges
  // chunk n - 1. Four chunks thus make five tasks.
  parallel_for(chunks.size() + 1, threads, [&](std::size_t task) {
    if (task == 0) {
      hidden = hidden_records(records);
      return;
    }
    const std::size_t chunk = task - 1;
    for (std::size_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i) {
      // Each task writes only to its own slot, sized before the tasks start, so no lock is needed.
      if (rle_byte_outside(records[i])) outside[chunk].push_back(i);
    }
  });
  // Going through the chunks in turn, with indices rising inside each, restores record order
  // whatever order the tasks ended in.
  for (const std::vector<std::size_t>& found : outside) {
    for (const std::size_t index : found) {
      if (!out.keep("rle_byte")) continue;
      const Record& record = records[index];
      // The mask gives the value modulo 256, for negative numbers too: 300 becomes 44 and -1
      // becomes 255.
      const auto low = static_cast<std::uint64_t>(record.byte & 0xFF);
      out.add({record.line, "rle_byte",
               "RLE byte " + std::to_string(record.byte) +
                   " is outside 0 to 255; only its low eight bits (" + hex(low, 2) + ") count"});
    }
  }
  for (const std::size_t index : hidden) {
    if (!out.keep("hidden_record")) continue;
    const Record& record = records[index];
    out.add({record.line, "hidden_record",
             std::string(kind_name(record.kind)) +
                 " record is overwritten completely by later records; it changes nothing"});
  }
}

void lint_unverified(const Recipe& recipe, const RecipeSummary& summary, DiagnosticList& out) {
  // Without records there is no image to verify, so neither warning applies.
  if (recipe.records.empty()) return;
  if (!recipe.expected_rom && out.keep("no_image_digest")) {
    out.add({0, "no_image_digest", "no ROM_SHA256 line; the rebuilt image cannot be verified"});
  }
  for (std::size_t i = 0; i < summary.reads.size(); ++i) {
    const auto disk = static_cast<std::int64_t>(i + 1);
    // A disk that no COPY record reads needs no digest; slot i stands for disk i + 1.
    if (summary.reads[i] == 0 || recipe.expected_disks.find(disk) != nullptr) continue;
    if (!out.keep("unlisted_disk")) continue;
    const std::uint64_t count = summary.reads[i];
    out.add({summary.first_read_line[i], "unlisted_disk",
             "disk " + std::to_string(disk) + " is read by " + std::to_string(count) +
                 (count == 1 ? " COPY record" : " COPY records") +
                 " but has no DISK_SHA256 line; it cannot be verified"});
  }
}

}  // namespace

// Uppercase is refused because digests are compared as exact strings with a computed one in
// lowercase.
bool digest_can_match(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (const char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The observer must have followed the reading of this same recipe to its end, and the summary must
// be counted from it; otherwise the warnings point at wrong lines.
void recipe_lints(const Recipe& recipe, const RecipeSummary& summary, const LintObserver& observer,
                  DiagnosticList& out, int threads) {
  lint_digests(recipe, observer, out);
  lint_records(recipe, out, threads);
  lint_unverified(recipe, summary, out);
}

}  // namespace vok
