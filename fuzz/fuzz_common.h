// What the fuzz targets share: a console on the screen model with scripted keys.
#ifndef VERMOLA_FUZZ_FUZZ_COMMON_H_
#define VERMOLA_FUZZ_FUZZ_COMMON_H_

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/kit.h"
#include "tests/script_terminal.h"

// A fresh console whose keyboard will type keys.
inline void StartFuzzConsole(std::string_view keys) {
  ScriptReset();
  TakeIoStatus();
  std::string reason;
  StartConsole(&reason);
  StartKit();
  ScriptTypeKeys(keys);
}

// Stops the run with a report when a property does not hold.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    __builtin_fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

#endif  // VERMOLA_FUZZ_FUZZ_COMMON_H_
