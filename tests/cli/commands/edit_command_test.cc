// vermola-data edit and undelete run as processes on a small file: positions at both ends, a
// deleted record, a shared number, a damaged length, a partial record at the end, an empty and a
// missing file; edit through --set and through a scripted editor (EDITOR set to a small shell
// script), its faults, its question, and a record changed by another program while it is open;
// an edit made already or cut short, made again; signals while the editor is open, at the
// question, and a reader gone before the closing line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

namespace {

Applicant Ivanov() {
  return MakeApplicant({.code = 517,
                        .sec_name = "Иванов",
                        .first_name = "Иван",
                        .birth = 2007,
                        .fin = 2024,
                        .medal = 1,
                        .speciality = "Физика"});
}
Applicant Petrova() {
  return MakeApplicant({.deleted = 1, .code = 518, .sec_name = "Петрова", .birth = 2006});
}
Applicant Yolkin() { return MakeApplicant({.code = 517, .sec_name = "Ёлкин", .birth = 2005}); }
Applicant Damaged() {
  Applicant a = MakeApplicant({.code = 519, .sec_name = "Сидоровааааааааааааа", .birth = 2007});
  a.bytes[SecName.offset] = 200;
  return a;
}
Applicant Last() { return MakeApplicant({.code = 520, .sec_name = "Орлова", .birth = 2006}); }

const std::string kPartial(50, 'x');

std::string Fixture() {
  return DataFileBytes({Ivanov(), Petrova(), Yolkin(), Damaged(), Last()}) + kPartial;
}

Applicant Marked(Applicant a, uint8_t deleted = 1) {
  SetFlag(&a, Deleted, deleted);
  return a;
}

// The file after a correction of the record at position (from 1) into corrected: that record
// marked deleted, corrected appended over the partial record.
std::string Corrected(int position, const Applicant& corrected) {
  std::vector<Applicant> records = {Ivanov(), Petrova(), Yolkin(), Damaged(), Last()};
  records[position - 1] = Marked(records[position - 1]);
  std::string bytes;
  for (const Applicant& a : records) bytes += DataFileBytes({a});
  return bytes + DataFileBytes({corrected});
}

// Sets an environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A shell script in the current directory, made executable, for an editor; its path.
std::string Script(const ScopedTempDir& dir, const std::string& name, const std::string& body) {
  WriteFileBytes(name, "#!/bin/sh\n" + body);
  chmod(name.c_str(), 0755);
  return dir.path() + "/" + name;
}

Applicant IvanovFinishing(uint16_t fin) {
  Applicant a = Ivanov();
  SetNumber(&a, Fin, fin);
  return a;
}

class EditCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes("vermola.dat", Fixture());
    tmp_ = std::make_unique<ScopedEnv>("TMPDIR", dir_.path());
    for (const char* name : {"VISUAL", "EDITOR"}) unsetenv(name);
  }
  ScopedTempDir dir_;
  std::unique_ptr<ScopedEnv> tmp_;
};

