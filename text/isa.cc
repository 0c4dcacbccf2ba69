/*
 * Probes the processor and keeps the program's one choice of instruction set in
 * internal::active_isa. The start-up choice, IsasHere and ChooseIsa walk kIsas and ask
 * ProcessorHas, so that array's order decides which set is best.
 */
#include "text/isa.h"

namespace {

Isa BestHere() {
  for (const Isa isa : kIsas) {
    if (ProcessorHas(isa)) return isa;
  }
  // Not reached while kIsas holds kScalar, which ProcessorHas always grants.
  return Isa::kScalar;
}

}  // namespace

Isa internal::active_isa = BestHere();

std::string_view IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse2:
      return "sse2";
    case Isa::kSsse3:
      return "ssse3";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
  }
  return "scalar";
}

std::string IsaNames(const std::vector<Isa>& isas) {
  std::string names;
  for (const Isa isa : isas) {
    if (!names.empty()) names += ", ";
    names += IsaName(isa);
  }
  return names;
}

bool ProcessorHas(Isa isa) {
  if (isa == Isa::kScalar) return true;
#if defined(__x86_64__)
  // BestHere gets here during static initialization, perhaps before the runtime has filled in the
  // processor data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  const bool popcnt = __builtin_cpu_supports("popcnt");
  switch (isa) {
    case Isa::kScalar:
    case Isa::kSse2:
      return true;
    case Isa::kSsse3:
      return popcnt && __builtin_cpu_supports("ssse3");
    case Isa::kAvx2:
      // Asks for SSSE3 again so that comparing sets by >= holds.
      return popcnt && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2");
    case Isa::kAvx512:
      return popcnt && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi2");
  }
#endif
  return false;
}

std::vector<Isa> IsasHere() {
  std::vector<Isa> here;
  for (const Isa isa : kIsas) {
    if (ProcessorHas(isa)) here.push_back(isa);
  }
  return here;
}

IsaChoice ChooseIsa(std::string_view forced) {
  if (forced.empty()) {
    internal::active_isa = BestHere();
    return IsaChoice::kChosen;
  }
  for (const Isa isa : kIsas) {
    // The match is exact: "avx2" is found, "AVX2" ends as kUnknown.
    if (IsaName(isa) != forced) continue;
    if (!ProcessorHas(isa)) return IsaChoice::kLacking;
    internal::active_isa = isa;
    return IsaChoice::kChosen;
  }
  return IsaChoice::kUnknown;
}

// saved_ is read before the body overwrites the choice.
ScopedIsa::ScopedIsa(Isa isa) : saved_(internal::active_isa) { internal::active_isa = isa; }

ScopedIsa::~ScopedIsa() { internal::active_isa = saved_; }
