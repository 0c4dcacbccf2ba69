#include "file/fault_injection.h"

namespace {

int64_t Counts[kSysCallKinds] = {};
int ArmedKind = -1;  // -1: no fault armed
int64_t ArmedCall = 0;
int ArmedError = 0;
bool Fired = false;

}  // namespace

void ResetSysCalls() {
  for (int64_t& count : Counts) count = 0;
  ArmedKind = -1;
  Fired = false;
}

int64_t SysCallCount(SysCall kind) { return Counts[static_cast<int>(kind)]; }

void FailSysCall(SysCall kind, int64_t nth, int error) {
  ArmedKind = static_cast<int>(kind);
  ArmedCall = nth;
  ArmedError = error;
  Fired = false;
}

bool SysCallFaultFired() { return Fired; }

bool InjectedFault(SysCall kind, int* error) {
  const int k = static_cast<int>(kind);
  ++Counts[k];
  if (k != ArmedKind || Counts[k] != ArmedCall) return false;
  Fired = true;
  *error = ArmedError;
  return true;
}
