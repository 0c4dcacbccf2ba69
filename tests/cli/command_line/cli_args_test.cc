// The command line of vermola-data: what each command takes, wherever the options stand, the
// help asked for in every way, the one-line reasons for what it does not take, and the help's
// width.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/args.h"
#include "cli/command_line/command_table.h"
#include "text/cp866.h"

namespace {

// Checks the command-line parser by giving it argument lists, without the program's name in front,
// and comparing the Invocation it fills or the error text it returns. Accepted lines are compared
// field by field. Refused ones must return false with a message that mostly has to match to the
// letter, so rewording a message means changing the tables here. Several tests parse repeatedly
// into one Invocation, which works only because a successful parse puts the fields it is not given
// back to their defaults. The last test walks the program's own tables of commands and options to
// check the help texts built for them.
bool Parse(const std::vector<std::string_view>& args, Invocation* invocation, std::string* error) {
  return ParseArgs(args, invocation, error);
}

TEST(CliArgs, TakesEachCommandsOptions) {
  Invocation inv;
  std::string error;
  // One line mixes the ways a value can be attached: as the next word, run on to a short option
  // (-oout.csv), and after an equals sign. Key names are matched whatever their case, so SecName
  // is secname. In the range, the bounds part at the two dots, a minus sign is allowed, and a
  // dollar sign marks hexadecimal: $10 is 16.
  ASSERT_TRUE(Parse({"export", "-f", "a.dat", "-oout.csv", "--all", "--sort=SecName:desc",
                     "--select", "birth=-5..$10"},
                    &inv, &error))
      << error;
  EXPECT_EQ(inv.action, Invocation::Action::kRun);
  EXPECT_EQ(inv.command, "export");
  EXPECT_EQ(inv.data_file, "a.dat");
  EXPECT_EQ(inv.output, "out.csv");
  EXPECT_TRUE(inv.all);
  EXPECT_TRUE(inv.sort.given);
  EXPECT_EQ(inv.sort.key, SortKey::kSecName);
  EXPECT_FALSE(inv.sort.ascending);
  EXPECT_EQ(inv.select.key, SortKey::kBirth);
  EXPECT_EQ(inv.select.lower, -5);
  EXPECT_EQ(inv.select.upper, 16);
  // No format option was given, so these two are the defaults: CSV with a comma.
  EXPECT_EQ(inv.format, ExportFormat::kCsv);
  EXPECT_EQ(inv.delimiter, ',');

  // The same Invocation is parsed into again. The file, output and descending sort of the first
  // line must not survive: the data file goes back to vermola.dat, the output to empty and the
  // direction to ascending.
  ASSERT_TRUE(Parse({"report", "--select=address~Моск", "--sort", "speciality"}, &inv, &error));
  EXPECT_EQ(inv.data_file, "vermola.dat");
  EXPECT_EQ(inv.output, "");
  EXPECT_TRUE(inv.sort.ascending);
  EXPECT_EQ(inv.select.key, SortKey::kAddress);
  // The fragment is held in CP866, not in the encoding it was typed in, so it is compared with a
  // CP866 literal.
  EXPECT_EQ(inv.select.fragment, std::string_view("Моск"_cp866));

  // A lone dash is an argument, not an option, and an option may still follow it.
  ASSERT_TRUE(Parse({"import", "--dry-run", "-", "--cut"}, &inv, &error));
  EXPECT_EQ(inv.command, "import");
  EXPECT_EQ(inv.csv_file, "-");
  EXPECT_TRUE(inv.dry_run && inv.cut);
  // After a bare -- a word that begins with a dash is an ordinary argument, here a file name.
  ASSERT_TRUE(Parse({"import", "--", "-odd.csv"}, &inv, &error));
  EXPECT_EQ(inv.csv_file, "-odd.csv");

  // One value for both bounds; a flag given twice is still the flag.
  ASSERT_TRUE(Parse({"export", "--select", "birth=2007", "--all", "--all"}, &inv, &error));
  EXPECT_EQ(inv.select.lower, 2007);
  EXPECT_EQ(inv.select.upper, 2007);
}

// The options must give the same result before the command as after it. A word such as x.dat that
// follows -f must therefore be taken as the option's value and never as the command.
TEST(CliArgs, OptionsStandBeforeOrAfterTheCommandInEitherForm) {
  const std::vector<std::vector<std::string_view>> spellings = {
      {"-f", "x.dat", "export", "-o", "y.csv"},
      {"--file", "x.dat", "--output=y.csv", "export"},
      {"export", "--file=x.dat", "--output", "y.csv"},
      {"-fx.dat", "-oy.csv", "export"},
  };
  for (const std::vector<std::string_view>& args : spellings) {
    SCOPED_TRACE(args[0]);
    // A fresh Invocation for each spelling, so that a value left by the one before cannot make
    // this one pass.
    Invocation inv;
    std::string error;
    ASSERT_TRUE(Parse(args, &inv, &error)) << error;
    EXPECT_EQ(inv.command, "export");
    EXPECT_EQ(inv.data_file, "x.dat");
    EXPECT_EQ(inv.output, "y.csv");
  }
}

TEST(CliArgs, TheExportFormats) {
  struct Case {
    std::vector<std::string_view> args;
    ExportFormat format;
    char delimiter;
    // Rows without --sql expect kPostgresql, which is the default dialect and is left as it is by
    // the other formats.
    SqlDialect dialect;
  };
  // A tab can be given as the word, as the character itself or as a backslash and a t. With
  // --excel the default delimiter becomes a semicolon, but a delimiter that is given wins on
  // either side of --excel, so the default cannot simply be written over the field when --excel is
  // read.
  const Case cases[] = {
      {{"export", "--delimiter", ";"}, ExportFormat::kCsv, ';', SqlDialect::kPostgresql},
      {{"export", "--delimiter=tab"}, ExportFormat::kCsv, '\t', SqlDialect::kPostgresql},
      {{"export", "--delimiter", "\t"}, ExportFormat::kCsv, '\t', SqlDialect::kPostgresql},
      {{"export", "--delimiter", "\\t"}, ExportFormat::kCsv, '\t', SqlDialect::kPostgresql},
      {{"export", "--excel"}, ExportFormat::kExcel, ';', SqlDialect::kPostgresql},
      {{"export", "--excel", "--delimiter", ","},
       ExportFormat::kExcel,
       ',',
       SqlDialect::kPostgresql},
      {{"export", "--delimiter", ",", "--excel"},
       ExportFormat::kExcel,
       ',',
       SqlDialect::kPostgresql},
      {{"export", "--json"}, ExportFormat::kJson, ',', SqlDialect::kPostgresql},
      {{"export", "--sql", "PostgreSQL"}, ExportFormat::kSql, ',', SqlDialect::kPostgresql},
      {{"export", "--sql=sqlite"}, ExportFormat::kSql, ',', SqlDialect::kSqlite},
  };
  for (const Case& c : cases) {
    // Shows the word after the command. Each row needs at least two words, or this index would run
    // past the end.
    SCOPED_TRACE(std::string(c.args[1]));
    Invocation inv;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &inv, &error)) << error;
    EXPECT_EQ(inv.format, c.format);
    EXPECT_EQ(inv.delimiter, c.delimiter);
    EXPECT_EQ(inv.dialect, c.dialect);
  }
}

