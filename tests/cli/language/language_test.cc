// vermola-data in the user's language: the formats that a translation fills, and the program run
// in Russian (the catalogue of the build tree, the locales the build made), in a non-UTF-8
// Russian locale and in the C locale, with its data's bytes the same in every one.
#include "cli/language/language.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

namespace {

TEST(FillFormat, PutsTheValuesAsATranslationOrdersThem) {
  struct Case {
    const char* format;
    const char* english;
    std::vector<std::string> values;
    std::string want;
  };
  const Case cases[] = {
      {"%s: %lld errors", "%s: %lld errors", {"bad.csv", "3"}, "bad.csv: 3 errors"},
      {"%2$lld записи в %1$s", "%s: %lld records", {"a.dat", "2"}, "2 записи в a.dat"},
      {"%1$s, %1$s", "%s", {"x"}, "x, x"},
      {"100%% of %s", "%s", {"rows"}, "100% of rows"},
      {"no values", "no values", {}, "no values"},
      {"trailing %", "%s", {"x"}, "x"},  // a broken translation: the English is filled in
      {"%d", "%s!", {"x"}, "x!"},        // a directive that the values are not given by
      {"%3$s", "%s %s", {"a", "b"}, "a b"},
      {"%0$s", "%s", {"a"}, "a"},
      {"%s %s", "%s", {"a"}, "a"},  // more values asked for than there are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillFormat(c.format, c.english, c.values), c.want) << c.format;
  }
}

TEST(FillFormat, WithoutACatalogueEveryMessageIsItsEnglish) {
  EXPECT_STREQ(Tr("no header line"), "no header line");
  EXPECT_STREQ(TrC("heading", "position"), "position");
  EXPECT_EQ(Tr("%s: %lld errors", "bad.csv", 3), "bad.csv: 3 errors");
  for (int64_t n : {0, 1, 2, 21}) {
    EXPECT_EQ(TrN("%lld record added", "%lld records added", n, n),
              std::to_string(n) + (n == 1 ? " record added" : " records added"));
  }
}

class LanguageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    russian_ = TestLocale("ru_RU.UTF-8");
    if (russian_.empty()) GTEST_SKIP() << "localedef could not make ru_RU.UTF-8 for the tests";
  }

  DataResult Run(const std::vector<std::string>& args, const std::vector<std::string>& locale,
                 const std::string& input = "") {
    DataRun run;
    run.args = args;
    run.locale = locale;
    run.input = input;
    return RunData(run);
  }

  ScopedTempDir dir_;
  std::vector<std::string> russian_;
};

// The words of a command line, for a trace.
std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// A CSV of n good rows.
std::string Rows(int n) {
  std::string csv = "code,secname,birth\n";
  for (int i = 0; i < n; ++i) csv += std::to_string(500 + i) + ",Иванов,2007\n";
  return csv;
}

// The lines that a person reads, a representative one of each kind, in Russian.
TEST_F(LanguageRun, RussianMessagesHelpHeadingsAndClosingLines) {
  WriteFileBytes("bad.csv", "code,secname,birth\n517,Иванов,2007\n70000,Петров,20О7\n");
  WriteFileBytes("data.dat", "");
  ASSERT_EQ(Run({"import", "-f", "data.dat", "-"}, {"LC_ALL=C"}, Rows(1)).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out;  // the start of standard output
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {{"import", "bad.csv", "-f", "x.dat"},
       "",
       1,
       "",
       "bad.csv:3: code: \"70000\" — вне 0..65535\n"
       "bad.csv:3: birth: \"20О7\" — не десятичное число\n"
       "vermola-data: bad.csv: 2 ошибки; ничего не добавлено\n"},
      {{"import", "-f", "one.dat", "-"}, Rows(1), 0, "1 запись добавлена в one.dat\n", ""},
      {{"import", "-f", "two.dat", "-"}, Rows(2), 0, "2 записи добавлены в two.dat\n", ""},
      {{"import", "-f", "five.dat", "-"}, Rows(5), 0, "5 записей добавлено в five.dat\n", ""},
      {{"import", "-f", "11.dat", "-"}, Rows(11), 0, "11 записей добавлено в 11.dat\n", ""},
      {{"import", "-f", "21.dat", "-"}, Rows(21), 0, "21 запись добавлена в 21.dat\n", ""},
      {{"import", "--dry-run", "-"},
       Rows(3),
       0,
       "stdin прочитан как UTF-8, с запятыми между полями\n"
       "3 записи проверены; ничего не добавлено (--dry-run)\n",
       ""},
      {{"--help"}, "", 0, "использование: vermola-data КОМАНДА [ПАРАМЕТРЫ]\n\n", ""},
      {{"find", "-f", "data.dat", "иванов"},
       "",
       0,
       "позиция  номер  фамилия  имя  отчество  рожд.  школа  оконч.  адрес  медаль  "
       "специальность\n"
       "      1    500  Иванов                   2007              0         нет\n"
       "найдена 1 запись\n",
       ""},
      {{"find", "-f", "data.dat", "--width", "60", "иванов"},
       "",
       0,
       "позиция        1\nномер          500\nфамилия        Иванов\nимя\n",
       ""},
      {{"find", "-f", "data.dat", "петров"}, "", 1, "ничего не найдено\n", ""},
      {{"check", "-f", "data.dat"},
       "",
       0,
       "data.dat: 1 запись, действующих 1, удалённых 0\nне повреждён\n",
       ""},
      {{"export", "--frob"}, "", 2, "", "vermola-data: export: неизвестный параметр «--frob»\n"},
      {{"database", "frob"},
       "",
       2,
       "",
       "vermola-data: database: «frob» — не init, load или dump\n"},
      {{"help", "database"},
       "",
       0,
       "использование: vermola-data database [--force] [-q] init|load|dump [FILE]\n\n"
       "Работает с базой данных PostgreSQL, которую называет VERMOLA_DATABASE",
       ""},
      {{"check", "-f", "none.dat"},
       "",
       1,
       "",
       "vermola-data: none.dat: Нет такого файла или каталога\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const DataResult r = Run(c.args, russian_, c.input);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The help is wrapped by the characters a line shows, not by its bytes: Cyrillic takes two.
TEST_F(LanguageRun, RussianHelpLinesFitEightyColumns) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"help", "import"}, {"help", "find"}}) {
    const DataResult r = Run(args, russian_);
    ASSERT_EQ(r.code, 0);
    size_t columns = 0;
    size_t widest = 0;
    for (char c : r.out) {
      if (c == '\n') {
        widest = std::max(widest, columns);
        columns = 0;
      } else if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) {
        ++columns;
      }
    }
    EXPECT_LE(widest, 80u) << r.out;
    EXPECT_GT(widest, 70u) << r.out;  // and lines are filled, not broken at 40
  }
}

