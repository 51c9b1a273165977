// Fuzz target: compressed recipes. Each input is read as vok reads a recipe file: told by
// its magic bytes, decompressed when it is in a container (a vok::Failure of status 65
// naming the container, or 71, is an accepted end), then read by the recipe reader, whose
// failures must be the reader's, and the binary-data rule judged. The same bytes read as
// vok apply reads them (the text read while it is decompressed, where the container states
// its size) must give the same recipe or the same failure. Then the input, as plain
// text, is compressed in each container (at the lowest settings, for speed: the glue around
// the libraries is the same at every level) and must decompress to itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "build/input_kind.h"
#include "build/recipe_file.h"
#include "fuzz_check.h"
#include "platform/compressed.h"
#include "platform/compressed_test_helper.h"
#include "recipe/reader.h"

namespace vok::fuzz {
namespace {

const std::string path = "fuzz.vok.packed";

// Decompresses `bytes` when they are in a container; the text, or nothing on a failure.
bool unpacked(std::span<const std::uint8_t> bytes, ByteBuffer& text) {
  const Container container = container_of(bytes);
  if (container == Container::none) return false;
  try {
    text = decompress(container, bytes, "recipe", path);
  } catch (const Failure& failure) {
    const std::string prefix =
        "cannot read recipe '" + path + "': " + std::string(container_name(container)) + ": ";
    if (failure.status() == exit_status::no_memory) return false;
    check(failure.status() == exit_status::bad_data, "a damaged container is status 65");
    check(failure.message().starts_with(prefix), "a damaged container's failure names it");
    check(failure.message().find_first_of("\n\r") == std::string::npos,
          "a damaged container's failure is one line");
    return false;
  }
  return true;
}

void read_text(std::string_view text) {
  try {
    parse_vok_text(text, source);
  } catch (const Failure& failure) {
    check_recipe_failure(failure);
    rejected_text_is_binary(text);  // must end, and throw nothing
  }
}

// A recipe or a failure, as one string that two reads can be compared by.
std::string outcome(const Recipe& recipe) {
  std::string out = recipe.expected_rom.value_or("-");
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    out += " " + std::to_string(disk) + "=" + digest;
  }
  for (const Record& r : recipe.records) {
    out += "\n" + std::to_string(r.line) + " " + std::to_string(static_cast<int>(r.kind)) + " " +
           std::to_string(r.rom_off) + " " + std::to_string(r.len);
  }
  return out;
}

std::string outcome(const Failure& failure) {
  return "failure " + std::to_string(failure.status()) + " " + failure.message();
}

// The bytes decompressed whole, then read: the plain way.
std::string read_after(std::span<const std::uint8_t> bytes) {
  const Container container = container_of(bytes);
  ByteBuffer text;
  try {
    text = container == Container::none ? ByteBuffer::copy_of(bytes)
                                        : decompress(container, bytes, "recipe", path);
  } catch (const Failure& failure) {
    return outcome(failure);
  }
  try {
    return outcome(parse_vok_text(text.text(), source));
  } catch (const Failure& failure) {
    if (failure.status() == exit_status::bad_data && rejected_text_is_binary(text.text())) {
      return outcome(binary_recipe_failure(std::string(source)));
    }
    return outcome(failure);
  }
}

std::string read_as_vok_does(std::span<const std::uint8_t> bytes) {
  try {
    return outcome(parse_recipe_bytes(ByteBuffer::copy_of(bytes), path, source, nullptr, 2).recipe);
  } catch (const Failure& failure) {
    return outcome(failure);
  }
}

void round_trip(std::span<const std::uint8_t> plain) {
  for (const Container container : {Container::xz, Container::zstd, Container::gzip}) {
    const ByteBuffer packed = compress(container, plain, "recipe");
    check(container_of(packed.bytes()) == container, "compressed data is told by its magic");
    const ByteBuffer back = decompress(container, packed.bytes(), "recipe", path);
    check(
        back.text() == std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()),
        "compressed data decompresses to itself");
  }
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok::fuzz;
  vok::set_fast_compression(true);
  const std::span<const std::uint8_t> bytes(data, size);
  vok::ByteBuffer text;
  if (unpacked(bytes, text)) read_text(text.text());
  check(read_as_vok_does(bytes) == read_after(bytes),
        "a recipe read while decompressed gives what it gives read after");
  round_trip(bytes);
  return 0;
}
