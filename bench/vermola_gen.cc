// vermola-gen COUNT FILE [SEED]: writes a data file of COUNT generated applicants.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/datagen.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: vermola-gen COUNT FILE [SEED]\n");
    return 2;
  }
  GeneratorOptions options;
  options.count = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  if (argc == 4) options.seed = std::strtoull(argv[3], nullptr, 10);
  if (!WriteApplicants(argv[2], GenerateApplicants(options))) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
