// `vok check`'s report for people: the summary line, warnings and errors in compiler form, and
// verdict lines in the manner of `sha256sum -c`.

#include "check/report_text.h"

#include "common/format.h"
#include "platform/console.h"
#include "recipe/writer.h"

namespace vok {
namespace {

// The recipe's name, and for a compressed one its container and sizes:
// "game.vok.xz, xz, 1,234 bytes -> 56,789 bytes".
std::string recipe_name(const CheckReport& report) {
  // A plain recipe has equal stored and text sizes, so the path alone is enough.
  if (report.container == Container::none) return report.recipe_path;
  return report.recipe_path + ", " + std::string(container_name(report.container)) + ", " +
         group_thousands(report.stored_size) + " bytes -> " + group_thousands(report.text_size) +
         " bytes";
}

// Builds, for example, "recipe (a.vok): 3 records (2 COPY, 1 LITERAL, 0 RLE); image of 4,096
// bytes; reads disks 1, 3".
std::string summary_line(const CheckReport& report) {
  const RecipeSummary& s = report.summary;
  std::string line = "recipe (" + recipe_name(report) +
                     "): " + counted(s.records, "record", "records") + " (" +
                     group_thousands(s.copy) + " COPY, " + group_thousands(s.literal) +
                     " LITERAL, " + group_thousands(s.rle) + " RLE); image of ";
  line += report.rom_size ? counted(static_cast<std::uint64_t>(*report.rom_size), "byte", "bytes")
                          : std::string("unknown size");
  std::string disks;
  std::size_t read = 0;
  for (std::size_t i = 0; i < s.reads.size(); ++i) {
    if (s.reads[i] == 0) continue;
    // The first number brings the space that follows "reads disk", later ones a comma. With counts
    // in reads[0] and reads[2], the text becomes " 1, 3" and read ends at 2, which picks the
    // plural below.
    disks += (read++ == 0 ? " " : ", ") + std::to_string(i + 1);
  }
  line += read == 0 ? "; reads no disk" : (read == 1 ? "; reads disk" : "; reads disks") + disks;
  return line;
}

// The lines of the report, each with the stream it goes to, in the order they are printed.
class TextLines {
 public:
  // Both streams share one vector, so the order between output and error lines survives until
  // printing.
  void out(std::string text) { lines_.push_back({ReportStream::out, std::move(text)}); }
  void err(std::string text) { lines_.push_back({ReportStream::err, std::move(text)}); }
  // Moves the lines out, so it has to be the last call on the object.
  std::vector<ReportLine> take() { return std::move(lines_); }

