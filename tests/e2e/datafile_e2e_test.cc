// The real program under strace, which fails the first open of vermola.dat with EIO: the add
// command reports the error and the records survive it; the next add appends to them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/support/records.h"

namespace {

// A script that runs the program under strace with the fault; its directory goes with it.
class StraceWrapper {
 public:
  StraceWrapper() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vermola-strace-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
    dir_ = pattern;
    path_ = dir_ + "/vermola-eio";
    std::ofstream(path_) << "#!/bin/sh\nexec strace -f -o /dev/null -P vermola.dat "
                         << "-e inject=openat:error=EIO:when=1 " << VermolaBinary() << "\n";
    chmod(path_.c_str(), 0755);
  }
  ~StraceWrapper() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// True when strace can trace a program here; otherwise false with the reason.
bool StraceWorks(std::string* why) {
  if (std::system("strace -f -o /dev/null true > /dev/null 2>&1") == 0) return true;
  *why = "strace is missing or may not trace here (ptrace refused)";
  return false;
}

TEST(DataFileE2e, OpenThatFailsOnceLeavesTheRecords) {
  std::string why;
  if (!TmuxAvailable(&why) || !StraceWorks(&why)) GTEST_SKIP() << why;
  StraceWrapper wrapper;
  PaneOptions options;
  options.program = wrapper.path();
  TmuxPane pane(options);
  ASSERT_TRUE(AtMenu(pane)) << pane.Screen();
  const std::string before = DataFileBytes({MakeApplicant({.code = 5, .sec_name = "Иванов"}),
                                            MakeApplicant({.code = 6, .sec_name = "Петров"})});
  std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << before;

  pane.SendKeys({"2"});
  ASSERT_TRUE(pane.WaitForText("Ошибка ввода-вывода")) << pane.Screen();
  ASSERT_TRUE(pane.WaitForText(kPause)) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("Вводите данные"), std::string::npos) << "no form after the error";
  EXPECT_EQ(pane.ReadFile("vermola.dat"), before);

  // The open works again: the record goes after the two.
  ASSERT_TRUE(BackAtMenu(pane)) << pane.Screen();
  pane.SendKeys({"2"});
  ASSERT_TRUE(Answer(pane, "Регистрационный номер: ", "8"));
  ASSERT_TRUE(Answer(pane, "Фамилия:               ", "Новиков"));
  for (const char* label : {"Имя:                   ", "Отчество:              "}) {
    ASSERT_TRUE(Answer(pane, label, ""));
  }
  ASSERT_TRUE(Answer(pane, "Год рождения:          ", "0"));
  ASSERT_TRUE(Answer(pane, "Учебное заведение:     ", ""));
  ASSERT_TRUE(Answer(pane, "Год окончания:         ", "0"));
  ASSERT_TRUE(Answer(pane, "Адрес:                 ", ""));
  ASSERT_TRUE(Press(pane, "Медаль [y/n] ?", "Escape"));
  ASSERT_TRUE(Answer(pane, "Специальность:         ", ""));
  ASSERT_TRUE(Press(pane, "Продолжить ввод [y/n] ?", "Escape"));
  ASSERT_TRUE(pane.WaitForText(kPause)) << pane.Screen();
  EXPECT_EQ(pane.ReadFile("vermola.dat"),
            before + DataFileBytes({MakeApplicant({.code = 8, .sec_name = "Новиков"})}));
  ASSERT_TRUE(BackAtMenu(pane)) << pane.Screen();
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
}

}  // namespace
