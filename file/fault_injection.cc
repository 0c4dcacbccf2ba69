/*
 * Counts calls by kind and compares each count with that kind's armed fault. Arming leaves the
 * counts alone, so ResetSysCalls comes first when nth should start from 1.
 */
#include "file/fault_injection.h"

namespace {

struct Armed {
  int64_t call = 0;  // 0: no fault armed for the kind
  int error = 0;
  bool and_later = false;
};

int64_t Counts[kSysCallKinds] = {};
Armed Faults[kSysCallKinds] = {};
bool Fired = false;

}  // namespace

void ResetSysCalls() {
  for (int64_t& count : Counts) count = 0;
  for (Armed& fault : Faults) fault = Armed{};
  Fired = false;
}

int64_t SysCallCount(SysCall kind) { return Counts[static_cast<int>(kind)]; }

void FailSysCall(SysCall kind, int64_t nth, int error, bool and_later) {
  Faults[static_cast<int>(kind)] = Armed{nth, error, and_later};
}

bool SysCallFaultFired() { return Fired; }

bool InjectedFault(SysCall kind, int* error) {
  const int k = static_cast<int>(kind);
  const int64_t n = ++Counts[k];
  const Armed& fault = Faults[k];
  // With call 3, counts 1 and 2 pass and 3 fails; 4 passes unless and_later is set.
  if (fault.call == 0 || (n != fault.call && !(fault.and_later && n > fault.call))) return false;
  Fired = true;
  *error = fault.error;
  return true;
}
