// The messages that several commands show.
#ifndef VERMOLA_APP_MESSAGES_H_
#define VERMOLA_APP_MESSAGES_H_

#include <string_view>

#include "text/cp866.h"

// A file step failed.
inline constexpr std::string_view kIoErrorMessage = "Ошибка ввода-вывода"_cp866;

// Browse or export found no data file to work on.
inline constexpr std::string_view kNoDataMessage = "Ошибка: нет данных"_cp866;

// Delete or view found no live record with the number asked for.
inline constexpr std::string_view kNotFoundMessage = "Запись не найдена"_cp866;

#endif  // VERMOLA_APP_MESSAGES_H_
