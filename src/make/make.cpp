// `vok make`: reads the image and the disks, indexes the disks, finds candidates, chooses the
// cheapest records, prints them, checks the printed recipe by rebuilding the image from it,
// and writes it.

#include "make/make.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_size.h"
#include "common/failure.h"
#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/whole_file.h"
#include "make/candidates.h"
#include "make/check_made.h"
#include "make/choose.h"
#include "make/disk_index.h"
#include "make/stats.h"
#include "recipe/reader.h"
#include "recipe/writer.h"

namespace vok {
namespace {

constexpr std::uint64_t progress_threshold = std::uint64_t{64} << 20;

// True when both paths name one file (links followed).
bool same_file(const std::optional<FileIdentity>& a, const std::string& path) {
  const std::optional<FileIdentity> b = identity_at(path, true);
  return a && b && a->same_file(*b);
}

void refuse_overwriting_inputs(const MakeOptions& options) {
  if (options.out == "-") return;
  const std::optional<FileIdentity> out = identity_at(options.out, true);
  if (!out) return;
  if (same_file(out, options.image_path)) {
    throw Failure(exit_status::cannot_create,
                  "refusing to write the recipe over the image '" + options.out + "'");
  }
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    if (same_file(out, options.disk_paths[n])) {
      throw Failure(exit_status::cannot_create, "refusing to write the recipe over disk " +
                                                    std::to_string(n + 1) + " '" + options.out +
                                                    "'");
    }
  }
}

// The disks to look in: each file once, under the lowest number it stands at.
std::vector<IndexedDisk> distinct_disks(const MakeOptions& options, const DiskSet& disks) {
  std::vector<IndexedDisk> distinct;
  std::vector<FileIdentity> seen;
  for (std::size_t n = 0; n < disks.size(); ++n) {
    const std::optional<FileIdentity> identity = identity_at(options.disk_paths[n], true);
    if (identity && std::any_of(seen.begin(), seen.end(), [&](const FileIdentity& other) {
          return other.same_file(*identity);
        })) {
      continue;
    }
    if (identity) seen.push_back(*identity);
    if (disks[n].size() == 0) continue;
    distinct.push_back({static_cast<int>(n + 1), disks[n].bytes()});
  }
  return distinct;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// VOKv1, the comment lines, the digest lines and a blank line.
std::string header(const MakeOptions& options, std::uint64_t image_size,
                   const std::vector<std::pair<int, std::string>>& disk_digests,
                   const std::string& image_digest) {
  std::string text = "VOKv1\n# made by vok make " + options.version +
                     "\n# image: " + escape_for_comment(base_name(options.image_path)) + ", " +
                     std::to_string(image_size) + " bytes\n";
  for (const auto& [disk, digest] : disk_digests) {
    text += "DISK_SHA256 " + std::to_string(disk) + " " + digest + "\n";
  }
  if (options.digests) text += "ROM_SHA256 " + image_digest + "\n";
  return text + "\n";
}

void write_out(const MakeOptions& options, std::string_view text) {
  if (options.out != "-") return write_whole_file(options.out, text, "recipe");
  std::fflush(stdout);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw Failure(
        exit_status::io_error,
        std::string("cannot write the recipe to standard output: ") + std::strerror(errno));
  }
}

// Finds the records: indexes the disks, finds candidates, chooses. The index and the
// candidates are gone when it returns.
std::vector<Record> find_records(const MakeOptions& options, const ByteBuffer& image,
                                 const DiskSet& disks, int threads, MakeStats& stats,
                                 PhaseClock& clock, Progress& progress) {
  std::uint64_t disks_total = 0;
  for (const ByteBuffer& disk : disks) disks_total += disk.size();
  Candidates candidates;
  {
    progress.phase("indexing", 0);
    const DiskIndex index(distinct_disks(options, disks),
                          std::max<std::uint64_t>(disks_total / 4, std::uint64_t{32} << 20),
                          threads);
    stats.stride = index.stride();
    stats.guaranteed_match = index.guaranteed_match();
    stats.index_memory = index.memory();
    clock.lap("indexing");
    progress.phase("matching", image.size());
    candidates = find_candidates(image.bytes(), index, threads, &progress);
    clock.lap("matching");
  }
  progress.phase("choosing", 0);
  std::vector<Record> records = choose_records(image.bytes(), candidates);
  clock.lap("choosing");
  return records;
}

// The disks that COPY records read, in disk order.
std::vector<int> disks_read(std::span<const Record> records) {
  std::vector<int> used;
  for (const Record& record : records) {
    if (record.kind == RecordKind::COPY) used.push_back(static_cast<int>(record.d));
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used;
}

}  // namespace

void make_recipe(const MakeOptions& options) {
  refuse_overwriting_inputs(options);
  const int threads = options.jobs > 0 ? options.jobs : available_cores();
  MakeStats stats;
  PhaseClock clock(stats);
  const ByteBuffer image = read(options.image_path, "image");
  if (image.size() == 0) {
    throw Failure(exit_status::bad_data,
                  "the image '" + options.image_path +
                      "' is empty: no recipe can rebuild an image of 0 bytes");
  }
  const bool show =
      !options.quiet && image.size() >= progress_threshold && Progress::stderr_is_terminal();
  Progress progress(show, "vok make");
  progress.phase("reading", 0);
  const DiskSet disks = load_disks(options.disk_paths);
  clock.lap("reading");

  std::string text;
  std::vector<int> used;
  {
    const std::vector<Record> records =
        find_records(options, image, disks, threads, stats, clock, progress);
    stats.tally = tally_records(records);
    used = options.digests ? disks_read(records) : std::vector<int>{};
    // The header's length is known before the digests are: it is written in place later.
    const std::string placeholder(64, '0');
    text = header(options, image.size(), {used.size(), {0, placeholder}}, placeholder);
    progress.phase("writing", 0);
    std::size_t size = text.size();
    for (const Record& record : records) size += record_cost(record);
    text.reserve(size);  // exact: no copy while it grows
    for (const Record& record : records) append_record(text, record);
  }
  progress.phase("checking", 0);
  // The check and the digests share the cores: task 0 checks, task 1 hashes the image, the
  // others the disks that the records read.
  std::vector<std::string> digests(used.size() + 1);
  parallel_for(options.digests ? used.size() + 2 : 1, threads, [&](std::size_t task) {
    if (task == 0) return check_made_recipe(text, image.bytes(), disks);
    const ByteBuffer& bytes =
        task == 1 ? image : disks[static_cast<std::size_t>(used[task - 2] - 1)];
    digests[task - 1] = sha256(bytes.bytes());
  });
  disks.check_unchanged(true);  // the recipe is made from the bytes that were in the files
  std::vector<std::pair<int, std::string>> disk_digests;
  for (std::size_t i = 0; i < used.size(); ++i) disk_digests.emplace_back(used[i], digests[i + 1]);
  const std::string head = header(options, image.size(), disk_digests, digests[0]);
  text.replace(0, head.size(), head);
  clock.lap("checking");

  write_out(options, text);
  clock.lap("writing");
  progress.clear();
  if (options.stats) print_stats(stats, text.size(), image.size());
}

}  // namespace vok
