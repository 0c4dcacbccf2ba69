// vermola-data's compact and backup killed at random moments, by SIGKILL or by a termination
// signal, as real processes: the data file is the old one or the compacted one, a backup is not
// there or whole, never anything between, and check finds nothing on either; what the user is
// told is true. An edit stopped by a signal at each of its system calls in turn, which strace
// sends: the old record or the corrected one, both live only after SIGKILL, which check names and
// the same edit made again mends. And every command of the toolbox refuses a standard output that
// is the data file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/record/applicant.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

namespace {

// A data file of count records numbered from 1, every third deleted.
std::string OldFile(int count, std::string* compacted) {
  std::string bytes;
  compacted->clear();
  for (int i = 1; i <= count; ++i) {
    const Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(i % 3 == 0),
                                       .code = static_cast<uint16_t>(i),
                                       .sec_name = "Старов",
                                       .address = "Тверь, ул. Мира, 1"});
    bytes += DataFileBytes({a});
    if (!IsDeleted(a)) *compacted += DataFileBytes({a});
  }
  return bytes;
}

class ToolboxSafety : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(ToolboxSafety, KilledAtRandomMomentsEveryFileIsTheOldOneOrTheNewOneWhole) {
  std::string compacted;
  const std::string old = OldFile(30000, &compacted);
  struct Case {
    std::vector<std::string> args;
    const char* last_words;  // after a termination signal
  };
  const Case cases[] = {
      {{"compact"}, "; nothing was changed\n"},
      {{"compact", "--backup", "old.dat"}, "; nothing was changed\n"},
      {{"backup", "copy.dat"}, "; no copy was made\n"},
  };
  // Files of the user's named like the temporaries of the data file and of the targets: none is
  // ever removed.
  std::vector<std::string> look_alikes;
  for (const char* base : {"vermola.dat", "old.dat", "copy.dat"}) {
    for (const char* end : {".new-AbC123", ".new-1234-AbC123"}) {
      look_alikes.push_back(std::string(base) + end);
      WriteFileBytes(look_alikes.back(), "a user's");
    }
  }
  std::mt19937 random(20261224);
  const int signals[] = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const bool compacts = c.args[0] == "compact";
    const std::string target = c.args.size() > 1 ? c.args.back() : "";
    WriteFileBytes("vermola.dat", old);
    const auto start = std::chrono::steady_clock::now();
    const DataResult undisturbed = RunData(c.args);
    const auto span = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(undisturbed.code, 0) << undisturbed.err;
    ASSERT_EQ(ReadFileBytes("vermola.dat"), compacts ? compacted : old);
    int new_seen = 0;
    // 24 rounds at random moments of an undisturbed run's span; on a busy machine a run can take
    // much longer than that one did, so while no kill has yet come late enough for the new file,
    // further rounds wait twice as long each time, up to 64 times (long enough for the run to end).
    double stretch = 1.0;
    for (int round = 0; round < 24 || (new_seen == 0 && round < 40); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      WriteFileBytes("vermola.dat", old);
      if (!target.empty()) unlink(target.c_str());
      const int sig = signals[round % std::size(signals)];
      DataRun run;
      run.args = c.args;
      const pid_t child = StartData(run);
      ASSERT_GT(child, 0);
      if (round >= 24 && stretch < 64) stretch *= 2;
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(
          span * stretch * std::uniform_real_distribution<double>(0, 1.2)(random)));
      kill(child, sig);
      const DataResult r = FinishData(child);
      const std::string now = ReadFileBytes("vermola.dat");
      ASSERT_TRUE(now == old || (compacts && now == compacted)) << now.size() << " bytes";
      if (compacts && now == compacted) ++new_seen;
      // A backup is not there, or it is the old file whole.
      const bool copied = !target.empty() && access(target.c_str(), F_OK) == 0;
      if (copied) {
        EXPECT_EQ(ReadFileBytes(target), old);
        EXPECT_EQ(RunData({"check", "-f", target}).code, 0);
        if (!compacts) ++new_seen;
      }
      if (compacts && now == compacted && !target.empty()) {
        EXPECT_TRUE(copied) << "compacted without the backup it was asked for";
      }
      if (r.signal != 0 && r.signal != SIGKILL) {
        // Said in its one line, unless the signal came before the program had begun to run.
        EXPECT_EQ(now, old);
        if (!r.err.empty()) {
          EXPECT_EQ(r.err, "vermola-data: interrupted by SIG" + std::string(sigabbrev_np(sig)) +
                               c.last_words);
          if (!compacts) {
            EXPECT_FALSE(copied);
          }
        }
      }
      if (r.code == 0) {
        EXPECT_EQ(r.out, undisturbed.out);
        EXPECT_EQ(now, compacts ? compacted : old);
        EXPECT_TRUE(target.empty() || copied);
      }
      EXPECT_EQ(RunData({"check"}).code, 0);
    }
    // Some kills came late enough that the new file was in place.
    EXPECT_GT(new_seen, 0);
    // Whatever the kills left beside the files, the next run removes.
    WriteFileBytes("vermola.dat", old);
    std::vector<std::string> args = c.args;
    args.push_back("--force");
    ASSERT_EQ(RunData(args).code, 0);
    for (const std::string& base : {std::string("vermola.dat"), target}) {
      if (base.empty()) continue;
      const std::vector<std::string> left = NamesStartingWith(base + ".new-");
      for (const std::string& name : left) {
        EXPECT_NE(std::find(look_alikes.begin(), look_alikes.end(), name), look_alikes.end())
            << name << " left";
      }
      EXPECT_EQ(left.size(), 2u) << "a file of the user's removed";
    }
  }
  for (const std::string& name : look_alikes) EXPECT_EQ(ReadFileBytes(name), "a user's");
}

