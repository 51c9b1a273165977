// One pass over mapped files, on the platform: read-ahead and pages let go as the pass moves on.

#pragma once

// One pass over the bytes of files mapped from the page cache (candidate disks hashed while
// they are searched for), holding only a few MiB of each in the process's page tables.

#include <cstdint>
#include <span>

namespace vok {

// Asks the kernel to start reading the pages of `mapped` (a stretch of a file mapping), so that
// they are in memory by the time the pass gets there. Only advice.
void read_ahead(std::span<const std::uint8_t> mapped);

// Drops the pages of `mapped` from the process's page tables once the pass is done with
// them: the file's pages stay in the page cache, and a later read maps them again. Pages at
// its edges that it shares with its neighbours go too, which only costs those a fault.
// REQUIRES: `mapped` lies in a read-only mapping of a file (see map_or_read), never
// anonymous memory, whose pages this would zero.
void drop_from_page_tables(std::span<const std::uint8_t> mapped);

}  // namespace vok
