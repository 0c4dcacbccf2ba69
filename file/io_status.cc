/*
 * Holds one failure in a file-local variable: recording fills it only while its status is 0, and
 * taking copies it out and clears it.
 */
#include "file/io_status.h"

namespace {

IoFailure IoStatus;

}  // namespace

int TakeIoStatus() { return TakeIoFailure().status; }

IoFailure TakeIoFailure() {
  const IoFailure failure = IoStatus;
  IoStatus = IoFailure{};
  return failure;
}

void FailIo(int code, int error) {
  // FailIo(0, 5) stores {0, 0}.
  if (IoStatus.status == 0) IoStatus = IoFailure{code, code != 0 ? error : 0};
}

void FailIo(const IoFailure& failure) { FailIo(failure.status, failure.error); }

bool IoStatusPending() { return IoStatus.status != 0; }
