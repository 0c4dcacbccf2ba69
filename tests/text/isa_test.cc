// The one choice of instruction set: the names VERMOLA_ISA takes, what an unknown or missing one
// leaves, and the list of those this processor has.
#include "text/isa.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(Isa, IsChosenByNameAmongThoseThisProcessorHas) {
  const ScopedIsa keep(ActiveIsa());
  for (const Isa isa : kIsas) {
    SCOPED_TRACE(IsaName(isa));
    const ScopedIsa before(Isa::kScalar);
    const IsaChoice choice = ChooseIsa(IsaName(isa));
    if (ProcessorHas(isa)) {
      EXPECT_EQ(choice, IsaChoice::kChosen);
      EXPECT_EQ(ActiveIsa(), isa);
    } else {
      EXPECT_EQ(choice, IsaChoice::kLacking);
      EXPECT_EQ(ActiveIsa(), Isa::kScalar);
    }
  }
  // Nothing named: the best there is.
  const ScopedIsa before(Isa::kScalar);
  EXPECT_EQ(ChooseIsa(""), IsaChoice::kChosen);
  EXPECT_EQ(ActiveIsa(), IsasHere().front());
}

TEST(Isa, AnUnknownNameChangesNothing) {
  const ScopedIsa before(Isa::kScalar);
  for (const char* name : {"AVX2", "avx", "sse4", "neon", " scalar", "scalar ", "avx512f"}) {
    EXPECT_EQ(ChooseIsa(name), IsaChoice::kUnknown) << name;
    EXPECT_EQ(ActiveIsa(), Isa::kScalar) << name;
  }
  EXPECT_EQ(IsaNames({std::begin(kIsas), std::end(kIsas)}), "avx512, avx2, ssse3, sse2, scalar");
}

TEST(Isa, ThoseHereGoBestFirstAndEndWithThePortableOne) {
  const std::vector<Isa> here = IsasHere();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.back(), Isa::kScalar);
  for (size_t i = 1; i < here.size(); ++i) EXPECT_GT(here[i - 1], here[i]);
  for (const Isa isa : kIsas) {
    // A processor that has one set has every one before it.
    if (ProcessorHas(isa)) {
      for (Isa below = Isa::kScalar; below < isa;
           below = static_cast<Isa>(static_cast<int>(below) + 1)) {
        EXPECT_TRUE(ProcessorHas(below)) << IsaName(isa) << " without " << IsaName(below);
      }
    }
  }
#if defined(__x86_64__)
  EXPECT_TRUE(ProcessorHas(Isa::kSse2));
#else
  EXPECT_EQ(here.size(), 1u);
#endif
}

}  // namespace
