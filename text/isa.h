// The instruction sets that the vector code is written for, and the one choice among them that
// every kernel follows. Each kernel has a plain form in portable C++ (text/scan.h), always built
// and the one every other architecture runs; on x86-64 it also has a form for each instruction
// set that pays (text/scan_sse2.h, scan_ssse3.h, scan_avx2.h, scan_avx512.h), compiled for that
// set alone by target attributes, so that one build runs on every x86-64 processor. The choice is
// made once, at start: the best set this processor has, unless VERMOLA_ISA names another.
#ifndef VERMOLA_TEXT_ISA_H_
#define VERMOLA_TEXT_ISA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// In the order of what each adds: a processor that has one has every one before it (AVX2 comes
// with SSSE3, AVX-512 with AVX2), so a kernel may ask ActiveIsa() >= Isa::kAvx2.
enum class Isa : uint8_t { kScalar, kSse2, kSsse3, kAvx2, kAvx512 };

// Every instruction set, best first; the portable one, which every processor has, last.
inline constexpr Isa kIsas[] = {Isa::kAvx512, Isa::kAvx2, Isa::kSsse3, Isa::kSse2, Isa::kScalar};

// The name of isa, as VERMOLA_ISA gives it: "avx512", "avx2", "ssse3", "sse2" or "scalar".
std::string_view IsaName(Isa isa);

// The names of isas parted by ", ", for a message.
std::string IsaNames(const std::vector<Isa>& isas);

// Whether this processor runs isa's kernels: scalar everywhere; SSE2 on every x86-64; SSSE3 and
// AVX2 where the processor has them and POPCNT, which their kernels use too; AVX-512 where it
// has the foundation, byte and second bit-manipulation sets, and AVX2.
bool ProcessorHas(Isa isa);

// The instruction sets this processor has, best first, scalar last.
std::vector<Isa> IsasHere();

namespace internal {
// ActiveIsa()'s: the best this processor has, from the program's start (before it, kScalar).
extern Isa active_isa;
}  // namespace internal

// The instruction set that every kernel follows: the one ChooseIsa set, and until it does, the
// best this processor has. Read for every row, so inline.
inline Isa ActiveIsa() { return internal::active_isa; }

// What ChooseIsa made of a name.
enum class IsaChoice : uint8_t {
  kChosen,   // active from now on
  kUnknown,  // the name of no instruction set
  kLacking,  // an instruction set this processor does not have
};

// Makes active the instruction set that forced names (VERMOLA_ISA's value), or with forced
// empty the best this processor has. Anything but kChosen leaves the active one as it was.
IsaChoice ChooseIsa(std::string_view forced);

// While one lives, every kernel follows isa, so that a test reaches every form. REQUIRES:
// ProcessorHas(isa); one at a time, on one thread.
class ScopedIsa {
 public:
  explicit ScopedIsa(Isa isa);
  ~ScopedIsa();
  ScopedIsa(const ScopedIsa&) = delete;
  ScopedIsa& operator=(const ScopedIsa&) = delete;

 private:
  Isa saved_;
};

#endif  // VERMOLA_TEXT_ISA_H_