TEST_F(EditCommand, SetCorrectsTheRecordAtAPosition) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // or the standard error's last line, when code is not 0
    std::function<std::string()> file;
  };
  const auto as_before = [] { return Fixture(); };
  const Case cases[] = {
      // The first and the last record; the corrected one goes over the partial record.
      {{"1", "--set", "birth=2008", "--set", "Speciality=Химия"},
       0,
       "record 1 of vermola.dat corrected: it is now record 6, and record 1 is marked deleted",
       [] {
         return Corrected(1, MakeApplicant({.code = 517,
                                            .sec_name = "Иванов",
                                            .first_name = "Иван",
                                            .birth = 2008,
                                            .fin = 2024,
                                            .medal = 1,
                                            .speciality = "Химия"}));
       }},
      {{"5", "--set", "code=521"},
       0,
       "record 5 of vermola.dat corrected: it is now record 6, and record 5 is marked deleted",
       [] {
         return Corrected(5, MakeApplicant({.code = 521, .sec_name = "Орлова", .birth = 2006}));
       }},
      // The second record of a shared number; a damaged length stored whole again.
      {{"3", "--set", "secname=Ёлкина", "--set", "medal=1"},
       0,
       "record 3 of vermola.dat corrected: it is now record 6, and record 3 is marked deleted",
       [] {
         return Corrected(
             3, MakeApplicant({.code = 517, .sec_name = "Ёлкина", .birth = 2005, .medal = 1}));
       }},
      {{"4", "--set", "birth=2006"},
       0,
       "record 4 of vermola.dat corrected: it is now record 6, and record 4 is marked deleted",
       [] {
         return Corrected(
             4, MakeApplicant({.code = 519, .sec_name = "Сидоровааааааааааааа", .birth = 2006}));
       }},
      // Values as they are change nothing.
      {{"1", "--set", "secname=Иванов", "--set", "medal=1"},
       0,
       "record 1 of vermola.dat is unchanged; nothing was written",
       as_before},
      {{"2", "--set", "birth=2001"},
       1,
       "vermola-data: record 2 of vermola.dat is deleted; vermola-data undelete 2 brings it back "
       "first",
       as_before},
      {{"6", "--set", "birth=2001"},
       1,
       "vermola-data: vermola.dat holds 5 records; there is no record 6",
       as_before},
      {{"1", "--set", "birth=20о7", "--set", "secname=Александрова-Петровская"},
       1,
       "vermola-data: record 1 of vermola.dat: nothing changed",
       as_before},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"edit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    WriteFileBytes("vermola.dat", Fixture());
    const DataResult r = RunData(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string& said = c.code == 0 ? r.out : r.err;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.substr(said.rfind('\n', said.size() - 2) + 1), c.out + "\n") << said;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.file());
  }
  // Every refused value is said with its field.
  WriteFileBytes("vermola.dat", Fixture());
  EXPECT_EQ(
      RunData({"edit", "1", "--set", "birth=20о7", "--set", "secname=Александрова-Петровская"}).err,
      "--set secname: 23 characters where the field holds 20\n"
      "--set birth: \"20о7\" is not a decimal number\n"
      "vermola-data: record 1 of vermola.dat: nothing changed\n");
}

