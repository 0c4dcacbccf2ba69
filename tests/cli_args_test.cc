// The command line of vermola-data: what each subcommand takes, and the one-line reasons for
// what it does not.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "text/cp866.h"

namespace {

// Taking the vector by value lets a case write its arguments as a braced list, which reads like
// the command line after the program name.
bool Parse(std::vector<std::string_view> args, Invocation* invocation, std::string* error) {
  return ParseArgs(args, invocation, error);
}

// One Invocation goes through all the parses, so the later checks also show that a parse puts back
// what an earlier one set. data_file is a.dat after the first parse and vermola.dat again after
// the second, which has no -f.
TEST(CliArgs, TakesEachSubcommandsOptions) {
  Invocation inv;
  std::string error;
  // A value may stand apart (-f a.dat), be glued to a short option (-oout.csv) or follow an equals
  // sign (--sort=). A bound with a dollar sign is hexadecimal, so $10 gives 16 below.
  ASSERT_TRUE(Parse({"export", "-f", "a.dat", "-oout.csv", "--all", "--sort=SecName:desc",
                     "--select", "birth=-5..$10"},
                    &inv, &error))
      << error;
  EXPECT_EQ(inv.command, Subcommand::kExport);
  EXPECT_EQ(inv.data_file, "a.dat");
  EXPECT_EQ(inv.output, "out.csv");
  EXPECT_TRUE(inv.all);
  EXPECT_TRUE(inv.sort.given);
  EXPECT_EQ(inv.sort.key, SortKey::kSecName);
  EXPECT_FALSE(inv.sort.ascending);
  EXPECT_EQ(inv.select.key, SortKey::kBirth);
  EXPECT_EQ(inv.select.lower, -5);
  EXPECT_EQ(inv.select.upper, 16);

  // The tilde asks for a text fragment instead of bounds. The argument comes in as UTF-8 and the
  // fragment is kept in CP866.
  ASSERT_TRUE(Parse({"report", "--select=address~Моск", "--sort", "speciality"}, &inv, &error));
  EXPECT_EQ(inv.data_file, "vermola.dat");
  EXPECT_EQ(inv.output, "");
  EXPECT_TRUE(inv.sort.ascending);
  EXPECT_EQ(inv.select.key, SortKey::kAddress);
  EXPECT_EQ(inv.select.fragment, std::string_view("Моск"_cp866));

  // A single dash is the file operand, not an option, and options may still follow it.
  ASSERT_TRUE(Parse({"import", "--dry-run", "-", "--cut"}, &inv, &error));
  EXPECT_EQ(inv.command, Subcommand::kImport);
  EXPECT_EQ(inv.csv_file, "-");
  EXPECT_TRUE(inv.dry_run && inv.cut);
  // After the double dash nothing is read as an option, so a file name may begin with a dash.
  ASSERT_TRUE(Parse({"import", "--", "-odd.csv"}, &inv, &error));
  EXPECT_EQ(inv.csv_file, "-odd.csv");

  // Help wins over the subcommand it is given with: the command is kHelp, not kCheck.
  ASSERT_TRUE(Parse({"check", "--help"}, &inv, &error));
  EXPECT_EQ(inv.command, Subcommand::kHelp);
  ASSERT_TRUE(Parse({"--version"}, &inv, &error));
  EXPECT_EQ(inv.command, Subcommand::kVersion);
}

TEST(CliArgs, RefusesWhatASubcommandDoesNotTake) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // Messages are compared whole, so rewording one means changing its case here. The bound
  // 2147483648 is one past the largest signed 32-bit number and is refused, not wrapped.
  const Case cases[] = {
      {{}, "no command given (export, report, import or check; --help lists them)"},
      {{"list"}, "'list' is not a command (export, report, import or check; --help lists them)"},
      {{"report", "--all"}, "report: unknown option '--all'"},
      {{"check", "-o", "x"}, "check: unknown option '-o'"},
      {{"export", "--cut"}, "export: unknown option '--cut'"},
      {{"export", "-f"}, "export: -f needs a value"},
      {{"export", "--all=1"}, "export: --all takes no value"},
      {{"export", "stray"}, "export: unexpected argument 'stray'"},
      {{"import"}, "import: give the CSV file, or - for standard input"},
      {{"import", "a.csv", "b.csv"}, "import: unexpected argument 'b.csv'"},
      {{"export", "--sort", "name"},
       "'name' is not a key field (code, secname, birth, school, fin, address, speciality)"},
      {{"export", "--sort", "fin:down"}, "--sort fin:down: the direction is asc or desc"},
      {{"export", "--select", "code~5"}, "--select: code is a number field: give code=LOW..HIGH"},
      {{"export", "--select", "school=1..2"},
       "--select: school is a text field: give school~TEXT"},
      {{"export", "--select", "birth=1990"},
       "--select birth=1990: give the bounds as LOW..HIGH, signed 32-bit numbers"},
      {{"export", "--select", "birth=1..2147483648"},
       "--select birth=1..2147483648: give the bounds as LOW..HIGH, signed 32-bit numbers"},
      {{"export", "--select", "secname~€"}, "--select: \"€\" (U+20AC) is not in CP866"},
      {{"export", "--select", "fin"}, "--select fin: give FIELD=LOW..HIGH or FIELD~TEXT"},
  };
  for (const Case& c : cases) {
    // Both are new for each case, so a message left by the case before cannot pass for this one.
    Invocation inv;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &inv, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