// gettext's choice of language: LC_ALL over LC_MESSAGES over LANG, LANGUAGE's list unless the
// locale is C; and the C locale, the one the tests run in, in English.
TEST_F(LanguageRun, TheLanguageIsTheOneTheEnvironmentNames) {
  const std::string folder = russian_[0];  // LOCPATH=...
  struct Case {
    std::vector<std::string> locale;
    bool russian;
  };
  const Case cases[] = {
      {{folder, "LANG=ru_RU.UTF-8"}, true},
      {{folder, "LANG=C", "LC_MESSAGES=ru_RU.UTF-8"}, true},
      {{folder, "LANG=ru_RU.UTF-8", "LC_ALL=C"}, false},
      {{folder, "LANG=ru_RU.UTF-8", "LC_MESSAGES=C"}, false},
      {{folder, "LANG=C.UTF-8", "LANGUAGE=ru"}, true},
      {{folder, "LANG=C", "LANGUAGE=ru"}, false},              // the C locale takes no list
      {{folder, "LANG=ru_RU.UTF-8", "LANGUAGE=de:ru"}, true},  // no German: the next
      {{folder, "LANG=ru_RU.UTF-8", "LANGUAGE=de"}, false},
      {{folder, "LANG=xx_YY.UTF-8"}, false},  // a locale the system lacks
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.locale));
    const DataResult help = Run({"help"}, c.locale);
    EXPECT_EQ(help.out.starts_with("использование:"), c.russian) << help.out.substr(0, 60);
    EXPECT_EQ(help.out.starts_with("usage:"), !c.russian) << help.out.substr(0, 60);
  }
}

// In a Russian locale of another encoding the lines for a person come out in that encoding.
TEST_F(LanguageRun, ANonUtf8LocaleGetsItsOwnEncoding) {
  const std::vector<std::string> koi8 = TestLocale("ru_RU.KOI8-R");
  if (koi8.empty()) GTEST_SKIP() << "localedef could not make ru_RU.KOI8-R for the tests";
  WriteFileBytes("bad.csv", "code,secname\n70000,Иванов\n");
  const DataResult r = Run({"import", "bad.csv"}, koi8);
  EXPECT_EQ(r.code, 1);
  const std::string utf8 =
      "bad.csv:2: code: \"70000\" — вне 0..65535\n"
      "vermola-data: bad.csv: 1 ошибка; ничего не добавлено\n";
  // What the C library's iconv makes of it; the dash, which KOI8-R lacks, as its look-alike.
  iconv_t to_koi8 = iconv_open("KOI8-R//TRANSLIT", "UTF-8");
  ASSERT_NE(to_koi8, reinterpret_cast<iconv_t>(-1));
  std::string want(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out = want.data();
  size_t out_left = want.size();
  ASSERT_NE(iconv(to_koi8, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
  iconv_close(to_koi8);
  want.resize(want.size() - out_left);
  EXPECT_EQ(r.err, want);
  EXPECT_NE(r.err.find("\xD7\xCE\xC5"), std::string::npos);  // "вне" in KOI8-R
}

// Only what is for a person changes with the language: the data's forms are byte for byte the
// same in Russian, in KOI8-R and in the C locale.
TEST_F(LanguageRun, TheDataIsTheSameInEveryLanguage) {
  ASSERT_EQ(Run({"import", "-"}, {"LC_ALL=C"},
                "code,secname,firstname,birth,medal,address\n"
                "517,Иванов,Иван,2007,1,\"Москва, ул. Мира, 1\"\n"
                "518,Петрова,Анна,2006,0,Тверь\n")
                .code,
            0);
  const std::vector<std::vector<std::string>> commands = {
      {"export", "--all"},        {"export", "--excel"},
      {"export", "--json"},       {"export", "--sql", "sqlite"},
      {"export", "--positions"},  {"report"},
      {"stats", "--csv"},         {"stats", "--json"},
      {"find", "--csv", "--all"}, {"find", "--json"}};
  std::vector<std::vector<std::string>> locales = {russian_};
  if (!TestLocale("ru_RU.KOI8-R").empty()) locales.push_back(TestLocale("ru_RU.KOI8-R"));
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(Joined(args));
    const DataResult english = Run(args, {"LC_ALL=C"});
    ASSERT_EQ(english.code, 0) << english.err;
    for (const std::vector<std::string>& locale : locales) {
      const DataResult r = Run(args, locale);
      EXPECT_EQ(r.code, 0);
      EXPECT_TRUE(r.out == english.out) << Joined(locale);
    }
  }
}

}  // namespace