TEST_F(EditCommand, WhatItDoesNotTake) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"edit"},
                                             {"edit", "0"},
                                             {"edit", "x1"},
                                             {"edit", "-3"},
                                             {"edit", "1", "2"},
                                             {"edit", "1", "--set", "nick=1"},
                                             {"edit", "1", "--set", "birth"},
                                             {"edit", "1", "--set", "birth=1", "--set", "BIRTH=2"},
                                             {"undelete"},
                                             {"undelete", "0"},
                                             {"edit", "1", "--set", "deleted=0"}}) {
    SCOPED_TRACE(args.back());
    const DataResult r = RunData(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), Fixture());
  }
  WriteFileBytes("empty.dat", "");
  for (const char* command : {"edit", "undelete"}) {
    SCOPED_TRACE(command);
    DataResult r = RunData({command, "1", "-f", "empty.dat"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("vermola-data: empty.dat ") +
                         (command[0] == 'e' ? "holds 0 records; there is no record 1\n"
                                            : "has no record 1\n"));
    r = RunData({command, "1", "-f", "none.dat"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vermola-data: none.dat: No such file or directory\n");
  }
}

TEST_F(EditCommand, UndeleteBringsBackADeletedRecordOnly) {
  Applicant flagged = Last();
  SetFlag(&flagged, Deleted, 2);  // any byte but 0 is deleted
  const std::string before = DataFileBytes({Ivanov(), Petrova(), Yolkin(), Damaged(), flagged});
  struct Case {
    const char* position;
    int code;
    std::string said;
  };
  const Case cases[] = {
      {"2", 0, "record 2 of vermola.dat undeleted: it is live again\n"},
      {"5", 0, "record 5 of vermola.dat undeleted: it is live again\n"},
      {"1", 1, "vermola-data: record 1 of vermola.dat is live; nothing to undelete\n"},
      {"6", 1, "vermola-data: vermola.dat has no record 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    WriteFileBytes("vermola.dat", before);
    const DataResult r = RunData({"undelete", c.position});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(c.code == 0 ? r.out : r.err, c.said);
    if (c.code == 0) {
      // Only the Deleted byte changed: everything else as stored.
      std::string want = before;
      want[static_cast<size_t>(std::stoi(c.position) - 1) * kApplicantSize] = 0;
      EXPECT_EQ(ReadFileBytes("vermola.dat"), want);
    } else {
      EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
    }
  }
}

TEST_F(EditCommand, TheEditorOfTheUsersChoice) {
  const std::string fin = Script(dir_, "fin.sh", "sed -i 's/^fin: .*/fin: 2030/' \"$1\"\n");
  struct Case {
    const char* visual;  // null: not set
    const char* editor;
    int code;
    std::string said;
    std::string file;
  };
  const std::string corrected = Corrected(1, IvanovFinishing(2030));
  const std::string done =
      "record 1 of vermola.dat corrected: it is now record 6, and record 1 is marked deleted\n";
  const Case cases[] = {
      {nullptr, fin.c_str(), 0, done, corrected},
      {fin.c_str(), "false", 0, done, corrected},  // VISUAL before EDITOR
      {"", fin.c_str(), 0, done, corrected},       // an empty one counts as not set
      // A command line with arguments, the file's name given after them.
      {nullptr, "sed -i 's/^fin: .*/fin: 2030/'", 0, done, corrected},
      {nullptr, "false", 1, "vermola-data: the editor ended with exit status 1; nothing changed\n",
       Fixture()},
      {nullptr, "true", 0, "record 1 of vermola.dat is unchanged; nothing was written\n",
       Fixture()},
      {nullptr, "no-such-editor-anywhere", 1,
       "vermola-data: the editor \"no-such-editor-anywhere\" could not be run (exit status 127); "
       "nothing changed\n",
       Fixture()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    WriteFileBytes("vermola.dat", Fixture());
    unsetenv("VISUAL");
    if (c.visual != nullptr) setenv("VISUAL", c.visual, 1);
    ScopedEnv editor("EDITOR", c.editor);
    const DataResult r = RunData({"edit", "1"});
    unsetenv("VISUAL");
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.out, c.said);
    } else {
      EXPECT_EQ(r.err.substr(r.err.rfind("vermola-data: ")), c.said);
    }
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.file);
    // The editor's file is gone again.
    EXPECT_EQ(NamesStartingWith("vermola-record-"), std::vector<std::string>{});
  }
}

TEST_F(EditCommand, AFaultIsShownWithItsLineAndTheFileOfferedAgain) {
  // The first save holds a fault; the second, if asked for, mends it.
  const std::string editor =
      Script(dir_, "twice.sh",
             "if [ -e second ]; then sed -i 's/^fin: .*/fin: 2030/' \"$1\"; "
             "else touch second; sed -i 's/^fin: .*/fin: 20x0/' \"$1\"; fi\n");
  ScopedEnv env("EDITOR", editor);
  struct Case {
    std::string answer;
    int code;
    std::string file;
  };
  const Case cases[] = {
      {"y\n", 0, Corrected(1, IvanovFinishing(2030))},
      {"\n", 0, Corrected(1, IvanovFinishing(2030))},
      {"n\n", 1, Fixture()},
      {"", 1, Fixture()},  // no one to answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteFileBytes("vermola.dat", Fixture());
    unlink("second");
    const DataResult r = RunData({"edit", "1"}, c.answer);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find("line 13: fin: \"20x0\" is not a decimal number\nEdit again? [Y/n] "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.file);
    const std::vector<std::string> kept = NamesStartingWith("vermola-record-");
    if (c.code == 0) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    // Given up: the edit is kept, and its name said.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(r.err.find("nothing changed; the edit is kept in " + dir_.path() + "/" + kept[0]),
              std::string::npos)
        << r.err;
    EXPECT_NE(ReadFileBytes(kept[0]).find("\nfin: 20x0\n"), std::string::npos);
    unlink(kept[0].c_str());
  }
}

