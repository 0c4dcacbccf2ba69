// A stand-in program for the key tests: the real terminal and console, and a loop that notes each
// key byte read, in decimal, in keys.txt of the current directory, until 'q'.
#include <cstdio>
#include <string>

#include "console/console.h"

int main() {
  std::string reason;
  if (!StartConsole(&reason)) {
    std::fprintf(stderr, "key echo: %s\n", reason.c_str());
    return 1;
  }
  std::FILE* keys = std::fopen("keys.txt", "w");
  WriteLine("ready");
  for (;;) {
    uint8_t key = ReadKeyCode();
    std::fprintf(keys, "%d ", key);
    std::fflush(keys);
    if (key == 'q') break;
  }
  std::fclose(keys);
  EndProgram(0, "done");
}
