// What the fuzz targets share: a console on the screen model with scripted keys.
#ifndef VERMOLA_FUZZ_FUZZ_COMMON_H_
#define VERMOLA_FUZZ_FUZZ_COMMON_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/kit.h"
#include "tests/support/script_terminal.h"

// A fresh console whose keyboard will type keys.
inline void StartFuzzConsole(std::string_view keys) {
  ScriptReset();
  TakeIoStatus();
  std::string reason;
  StartConsole(&reason);
  StartKit();
  ScriptTypeKeys(keys);
}

// The directory the fuzzer started in, while a run works in another one; -1 when none. A broken
// property goes back to it first, so that the failing input is written where it was asked for.
inline int StartDirectory = -1;

// Stops the run with a report when a property does not hold.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    if (StartDirectory >= 0) (void)fchdir(StartDirectory);
    __builtin_fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// A file's whole content; "" when it cannot be read.
inline std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// Makes path hold exactly bytes.
inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr, "a file of the fuzz run can be written");
  Require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
          "a file of the fuzz run is written whole");
}

#endif  // VERMOLA_FUZZ_FUZZ_COMMON_H_
