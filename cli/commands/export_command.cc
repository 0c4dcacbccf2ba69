// export: the data file read in blocks (or, for a sort, loaded into the table and sorted),
// narrowed by the same code as the interactive browse and export, and written as CSV, in another
// of export_formats.h or as an .xlsx workbook.
//
// Output that turns out to be a terminal gets every control byte of the stored texts (CR and LF
// among them) as the glyph the program's screen shows for it (Esc as ←, BEL as •, CR as ♪),
// never as a control code: a hostile record cannot retitle, clear, ring or overwrite the user's
// terminal. Into a file or a pipe every byte goes as stored. No output is ever written into the
// data file, however it is reached.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/reading.h"
#include "cli/csv/csv_columns.h"
#include "cli/csv/csv_out.h"
#include "cli/csv/csv_records.h"
#include "cli/encodings/quote.h"
#include "cli/encodings/transcode.h"
#include "cli/formats/export_formats.h"
#include "cli/formats/text_table.h"
#include "cli/formats/xlsx_out.h"
#include "cli/language/language.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/sys_calls.h"

namespace {

// What the export shows, in the table's order: without --all its live records; with it every
// record, its Deleted byte the deleted column. A selection hides records by that same byte, so
// that with one the file's bytes are first kept aside, by position (in deleted); without one each
// record's own byte is read as it is written, with no pass of its own over the table. Without a
// sort the records are not loaded: picked says which of the file's are shown, and the file is
// read again for them.
struct Shown {
  bool all = false;
  bool kept_aside = false;
  std::vector<uint8_t> deleted;
  const Invocation* invocation = nullptr;
  PickedRecords* picked = nullptr;
};

// Calls visit(record, position, deleted) for every record shown, position its place in the data
// file and deleted the value of its deleted column. False when the data file could not be read
// again, which it has said.
template <typename Visit>
bool ForEachExported(const Shown& shown, Visit&& visit) {
  if (shown.picked != nullptr) {
    return ForEachPicked(*shown.invocation, shown.picked,
                         [&](const Applicant& record, int64_t position, bool deleted) {
                           visit(record, static_cast<uint32_t>(position), deleted);
                         });
  }
  if (!shown.all || shown.kept_aside) {
    ForEachShownRecord(Table, [&](const Applicant& record, uint32_t position) {
      visit(record, position, shown.kept_aside && shown.deleted[position] != 0);
    });
    return true;
  }
  for (uint32_t i = 0; i < Table.Count; ++i) {
    if (i + kShownRecordsAhead < Table.Count) PrefetchRecordInOrder(Table, i + kShownRecordsAhead);
    const uint32_t position = PositionInOrder(Table, i);
    const Applicant& record = Table.Records[position];
    visit(record, position, IsDeleted(record));
  }
  return true;
}

// The header and the rows of plain CSV into a file or a pipe, written straight into one buffer
// that goes out in one write whenever it is nearly full.
bool WritePlainCsv(const Shown& shown, File* out) {
  constexpr size_t kBufferBytes = size_t{1} << 20;
  std::vector<char> buffer(kBufferBytes);
  char* const start = buffer.data();
  char* const full = start + kBufferBytes - kMaxRecordRowBytes;
  const std::string head = CsvHeader(shown.all);
  char* at = std::copy(head.begin(), head.end(), start);
  const bool read = ForEachExported(shown, [&](const Applicant& record, uint32_t, bool deleted) {
    at = PutRecordRow(record, shown.all, deleted, at);
    if (at >= full) {
      WriteText(out, std::string_view(start, at - start));
      at = start;
    }
  });
  WriteText(out, std::string_view(start, at - start));
  return read;
}

// The texts of the shown records that the encoder cannot write, said one a line on the standard
// error (up to a hundred of them, then how many more). Returns 0 when there is none, otherwise
// the exit code of the refusal said.
int RefuseUnwritable(const Shown& shown, const Encoder& encoder) {
  constexpr int64_t kMostLines = 100;
  int64_t count = 0;
  const bool read = ForEachExported(shown, [&](const Applicant& record, uint32_t position, bool) {
    for (const CsvColumn& column : kCsvColumns) {
      if (column.kind != CsvKind::kText) continue;
      const std::string why =
          UnwritableText(encoder, GetText(record, TextField{column.offset, column.capacity}),
                         position, column.name);
      if (why.empty()) continue;
      if (count++ < kMostLines) {
        const std::string line = LineForPeople(why);
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
    }
  });
  if (!read) return 1;
  if (count == 0) return 0;
  if (count > kMostLines) {
    const std::string line = LineForPeople(TrN("%lld more text refused, its faults not written",
                                               "%lld more texts refused, their faults not written",
                                               count - kMostLines, count - kMostLines));
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return Fail(TrN("%lld text holds a character that %s lacks; nothing was written",
                  "%lld texts hold a character that %s lacks; nothing was written", count, count,
                  EncodingName(encoder.encoding)));
}

// Where the export's bytes go: the output, through the encoder when it writes another encoding
// than UTF-8.
struct Sink {
  File* out;
  Encoder* encoder = nullptr;
  std::string encoded;

  void Write(std::string_view text) {
    if (encoder == nullptr) {
      WriteText(out, text);
      return;
    }
    encoded.clear();
    Encode(encoder, text, &encoded);
    WriteText(out, encoded);
  }
};

// The workbook of the records shown, made first and then written to the output, which is made
// only then: a workbook that cannot be made leaves no file behind. A terminal, which it would
// only garble, gets none. Returns the exit code.
int ExportXlsx(const Invocation& invocation, const Shown& shown) {
  int64_t count = 0;
  if (shown.picked != nullptr) {
    count = shown.picked->shown.Count();
  } else {
    ForEachExported(shown, [&count](const Applicant&, uint32_t, bool) { ++count; });
  }
  if (count > kMaxXlsxRecords) {
    return Fail(
        Tr("%lld records are more than a sheet holds (%lld under its header): narrow them "
           "with --select, or export them as CSV",
           count, kMaxXlsxRecords));
  }
  XlsxExport xlsx;
  std::string error;
  if (!StartXlsx(invocation.positions, invocation.all, &xlsx, &error)) return Fail(error);
  if (!ForEachExported(shown, [&](const Applicant& record, uint32_t position, bool deleted) {
        AddXlsxRow(&xlsx, record, position, deleted);
      })) {
    return 1;
  }
  if (!FinishXlsx(&xlsx, &error)) return Fail(error);
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  if (FileIsTerminal(out)) {
    return Fail(Tr("an .xlsx workbook is not for a terminal: name its file with -o, or redirect"));
  }
  if (!WriteXlsx(&xlsx, &out, &error)) return Fail(error);
  return Finish(invocation, &out);
}

}  // namespace

int RunExport(const Invocation& invocation) {
  LoadedTableGuard loaded;
  PickedRecords picked;
  Shown shown;
  shown.all = invocation.all;
  shown.invocation = &invocation;
  if (ReadsWhole(invocation)) {
    if (int code = LoadSorted(invocation); code != 0) return code;
    shown.kept_aside = invocation.all && invocation.select.given;
    if (shown.kept_aside) shown.deleted = TakeDeletedBytes();
    if (invocation.select.given) SelectLoaded(invocation.select);
  } else {
    if (int code = PickShown(invocation, invocation.all, &picked); code != 0) return code;
    shown.picked = &picked;
  }
  if (invocation.format == ExportFormat::kXlsx) return ExportXlsx(invocation, shown);
  // Another encoding than UTF-8, into a file or a pipe: every text checked first, so that a
  // character the encoding lacks refuses the export before anything is written. A terminal is
  // shown characters, whatever the encoding.
  const bool to_terminal =
      (invocation.output.empty() || invocation.output == "-") && SysIsTerminal(STDOUT_FILENO);
  Encoder encoder;
  const bool encoded =
      invocation.encoding_given && invocation.encoding != InputEncoding::kUtf8 && !to_terminal;
  if (encoded) {
    std::string error;
    if (!StartEncoder(invocation.encoding, invocation.translit, &encoder, &error)) {
      return Fail(error);
    }
    if (int code = RefuseUnwritable(shown, encoder); code != 0) return code;
  }
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  const bool terminal = FileIsTerminal(out);
  // Plain CSV keeps its own loop; the other formats go through their writer.
  const bool plain = IsPlainCsv(invocation);
  if (plain && !terminal) {
    if (!WritePlainCsv(shown, &out)) return 1;
    return Finish(invocation, &out);
  }
  Sink sink{&out, encoded && !terminal ? &encoder : nullptr, {}};
  if (sink.encoder != nullptr) WriteText(&out, EncodedStart(encoder));
  ExportWriter writer = MakeExportWriter(invocation);
  const std::string head = plain ? CsvHeader(invocation.all) : ExportHead(writer);
  sink.Write(terminal ? TerminalText(head, /*row=*/false) : head);
  std::string row;
  const bool read =
      ForEachExported(shown, [&](const Applicant& record, uint32_t position, bool deleted) {
        row.clear();
        if (plain) {
          AppendRecordRow(record, invocation.all, deleted, &row);
        } else {
          AppendExportRow(&writer, record, position, deleted, &row);
        }
        sink.Write(terminal ? TerminalText(row, /*row=*/true) : row);
      });
  if (!read) return 1;
  const std::string tail = ExportTail(writer);
  if (!tail.empty()) sink.Write(terminal ? TerminalText(tail, /*row=*/false) : tail);
  if (int code = Finish(invocation, &out); code != 0) return code;
  if (const std::string warning = ExportWarning(writer); !warning.empty()) {
    const std::string line = "vermola-data: " + LineForPeople(Tr("warning: %s", warning));
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return 0;
}