TEST_F(EditCommand, ARecordChangedMeanwhileIsLeftAlone) {
  // While the editor is open, another copy corrects the same record.
  const std::string editor =
      Script(dir_, "meanwhile.sh",
             std::string(VERMOLA_DATA_BINARY) + " edit 1 --set fin=1999 >/dev/null\n" +
                 "sed -i 's/^fin: .*/fin: 2030/' \"$1\"\n");
  ScopedEnv env("EDITOR", editor);
  const DataResult r = RunData({"edit", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vermola-data: record 1 of vermola.dat was changed or deleted by another "
                       "program since the edit began; nothing changed; the edit is kept in "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), Corrected(1, IvanovFinishing(1999)));
}

}  // namespace

namespace {

// Waits, up to 20 seconds, until the file name holds a text that ends with end; true when it
// does.
bool SoonHolds(const std::string& name, const std::string& end) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadFileBytes(name).ends_with(end)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(EditCommand, AnEditMadeAlreadyIsSaidSoAndOneCutShortIsFinished) {
  const std::string done = Corrected(1, IvanovFinishing(2030));
  // Killed between its writes: the corrected record stored, the old one still live.
  const std::string cut_short =
      Fixture().substr(0, size_t{5} * kApplicantSize) + DataFileBytes({IvanovFinishing(2030)});
  struct Case {
    const char* name;
    std::string before;
    const char* fin;
    int code;
    std::string said;  // the last line of the output or, when code is 1, of the error
    std::string after;
  };
  const Case cases[] = {
      {"made already", done, "fin=2030", 0,
       "record 1 of vermola.dat was corrected already: it is record 6, and record 1 is marked "
       "deleted; nothing changed",
       done},
      {"cut short", cut_short, "fin=2030", 0,
       "record 1 of vermola.dat corrected: record 6 held the correction already (an edit cut "
       "short stored it), and record 1 is now marked deleted",
       done},
      // Another correction of a record corrected already: the earlier one is named, of the two
      // live records of its number (record 3 is another applicant's).
      {"another correction", done, "fin=2031", 1,
       "vermola-data: record 1 of vermola.dat is deleted (record 6, of its registration number "
       "and different in 1 field, may be its correction); vermola-data undelete 1 brings it "
       "back first",
       done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("vermola.dat", c.before);
    const DataResult r = RunData({"edit", "1", "--set", c.fin});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(c.code == 0 ? r.out : r.err, c.said + "\n");
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.after);
  }
}

TEST_F(EditCommand, ASignalThatEndsTheProgramEndsTheEditorAndRemovesItsFile) {
  const std::string open = Script(dir_, "open.sh", "echo $$ > editor.pid\nexec sleep 60\n");
  // One that takes no SIGTERM, so that only SIGKILL ends it.
  const std::string stubborn =
      Script(dir_, "stubborn.sh", "trap '' TERM HUP\necho $$ > editor.pid\nexec sleep 60\n");
  const std::string faulty =
      Script(dir_, "faulty.sh", "echo $$ > editor.pid\nsed -i 's/^fin: .*/fin: 20x0/' \"$1\"\n");
  struct Case {
    int sig;
    const char* name;  // as the message names it
    const std::string& editor;
    bool asks;  // the editor ends at once, on a fault, and the question waits for an answer
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM", open, false},
      {SIGHUP, "SIGHUP", open, false},
      {SIGUSR1, "SIGUSR1", open, false},
      {SIGRTMIN + 2, "SIGRTMIN+2", open, false},
      {32, "signal 32", open, false},
      {SIGTERM, "SIGTERM", stubborn, false},
      {SIGTERM, "SIGTERM", faulty, true},
      {SIGINT, "SIGINT", faulty, true},
      {SIGRTMAX - 1, "SIGRTMAX-1", faulty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.editor);
    WriteFileBytes("vermola.dat", Fixture());
    unlink("editor.pid");
    ScopedEnv env("EDITOR", c.editor);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);  // held open: the question waits
    DataRun run;
    run.args = {"edit", "1"};
    run.input_fd = answer[0];
    const pid_t child = StartData(run);
    close(answer[0]);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(SoonHolds("editor.pid", "\n"));
    const pid_t editor = std::stoi(ReadFileBytes("editor.pid"));
    if (c.asks) {
      ASSERT_TRUE(SoonHolds(".err-" + std::to_string(child), "Edit again? [Y/n] "));
    }
    // The applicant's data, in the editor's file, while the edit is open.
    EXPECT_EQ(NamesStartingWith("vermola-record-").size(), 1u);
    kill(child, c.sig);
    const DataResult r = FinishData(child);
    close(answer[1]);
    EXPECT_EQ(r.signal, c.sig);
    EXPECT_TRUE(r.err.ends_with("vermola-data: interrupted by " + std::string(c.name) +
                                "; nothing changed\n"))
        << r.err;
    EXPECT_EQ(NamesStartingWith("vermola-record-"), std::vector<std::string>{});
    EXPECT_TRUE(Gone(editor));
    EXPECT_EQ(ReadFileBytes("vermola.dat"), Fixture());
  }
}