// Import shares --encoding, --translit, --excel and --delimiter with export, but reads its options
// with a file name still required after them.
TEST(CliArgs, HowImportReadsItsCsv) {
  struct Case {
    std::vector<std::string_view> args;
    InputEncoding encoding;
    // Tells a default UTF-8 from an encoding that was asked for: the rows without --encoding hold
    // kUtf8 here with this flag false.
    bool encoding_given;
    bool translit;
    ExportFormat format;
    // Set only by --delimiter itself. With --excel alone it stays false, so a delimiter the format
    // implies can be told from one the user chose.
    bool delimiter_given;
  };
  // Encoding names are matched loosely. Case does not matter, dashes may be left out or written as
  // underscores (koi8r, UTF_16LE), and there are other names for the same set, such as cp1251 for
  // windows-1251 and IBM866 for cp866. Plain utf-16 has a value of its own, apart from utf-16le.
  const Case cases[] = {
      {{"import", "x.csv"}, InputEncoding::kUtf8, false, false, ExportFormat::kCsv, false},
      {{"import", "--encoding", "cp1251", "x.csv"},
       InputEncoding::kWindows1251,
       true,
       false,
       ExportFormat::kCsv,
       false},
      {{"import", "--encoding=Windows-1251", "--translit", "x.csv"},
       InputEncoding::kWindows1251,
       true,
       true,
       ExportFormat::kCsv,
       false},
      {{"import", "--encoding", "IBM866", "x.csv"},
       InputEncoding::kCp866,
       true,
       false,
       ExportFormat::kCsv,
       false},
      {{"import", "--encoding", "koi8r", "x.csv"},
       InputEncoding::kKoi8R,
       true,
       false,
       ExportFormat::kCsv,
       false},
      {{"import", "--encoding", "UTF_16LE", "x.csv"},
       InputEncoding::kUtf16Le,
       true,
       false,
       ExportFormat::kCsv,
       false},
      {{"import", "--encoding", "utf-16", "x.csv"},
       InputEncoding::kUtf16,
       true,
       false,
       ExportFormat::kCsv,
       false},
      {{"import", "--excel", "x.csv"},
       InputEncoding::kUtf8,
       false,
       false,
       ExportFormat::kExcel,
       false},
      {{"import", "--excel", "--delimiter", "tab", "x.csv"},
       InputEncoding::kUtf8,
       false,
       false,
       ExportFormat::kExcel,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[1]));
    Invocation inv;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &inv, &error)) << error;
    EXPECT_EQ(inv.encoding, c.encoding);
    EXPECT_EQ(inv.encoding_given, c.encoding_given);
    EXPECT_EQ(inv.translit, c.translit);
    EXPECT_EQ(inv.format, c.format);
    EXPECT_EQ(inv.delimiter_given, c.delimiter_given);
  }
  Invocation inv;
  std::string error;
  // The refusal repeats the word as typed and lists one main name for each encoding, not the other
  // spellings that are accepted.
  EXPECT_FALSE(Parse({"import", "--encoding", "latin1", "x.csv"}, &inv, &error));
  EXPECT_EQ(error,
            "--encoding latin1: give utf-8, windows-1251, cp866, koi8-r, utf-16, utf-16le or "
            "utf-16be");
  // Export takes both --json and --header; import takes neither. Only the refusal is checked here,
  // not its wording.
  EXPECT_FALSE(Parse({"import", "--json", "x.csv"}, &inv, &error));
  EXPECT_FALSE(Parse({"import", "--header", "ru", "x.csv"}, &inv, &error));
}

