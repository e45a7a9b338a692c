// VSPortAx: one virtual serial port that local programs open as <COM folder>/COMn; a pseudo-terminal
// underneath. Events arrive on the thread that owns the object, from its event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace tarv::platform {
class PtyPort;
}

namespace tarv::telvo {

class VSPortAx : public QObject {
  Q_OBJECT

 public:
  explicit VSPortAx(QObject* owner = nullptr);
  ~VSPortAx() override;

  // Creates the port "COMn": false when the name is no COM name, COMn exists, or another program
  // holds the number.
  bool PortCreate(const QString& name);
  // As PortCreate, but a link left over by a port that died (its lock free) is replaced; a link
  // of the user's is never touched.
  bool PortCreateAlt(const QString& name);
  // Removes the port; a program that holds it gets a hang-up.
  void PortRelease();
  // Queues bytes for the program that holds the port; the count taken (0 while no program holds it).
  int PortWrite(const char* buffer, int count);
  // Takes up to count bytes that the program wrote; count becomes the number taken, also returned.
  int PortRead(char* buffer, int& count);
  // Bytes the program wrote that PortRead has not taken yet.
  int Pending() const { return static_cast<int>(rx_.size()); }
  // Drops what PortRead has not taken; the count dropped.
  int DiscardPending();
  // Bytes that PortWrite took in the session that ended last and its program never read.
  int Undelivered() const { return undelivered_; }

  // A program holds the port, as the kernel says at the latest notice.
  bool IsOpen() const { return held_; }
  bool AlreadyCreated() const { return false; }
  int Baudrate() const { return baudrate_; }
  // Before PortCreate, the rate the port is created at; after it, the line's rate, as the owner of a
  // line sets it. The programs after go at it until one of them sets another.
  void setBaudrate(int rate);
  // Called by the owner at each pump tick: a line without EXTPROC gives no notice of a settings change,
  // and a rate changed since the last look is taken as one; a change found behind a backlog is told once
  // Telvo has caught up.
  void LookAtSettings();
  // "9600 8N1" while a program holds the port, else empty.
  QString StateText() const;

  int Tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // The link path, empty before a creation.
  QString LinkPath() const;

 signals:
  void OnRxChar(tarv::telvo::VSPortAx* sender, int Count);
  void OnOpenClose(tarv::telvo::VSPortAx* sender, bool Opened);
  void OnBaudRate(tarv::telvo::VSPortAx* sender, int Baudrate);

 private:
  bool Create(const QString& name, bool replace_stale);
  // At each notice of the pty or its watch: starts or ends the session as the kernel's state says.
  void Look();
  void StartSession();
  void EndSession();
  // Reads the pty until rx_ holds limit bytes; true when something came.
  bool Drain(int limit);
  void WriteMaster();
  // A program changed the settings: its rate is reported.
  void ReportRate();
  // The pty is read while rx_ has room; while it has none the program is held back, and only a
  // settings notice is looked for.
  void SetReading(bool on);

  std::unique_ptr<platform::PtyPort> pty_;
  QSocketNotifier* read_notifier_ = nullptr;
  QSocketNotifier* write_notifier_ = nullptr;
  QSocketNotifier* watch_notifier_ = nullptr;
  QSocketNotifier* notice_notifier_ = nullptr;
  QByteArray rx_;         // what the program wrote, not yet taken by PortRead
  QByteArray tx_;         // what waits for room in the pty
  bool held_ = false;
  int undelivered_ = 0;
  int baudrate_ = 9600;
  std::uint32_t reported_rate_ = 0;  // the line's rate at the last report (or the owner's setting)
  bool notifies_ = true;             // EXTPROC is set on the line
  bool backlog_ = false;             // the pty may hold bytes that were written before the last read
  std::chrono::steady_clock::time_point last_bytes_;  // the last read that brought bytes
  bool change_after_ = false;        // a settings change found behind a backlog, not told yet
  int read_after_change_ = 0;        // bytes read since it was found
  unsigned ticks_ = 0;               // pump ticks, for the looks at an idle line's settings
  int tag_ = -1;
};

}  // namespace tarv::telvo
