// Assembly with the trace lines of -v printed on standard output as each record is applied.

#include "build/trace.h"

#include <utility>

#include "platform/console.h"

namespace vok {
namespace {

AppliedRecord traced_if(bool verbose) {
  if (!verbose) return {};
  return [](const Record& record) { print_out(trace_line(record)); };
}

}  // namespace

Image assemble_image(std::span<const Record> records, const DiskSet& disks, std::int64_t rom_size,
                     bool verbose) {
  return assemble_image(records, disks, rom_size, traced_if(verbose));
}

Image assemble_image(std::span<const Record> records, const DiskSet& disks, Image image,
                     bool verbose) {
  return assemble_image(records, disks, std::move(image), traced_if(verbose));
}

}  // namespace vok