TEST(CliArgs, TheExportsEncodingAndHeader) {
  Invocation inv;
  std::string error;
  ASSERT_TRUE(
      Parse({"export", "--encoding", "cp866", "--translit", "--header", "ru"}, &inv, &error))
      << error;
  // The encoding export writes in is held in the same field, of the same InputEncoding type, as
  // the one import reads with.
  EXPECT_EQ(inv.encoding, InputEncoding::kCp866);
  EXPECT_TRUE(inv.translit);
  EXPECT_TRUE(inv.russian_header);
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // When two options exclude each other, the message names the later one first. Swapping the words
  // swaps the message: --json then --encoding complains of --encoding, and --encoding then --sql
  // complains of --sql. The check has to know which option came earlier.
  const Case cases[] = {
      {{"export", "--header", "de"}, "--header de: give en or ru"},
      {{"export", "--json", "--encoding", "cp866"}, "--encoding cannot go with --json"},
      {{"export", "--encoding", "cp866", "--sql", "sqlite"}, "--sql cannot go with --encoding"},
      {{"export", "--header", "ru", "--json"}, "--json cannot go with --header"},
  };
  for (const Case& c : cases) {
    // The Invocation is new for each row but the error string is shared, so each refusal must
    // replace the text of the last one.
    Invocation refused;
    EXPECT_FALSE(Parse(c.args, &refused, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CliArgs, TheToolboxsCommands) {
  Invocation inv;
  std::string error;
  ASSERT_TRUE(Parse({"find", "--select", "code=517", "--all", "Ёлкин", "--csv"}, &inv, &error))
      << error;
  // The text is kept as it was typed, unlike the fragment of --select, which is turned into CP866.
  EXPECT_EQ(inv.text, "Ёлкин");
  EXPECT_TRUE(inv.all && inv.csv && inv.select.given);
  // The text is optional for find. Leaving it out must also clear the one kept from the line
  // before.
  ASSERT_TRUE(Parse({"find"}, &inv, &error)) << error;
  EXPECT_EQ(inv.text, "");
  ASSERT_TRUE(Parse({"stats", "--by=Birth", "--json"}, &inv, &error)) << error;
  EXPECT_TRUE(inv.by_given);
  EXPECT_EQ(inv.by, SortKey::kBirth);
  EXPECT_EQ(inv.format, ExportFormat::kJson);
  // With no --by, stats groups by speciality, though the last parse had left birth in the field.
  ASSERT_TRUE(Parse({"stats"}, &inv, &error));
  EXPECT_EQ(inv.by, SortKey::kSpeciality);
  // --set is the one option given more than once: once a field.
  ASSERT_TRUE(Parse({"edit", "--set", "Birth=2007", "12", "--set=secname=А=Б"}, &inv, &error))
      << error;
  EXPECT_EQ(inv.position, 12);
  // An ASSERT rather than an EXPECT, because the lines below index the settings and would read
  // past the end if one were missing.
  ASSERT_EQ(inv.settings.size(), 2u);
  // Field names are stored in lower case, however they were typed. The settings keep the order of
  // the command line, and the position may stand between them.
  EXPECT_EQ(inv.settings[0].field, "birth");
  EXPECT_EQ(inv.settings[0].value, "2007");
  EXPECT_EQ(inv.settings[1].field, "secname");
  // The field ends at the first equals sign; later ones belong to the value. So secname=А=Б sets
  // secname to А=Б.
  EXPECT_EQ(inv.settings[1].value, "А=Б");
  ASSERT_TRUE(Parse({"undelete", "-f", "x.dat", "000007"}, &inv, &error));
  // Leading zeros are allowed in a position.
  EXPECT_EQ(inv.position, 7);
  ASSERT_TRUE(Parse({"export", "--positions", "--json"}, &inv, &error));
  EXPECT_TRUE(inv.positions);
  ASSERT_TRUE(Parse({"backup", "--force", "copy.dat"}, &inv, &error));
  // The file argument of backup and the value of compact's --backup end up in this same field.
  EXPECT_EQ(inv.backup, "copy.dat");
  EXPECT_TRUE(inv.force);
  ASSERT_TRUE(Parse({"compact", "--backup", "old.dat"}, &inv, &error));
  EXPECT_EQ(inv.backup, "old.dat");
  EXPECT_FALSE(inv.force);
  // Zero means that --keep was not given. It cannot be mistaken for a typed value, since the
  // accepted numbers start at 1.
  EXPECT_EQ(inv.keep, 0);
  EXPECT_FALSE(inv.quiet);
  ASSERT_TRUE(Parse({"-q", "backup", "--keep=7", "copies"}, &inv, &error)) << error;
  EXPECT_EQ(inv.backup, "copies");
  EXPECT_EQ(inv.keep, 7);
  EXPECT_TRUE(inv.quiet);
  ASSERT_TRUE(Parse({"find", "-q", "--width", "0100"}, &inv, &error)) << error;
  // Numbers are read as decimal even with a leading zero: 0100 is 100, not the octal 64.
  EXPECT_EQ(inv.width, 100);
  EXPECT_TRUE(inv.quiet);
  ASSERT_TRUE(Parse({"find"}, &inv, &error));
  // Here the mark for an option not given is -1 and not 0, because 0 is a width the user may ask
  // for.
  EXPECT_EQ(inv.width, -1);
  // A short option's value may begin with any letter; only an option's own name is ASCII.
  ASSERT_TRUE(Parse({"find", "-fЖ.dat", "--", "-Тест"}, &inv, &error)) << error;
  EXPECT_EQ(inv.data_file, "Ж.dat");
  EXPECT_EQ(inv.text, "-Тест");

  // The refusals follow a few rules. A number must be digits to its end and within its limits, so
  // 1x, +3 and 10000 all fail. Repeated --set fields are compared without case, so birth and BIRTH
  // clash. An option that belongs to another command is answered with a pointer to the help, one
  // that no command has with "unknown option". In -xЁ the letter after the dash is ASCII, so only
  // -x is named.
  const std::pair<std::vector<std::string_view>, const char*> refused[] = {
      {{"edit"}, "edit: give the record's position, as check and find show it"},
      {{"edit", "0"},
       "edit: '0' is not a record's position (a number from 1, as check and find show them)"},
      {{"undelete", "1x"},
       "undelete: '1x' is not a record's position (a number from 1, as check and find show "
       "them)"},
      {{"edit", "1", "--set", "birth=1", "--set", "BIRTH=2"}, "--set birth given twice"},
      {{"edit", "1", "--set", "name=x"},
       "--set name=x: give FIELD=VALUE, FIELD one of code secname firstname patronymic birth "
       "school fin address medal speciality"},
      {{"edit", "1", "--set", "deleted=0"},
       "--set deleted=0: give FIELD=VALUE, FIELD one of code secname firstname patronymic birth "
       "school fin address medal speciality"},
      {{"find", "--csv", "--json"}, "--json cannot go with --csv"},
      {{"stats", "--json", "--csv"}, "--csv cannot go with --json"},
      {{"stats", "--by", "firstname"},
       "'firstname' is not a key field (code, secname, birth, school, fin, address, speciality)"},
      {{"find", "a", "b"}, "find: unexpected argument 'b'"},
      {{"backup"}, "backup: give the file to write the copy to (with --keep, the directory)"},
      {{"backup", "--keep", "0", "d"}, "--keep 0: give a number from 1 to 9999"},
      {{"backup", "--keep", "10000", "d"}, "--keep 10000: give a number from 1 to 9999"},
      {{"backup", "--keep", "+3", "d"}, "--keep +3: give a number from 1 to 9999"},
      {{"backup", "--keep", "3", "--force", "d"}, "--force cannot go with --keep"},
      {{"backup", "--force", "--keep", "3", "d"}, "--keep cannot go with --force"},
      {{"find", "--width", "-1"}, "--width -1: give a number from 0 to 9999"},
      {{"find", "--width", "90", "--csv"}, "--csv cannot go with --width"},
      {{"find", "--json", "--width", "90"}, "--width cannot go with --json"},
      {{"find", "--width=90", "--json"}, "--json cannot go with --width"},
      {{"stats", "-q"}, "stats: no option -q (see vermola-data help stats)"},
      {{"export", "--quiet"}, "export: no option --quiet (see vermola-data help export)"},
      // A dash before a letter beyond ASCII: a text, named whole, and how to give it.
      {{"find", "-Тест"},
       "find: unknown option '-Тест' (a text that begins with - goes after --: vermola-data find "
       "-- -Тест)"},
      {{"find", "--Тест=1"},
       "find: unknown option '--Тест=1' (a text that begins with - goes after --: vermola-data "
       "find -- --Тест=1)"},
      {{"-Ёлкин", "find"},
       "unknown option '-Ёлкин' (a text that begins with - goes after the command and --)"},
      {{"find", "-x"}, "find: unknown option '-x'"},
      {{"find", "-xЁ"}, "find: unknown option '-x'"},
      {{"compact", "x.dat"}, "compact: unexpected argument 'x.dat'"},
      {{"backup", "--backup", "x", "y"},
       "backup: no option --backup (see vermola-data help backup)"},
      {{"find", "--sort", "code"}, "find: no option --sort (see vermola-data help find)"},
  };
  for (const auto& [args, expected] : refused) {
    SCOPED_TRACE(expected);
    // The Invocation still holds what the accepted lines above put there. After a refusal only the
    // result and the error count; nothing is expected of its fields.
    EXPECT_FALSE(Parse(args, &inv, &error));
    EXPECT_EQ(error, expected);
  }
}

TEST(CliArgs, HelpAndVersionInEveryForm) {
  struct Case {
    std::vector<std::string_view> args;
    Invocation::Action action;
    // For help, the command the help is about, or empty for the general help. For the version it
    // is empty.
    const char* command;
  };
  // A request for help turns the command into its topic, whichever of the two comes first. The
  // word help is itself a topic, so help --help asks about help, while help alone gives the
  // general text.
  const Case cases[] = {
      {{"--help"}, Invocation::Action::kHelp, ""},
      {{"-h"}, Invocation::Action::kHelp, ""},
      {{"help"}, Invocation::Action::kHelp, ""},
      {{"help", "export"}, Invocation::Action::kHelp, "export"},
      {{"help", "--help"}, Invocation::Action::kHelp, "help"},
      {{"export", "--help"}, Invocation::Action::kHelp, "export"},
      {{"--help", "import"}, Invocation::Action::kHelp, "import"},
      {{"check", "-f", "x.dat", "-h"}, Invocation::Action::kHelp, "check"},
      {{"import", "--help"}, Invocation::Action::kHelp, "import"},  // no CSV file needed
      {{"--version"}, Invocation::Action::kVersion, ""},
      {{"-V"}, Invocation::Action::kVersion, ""},
  };
  for (const Case& c : cases) {
    // Some rows have a single word, so the second is shown only where there is one.
    SCOPED_TRACE(std::string(c.args[0]) + (c.args.size() > 1 ? " " + std::string(c.args[1]) : ""));
    Invocation inv;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &inv, &error)) << error;
    EXPECT_EQ(inv.action, c.action);
    EXPECT_EQ(inv.command, c.command);
  }
}

TEST(CliArgs, RefusesWhatACommandDoesNotTake) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // The command's name leads a message only once the command is known: --nope before export is
  // plainly unknown, after it the message begins with "export:". A missing value and an empty one
  // are told apart, "needs a value" against "needs a file name". An option with a value is refused
  // the second time even if both values agree, as with --sql sqlite twice. Bounds must fit a
  // signed 32-bit number, so 2147483648, one above the largest, fails, and a range needs both
  // ends.
  const Case cases[] = {
      {{},
       "no command given (export, report, find, stats, import, edit, undelete, check, backup, "
       "compact, restore, database or help; --help lists them)"},
      {{"-f", "x.dat"},
       "no command given (export, report, find, stats, import, edit, undelete, check, backup, "
       "compact, restore, database or help; --help lists them)"},
      {{"list"},
       "'list' is not a command (export, report, find, stats, import, edit, undelete, check, "
       "backup, compact, restore, database or help; --help lists them)"},
      {{"--nope", "export"}, "unknown option '--nope'"},
      {{"export", "--nope"}, "export: unknown option '--nope'"},
      {{"report", "--all"}, "report: no option --all (see vermola-data help report)"},
      {{"check", "-o", "x"}, "check: no option -o (see vermola-data help check)"},
      {{"export", "--cut"}, "export: no option --cut (see vermola-data help export)"},
      {{"report", "--json"}, "report: no option --json (see vermola-data help report)"},
      {{"export", "-f"}, "export: -f needs a value"},
      {{"export", "-f", ""}, "export: -f needs a file name"},
      {{"export", "--output="}, "export: --output needs a file name"},
      {{"export", "--all=1"}, "export: --all takes no value"},
      {{"-Vx"}, "-V takes no value"},
      {{"export", "stray"}, "export: unexpected argument 'stray'"},
      {{"import"}, "import: give the CSV file or .xlsx workbook, or - for the standard input"},
      {{"import", "a.csv", "b.csv"}, "import: unexpected argument 'b.csv'"},
      {{"help", "frob"},
       "help: 'frob' is not a command (export, report, find, stats, import, edit, undelete, check, "
       "backup, compact, restore, database or help)"},
      {{"database"}, "database: give init, load FILE or dump FILE"},
      {{"database", "drop"}, "database: 'drop' is not init, load or dump"},
      {{"database", "load", "a.dat", "b.dat"}, "database: unexpected argument 'b.dat'"},
      {{"database", "-f", "a.dat", "init"},
       "database: no option -f (see vermola-data help database)"},
      {{"help", "export", "import"}, "help: unexpected argument 'import'"},
      {{"-V", "export"}, "-V takes nothing else"},
      {{"export", "--version"}, "--version takes nothing else"},
      // An option that holds one value, given twice, in any spelling.
      {{"export", "--sort", "code", "--sort", "fin"},
       "export: --sort given twice; it takes one value"},
      {{"-o", "a.csv", "export", "--output", "b.csv"},
       "export: --output given twice; it takes one value"},
      {{"export", "-f", "a.dat", "-fb.dat"}, "export: -f given twice; it takes one value"},
      {{"export", "--select", "code=1", "--select", "birth=2"},
       "export: --select given twice; it takes one value"},
      {{"export", "--sql", "sqlite", "--sql", "sqlite"},
       "export: --sql given twice; it takes one value"},
      // One format at a time, and a delimiter only for CSV.
      {{"export", "--json", "--excel"}, "--excel cannot go with --json"},
      {{"export", "--sql", "sqlite", "--json"}, "--json cannot go with --sql"},
      {{"export", "--delimiter", ";", "--json"}, "--json cannot go with --delimiter"},
      {{"export", "--sql", "sqlite", "--delimiter", ";"}, "--delimiter cannot go with --sql"},
      {{"export", "--xlsx", "--delimiter", ";"}, "--delimiter cannot go with --xlsx"},
      {{"export", "--delimiter", "tab", "--xlsx"}, "--xlsx cannot go with --delimiter"},
      {{"export", "--xlsx", "--excel"}, "--excel cannot go with --xlsx"},
      {{"export", "--sql", "sqlite", "--xlsx"}, "--xlsx cannot go with --sql"},
      {{"import", "--xlsx", "x.xlsx"}, "import: no option --xlsx (see vermola-data help import)"},
      {{"export", "--delimiter", "|"}, "--delimiter |: give , or ; or tab"},
      {{"export", "--delimiter", "\""}, "--delimiter \": give , or ; or tab"},
      {{"export", "--sql", "mysql"}, "--sql mysql: give postgresql or sqlite"},
      {{"export", "--sort", "name"},
       "'name' is not a key field (code, secname, birth, school, fin, address, speciality)"},
      {{"export", "--sort", "fin:down"}, "--sort fin:down: the direction is asc or desc"},
      {{"export", "--select", "code~5"},
       "--select: code is a number field: give code=LOW..HIGH or code=VALUE"},
      {{"export", "--select", "school=1..2"}, "--select: school is a text field: give school~TEXT"},
      {{"export", "--select", "birth=19x0"},
       "--select birth=19x0: give LOW..HIGH or one VALUE, signed 32-bit numbers"},
      {{"export", "--select", "birth=1..2147483648"},
       "--select birth=1..2147483648: give LOW..HIGH or one VALUE, signed 32-bit numbers"},
      {{"export", "--select", "birth=1.."},
       "--select birth=1..: give LOW..HIGH or one VALUE, signed 32-bit numbers"},
      {{"export", "--select", "secname~€"}, "--select: \"€\" (U+20AC) is not in CP866"},
      {{"export", "--select", "fin"},
       "--select fin: give FIELD=LOW..HIGH, FIELD=VALUE or FIELD~TEXT"},
  };
  for (const Case& c : cases) {
    // Traces by the expected message, because the first row has no words at all and args[0] would
    // read from an empty vector.
    SCOPED_TRACE(c.error);
    Invocation inv;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &inv, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CliHelp, FitsEightyColumnsAndNamesWhatItShould) {
  // The empty topic stands for the general help. The rest come from the command table, so a new
  // command is checked here without a change to this test.
  std::vector<std::string> topics = {""};
  for (const CommandEntry& command : Commands()) topics.emplace_back(command.name);
  for (const std::string& topic : topics) {
    SCOPED_TRACE("help " + topic);
    const std::string help = HelpText(topic);
    // Stops the test on an empty text, since back() on an empty string is undefined.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      // A column a character: «», — and І take two or three bytes each.
      size_t columns = 0;
      // Counts the bytes that begin a character. In UTF-8 every later byte of a character has 10
      // as its top two bits, which the mask leaves as 0x80. For И, the bytes D0 98, D0 gives 0xC0
      // and counts, 98 gives 0x80 and does not: one column.
      for (char c : line) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
      EXPECT_LE(columns, 80u) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "a blank at the end: " << line;
    }
    if (!topic.empty()) {
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the help begins with the usage line.
      EXPECT_EQ(help.rfind("usage: vermola-data " + topic, 0), 0u) << help;
    }
  }
  const std::string whole = HelpText("");
  for (const CommandEntry& command : Commands()) {
    // The line break, the two blanks before the name and the blank after it pin the match to the
    // command's own line in the list. A mention in running text, or a longer name that starts the
    // same way, does not count.
    EXPECT_NE(whole.find("\n  " + std::string(command.name) + " "), std::string::npos)
        << command.name;
  }
  for (const OptionSpec& option : Options()) {
    // Looser than the check for commands: the option's name may stand anywhere in the general
    // help.
    EXPECT_NE(whole.find(std::string(option.name)), std::string::npos) << option.name;
  }
  const std::string export_help = HelpText("export");
  // The usage shows an option in brackets with a word for its value.
  EXPECT_NE(export_help.find("[--sql DATABASE]"), std::string::npos) << export_help;
  // --dry-run is import's option, so the help for export must not show it. Here not finding it is
  // the pass.
  EXPECT_EQ(export_help.find("--dry-run"), std::string::npos) << export_help;
}

}  // namespace
