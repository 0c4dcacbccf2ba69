// The unit tests' start. The kernels follow VERMOLA_ISA here as in vermola-data (text/isa.h), so
// that `VERMOLA_ISA=scalar ctest` runs every test but those that go through each instruction set
// in turn on the portable kernels, and the programs the tests start with it too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/isa.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const char* forced = std::getenv("VERMOLA_ISA");
      forced != nullptr && ChooseIsa(forced) != IsaChoice::kChosen) {
    std::fprintf(stderr, "VERMOLA_ISA=%s is none of those this processor has: %s\n", forced,
                 IsaNames(IsasHere()).c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