// The system calls that a run of vermola-data with args makes, by name, and how many of each.
std::map<std::string, int> SystemCallsOf(const std::vector<std::string>& args) {
  DataRun traced;
  traced.program = "/usr/bin/strace";
  traced.args = {"-f", "-o", "trace.txt", VERMOLA_DATA_BINARY};
  traced.args.insert(traced.args.end(), args.begin(), args.end());
  EXPECT_EQ(RunData(traced).code, 0);
  std::map<std::string, int> calls;
  const std::string trace = ReadFileBytes("trace.txt");
  for (size_t at = 0; at < trace.size();) {
    const size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string line = trace.substr(at, end - at);
    at = end + 1;
    // "PID name(arguments) = result"; not the resumption of a call, a signal or the end.
    const size_t name = line.find_first_not_of(' ', line.find(' '));
    const size_t open = line.find('(', name);
    if (name == std::string::npos || open == std::string::npos || line[name] == '<' ||
        line[name] == '-' || line[name] == '+') {
      continue;
    }
    ++calls[line.substr(name, open - name)];
  }
  unlink("trace.txt");
  return calls;
}

TEST_F(ToolboxSafety, AnEditStoppedAtAnySystemCallIsTheOldRecordOrTheCorrectedOne) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  const Applicant first = MakeApplicant({.code = 5, .sec_name = "Орлов", .birth = 2006});
  const Applicant record = MakeApplicant({.code = 6, .sec_name = "Зайцев", .birth = 2007});
  const Applicant last = MakeApplicant({.code = 7, .sec_name = "Белова", .birth = 2005});
  Applicant corrected = record;
  SetNumber(&corrected, Birth, 1999);
  Applicant marked = record;
  SetFlag(&marked, Deleted, 1);
  const std::string old = DataFileBytes({first, record, last});
  const std::string done = DataFileBytes({first, marked, last, corrected});
  const std::string both = DataFileBytes({first, record, last, corrected});
  // What the data file holds, by name.
  const auto state = [&](const std::string& bytes) -> std::string {
    if (bytes == old) return "old";
    if (bytes == done) return "done";
    if (bytes == both) return "both live";
    return std::to_string(bytes.size()) + " other bytes";
  };
  const std::vector<std::string> edit = {"edit", "2", "--set", "birth=1999"};
  const std::string said =
      "record 2 of vermola.dat corrected: it is now record 4, and record 2 is marked deleted";
  WriteFileBytes("vermola.dat", old);
  const std::map<std::string, int> calls = SystemCallsOf(edit);
  ASSERT_GT(calls.count("fdatasync"), 0u);
  ASSERT_EQ(ReadFileBytes("vermola.dat"), done);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const std::string name = sigabbrev_np(sig);
    SCOPED_TRACE("SIG" + name);
    int changed_and_said = 0;
    int both_live = 0;
    for (const auto& [call, count] : calls) {
      for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(call + " " + std::to_string(n));
        WriteFileBytes("vermola.dat", old);
        DataRun traced;
        traced.program = "/usr/bin/strace";
        traced.args = {"-f",
                       "-o",
                       "/dev/null",
                       "-e",
                       "inject=" + call + ":signal=" + name + ":when=" + std::to_string(n),
                       VERMOLA_DATA_BINARY};
        traced.args.insert(traced.args.end(), edit.begin(), edit.end());
        const DataResult r = RunData(traced);
        const std::string now = state(ReadFileBytes("vermola.dat"));
        if (sig == SIGKILL) {
          ASSERT_TRUE(now == "old" || now == "done" || now == "both live") << now;
          if (now == "both live") {
            // Named by check, as the correction cut short that it is.
            ++both_live;
            const DataResult checked = RunData({"check"});
            EXPECT_EQ(checked.code, 1);
            EXPECT_NE(checked.out.find("records 2 and 4, both live, of registration number 6, "
                                       "differ only in birth"),
                      std::string::npos)
                << checked.out;
          }
        } else if (r.err.empty()) {
          // Before the program had begun to run, or at its very end.
          EXPECT_TRUE(now == "old" || (now == "done" && r.out == said + "\n")) << now << r.out;
        } else if (now == "old") {
          EXPECT_EQ(r.err, "vermola-data: interrupted by SIG" + name + "; nothing changed\n");
        } else {
          // Held from the first write to the last sync, and said once the change was whole.
          EXPECT_EQ(now, "done");
          EXPECT_EQ(r.err, "vermola-data: interrupted by SIG" + name + "; " + said + "\n");
          ++changed_and_said;
        }
        // The same edit once more ends with the record corrected once, whatever came before.
        const DataResult again = RunData(edit);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(state(ReadFileBytes("vermola.dat")), "done");
      }
    }
    if (sig == SIGKILL) {
      EXPECT_GT(both_live, 0) << "no kill fell between the two writes";
    } else {
      EXPECT_GT(changed_and_said, 0) << "no signal fell while the change was written";
    }
  }
}

TEST_F(ToolboxSafety, StandardOutputOnTheDataFileIsRefusedByEveryCommand) {
  std::string compacted;
  const std::string data = OldFile(5, &compacted);
  const std::vector<std::vector<std::string>> commands = {
      {"find"},          {"find", "--csv"},   {"stats"},   {"edit", "1", "--set", "birth=2000"},
      {"undelete", "3"}, {"backup", "b.dat"}, {"compact"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    WriteFileBytes("vermola.dat", data);
    const int appended = open("vermola.dat", O_WRONLY | O_APPEND | O_CLOEXEC);
    DataRun run;
    run.args = args;
    run.output_fd = appended;
    const DataResult r = RunData(run);
    close(appended);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), data);
    EXPECT_NE(r.err.find("is the data file"), std::string::npos) << r.err;
  }
  EXPECT_NE(access("b.dat", F_OK), 0);
}

}  // namespace