TEST_F(EditCommand, CtrlCAndCtrlBackslashAreTheEditorsWhileItIsOpen) {
  // The editor gets the signals as the program got them: SIGINT, SIGPIPE and SIGXFSZ not
  // ignored (bits 2, 13 and 25 of the mask of ignored signals).
  const std::string editor =
      Script(dir_, "go.sh",
             "grep SigIgn /proc/$$/status > ignored.txt\necho $$ > editor.pid\n"
             "while [ ! -e go ]; do sleep 0.05; done\nsed -i 's/^fin: .*/fin: 2030/' \"$1\"\n");
  ScopedEnv env("EDITOR", editor);
  DataRun run;
  run.args = {"edit", "1"};
  const pid_t child = StartData(run);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(SoonHolds("editor.pid", "\n"));
  kill(child, SIGINT);
  kill(child, SIGQUIT);
  WriteFileBytes("go", "");
  const DataResult r = FinishData(child);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), Corrected(1, IvanovFinishing(2030)));
  const std::string ignored = ReadFileBytes("ignored.txt");
  const unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGINT - 1) | 1ull << (SIGPIPE - 1) | 1ull << (SIGXFSZ - 1)), 0u)
      << ignored;
}

TEST_F(EditCommand, AReaderGoneBeforeTheClosingLineLeavesTheChangeMadeAndSaid) {
  // edit ... | head -0: the change is made, and the run is a success.
  struct Case {
    std::vector<std::string> args;
    std::string after;
  };
  std::string undeleted = Fixture();
  undeleted[kApplicantSize] = 0;
  const Case cases[] = {
      {{"edit", "1", "--set", "fin=2030"}, Corrected(1, IvanovFinishing(2030))},
      {{"undelete", "2"}, undeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    WriteFileBytes("vermola.dat", Fixture());
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);
    DataRun run;
    run.args = c.args;
    run.output_fd = gone[1];
    const DataResult r = RunData(run);
    close(gone[1]);
    EXPECT_EQ(r.code, 0) << r.signal << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.after);
  }
}

}  // namespace
