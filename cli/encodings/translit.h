// The look-alikes that import --translit puts for characters that CP866 lacks: the quotes,
// dashes, spaces and ellipsis of word processors and spreadsheets, the Ukrainian and Belarusian
// І and Ґ, Latin letters with marks, and a few signs, from one table. Є, Ї, Ў, №, ° and the
// no-break space are CP866's own and are never replaced. Pure.
#ifndef VERMOLA_CLI_ENCODINGS_TRANSLIT_H_
#define VERMOLA_CLI_ENCODINGS_TRANSLIT_H_

#include <string_view>

// The CP866 bytes that stand for c in *look_alike: one or more ("..." for "…"), or none for a
// character that shows nothing (a zero-width space, a soft hyphen). False when c has no
// look-alike, which is so for every character that CP866 has.
[[nodiscard]] bool LookAlike(char32_t c, std::string_view* look_alike);

// The look-alike that export --translit writes in *look_alike for c, a character of CP866 that
// the encoding it writes in may lack (KOI8-R's №, Windows-1251's box drawing and shades): UTF-8
// of ASCII or of Russian letters, which every encoding of the export has. False when c has none.
[[nodiscard]] bool ExportLookAlike(char32_t c, std::string_view* look_alike);

#endif  // VERMOLA_CLI_ENCODINGS_TRANSLIT_H_
