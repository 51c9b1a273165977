#include "recipe/number.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(Number, Smoke) { EXPECT_EQ(parse_hex("0x10"), 16); }

}  // namespace
}  // namespace vok
