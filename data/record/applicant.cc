/*
 * Writes length-prefixed text into a record and words a flag for display.
 */
#include "data/record/applicant.h"

#include <cstring>

#include "text/cp866.h"

void SetText(Applicant* a, TextField f, std::string_view value) {
  // For SecName, 25 bytes are cut to 20, so FirstName at 24 survives.
  size_t length = value.size() < static_cast<size_t>(f.capacity) ? value.size() : f.capacity;
  a->bytes[f.offset] = static_cast<uint8_t>(length);
  std::memcpy(a->bytes + f.offset + 1, value.data(), length);
}

std::string_view MedalText(uint8_t flag) {
  if (flag != 0) return "Да"_cp866;
  return "Нет"_cp866;
}
