// Micro-benchmarks: the recipe reader (MB/s of recipe text), vok check's hidden-record lint
// (records/s), the assembly (records/s and bytes/s of image) and sha256 (bytes/s). Run by
// hand: build with -DAPPLY_VOK_BENCHMARKS=ON and start build/bench/apply_vok_bench.

#include <benchmark/benchmark.h>

#include <array>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/image_size.h"
#include "build/sha256.h"
#include "build/stretches.h"
#include "check/hidden_records.h"
#include "recipe/reader.h"
#include "workload.h"

namespace vok::bench {
namespace {

constexpr std::uint64_t million = 1'000'000;
constexpr std::uint64_t disk_size = 4 << 20;

// Records of 67 bytes: all COPY lines, as in the end-to-end `manyrec` scenario.
const std::string& recipe_text() {
  static const std::string text = make_recipe_text(million, 64 << 20, disk_size, 1);
  return text;
}

// Records of 33 bytes: COPY, RLE and LITERAL lines (6 : 2 : 2), the LITERALs with 66 hex
// digits each.
const std::string& mixed_recipe_text() {
  static const std::string text = make_recipe_text(million, 32 << 20, disk_size, 1);
  return text;
}

DiskSet make_disks() {
  DiskSet disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::vector<std::uint8_t> bytes = make_disk(disk_size, i + 1);
    disks[i] = ByteBuffer::copy_of(bytes);
  }
  return disks;
}

void read_recipe(benchmark::State& state, const std::string& text, int threads = 1) {
  std::size_t held = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    Recipe recipe = parse_vok_text(text, "bench.vok", nullptr, LinePath::common_shapes_first, 1,
                                   TextSharing{threads});
    records = recipe.records.size();
    held = recipe.records.size() * sizeof(Record);  // pages touched; the rest is only reserved
    benchmark::DoNotOptimize(recipe.records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["recipe_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["record_bytes_per_record"] =
      static_cast<double>(held) / static_cast<double>(records);
}

void reader_million_records(benchmark::State& state) { read_recipe(state, recipe_text()); }
BENCHMARK(reader_million_records)->Unit(benchmark::kMillisecond);

void reader_million_mixed_records(benchmark::State& state) {
  read_recipe(state, mixed_recipe_text());
}
BENCHMARK(reader_million_mixed_records)->Unit(benchmark::kMillisecond);

// The same texts read side by side on the threads given (TextSharing), as vok apply and vok
// check read them.
void reader_million_records_on_threads(benchmark::State& state) {
  read_recipe(state, recipe_text(), static_cast<int>(state.range(0)));
}
BENCHMARK(reader_million_records_on_threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void reader_million_mixed_records_on_threads(benchmark::State& state) {
  read_recipe(state, mixed_recipe_text(), static_cast<int>(state.range(0)));
}
BENCHMARK(reader_million_mixed_records_on_threads)
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// vok check's hidden_record lint over a million records: those of the reader benchmark, in
// image order as vok make writes them, and as many short ones placed anywhere.
void hidden_million_records(benchmark::State& state) {
  const Recipe recipe = parse_vok_text(recipe_text(), "bench.vok");
  for (auto _ : state) benchmark::DoNotOptimize(hidden_records(recipe.records).size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recipe.records.size()));
}
BENCHMARK(hidden_million_records)->Unit(benchmark::kMillisecond);

void hidden_million_records_anywhere(benchmark::State& state) {
  std::vector<Record> records;
  std::uint64_t seed = 1;
  for (std::uint64_t i = 0; i < million; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const auto rom_off = static_cast<std::int64_t>((seed >> 20) % (64 << 20));
    records.push_back(Record::rle(rom_off, 1, static_cast<std::int64_t>(1 + (seed >> 8) % 200)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(hidden_records(records).size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(hidden_million_records_anywhere)->Unit(benchmark::kMillisecond);

void assemble_million_records(benchmark::State& state) {
  const Recipe recipe = parse_vok_text(recipe_text(), "bench.vok");
  const DiskSet disks = make_disks();
  const std::int64_t rom_size = compute_image_size(recipe.records);
  for (auto _ : state) {
    Image image = assemble_image(recipe.records, disks, rom_size, {});
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recipe.records.size()));
  state.SetBytesProcessed(state.iterations() * rom_size);
}
BENCHMARK(assemble_million_records)->Unit(benchmark::kMillisecond);

// Which records make which stretch, for a million records, on 1 and 5 threads.
void stretch_plan_million_records(benchmark::State& state) {
  const Recipe recipe = parse_vok_text(recipe_text(), "bench.vok");
  const auto rom_size = static_cast<std::uint64_t>(compute_image_size(recipe.records));
  for (auto _ : state) {
    const StretchPlan plan(recipe.records, rom_size, default_stretch_size,
                           static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(plan.count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recipe.records.size()));
}
BENCHMARK(stretch_plan_million_records)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The image of a million records built a stretch at a time and hashed, on 1 and 5 threads.
void stretches_million_records(benchmark::State& state) {
  const Recipe recipe = parse_vok_text(recipe_text(), "bench.vok");
  const DiskSet disks = make_disks();
  const auto rom_size = static_cast<std::uint64_t>(compute_image_size(recipe.records));
  for (auto _ : state) {
    Sha256 hash;
    const StretchLane lanes[] = {
        [&](std::uint64_t, std::span<const std::uint8_t> bytes) { hash.update(bytes); }};
    build_in_stretches(recipe.records, disks, rom_size, lanes,
                       {.threads = static_cast<int>(state.range(0)),
                        .stretch_size = static_cast<std::size_t>(state.range(1)) << 10});
    benchmark::DoNotOptimize(hash.hex_digest());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rom_size));
}
BENCHMARK(stretches_million_records)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({5, 256})
    ->Args({5, 512})
    ->Args({5, 1024})
    ->Unit(benchmark::kMillisecond);

void sha256_bytes(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = make_disk(static_cast<std::uint64_t>(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(sha256(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(sha256_bytes)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// Eight disks of the given size hashed together, two at a time where the processor allows.
void sha256_eight_disks(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::vector<std::uint8_t>> disks;
  std::vector<std::span<const std::uint8_t>> inputs;
  for (int i = 0; i < 8; ++i) disks.push_back(make_disk(size, static_cast<std::uint64_t>(i + 1)));
  for (const auto& disk : disks) inputs.emplace_back(disk);
  for (auto _ : state) benchmark::DoNotOptimize(sha256_each(inputs));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(sha256_eight_disks)->Arg(1440 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vok::bench

BENCHMARK_MAIN();
