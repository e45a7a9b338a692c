/*
 * Reads the device's event journal over the console into the journal view. An optional state block
 * of status commands comes first, then INTEGRAL 6 for the record count and ring position,
 * positioning with PAGENUM and PAGEADDR, and one PAGEREAD per record. page_ and addr_ track the
 * device's read position and move in step with each record. reply_ keeps the last reply alive
 * behind the string_view that Trimmed returns. An unanswered positioning command or a bad record
 * ends the read through Fail, which hides the progress and leaves a status.
 */
#include "configurator/core/journal_reader.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "configurator/formats/hex_text.h"
#include "configurator/formats/journal_record.h"
#include "configurator/formats/state_file.h"
#include "platform/qt/core/cp1251_text.h"
#include "platform/qt/core/system_error_text.h"
#include "platform/write_file.h"

namespace tarv::balvik {
namespace {

// One status command of the state block and the caption its reply is shown under.
struct StateCommand {
  const char* command;
  const char* prefix;
  bool own_line;  // the prefix stands on a line of its own
};

constexpr StateCommand kStateCommands[] = {
    {"DATE", "Дата:", false},
    {"TIME", "Время:", false},
    {"REGISTERS", "Состояние регистров:", true},
    {"SILENCETIME", "Пороговая тишина:", false},
    {"MODEMINFO", "Информация по модему:", true},
    {"SW1", "Переключатель SW1:", false},
    {"SW2", "Переключатель SW2:", false},
    {"INETCNFG", "Конфигурация:", true},
    {"WORKTIME", "Наработка,сек:", false},
    {"STATE", "Состояние:", false},
    {"STEPS", "Текущий шаг:", false},
    {"REBOOTS", "Перезагрузок:", false},
    {"RECONNECTS", "Переподключений:", false},
};

std::vector<std::string> ToStd(const QStringList& lines) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(lines.size()));
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}

}  // namespace

bool JournalReader::Exec(const QByteArray& command) { return console_.ExecCommand(command); }

std::string_view JournalReader::Trimmed() {
  // Stored in reply_ so that the returned view stays valid until the next Trimmed call.
  reply_ = console_.ReplyText();
  return TrimReply(std::string_view(reply_.constData(), static_cast<std::size_t>(reply_.size())));
}

bool JournalReader::Fail(const QString& status) {
  host_.HideProgress();
  host_.SetStatus(status);
  return false;
}

bool JournalReader::Position(const QByteArray& command, int record) {
  if (Exec(command)) return true;
  return Fail(QString("Чтение журнала прервано на записи %1: нет ответа на %2").arg(record).arg(QString(command)));
}

bool JournalReader::NextPage(int record) {
  // After the last page, the read wraps to page 0.
  page_ = (page_ + 1) % kJournalPages;
  addr_ = 0;
  return Position("PAGENUM " + QByteArray::number(page_), record) && Position("PAGEADDR 0", record);
}

void JournalReader::AddReplyLines(const QString& prefix, bool own_line) {
  const QString reply = qtui::FromCp1251(Trimmed());
  // CR LF and lone CR become LF before the split, so "a\r\nb\rc" gives three lines.
  QStringList lines = QString(reply).replace("\r\n", "\n").replace('\r', '\n').split('\n');
  if (own_line)
    lines.prepend(prefix);
  else
    lines.first().prepend(prefix);
  for (const QString& line : lines) view_.AddLine(line);
}

bool JournalReader::StateBlock() {
  // Without access, the view is not cleared and the read stops.
  if (!open_access_()) return false;
  Exec("DEBUG 0");
  view_.ClearLines();
  serial_ = 0;
  for (const StateCommand& c : kStateCommands) {
    const bool complete = Exec(c.command);
    // Only the WORKTIME reply is dropped when incomplete; every other reply is shown even if
    // incomplete.
    if (std::strcmp(c.command, "WORKTIME") != 0 || complete) AddReplyLines(c.prefix, c.own_line);
    // The serial number for the state file name comes from the INETCNFG reply.
    if (std::strcmp(c.command, "INETCNFG") == 0) serial_ = SerialFromInetConfig(Trimmed());
  }
  return true;
}

