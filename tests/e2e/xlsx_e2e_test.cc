// The road through a spreadsheet that nobody here wrote, end to end: vermola-data's .xlsx opened
// and saved by LibreOffice (headless, converted to its own format and back to .xlsx, with a
// profile and a home of the test's own, since the tests run in parallel and maybe as root), then
// imported back. Nothing comes back changed: the texts that a spreadsheet takes for numbers,
// dates, percentages, fractions, times and booleans stay texts, and an export with positions
// has nothing to correct.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;       // the exit status, -1 when the command did not exit
  std::string output;  // standard output and standard error
};

// Runs command through the shell in dir.
Outcome RunIn(const fs::path& dir, const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(("cd '" + dir.string() + "' && " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
    outcome.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A fresh folder under /tmp, removed with all in it.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/vermola-xlsx-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The applicants whose texts a spreadsheet would take for something else, had they not been
// text cells: a speciality's code as a date, leading zeros, a percentage, a fraction, a
// number in E notation, a time, a Russian Excel's boolean and decimal comma, a formula, a
// dollar amount, blanks at both ends.
std::vector<Applicant> Applicants() {
  return {
      MakeApplicant({.code = 517,
                     .sec_name = "Иванов",
                     .first_name = "007",
                     .patronymic = "0012",
                     .birth = 2007,
                     .school = "Школа № 57",
                     .fin = 2024,
                     .address = "ул. Заречная, 58-251",
                     .medal = 1,
                     .speciality = "09.03.01"}),
      MakeApplicant({.deleted = 1, .code = 518, .sec_name = "Петрова", .speciality = "03/09/01"}),
      MakeApplicant({.code = 519,
                     .sec_name = "ИСТИНА",
                     .first_name = "15%",
                     .patronymic = "1/2",
                     .birth = 2006,
                     .school = "=1+1",
                     .fin = 2023,
                     .address = "12:30",
                     .speciality = "1E5"}),
      MakeApplicant({.code = 65535,
                     .sec_name = " Ёлкина ",
                     .first_name = "1,5",
                     .patronymic = "TRUE",
                     .birth = 2005,
                     .school = "'quoted",
                     .address = "$100",
                     .speciality = "-5"}),
  };
}

class XlsxRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty()) << "no scratch folder";
    if (RunIn(dir_.path(), "command -v soffice").code != 0) {
      GTEST_SKIP() << "soffice (Debian: libreoffice-calc-nogui) is missing";
    }
    std::ofstream(dir_.path() / "vermola.dat", std::ios::binary) << DataFileBytes(Applicants());
  }

  // Has LibreOffice open the workbook in, save it as its own, open that and save it as .xlsx;
  // returns the name of the .xlsx it wrote.
  fs::path ThroughLibreOffice(const std::string& in) {
    const fs::path dir = dir_.path();
    fs::create_directories(dir / "home");
    const std::string office = "HOME='" + (dir / "home").string() +
                               "' timeout 300 soffice '-env:UserInstallation=file://" +
                               (dir / "profile").string() + "' --headless --convert-to ";
    const Outcome ods = RunIn(dir, office + "ods --outdir ods " + in);
    EXPECT_EQ(ods.code, 0) << ods.output;
    const fs::path stem = fs::path(in).stem();
    const Outcome xlsx = RunIn(dir, office + "xlsx --outdir back ods/" + stem.string() + ".ods");
    EXPECT_EQ(xlsx.code, 0) << xlsx.output;
    return dir / "back" / (stem.string() + ".xlsx");
  }

  Scratch dir_;
};

const std::string kData = VERMOLA_DATA_BINARY;

TEST_F(XlsxRoundTrip, ASpreadsheetsOpenAndSaveChangesNothing) {
  const fs::path dir = dir_.path();
  ASSERT_EQ(RunIn(dir, kData + " export --xlsx -o live.xlsx").code, 0);
  ASSERT_EQ(RunIn(dir, kData + " export --xlsx --positions -o positions.xlsx").code, 0);

  // The live records come back byte for byte.
  const fs::path live = ThroughLibreOffice("live.xlsx");
  ASSERT_TRUE(fs::exists(live)) << "LibreOffice wrote no .xlsx";
  ASSERT_NE(Bytes(live), Bytes(dir / "live.xlsx")) << "the file is LibreOffice's own";
  const Outcome imported = RunIn(dir, kData + " import -f back.dat back/live.xlsx");
  EXPECT_EQ(imported.code, 0) << imported.output;
  EXPECT_EQ(imported.output, "3 records added to back.dat\n");
  std::vector<Applicant> live_records = Applicants();
  live_records.erase(live_records.begin() + 1);
  EXPECT_EQ(Bytes(dir / "back.dat"), DataFileBytes(live_records));

  // And with positions there is nothing to correct.
  ThroughLibreOffice("positions.xlsx");
  const Outcome dry = RunIn(dir, kData + " import --dry-run back/positions.xlsx");
  EXPECT_EQ(dry.code, 0) << dry.output;
  EXPECT_EQ(dry.output,
            "back/positions.xlsx read as an .xlsx workbook, its first sheet \"applicants\"\n"
            "3 rows checked: an import would correct 0 records and add 0; 3 rows are as their "
            "records are; nothing was added (--dry-run)\n");
  const Outcome applied = RunIn(dir, kData + " import back/positions.xlsx");
  EXPECT_EQ(applied.output, "vermola.dat: every row is as its record is; nothing was changed\n");
  EXPECT_EQ(Bytes(dir / "vermola.dat"), DataFileBytes(Applicants()));
}

}  // namespace
