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
#include "common/file.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/whole_file.h"
#include "make/candidates.h"
#include "make/choose.h"
#include "make/disk_index.h"
#include "make/stats.h"
#include "recipe/reader.h"
#include "recipe/writer.h"

namespace vok {
namespace {

constexpr std::uint64_t progress_threshold = std::uint64_t{64} << 20;
constexpr std::uint64_t check_window = std::uint64_t{32} << 20;

void refuse_overwriting_inputs(const MakeOptions& options) {
  if (options.out == "-") return;
  const std::optional<FileIdentity> out = file_identity(options.out);
  if (!out) return;
  if (file_identity(options.image_path) == out) {
    throw Failure(exit_status::cannot_create,
                  "refusing to write the recipe over the image '" + options.out + "'");
  }
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    if (file_identity(options.disk_paths[n]) == out) {
      throw Failure(exit_status::cannot_create, "refusing to write the recipe over disk " +
                                                    std::to_string(n + 1) + " '" + options.out +
                                                    "'");
    }
  }
}

// The disks to look in: each file once, under the lowest number it stands at.
std::vector<IndexedDisk> distinct_disks(const MakeOptions& options, const DiskSet& disks) {
  std::vector<IndexedDisk> distinct;
  std::vector<std::optional<FileIdentity>> seen;
  for (std::size_t n = 0; n < disks.size(); ++n) {
    const std::optional<FileIdentity> identity = file_identity(options.disk_paths[n]);
    if (identity && std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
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

// Reads `text` back and rebuilds the image from it window by window; any difference from
// `image` is a fault of this tool.
void check_recipe(std::string_view text, const ByteBuffer& image, const DiskSet& disks) {
  const Recipe recipe = parse_vok_text(text, "made recipe");
  const std::int64_t size = compute_image_size(recipe.records, "made recipe");
  if (size != static_cast<std::int64_t>(image.size())) {
    throw Failure(exit_status::software,
                  "internal error: the recipe made rebuilds an image of " + std::to_string(size) +
                      " bytes, not " + std::to_string(image.size()) + "; nothing was written");
  }
  ByteBuffer window =
      ByteBuffer::zeroed(std::min<std::uint64_t>(image.size(), check_window), "the check window");
  for (std::uint64_t begin = 0; begin < image.size(); begin += window.size()) {
    const std::size_t length = std::min<std::size_t>(window.size(), image.size() - begin);
    assemble_window(recipe.records, disks, static_cast<std::int64_t>(begin),
                    window.bytes().first(length), "made recipe");
    if (std::memcmp(window.data(), image.data() + begin, length) != 0) {
      throw Failure(exit_status::software,
                    "internal error: the recipe made does not rebuild the image (it differs in "
                    "bytes from offset " +
                        std::to_string(begin) + "); nothing was written");
    }
  }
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
  progress.phase("reading", image.size());
  const DiskSet disks = load_disks(options.disk_paths);
  clock.lap("reading");

  std::uint64_t disks_total = 0;
  for (const ByteBuffer& disk : disks) disks_total += disk.size();
  progress.phase("indexing", disks_total);
  const DiskIndex index(distinct_disks(options, disks),
                        std::max<std::uint64_t>(disks_total / 4, std::uint64_t{32} << 20));
  stats.stride = index.stride();
  stats.guaranteed_match = index.guaranteed_match();
  stats.index_memory = index.memory();
  clock.lap("indexing");

  progress.phase("matching", image.size());
  const Candidates candidates = find_candidates(image.bytes(), index, threads);
  clock.lap("matching");
  progress.phase("choosing", image.size());
  const std::vector<Record> records = choose_records(image.bytes(), candidates);
  clock.lap("choosing");

  std::string body;
  for (const Record& record : records) append_record(body, record);
  progress.phase("checking", image.size());
  // The check and the digests share the cores: tasks 0 and 1 are the check and the image;
  // the others are the disks the records read.
  std::vector<int> used;
  for (const Record& record : records) {
    if (record.kind == RecordKind::COPY) used.push_back(static_cast<int>(record.d));
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<std::string> digests(used.size() + 1);
  const std::size_t tasks = options.digests ? used.size() + 2 : 1;
  parallel_for(tasks, threads, [&](std::size_t task) {
    if (task == 0) return check_recipe(body, image, disks);
    if (task == 1) digests[0] = sha256(image.bytes());
    if (task >= 2)
      digests[task - 1] = sha256(disks[static_cast<std::size_t>(used[task - 2] - 1)].bytes());
  });
  std::vector<std::pair<int, std::string>> disk_digests;
  if (options.digests) {
    for (std::size_t i = 0; i < used.size(); ++i)
      disk_digests.emplace_back(used[i], digests[i + 1]);
  }
  clock.lap("checking");

  progress.phase("writing", body.size());
  const std::string text = header(options, image.size(), disk_digests, digests[0]) + body;
  write_out(options, text);
  clock.lap("writing");
  progress.clear();
  if (options.stats) print_stats(stats, records, text.size(), image.size());
}

}  // namespace vok
