// Reads the device's event journal record by record, with the state block when it reads from the
// beginning, and closes the text with its CRC line; saves the state file.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "configurator/core/console_exchange.h"
#include "configurator/core/tool_host.h"

namespace tarv::balvik {

// The journal page's controls as the read sees them.
class JournalView {
 public:
  virtual ~JournalView() = default;
  virtual void ClearLines() = 0;
  virtual void AddLine(const QString& line) = 0;
  virtual QStringList Lines() = 0;
  virtual void SetRecCount(int count) = 0;
  virtual int NewRec() = 0;
  virtual void SetNewRec(int index) = 0;
};

class JournalReader {
 public:
  // open_access runs the access procedure of a read from the beginning; false when it refused (and
  // said so).
  JournalReader(ToolHost& host, JournalView& view, ConsoleExchange& console, std::function<bool()> open_access)
      : host_(host), view_(view), console_(console), open_access_(std::move(open_access)) {}

  // The read; stop_requested is asked before each record. True when it ran to its end (also after a
  // stop); false when it ended on a refused password, an error (which the status names) or the exit.
  bool ReadEventJournal(bool from_begin, const std::function<bool()>& stop_requested);

 private:
  bool StateBlock();
  bool Exec(const QByteArray& command);
  bool Position(const QByteArray& command, int record);
  bool NextPage(int record);
  bool Fail(const QString& status);
  void AddReplyLines(const QString& prefix, bool own_line);
  std::string_view Trimmed();
  void SaveStateFile();

  ToolHost& host_;
  JournalView& view_;
  ConsoleExchange& console_;
  std::function<bool()> open_access_;
  QByteArray reply_;  // the last reply, which Trimmed() views
  std::uint64_t serial_ = 0;
  int page_ = 0;
  int addr_ = 0;
};

}  // namespace tarv::balvik
