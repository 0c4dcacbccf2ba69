// vermola-gen [--force] COUNT FILE [SEED]: writes a data file of COUNT generated applicants. An
// existing FILE is kept (and the run fails) unless --force is given.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/datagen.h"

int main(int argc, char** argv) {
  bool force = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--force") == 0) {
    force = true;
    first = 2;
  }
  const int given = argc - first;
  if (given < 2 || given > 3) {
    std::fprintf(stderr, "usage: vermola-gen [--force] COUNT FILE [SEED]\n");
    return 2;
  }
  const char* path = argv[first + 1];
  GeneratorOptions options;
  options.count = static_cast<uint32_t>(std::strtoul(argv[first], nullptr, 10));
  if (given == 3) options.seed = std::strtoull(argv[first + 2], nullptr, 10);
  if (!WriteApplicants(path, GenerateApplicants(options), force)) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "vermola-gen: %s exists; --force replaces it\n", path);
    } else {
      std::fprintf(stderr, "vermola-gen: %s: %s\n", path, std::strerror(errno));
    }
    return 1;
  }
  return 0;
}
