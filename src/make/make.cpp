// `vok make`: reads the image and the disks, indexes the disks, finds candidates, chooses the
// cheapest records, prints them, checks the printed recipe by rebuilding the image from it,
// and writes it.

#include "make/make.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_size.h"
#include "build/write.h"
#include "common/failure.h"
#include "common/format.h"
#include "common/parallel.h"
#include "make/candidates.h"
#include "make/check_made.h"
#include "make/choose.h"
#include "make/disk_index.h"
#include "make/make_json.h"
#include "make/stats.h"
#include "platform/compressed.h"
#include "platform/console.h"
#include "platform/file_descriptor.h"
#include "platform/file_identity.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/progress.h"
#include "platform/replaced_file.h"
#include "recipe/made_notes.h"
#include "recipe/reader.h"
#include "recipe/writer.h"

namespace vok {
namespace {

// The inputs of one run, each path looked up once: its identity (to refuse writing over an
// input, and to index each file once), then the image and the disks as the run holds them.
struct MakeInputs {
  std::optional<FileIdentity> image_identity;
  std::array<std::optional<FileIdentity>, disk_count> disk_identities;
  LoadedFile image_file;
  LoadedDisks disks;

  std::span<const std::uint8_t> image() const { return image_file.bytes.bytes(); }

  // Throws Failure (no_input) when an input changed since it was read: the recipe is made
  // from the bytes that were in the files.
  void check_unchanged() const {
    disks.check_unchanged(true);
    if (image_file.source) image_file.source->check_unchanged(true);
  }
};

MakeInputs identify_inputs(const MakeOptions& options) {
  MakeInputs inputs;
  inputs.image_identity = identity_at(options.image_path, true);
  for (std::size_t n = 0; n < disk_count; ++n) {
    inputs.disk_identities[n] = identity_at(options.disk_paths[n], true);
  }
  return inputs;
}

// Reads the image, mapped where it can be. Throws Failure: no_input when it cannot be read;
// bad_data when it is empty.
void load_image(const MakeOptions& options, MakeInputs& inputs) {
  inputs.image_file = map_or_read(options.image_path, "image");
  if (inputs.image().empty()) {
    throw Failure(exit_status::bad_data,
                  "the image '" + options.image_path +
                      "' is empty: no recipe can rebuild an image of 0 bytes");
  }
}

// The inputs as a refusal to write over one names them.
std::vector<NamedInput> named_inputs(const MakeOptions& options, const MakeInputs& inputs) {
  std::vector<NamedInput> named{{"the image", options.image_path, inputs.image_identity}};
  for (std::size_t n = 0; n < disk_count; ++n) {
    named.push_back(
        {"disk " + std::to_string(n + 1), options.disk_paths[n], inputs.disk_identities[n]});
  }
  return named;
}

// The disks to look in: each file once, under the lowest number it stands at.
std::vector<IndexedDisk> distinct_disks(const MakeInputs& inputs) {
  std::vector<IndexedDisk> distinct;
  std::vector<FileIdentity> seen;
  for (std::size_t n = 0; n < disk_count; ++n) {
    const std::optional<FileIdentity>& identity = inputs.disk_identities[n];
    if (identity && std::any_of(seen.begin(), seen.end(), [&](const FileIdentity& other) {
          return other.same_file(*identity);
        })) {
      continue;
    }
    if (identity) seen.push_back(*identity);
    if (inputs.disks[n].size() == 0) continue;
    distinct.push_back({static_cast<int>(n + 1), inputs.disks[n].bytes()});
  }
  return distinct;
}

// The digest lines' values: the image's, and each used disk's with its number.
struct Digests {
  std::string image;
  std::vector<std::pair<int, std::string>> disks;
};

// VOKv1, the notes on the recipe, the image and each disk read (made_notes.h), the digest
// lines and a blank line.
std::string header(const MakeOptions& options, const MakeInputs& inputs,
                   const std::vector<int>& disks_read, const Digests& digests) {
  std::string text =
      "VOKv1\n" + maker_note(options.version) +
      image_note(escape_for_comment(base_name(options.image_path)), inputs.image().size());
  for (const int disk : disks_read) {
    const auto n = static_cast<std::size_t>(disk - 1);
    text += disk_note(disk, escape_for_comment(base_name(options.disk_paths[n])),
                      inputs.disks[n].size());
    for (const auto& [listed, digest] : digests.disks) {
      if (listed == disk) text += "DISK_SHA256 " + std::to_string(disk) + " " + digest + "\n";
    }
  }
  if (options.digests) text += "ROM_SHA256 " + digests.image + "\n";
  return text + "\n";
}

// Writes the recipe to its target. A file gets the text while `check` reads it back, and
// takes the target's place only when the check passes; standard output, a device or a FIFO
// gets nothing until it has passed. `check` calls the hook it is given now and then: the
// bytes already in the file then start on their way to the disk, so that the flush before
// the file takes the target's place has less left to wait for.
void write_recipe(OutputTarget& target, const std::string& out, std::span<const std::uint8_t> bytes,
                  const std::function<void(const std::function<void()>&)>& check) {
  if (target.standard_output || target.file->direct()) {
    check([] {});
    std::fflush(stdout);
    const FileDescriptor direct =
        target.standard_output ? FileDescriptor(-1) : target.file->open_direct();
    const int error = write_to_stream(target.standard_output ? STDOUT_FILENO : direct.get(), bytes);
    if (error != 0) fail_write("recipe", target.standard_output ? "-" : out, error);
    return;
  }
  ReplacedFile& file = *target.file;
  // A large recipe goes past the page cache: copying it there would take a core from the
  // read-back, for a file that is seldom read again at once (file_write.h).
  FileWrite write(file.temporary_fd(), bytes, Cache::bypass);
  // A failure waits for the kernel (~FileWrite) and removes the file (~ReplacedFile).
  check([&] { file.start_writeback(write.written()); });
  if (const int error = write.finish(); error != 0) fail_write("recipe", out, error);
  file.commit();
}

// What the phases of a run share: its threads, its figures and its progress line.
struct MakeRun {
  int threads;
  MakeStats& stats;
  PhaseClock& clock;
  Progress& progress;
};

// Finds the records: indexes the disks, finds candidates, chooses. The index is gone when it
// returns.
ChosenRecords find_records(const MakeInputs& inputs, Objective objective, MakeRun& run) {
  std::uint64_t disks_total = 0;
  for (const ByteBuffer& disk : inputs.disks) disks_total += disk.size();
  const std::span<const std::uint8_t> image = inputs.image();
  Candidates candidates;
  {
    const std::vector<IndexedDisk> distinct = distinct_disks(inputs);
    std::uint64_t indexed = 0;
    for (const IndexedDisk& disk : distinct) indexed += disk.bytes.size();
    run.progress.phase("indexing", 2 * indexed);
    const DiskIndex index(distinct,
                          std::max<std::uint64_t>(disks_total / 4, std::uint64_t{32} << 20),
                          run.threads, &run.progress, image.size());
    run.stats.stride = index.stride();
    run.stats.image_step = index.image_step();
    run.stats.guaranteed_match = index.guaranteed_match();
    run.stats.index_memory = index.memory();
    run.clock.lap("indexing");
    run.progress.phase("matching", image.size());
    candidates = find_candidates(image, index, run.threads, &run.progress);
    run.clock.lap("matching");
  }
  run.progress.phase("choosing", image.size());
  ChosenRecords chosen =
      choose(image, std::move(candidates), objective, run.threads, &run.progress);
  run.clock.lap("choosing");
  return chosen;
}

// The disks that COPY records read, in disk order, and how many records of each kind.
struct RecordSurvey {
  std::vector<int> disks_read;
  RecordTally tally;
};
RecordSurvey survey(const ChosenRecords& chosen) {
  RecordSurvey survey;
  bool read[disk_count + 1] = {};
  chosen.for_each_record(0, chosen.piece_count(), [&](const Record& record) {
    survey.tally.add(record);
    if (record.kind == RecordKind::COPY) read[record.d] = true;
  });
  for (int d = 1; d <= static_cast<int>(disk_count); ++d) {
    if (read[d]) survey.disks_read.push_back(d);
  }
  return survey;
}

// The digests of the image and of the disks `used`, hashed on the cores, each file by one
// thread.
Digests hash_inputs(const MakeInputs& inputs, const std::vector<int>& used, MakeRun& run) {
  const std::span<const std::uint8_t> image = inputs.image();
  const DiskSet& disks = inputs.disks;
  Progress& progress = run.progress;
  std::uint64_t total = image.size();
  for (const int disk : used) total += disks[static_cast<std::size_t>(disk - 1)].size();
  progress.phase("hashing", total);
  std::atomic<std::uint64_t> hashed{0};
  std::vector<std::string> digests(used.size() + 1);
  parallel_for(digests.size(), run.threads, [&](std::size_t task) {
    const std::span<const std::uint8_t> bytes =
        task == 0 ? image : disks[static_cast<std::size_t>(used[task - 1] - 1)].bytes();
    digests[task] = sha256(bytes, [&](std::size_t n) { progress.update(hashed += n); });
  });
  Digests result{digests[0], {}};
  for (std::size_t i = 0; i < used.size(); ++i) result.disks.emplace_back(used[i], digests[i + 1]);
  return result;
}

// The recipe's text and where each pass over the pieces after the first begins in it.
struct PrintedRecipe {
  ByteBuffer text;
  std::vector<std::size_t> sections;
};

// How the records are printed: the packed objective lines up the numbers in fixed widths
// and puts LITERAL data first, which its compressed size gains from (writer.h); the raw
// objective prints the shortest text.
RecordStyle record_style(Objective objective, std::uint64_t image_size, const DiskSet& disks) {
  if (objective == Objective::raw) return {};
  std::uint64_t largest_disk = 0;
  for (const ByteBuffer& disk : disks)
    largest_disk = std::max<std::uint64_t>(largest_disk, disk.size());
  return RecordStyle::packed(image_size, largest_disk);
}

// The recipe's text: `head`, then each record's line in the order of chosen.passes(), printed
// in `style` on up to `threads` threads into memory of exactly its size (each record's cost
// is the length of its line), then the end line, with the count of the `records` and the
// digest of the text before it, hashed once the text is whole.
PrintedRecipe print_recipe(const std::string& head, const ChosenRecords& chosen, RecordStyle style,
                           std::uint64_t records, int threads) {
  constexpr std::size_t block = std::size_t{1} << 16;  // pieces per task
  const std::size_t pieces = chosen.piece_count();
  const std::size_t blocks = (pieces + block - 1) / block;
  const std::vector<RecordPass> passes = chosen.passes();
  const std::size_t tasks = blocks * passes.size();
  const auto each_record_of = [&](std::size_t t, const std::function<void(const Record&)>& take) {
    const std::size_t b = t % blocks;
    chosen.for_each_record(b * block, std::min(pieces, (b + 1) * block), take, passes[t / blocks]);
  };
  std::vector<std::size_t> starts(tasks + 1, 0);
  parallel_for(tasks, threads, [&](std::size_t t) {
    each_record_of(t, [&](const Record& record) { starts[t + 1] += record_cost(record, style); });
  });
  starts[0] = head.size();
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  PrintedRecipe printed;
  for (std::size_t pass = 1; pass < passes.size(); ++pass) {
    printed.sections.push_back(starts[pass * blocks]);
  }
  const std::size_t body_size = starts.back();
  const std::size_t end_size = end_note_size(records);
  ByteBuffer& text = printed.text;
  text.reserve(body_size + end_size, "the recipe text", true);
  text.set_size(body_size + end_size);
  char* const base = reinterpret_cast<char*>(text.data());
  std::memcpy(base, head.data(), head.size());
  parallel_for(tasks, threads, [&](std::size_t t) {
    char* at = base + starts[t];
    each_record_of(t, [&](const Record& record) { at = print_record(at, record, style); });
  });
  const std::string end =
      end_note(records, sha256(std::span<const std::uint8_t>(text.data(), body_size)));
  assert(end.size() == end_size);
  std::memcpy(base + body_size, end.data(), end.size());
  return printed;
}

// The recipe that vok make compressed, decompressed again for its read-back.
// Throws Failure (software) when it does not decompress, no_memory when it cannot be held.
ByteBuffer unpack_made(const MakeOptions& options, const ByteBuffer& packed, const MakeRun& run) {
  try {
    return decompress(options.container, packed.bytes(), "recipe", options.out, run.threads);
  } catch (const Failure& failure) {
    if (failure.status() == exit_status::no_memory) throw;
    throw Failure(exit_status::software, "internal error: the recipe as compressed (" +
                                             failure.message() + "); nothing was written");
  }
}

}  // namespace

void make_recipe(const MakeOptions& options) {
  MakeInputs inputs = identify_inputs(options);
  // Settled before any work: the temporary file is made now, so that a target that cannot
  // be written fails first.
  OutputTarget target =
      settle_output(options.out, "recipe", options.force ? Overwrite::allow : Overwrite::refuse,
                    named_inputs(options, inputs));
  MakeStats stats;
  PhaseClock clock(stats);
  load_image(options, inputs);
  const std::span<const std::uint8_t> image = inputs.image();
  Progress progress(shows_progress(options.quiet, image.size()), "vok make");
  progress.phase("reading", 0);
  inputs.disks = load_disks(options.disk_paths);
  clock.lap("reading");
  MakeRun run{threads_for(options.jobs), stats, clock, progress};

  PrintedRecipe printed;
  {
    const ChosenRecords chosen = find_records(inputs, options.objective, run);
    const RecordSurvey records = survey(chosen);
    stats.tally = records.tally;
    Digests digests;
    if (options.digests) {
      digests = hash_inputs(inputs, records.disks_read, run);
      clock.lap("hashing");
    }
    progress.phase("writing", 0);
    const RecordTally& tally = records.tally;
    printed = print_recipe(header(options, inputs, records.disks_read, digests), chosen,
                           record_style(options.objective, image.size(), inputs.disks),
                           tally.records(), run.threads);
    if (options.objective == Objective::packed) {
      stats.estimated_packed = chosen.cost() / cost_units_per_byte;
    }
    clock.lap("printing");
  }
  // The file is written while the text is read back and checked; a recipe that fails the
  // check, or inputs that changed while they were read, leave nothing behind. An input that
  // changed fails the run (66), also when the check found the recipe wrong because of it.
  // A compressed recipe is checked from the bytes written, decompressed: what the check
  // proves is what the file holds. The text as printed goes before that, to make room.
  ByteBuffer packed;
  if (options.container != Container::none) {
    progress.phase("compressing", 0);
    packed = compress(options.container, printed.text.bytes(), "recipe", run.threads);
    stats.container = options.container;
    stats.written_size = packed.size();
    printed.text = ByteBuffer();
    clock.lap("compressing");
  }
  const std::span<const std::uint8_t> written =
      options.container == Container::none ? printed.text.bytes() : packed.bytes();
  std::uint64_t recipe_size = printed.text.size();
  write_recipe(target, options.out, written, [&](const std::function<void()>& now_and_then) {
    ByteBuffer unpacked;
    if (options.container != Container::none) unpacked = unpack_made(options, packed, run);
    const std::string_view recipe =
        options.container == Container::none ? printed.text.text() : unpacked.text();
    recipe_size = recipe.size();
    progress.phase("checking", recipe.size());
    try {
      check_made_recipe(recipe, printed.sections, image, inputs.disks, std::uint64_t{32} << 20,
                        run.threads, [&](std::size_t checked) {
                          progress.update(checked);
                          now_and_then();
                        });
    } catch (const Failure&) {
      inputs.check_unchanged();
      throw;
    }
    inputs.check_unchanged();
    clock.lap("checking");
    progress.phase("writing", 0);
  });
  clock.lap("writing");
  progress.clear();
  if (options.stats) print_stats(stats, recipe_size, image.size());
  if (options.json) {
    print_out_verbatim(
        make_stats_json(stats, options.out, recipe_size, options.image_path, image.size()));
  }
}

}  // namespace vok
