// The words scripts read for each verdict of `vok check`.

#include "check/report.h"

namespace vok {

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "ok";
    case Verdict::failed:
      return "failed";
    case Verdict::not_listed:
      return "not listed";
    case Verdict::not_used:
      return "not used";
    case Verdict::not_built:
      return "not built";
  }
  return "?";
}

}  // namespace vok