 private:
  std::vector<ReportLine> lines_;
};

void add_diagnostics(TextLines& lines, const CheckReport& report, const Diagnostics& list,
                     const char* what) {
  for (const Diagnostic& diagnostic : list) {
    const std::string site =
        diagnostic.line == 0 ? report.recipe_path + ": "
                             : report.recipe_path + ":" + std::to_string(diagnostic.line) + ": ";
    lines.err(site + what + ": " + diagnostic.message);
  }
}

std::string disk_line(const DiskReport& disk) {
  const std::string head = "disk " + std::to_string(disk.disk) + " (" + disk.path + "): ";
  const std::string read_by = disk.records == 0
                                  ? "read by no record"
                                  : "read by " + counted(disk.records, "record", "records");
  switch (disk.verdict) {
    case Verdict::ok:
      return head + "OK";
    case Verdict::failed:
      // A reason, set when the disk was recognized as another disk or kind of file, takes the
      // place of the record count.
      return head + "FAILED; " + (disk.reason.empty() ? read_by : disk.reason);
    case Verdict::not_listed:
      return head + "not listed; " + read_by;
    // Covers not_used and not_built. report_text skips not_used disks before it gets here.
    default:
      return head + verdict_name(disk.verdict);
  }
}

// "made by vok make 0.1.0: image ex.rom, 4,096 bytes; disk 1 d1.dsk, 944 bytes; ...": what
// the notes say, names as a comment escapes them.
std::string notes_line(const MadeNotes& notes) {
  // Dereferences maker_version without a test: the caller must have checked that it is set.
  std::string line = "made by vok make " + *notes.maker_version;
  // The first item, image or disk, follows a colon and each later one a semicolon. Notes without
  // an image therefore still give "...: disk 1 ...".
  const char* separator = ": ";
  if (notes.image) {
    line += separator;
    line += "image " + escape_for_comment(notes.image->name) + ", " +
            counted(notes.image->size, "byte", "bytes");
    separator = "; ";
  }
  for (const NotedDisk& disk : notes.disks) {
    line += separator;
    line += "disk " + std::to_string(disk.disk) + " " + escape_for_comment(disk.file.name) + ", " +
            counted(disk.file.size, "byte", "bytes");
    separator = "; ";
  }
  return line;
}

// The parenthesis opened after the line number is closed in the last return, after the optional
// disk number, giving "a.vok:57 (COPY from disk 3)" or "a.vok:57 (RLE)".
std::string writer_text(const CheckReport& report, const std::optional<Record>& writer) {
  if (!writer) return "no record (zero fill)";
  std::string text =
      report.recipe_path + ":" + std::to_string(writer->line) + " (" + kind_name(writer->kind);
  if (writer->kind == RecordKind::COPY) text += " from disk " + std::to_string(writer->d);
  return text + ")";
}

}  // namespace

std::string image_file_line(const CheckReport& report, const ImageFileReport& file) {
  const FileComparison& c = file.comparison;
  std::string line = "image file (" + file.path + "): ";
  if (c.equal()) return line + "OK";
  line += "FAILED: ";
  // Differing bytes and differing sizes are reported independently: either part may appear alone,
  // and "; " joins them when both do.
  if (c.first_difference) {
    line += "first difference at " + hex(*c.first_difference) + " (file " + hex(c.file_byte, 2) +
            ", recipe " + hex(c.image_byte, 2) + "), written by " +
            writer_text(report, file.writer) + "; " +
            counted(c.differing_bytes, "byte differs", "bytes differ");
  }
  if (c.file_size != c.image_size) {
    if (c.first_difference) line += "; ";
    const bool shorter = c.file_size < c.image_size;
    // The difference is unsigned, so the smaller size is taken from the larger; the other way
    // round it would wrap to a huge number.
    const std::uint64_t by = shorter ? c.image_size - c.file_size : c.file_size - c.image_size;
    // The reading stopped before the file's end, so the exact excess is unknown and only the size
    // reached is given.
    if (!c.file_size_known) {
      return line + "the file is longer than the image (it goes on past " +
             group_thousands(c.file_size) + " bytes, against " + group_thousands(c.image_size) +
             ")";
    }
    // A file of 4,000 bytes against an image of 4,096 gives "the file is 96 bytes shorter than the
    // image (4,000 against 4,096 bytes)".
    line += "the file is " + counted(by, "byte", "bytes") + (shorter ? " shorter" : " longer") +
            " than the image (" + group_thousands(c.file_size) + " against " +
            group_thousands(c.image_size) + " bytes)";
  }
  return line;
}

std::vector<ReportLine> report_text(const CheckReport& report, bool quiet) {
  TextLines lines;
  // An error that isn't in the errors list ends the report with its one line, and warnings
  // gathered so far are dropped. A listed one falls through, because add_diagnostics prints it
  // with the others; printing `shown` as well would repeat it.
  if (report.error && !report.error->listed) {
    lines.err(report.error->shown);
    return lines.take();
  }
  // A stopped check gets no summary even without quiet, since its counts wouldn't describe a fully
  // read recipe.
  if (!quiet && !report.error) {
    lines.out(summary_line(report));
    if (report.notes.maker_version) lines.out(notes_line(report.notes));
  }
  // Warnings and errors ignore quiet, which hides only good or neutral news.
  add_diagnostics(lines, report, report.warnings.kept(), "warning");
  for (const OmittedDiagnostics& omitted : report.warnings.omitted()) {
    lines.err(report.recipe_path +
              ": warning: " + counted(omitted.count, "more warning", "more warnings") +
              " of kind '" + omitted.code + "' not shown");
  }
  add_diagnostics(lines, report, report.errors, "error");
  for (const DiskReport& disk : report.disks) {
    // Comes before the skip below, so a disk found by its digest is named even when its verdict
    // prints no line.
    if (disk.found_as && !quiet) {
      lines.out("disk " + std::to_string(disk.disk) + ": found as '" + *disk.found_as + "'");
    }
    // A disk with no digest that no record reads says nothing worth a line.
    if (disk.verdict == Verdict::not_used || (quiet && disk.verdict == Verdict::ok)) continue;
    lines.out(disk_line(disk));
  }
  if (report.image) {
    const ImageReport& image = *report.image;
    if (image.verdict == Verdict::ok && !quiet) lines.out("built image: OK");
    if (image.verdict == Verdict::failed) lines.out("built image: FAILED");
    // This verdict needs `actual` to be set, as it is dereferenced here. The line is printed under
    // quiet too.
    if (image.verdict == Verdict::not_listed)
      lines.out("built image: not listed; sha256 " + *image.actual);
    if (image.verdict == Verdict::not_built && !quiet) lines.out("built image: not built");
  }
  if (report.image_file && !(quiet && report.image_file->comparison.equal())) {
    lines.out(image_file_line(report, *report.image_file));
  }
  // Quiet tests only ok, so a file with nothing to compare against is hidden along with a matching
  // one.
  if (report.image_digest && !(quiet && report.image_digest->ok)) {
    lines.out(image_digest_line(*report.image_digest));
  }
  return lines.take();
}

// Prints line by line in list order, switching streams as needed, instead of one stream after the
// other.
void print_report_text(const CheckReport& report, bool quiet) {
  for (const ReportLine& line : report_text(report, quiet)) {
    if (line.stream == ReportStream::out) {
      print_out(line.text);
    } else {
      print_err(line.text);
    }
  }
}

}  // namespace vok
