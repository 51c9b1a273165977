// The walk of --disks places, on the platform: the regular files found under files and folders.

#pragma once

// The regular files under some places on the command line (files and folders), found once,
// each with the stamp it had when found.

#include <span>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

namespace vok {

// One regular file found: the path it was reached by and its stamp (stat after links).
struct WalkedFile {
  std::string path;
  FileStamp stamp;
};

// The regular files that `places` name, in the order given: a place that is a file (or a
// link to one) is itself; a folder (or a link given as a place to one) is searched to every
// depth, entries in byte order of their names. Inside a folder, symbolic links to files are
// followed and links to folders are not, so that no loop of links can hold the walk; a
// folder reached twice (a bind mount) is searched once, and a file reached twice (a hard link,
// a link, a place given twice) is listed once, by its first path. Entries that vanish or
// cannot be looked at while the walk goes (no permission, a dangling link) are passed over.
// Throws Failure (no_input) "cannot search '<place>': <reason>" for a place that cannot be
// found or opened, or that is neither a file nor a folder.
std::vector<WalkedFile> regular_files_under(std::span<const std::string> places);

}  // namespace vok
