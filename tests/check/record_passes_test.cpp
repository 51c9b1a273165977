// vok check's passes over the records on threads, a chunk of records each: the summary, the
// lints and the record errors the same on any number of threads as on one, for a recipe
// large enough to be cut, with findings of every kind in every chunk.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "build/record_chunks.h"
#include "check/lint_observer.h"
#include "check/recipe_lints.h"
#include "check/recipe_summary.h"
#include "check/record_errors.h"
#include "common/byte_buffer.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

// Records in image order after one that reaches furthest, and among them, every so often,
// one of each finding: an RLE byte out of range, a hidden record, a negative field, an end
// past the largest size, a COPY from disk 9, a COPY past its disk's end; disks read from all
// but disk 8.
Recipe large_recipe(std::size_t count) {
  Recipe recipe;
  std::int64_t at = 0;
  recipe.records.push_back(Record::rle(static_cast<std::int64_t>(8 * count), 0, 8, 1));
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint64_t line = i + 1;
    switch (i % 4099) {
      case 17:
        recipe.records.push_back(Record::rle(at, 300, 4, line));
        break;
      case 1001:
        recipe.records.push_back(Record::rle(at + 4, 0, 2, line));  // hidden by the next
        break;
      case 2002:
        recipe.records.push_back(Record::copy(at, 1, -5, 4, line));
        break;
      case 3003:
        recipe.records.push_back(Record::rle(INT64_MAX - 1, 0, 4, line));
        break;
      case 3500:
        recipe.records.push_back(Record::copy(at, 9, 0, 4, line));
        break;
      case 4000:
        recipe.records.push_back(Record::copy(at, 2, 60, 8, line));
        break;
      default:
        recipe.records.push_back(
            Record::copy(at, static_cast<std::int64_t>(1 + i % 7), 0, 8, line));
    }
    at += 8;
  }
  return recipe;
}

std::string described(const Diagnostics& diagnostics) {
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    out += std::to_string(d.line);
    out += ' ';
    out += d.code;
    out += ' ';
    out += d.message;
    out += '\n';
  }
  return out;
}

// What the three passes give, as text two runs are compared by.
std::string passes(const Recipe& recipe, const DiskSet* disks, int threads) {
  const LintObserver observer;
  const RecipeSummary summary = summarize(recipe, threads);
  std::string out = std::to_string(summary.records) + " " + std::to_string(summary.copy) + " " +
                    std::to_string(summary.literal) + " " + std::to_string(summary.rle) + "\n";
  for (std::size_t disk = 0; disk < disk_count; ++disk) {
    out += std::to_string(summary.reads[disk]) + "@" +
           std::to_string(summary.first_read_line[disk]) + " ";
  }
  DiagnosticList warnings;
  recipe_lints(recipe, summary, observer, warnings, threads);
  out += '\n';
  out += described(warnings.kept());
  for (const OmittedDiagnostics& omitted : warnings.omitted()) {
    out += "omitted " + omitted.code + " " + std::to_string(omitted.count) + "\n";
  }
  const RecordCheck check = check_records(recipe, disks, observer, threads);
  out += described(check.errors);
  out += "status " + std::to_string(check.status);
  out += " size " + (check.rom_size ? std::to_string(*check.rom_size) : std::string("-"));
  return out;
}

TEST(RecordPasses, TheSameOnAnyNumberOfThreads) {
  const std::size_t count = RecordChunks::least_records * 6 + 123;
  const Recipe recipe = large_recipe(count);
  // The same records without those the sizing rejects: the image is then sized.
  Recipe sized;
  for (const Record& record : recipe.records) {
    if (record.disk_off >= 0 && record.rom_off < INT64_MAX / 2) sized.records.push_back(record);
  }
  DiskSet disks;
  for (std::size_t i = 0; i < disks.size(); ++i)
    disks[i] = ByteBuffer::copy_of(std::string(64, 'd'));
  for (const Recipe* judged : {&recipe, static_cast<const Recipe*>(&sized)}) {
    for (const DiskSet* with : {static_cast<const DiskSet*>(nullptr), &std::as_const(disks)}) {
      const std::string one = passes(*judged, with, 1);
      for (int threads = 2; threads <= 7; ++threads) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(passes(*judged, with, threads), one);
      }
    }
  }
  EXPECT_NE(passes(sized, &disks, 1).find("size " + std::to_string(8 * count + 8)),
            std::string::npos);
}

}  // namespace
}  // namespace vok
