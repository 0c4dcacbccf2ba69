// vermola: the applicant database of an admissions office, on an 80x25 console menu.
#include <cstdio>
#include <string>

#include "app/menu.h"
#include "console/console.h"

int main() {
  std::string reason;
  if (!StartConsole(&reason)) {
    std::fprintf(stderr, "vermola: %s\n", reason.c_str());
    return 1;
  }
  MainMenu();
}
