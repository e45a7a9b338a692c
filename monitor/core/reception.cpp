/*
 * Takes the messages split from the broker's stream and turns them into table rows and into
 * signals for the status panels and the debug log. Device list parts rebuild the table and fill
 * rows through their list places. Part 0, or a list without a trailer, starts a new list; later
 * parts count only if they match its total and part count. ListComplete then applies the show-only
 * filter. Class B transit frames carry one device's statistics text and are parsed into the row
 * found by ID. The awaited field records which reply is expected and is cleared when it arrives.
 */
#include "monitor/core/reception.h"

#include <algorithm>

#include "monitor/core/stats_text.h"
#include "platform/qt/core/cp1251_text.h"
#include "protocol/broker_command.h"
#include "protocol/local_time.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using Kind = StreamMessage::Kind;
// Bytes shown per hex dump line.
constexpr int kDumpLine = 128;
// Blocks longer than this are logged as big blocks.
constexpr qsizetype kBigBlock = 32767;

QString Now() { return QString::fromStdString(protocol::FormatDateTime(protocol::NowLocal())); }

}  // namespace

QString PackedDateToVersion(std::uint16_t version) {
  const auto two = [](int v) { return QString::number(v).rightJustified(2, '0'); };
  return "1." + two(version >> 9) + "." + two((version >> 5) & 0x0F) + "." + two(version & 0x1F) + " ";
}

QString UnixTimeText(std::uint32_t seconds) {
  return QString::fromStdString(protocol::FormatDateTime(protocol::FromLocalUnixTime(seconds)));
}

// Reasons 0 to 6 have names; every other value reads as "Unknown".
QString RestartReasonText(std::uint8_t reason) {
  static const char* const kNames[] = {"StartBr", "NoActiv", "TARVcnt", "UserCmd", "LimitEx", "no10002", "noTARVp"};
  return reason < std::size(kNames) ? kNames[reason] : "Unknown";
}

// A line closes after every 128 bytes and the next begins with "+". So 130 bytes give two lines,
// while exactly 128 give one, since a bare "+" is dropped. Empty input gives no lines.
QStringList HexDump(const QByteArray& bytes, const QString& prefix) {
  QStringList lines;
  QString line = prefix;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    line += ' ' + QString::number(static_cast<unsigned char>(bytes[i]), 16).toUpper().rightJustified(2, '0');
    if ((i + 1) % kDumpLine == 0) {
      lines << line;
      line = "+";
    }
  }
  if (!bytes.isEmpty() && line != "+") lines << line;
  return lines;
}

Reception::Reception(DeviceTable& table, const DeviceDirectory& directory, const UiTexts& texts, QObject* parent)
    : QObject(parent), table_(table), directory_(directory), texts_(texts) {}

// A nonzero held_before means these bytes extend a message begun in earlier reads; the log shows
// the new size plus the held size.
void Reception::ReadEvent(const QByteArray& bytes, std::size_t held_before) {
  if (bytes.size() <= kBigBlock) emit DebugLine("Блок: " + QString::number(bytes.size()));
  else emit DebugLine("Большой блок! Размер: " + QString::number(bytes.size()));
  if (held_before == 0) emit DebugLine("Прочитано: " + QString::number(bytes.size()));
  else emit DebugLine("Сборка: " + QString::number(bytes.size()) + "+" + QString::number(held_before));
  if (ExtendedDebug)
    for (const QString& line : HexDump(bytes, held_before == 0 ? ">> " : ">+ ")) emit DebugLine(line);
}

// Only a reply of the awaited kind ends the wait; another kind leaves awaited as it is.
void Reception::Received(Awaited what) {
  if (awaited == what) awaited = Awaited::Nothing;
}

void Reception::Take(const StreamMessage& m) {
  switch (m.kind) {
    case Kind::ListPart:
      Received(Awaited::List);
      TakeListPart(m.bytes);
      break;
    case Kind::StatsReply:
      Received(Awaited::Stats);
      ShowStats(m.bytes);
      break;
    // Counters replies and frames never change awaited.
    case Kind::CountersReply: ShowCounters(m.bytes); break;
    case Kind::Frame:
      if (protocol::FrameClassByte(m.bytes.data()) == static_cast<std::uint8_t>(protocol::FrameClass::B))
        TakeStatsFrame(m.bytes);
      break;
    default: break;  // a ping, the copy of an ExStat request, a NotFoundFrame, stray bytes
  }
}

