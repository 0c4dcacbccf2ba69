#include "cli/language/language.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file/sys_calls.h"
#include "text/utf8.h"
#include "vermola/locale_dir.h"

namespace {

// The conversion into the user's encoding, as StartLanguage sets it up; (iconv_t)-1 while none
// is needed.
iconv_t ToPeople = reinterpret_cast<iconv_t>(-1);

bool IsFolder(const std::string& path) {
  struct stat st;
  return SysStat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// share/locale beside the program (the build tree puts its catalogues there), else under the
// prefix the program is installed in (bin/..), wherever that is; else the configured one.
std::string ChooseFolder() {
  char self[4096];
  const ssize_t n = SysReadLink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    const std::string program(self, static_cast<size_t>(n));
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    if (IsFolder(folder + "share/locale")) return folder + "share/locale";
    if (IsFolder(folder + "../share/locale")) return folder + "../share/locale";
  }
  return kInstalledLocaleDir;
}

// The encoding of the user's LC_CTYPE, without making it the program's; empty when the locale
// cannot be had.
std::string UsersEncoding() {
  const locale_t users = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (users == static_cast<locale_t>(nullptr)) return "";
  std::string encoding = nl_langinfo_l(CODESET, users);
  freelocale(users);
  return encoding;
}

// The directive at format[*at] (after its %): the value it names (from 0, or next in turn) and
// whether it is one of ours; *at is moved past it.
bool ReadDirective(std::string_view format, size_t* at, size_t* next, size_t* value) {
  size_t i = *at;
  size_t number = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9' && number < 100) {
    number = number * 10 + static_cast<size_t>(format[i] - '0');
    ++i;
  }
  if (i > *at) {  // %N$
    if (i >= format.size() || format[i] != '$' || number == 0) return false;
    ++i;
    *value = number - 1;
  } else {
    *value = (*next)++;
  }
  if (format.substr(i, 1) == "s") {
    *at = i + 1;
  } else if (format.substr(i, 3) == "lld") {
    *at = i + 3;
  } else {
    return false;
  }
  return true;
}

// format filled into *out; false at a directive that is not ours or a value that is not there.
bool Fill(std::string_view format, const std::vector<std::string>& values, std::string* out) {
  size_t next = 0;
  for (size_t i = 0; i < format.size();) {
    const size_t percent = format.find('%', i);
    out->append(format.substr(i, percent - i));
    if (percent == std::string_view::npos) break;
    i = percent + 1;
    if (format.substr(i, 1) == "%") {
      out->push_back('%');
      ++i;
      continue;
    }
    size_t value = 0;
    if (!ReadDirective(format, &i, &next, &value) || value >= values.size()) return false;
    out->append(values[value]);
  }
  return true;
}

}  // namespace

void StartLanguage() {
  // A locale that the system lacks leaves the messages in English.
  if (setlocale(LC_MESSAGES, "") == nullptr) return;
  bindtextdomain(kTextDomain, ChooseFolder().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // The C library's own reasons (strerror) go into our lines, which are UTF-8 too.
  bind_textdomain_codeset("libc", "UTF-8");
  const std::string encoding = UsersEncoding();
  if (!encoding.empty() && encoding != "UTF-8" && encoding != "ANSI_X3.4-1968") {
    ToPeople = iconv_open((encoding + "//TRANSLIT").c_str(), "UTF-8");
  }
}

std::string ForPeople(std::string_view utf8_text) {
  if (ToPeople == reinterpret_cast<iconv_t>(-1)) return std::string(utf8_text);
  std::string out;
  out.reserve(utf8_text.size());
  char piece[256];
  char* in = const_cast<char*>(utf8_text.data());
  size_t in_left = utf8_text.size();
  while (in_left > 0) {
    char* to = piece;
    size_t to_left = sizeof(piece);
    const size_t done = iconv(ToPeople, &in, &in_left, &to, &to_left);
    out.append(piece, static_cast<size_t>(to - piece));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A character the encoding lacks, or bytes that are no character: one "?" for them.
    const Utf8Char c = DecodeUtf8(std::string_view(in, in_left));
    const size_t skip = c.kind == Utf8Char::kCharacter ? c.length : std::max<size_t>(1, c.length);
    out.push_back('?');
    in += skip;
    in_left -= skip;
  }
  iconv(ToPeople, nullptr, nullptr, nullptr, nullptr);
  return out;
}

void MakeForPeople(std::string* utf8_text) {
  if (ToPeople != reinterpret_cast<iconv_t>(-1)) *utf8_text = ForPeople(*utf8_text);
}

const char* Tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

const char* TrC(const char* context, const char* msgid) {
  // The catalogue's key of a message in a context: the context, EOT, the message.
  const std::string key = std::string(context) + '\004' + msgid;
  const char* found = dgettext(kTextDomain, key.c_str());
  return found == key.c_str() ? msgid : found;
}

const char* PluralForm(const char* english_one, const char* english_many, int64_t n) {
  return dngettext(kTextDomain, english_one, english_many,
                   static_cast<unsigned long>(std::max<int64_t>(n, 0)));
}

std::string FillFormat(const char* format, const char* english,
                       const std::vector<std::string>& values) {
  std::string out;
  if (Fill(format, values, &out)) return out;
  out.clear();
  Fill(english, values, &out);
  return out;
}
