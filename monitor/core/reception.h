// What arrives on CS1, message by message: the device list in parts into the rows, the broker's
// statistics and counters shown, the devices' statistics answers parsed into their rows.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "monitor/core/device_directory.h"
#include "monitor/core/device_table.h"
#include "monitor/core/reply_stream.h"
#include "monitor/core/ui_texts.h"

namespace tarv::quelm {

class Reception : public QObject {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kMaxDevices = 5000;
  static constexpr std::size_t kPartFlags = 128;

  // What a request waits for; the wait ends when it arrives (Answers: when the last of AnswersAwaited
  // has come).
  enum class Awaited { Nothing, List, Stats, Answers };

  Reception(DeviceTable& table, const DeviceDirectory& directory, const UiTexts& texts, QObject* parent = nullptr);

  // Settings of the main window.
  bool ExtendedDebug = false;
  std::string SBal = "\xF0";  // Windows-1251 "р"
  bool ShowOnly = false;
  std::vector<std::uint32_t> ShowOnlyIds;

  // Flags of the requests: set by the requester, cleared here.
  bool ListPending = false;
  Awaited awaited = Awaited::Nothing;
  bool ReplyAwaited() const { return awaited != Awaited::Nothing; }
  // The devices whose statistics answer an ExStat request awaits.
  std::set<std::uint32_t> AnswersAwaited;

  std::uint32_t DeviceCount() const { return static_cast<std::uint32_t>(table_.RowCount()); }

  // One whole message.
  void Take(const StreamMessage& message);
  // The debug lines of one read event: the byte count and, with ExtendedDebug, a hex dump.
  void ReadEvent(const QByteArray& bytes, std::size_t held_before);

 signals:
  void DebugLine(const QString& line);
  void StatusPanel(int panel, const QString& text);
  // The broker has no devices: the information box UI 63.
  void NoDevices();
  // ToolButton6 enabled when the table has rows.
  void StatsOfOneEnabled(bool enabled);
  // A statistics text had a conversion failure: a short beep.
  void Beep();
  // One of AnswersAwaited has answered.
  void AnswerTaken();

 private:
  void TakeListPart(const protocol::Bytes& bytes);
  void TakeStatsFrame(const protocol::Bytes& frame);
  void ShowStats(const protocol::Bytes& bytes);
  void ShowCounters(const protocol::Bytes& bytes);
  void ListComplete();
  void Received(Awaited what);

  DeviceTable& table_;
  const DeviceDirectory& directory_;
  const UiTexts& texts_;
  // The list that its part 0 began: total, part count, flags of the parts still missing.
  bool list_open_ = false;
  std::uint16_t list_total_ = 0;
  std::uint16_t part_count_ = 0;
  std::array<bool, kPartFlags> missing_{};
  bool lost_ = false;
};

// "1." and the year, month and day of a BrokerVersion, two digits each, then a blank.
QString PackedDateToVersion(std::uint16_t version);
// A LocalUnixTime in the fixed date-time format, without a zone shift.
QString UnixTimeText(std::uint32_t seconds);
// The RestartReason names of the counters line.
QString RestartReasonText(std::uint8_t reason);
// The hex dump lines of bytes: prefix, " XX" per byte, a new line starting "+" after every 128th byte.
QStringList HexDump(const QByteArray& bytes, const QString& prefix);

}  // namespace tarv::quelm