bool JournalReader::ReadEventJournal(bool from_begin, const std::function<bool()>& stop_requested) {
  if (from_begin && !StateBlock()) return false;
  host_.SetStatus("Чтение журнала событий");
  Exec("INTEGRAL 6");
  const std::string_view size_text = Trimmed();
  // An empty reply skips the record reading entirely, yet the CRC line, the file and "Чтение
  // завершено" still follow.
  if (!size_text.empty()) {
    const auto size = ParseJournalSize(size_text);
    if (!size) return Fail("Чтение журнала прервано: неверный ответ на INTEGRAL 6");
    view_.SetRecCount(size->count);
    if (!Position("PAGECOUNT 6", 0)) return false;
    int s = 0, total = 0;
    // A full journal starts at the ring position and reads the whole capacity. A read from the
    // beginning starts at record 0. Otherwise the read continues from NewRec, for the records
    // added since.
    if (size->count == JournalCapacity) {
      s = size->ring;
      total = JournalCapacity;
    } else if (from_begin) {
      total = size->count;
    } else {
      s = view_.NewRec();
      total = size->count - s;
    }
    // A negative total (NewRec past the count) skips positioning; progress gets 0 and the loop
    // does not run.
    if (total >= 0) {
      page_ = PlaceOfRecord(s).page;
      addr_ = PlaceOfRecord(s).addr;
      if (!Position("PAGENUM " + QByteArray::number(page_), 0) || !Position("PAGEADDR " + QByteArray::number(addr_), 0))
        return false;
    }
    host_.ShowProgress(std::max(total, 0));
    if (!Position("PAGEHEXMODE TRUE", 0)) return false;
    for (int k = 1; k <= total && !stop_requested(); ++k) {
      const bool complete = Exec("PAGEREAD");
      const auto record = ParseJournalRecord(Trimmed());
      if (!complete || !record)
        return Fail(QString("Чтение журнала прервано на записи %1 из %2").arg(k).arg(total));
      // An empty record jumps to the next page; the loop counter still advances, so it uses up one
      // of total.
      if (record->empty()) {
        if (!NextPage(k)) return false;
        continue;
      }
      view_.AddLine(QString::fromStdString(JournalLine(*record)));
      host_.SetProgress(k);
      // NewRec advances by one for each shown record, wrapping at JournalCapacity.
      view_.SetNewRec((view_.NewRec() + 1) % JournalCapacity);
      addr_ += kRecordBytes;
      // A full page moves on to the next one.
      if (addr_ == kPageRecordBytes && !NextPage(k)) return false;
    }
    // Whatever was read, NewRec ends at the ring position INTEGRAL 6 reported.
    view_.SetNewRec(size->ring);
  }
  // Stopped for the exit: what was read stays on the page, no file is written.
  if (console_.Stopped()) return Fail("Чтение журнала прервано");
  host_.HideProgress();
  // The CRC covers every line of the view, including the state block.
  view_.AddLine(QString::fromStdString(CrcLine(ToStd(view_.Lines()))));
  if (from_begin) SaveStateFile();
  host_.SetStatus("Чтение завершено");
  return true;
}

void JournalReader::SaveStateFile() {
  // The name comes from the serial number and the current time.
  const QString name = QString::fromStdString(StateFileName(serial_, std::time(nullptr)));
  const QString path = host_.ProgramFolder() + name;
  // A non-zero error only brings up a message; the read still reports success.
  const int error = platform::WriteFileAtomically(path.toStdString(), LinesToFileBytes(ToStd(view_.Lines())));
  if (error != 0)
    host_.Dialogs().Error("Не могу записать файл состояния " + path + ": " + qtui::SystemErrorText(error), "Ошибка");
}

}  // namespace tarv::balvik
