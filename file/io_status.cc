#include "file/io_status.h"

namespace {

int IoStatus = 0;

}  // namespace

int TakeIoStatus() {
  int status = IoStatus;
  IoStatus = 0;
  return status;
}

void FailIo(int code) {
  if (IoStatus == 0) IoStatus = code;
}

bool IoStatusPending() { return IoStatus != 0; }