void Reception::TakeListPart(const protocol::Bytes& bytes) {
  const auto part = protocol::ParseDeviceListPart(bytes.data(), bytes.size());
  if (!part) return;
  std::size_t first_place = 0;
  // A list without a trailer arrives whole in one message, and its entry count sizes the table. A
  // trailered part 0 opens a multi-part list of total devices, capped at kMaxDevices. Only parts
  // below kPartFlags are tracked in missing_.
  if (!part->has_trailer || part->part == 0) {
    const std::uint32_t count = part->has_trailer ? std::min<std::uint32_t>(part->total, kMaxDevices)
                                                  : static_cast<std::uint32_t>(part->entries.size());
    table_.Rebuild(count);
    missing_.fill(false);
    lost_ = false;
    if (part->has_trailer) {
      list_open_ = true;
      list_total_ = part->total;
      part_count_ = static_cast<std::uint16_t>(protocol::DeviceListPartCount(count));
      for (std::size_t p = 1; p < std::min<std::size_t>(part_count_, kPartFlags); ++p) missing_[p] = true;
      emit DebugLine("Часть: 0");
    } else {
      list_open_ = false;
      emit StatusPanel(0, "OK");
      if (ExtendedDebug) emit DebugLine("Первая часть");
    }
    // An empty list ends here, before any row is filled, and it closes the list.
    if (count == 0) {
      emit StatsOfOneEnabled(false);
      emit StatusPanel(2, "TARV на брокере не зарегистрированы на " + Now());
      ListPending = false;
      list_open_ = false;
      emit NoDevices();
      return;
    }
    emit DebugLine(texts_[64] + QString::number(count));
    emit StatusPanel(2, "TARV: " + QString::number(count) + " на " + Now());
  } else {
    emit DebugLine("Часть: " + QString::number(part->part));
    // A part counts only for the list that its part 0 began.
    if (!list_open_ || part->total != list_total_ || part->part >= part_count_) {
      lost_ = true;
      emit StatusPanel(0, "Потери");
      return;
    }
    if (part->part < kPartFlags) missing_[part->part] = false;
    // Part p starts at list place p times kListPartEntries.
    first_place = static_cast<std::size_t>(part->part) * protocol::kListPartEntries;
  }

  for (std::size_t i = 0; i < part->entries.size(); ++i) {
    // No row means the place lies beyond the capped count or its row was removed; the entry is
    // lost.
    DeviceRow* row = table_.AtListPlace(first_place + i);
    if (row == nullptr) {
      lost_ = true;
      continue;
    }
    row->DeviceId = part->entries[i].device_id;
    row->FactorySerial = part->entries[i].factory_serial;
    row->DirectoryIndex = directory_.FirstIndexOf(row->DeviceId);
  }
  // Lets Find rebuild its map with the new IDs the next time it is needed.
  table_.IdsChanged();
  emit StatsOfOneEnabled(DeviceCount() > 0);

  // Losses are judged only when the last part arrives, from the missing flags and from lost_.
  if (part->has_trailer && part->part > 0 && part->part + 1 == part_count_) {
    const bool all = std::none_of(missing_.begin(), missing_.end(), [](bool m) { return m; });
    emit StatusPanel(0, all && !lost_ ? "OK" : "Потери");
  }
  const std::size_t last_place = first_place + part->entries.size();
  // The list completes when it had no trailer, or when this part's entries reach the last row,
  // whichever part that is.
  if (!part->has_trailer || last_place >= DeviceCount()) ListComplete();
  table_.Repaint();
}

// An empty show-only list removes nothing, so every row stays.
void Reception::ListComplete() {
  ListPending = false;
  list_open_ = false;
  if (ShowOnly && !ShowOnlyIds.empty()) {
    table_.RemoveUnless([this](const DeviceRow& row) {
      return std::find(ShowOnlyIds.begin(), ShowOnlyIds.end(), row.DeviceId) != ShowOnlyIds.end();
    });
    emit StatsOfOneEnabled(DeviceCount() > 0);
  }
}

void Reception::TakeStatsFrame(const protocol::Bytes& frame) {
  const std::optional<protocol::TransitFrame> answer = protocol::ParseTransitFrame(frame.data(), frame.size());
  if (!answer) return;
  const std::uint32_t id = answer->device_id;
  // Each awaited ID is taken off once and emits AnswerTaken, even when the payload is empty. The
  // last one ends the wait.
  if (awaited == Awaited::Answers && AnswersAwaited.erase(id) > 0) {
    if (AnswersAwaited.empty()) awaited = Awaited::Nothing;
    emit AnswerTaken();
  }
  if (answer->payload.empty()) return;
  const std::string text(answer->payload.begin() + 1, answer->payload.end());  // after the answer's code
  emit DebugLine(texts_.Format(10, {QString::number(id), qtui::FromCp1251(text)}));
  // A device that is not in the table is only logged.
  DeviceRow* row = table_.Find(id);
  if (row == nullptr) return;
  StatsTextWords words;
  words.balance_signature = SBal;
  words.always = qtui::ToCp1251(texts_[11]);
  words.never = qtui::ToCp1251(texts_[12]);
  // A false result beeps, but the row is still repainted and the status still shows OK.
  if (!ParseStatsText(*row, text, words)) emit Beep();
  emit StatusPanel(0, "OK");
  table_.Repaint();
}

void Reception::ShowStats(const protocol::Bytes& bytes) {
  const auto r = protocol::ParseStatsReply(bytes.data(), bytes.size());
  if (!r) return;
  // Version 0 clears panel 1.
  emit StatusPanel(1, r->version == 0 ? QString() : "Версия: " + PackedDateToVersion(r->version));
  emit StatusPanel(0, "OK");
  emit StatusPanel(2, "TARV: " + QString::number(r->devices) + "  Старт: " + UnixTimeText(r->start_time) +
                          "  maxTARV: " + QString::number(r->max_devices) + " /" + UnixTimeText(r->max_devices_time) +
                          "  maxКл: " + QString::number(r->max_clients) + " /" + UnixTimeText(r->max_clients_time) +
                          "  кл: " + QString::number(r->clients));
}

void Reception::ShowCounters(const protocol::Bytes& bytes) {
  const auto r = protocol::ParseCountersReply(bytes.data(), bytes.size());
  if (!r) return;
  // Counters go to the debug log as two lines joined by CR LF.
  emit DebugLine(FillTemplate("OPC.ClCnt=%d  GPRSSrv.ClCnt=%d  GPRSL.Cnt=%d GlExcepCnt=%d",
                              {QString::number(r->client_connections), QString::number(r->device_connections),
                               QString::number(r->devices), QString::number(r->exceptions)}) +
                 "\r\n" +
                 FillTemplate("%s %s  CntRst=%d  LimitExc=%d",
                              {UnixTimeText(r->last_restart_time), RestartReasonText(r->restart_reason),
                               QString::number(r->restart_count), QString::number(r->limit_excepts)}));
}

}  // namespace tarv::quelm
