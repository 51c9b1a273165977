// Fuzz target: the recipe maker. The input drives a small generator: up to eight disks of
// pseudo-random bytes (some of them the same), and an image made of slices of the disks,
// runs of one byte, random bytes and flipped bits. The maker's records are printed, read back
// with the recipe reader and applied with the assembly; the result must be the image, the
// maker's own check must pass, and the records must cost no more than writing the whole
// image as LITERAL records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/images.h"
#include "fuzz_check.h"
#include "make/candidates.h"
#include "make/check_made.h"
#include "make/choose.h"
#include "make/disk_index.h"
#include "recipe/reader.h"
#include "recipe/writer.h"

namespace vok::fuzz {
namespace {

// Reads the input a byte at a time; zeros once it runs out.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool more() const { return at_ < bytes_.size(); }
  std::uint32_t byte() { return more() ? bytes_[at_++] : 0; }
  std::uint32_t number(std::uint32_t limit) {  // 0 .. limit - 1
    const std::uint32_t value = byte() | byte() << 8;
    return limit == 0 ? 0 : value % limit;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

DiskSet make_disks(Input& input, std::uint32_t& state) {
  DiskSet disks;
  std::array<std::string, disk_count> contents;
  for (std::size_t n = 0; n < disk_count; ++n) {
    const std::uint32_t kind = input.byte() % 4;
    if (kind == 0 && n > 0) {
      contents[n] = contents[input.byte() % n];  // the same bytes again
    } else if (kind != 1) {
      contents[n].resize(input.number(3000));
      for (char& c : contents[n]) c = static_cast<char>(next_random(state));
    }
    disks[n] = ByteBuffer::copy_of(contents[n]);
  }
  return disks;
}

std::vector<std::uint8_t> make_image(Input& input, const DiskSet& disks, std::uint32_t& state) {
  std::vector<std::uint8_t> image;
  while (input.more() && image.size() < 20000) {
    const std::uint32_t op = input.byte() % 4;
    const std::uint32_t length = input.number(600);
    if (op == 0) {
      const ByteBuffer& disk = disks[input.byte() % disk_count];
      if (disk.size() == 0) continue;
      const std::size_t from = input.number(static_cast<std::uint32_t>(disk.size()));
      const std::size_t take = std::min<std::size_t>(length, disk.size() - from);
      image.insert(image.end(), disk.data() + from, disk.data() + from + take);
    } else if (op == 1) {
      image.insert(image.end(), length, static_cast<std::uint8_t>(input.byte()));
    } else if (op == 2) {
      for (std::uint32_t i = 0; i < length % 64; ++i)
        image.push_back(static_cast<std::uint8_t>(next_random(state)));
    } else if (!image.empty()) {
      image[input.number(static_cast<std::uint32_t>(image.size()))] ^=
          static_cast<std::uint8_t>(1u << (length % 8));
    }
  }
  return image;
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok;
  fuzz::Input input({data, size});
  std::uint32_t state = 12345;
  const DiskSet disks = fuzz::make_disks(input, state);
  const std::vector<std::uint8_t> image = fuzz::make_image(input, disks, state);
  if (image.empty()) return 0;
  std::vector<IndexedDisk> indexed;
  for (std::size_t n = 0; n < disk_count; ++n) {
    if (disks[n].size() != 0) indexed.push_back({static_cast<int>(n + 1), disks[n].bytes()});
  }
  // Now and then an index as for an image far larger than the disks: more windows a
  // stride, the image looked up in steps.
  const std::uint64_t image_hint = input.number(4) == 0 ? std::uint64_t{1} << 40 : image.size();
  const DiskIndex index(indexed, std::uint64_t{1} << 20, 1, nullptr, image_hint);
  const Candidates candidates = find_candidates(image, index, 1);
  std::uint64_t largest_disk = 0;
  for (const ByteBuffer& disk : disks)
    largest_disk = std::max<std::uint64_t>(largest_disk, disk.size());
  for (const Objective objective : {Objective::raw, Objective::packed}) {
    const ChosenRecords chosen = choose(image, candidates, objective);
    std::string text;
    std::vector<std::size_t> sections;
    for (const RecordPass pass : chosen.passes()) {
      if (pass != chosen.passes().front()) sections.push_back(text.size());
      chosen.for_each_record(
          0, chosen.piece_count(),
          [&](const Record& record) {
            append_record(text, record,
                          objective == Objective::packed
                              ? RecordStyle::packed(image.size(), largest_disk)
                              : RecordStyle{});
          },
          pass);
    }
    const Recipe recipe = parse_vok_text(text, fuzz::source);
    const std::int64_t rom_size = compute_image_size(recipe.records);
    fuzz::check(rom_size == static_cast<std::int64_t>(image.size()), "the recipe sizes the image");
    const Image rebuilt = assemble_image(recipe.records, disks, rom_size, {});
    fuzz::check(std::equal(image.begin(), image.end(), rebuilt.data()),
                "the recipe rebuilds the image");
    check_made_recipe(text, sections, image, disks, 1000);
    if (objective == Objective::raw) {
      fuzz::check(
          text.size() <= literal_stretch_cost(0, image.size()) + literal_cost(image.size(), 0),
          "no larger than the all-literal recipe");
    }
  }
  return 0;
}
