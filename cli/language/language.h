// vermola-data in the user's language: its messages, help, table headings and closing lines
// through GNU gettext, with a catalogue for each language in share/locale (po/ in the source).
//
// The English text of a message stands where the message is made, inside Tr, TrN or TrC, which
// xgettext reads for the catalogues' template. A message with values is a printf-like format
// whose directives are %s (a text) and %lld (a number), checked against the values' types when
// the program is compiled; a translation may take the values in another order (%2$s), which
// msgfmt --check-format holds to the same values. Without StartLanguage (the unit tests), or in
// the C locale, or where no catalogue fits, every message is its English text.
//
// Only the messages follow the locale: the program's other categories stay "C", so that nothing
// that the data's bytes depend on (letter case, numbers, sorting) changes with it. Texts inside
// the program are UTF-8 whatever the locale; ForPeople puts a text for a person into the
// locale's encoding as it goes out.
#ifndef VERMOLA_CLI_LANGUAGE_LANGUAGE_H_
#define VERMOLA_CLI_LANGUAGE_LANGUAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The name of vermola-data's catalogues: share/locale/LANGUAGE/LC_MESSAGES/vermola-data.mo.
inline constexpr char kTextDomain[] = "vermola-data";

// Takes the language of the messages from the environment as gettext reads it (LC_ALL, then
// LC_MESSAGES, then LANG; LANGUAGE's list of languages before them, unless the locale is C) and
// the encoding for people from LC_CTYPE's. The catalogues are found in share/locale beside the
// program (its build tree), else in share/locale of the prefix it is installed in, else in the
// folder the build was configured to install them to.
void StartLanguage();

// utf8_text in the encoding of the user's locale (LC_CTYPE), each character it lacks as "?";
// as it is in the C locale, in a UTF-8 one, and before StartLanguage. For what a person reads:
// messages, help, the tables of find and stats; never for data.
std::string ForPeople(std::string_view utf8_text);

// *utf8_text as ForPeople makes it, in place: untouched where ForPeople changes nothing.
void MakeForPeople(std::string* utf8_text);

// msgid in the user's language: its translation, or msgid itself. Good for the whole run.
[[gnu::format_arg(1)]] const char* Tr(const char* msgid);

// msgid in the user's language where its English text alone is not enough for a translator:
// a word of a heading, a cell. xgettext reads context as msgctxt.
[[gnu::format_arg(2)]] const char* TrC(const char* context, const char* msgid);

// Marks msgid for the catalogues where it stands (a table of constants) and gives it back as it
// is; Tr translates it where it is used.
constexpr const char* TrNoop(const char* msgid) { return msgid; }

// Marks msgid in context for the catalogues as TrNoop does; TrC(context, msgid) translates it.
constexpr const char* TrNoopC(const char* /*context*/, const char* msgid) { return msgid; }

namespace language_internal {

// What a value of a message is: 's' a text, 'd' a number.
template <typename T>
consteval char KindOf() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char>) {
    static_assert(!sizeof(T), "a message's value is a text or a number");
    return 0;
  } else if constexpr (std::is_integral_v<T>) {
    return 'd';
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "a message's value is a text or a number");
    return 's';
  }
}

// Not constexpr: a call of it in a consteval constructor fails the compilation.
void FormatDoesNotFitItsValues();

// A message's English format, checked when the program is compiled: every directive %s for a
// text value or %lld for a number, in the order of the values and as many, %% for a percent sign.
template <typename... Values>
struct CheckedFormat {
  const char* text;
  consteval CheckedFormat(const char* format) : text(format) {  // NOLINT: implicit on purpose
    constexpr char kKinds[] = {KindOf<Values>()..., 0};
    size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
      if (*p != '%') continue;
      ++p;
      char kind = 0;
      if (*p == '%') continue;
      if (*p == 's') {
        kind = 's';
      } else if (p[0] == 'l' && p[1] == 'l' && p[2] == 'd') {
        kind = 'd';
        p += 2;
      }
      if (kind == 0 || next >= sizeof...(Values) || kKinds[next] != kind) {
        FormatDoesNotFitItsValues();
      }
      ++next;
    }
    if (next != sizeof...(Values)) FormatDoesNotFitItsValues();
  }
};

template <typename T>
std::string ValueText(const T& value) {
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else {
    return std::string(std::string_view(value));
  }
}

}  // namespace language_internal

// format (a translation of english, or english itself) with its directives replaced by values
// (text), as printf would: %s and %lld in turn, %N$s and %N$lld by number (from 1), %% as %. A
// format that names a value it does not have, or a directive of another kind, gives english
// filled in instead. Pure.
std::string FillFormat(const char* format, const char* english,
                       const std::vector<std::string>& values);

// The message english, with values, in the user's language.
template <typename... Values>
std::string Tr(language_internal::CheckedFormat<std::type_identity_t<Values>...> english,
               const Values&... values) {
  static_assert(sizeof...(Values) > 0, "a message without values is Tr(msgid)");
  return FillFormat(Tr(english.text), english.text, {language_internal::ValueText(values)...});
}

// The form of the message for n as the catalogue has it; english_one or english_many without one.
const char* PluralForm(const char* english_one, const char* english_many, int64_t n);

// The plural form of the message for the number n (one, or many in English; Russian has three
// forms), with values, in the user's language; n is usually one of the values too.
template <typename... Values>
std::string TrN(language_internal::CheckedFormat<std::type_identity_t<Values>...> one,
                language_internal::CheckedFormat<std::type_identity_t<Values>...> many, int64_t n,
                const Values&... values) {
  return FillFormat(PluralForm(one.text, many.text, n), n == 1 ? one.text : many.text,
                    {language_internal::ValueText(values)...});
}

#endif  // VERMOLA_CLI_LANGUAGE_LANGUAGE_H_
