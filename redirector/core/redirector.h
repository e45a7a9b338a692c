// The redirector's core: the port list and its files, the binding of each port to its virtual
// serial port and TCP link, and the redirect engine with its 10 ms pump. No windows: questions,
// boxes and file dialogs go through the dialogs given; the window mirrors the state by the signals.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "redirector/core/broker_item.h"
#include "redirector/core/known_lists.h"
#include "redirector/core/port_values.h"

namespace tarv::qtui {
class UserDialogs;
}
namespace tarv::platform {
class IniFile;
}

namespace tarv::telvo {

inline constexpr int kPumpPeriodMs = 10;
inline constexpr int kConnectDeadlineMs = 1050;
// The broker keeps a device busy for the client that sent a frame until the device answers or this long
// after it relayed the frame, and drops a further frame of that client meanwhile. A port's next frame waits
// for the answer or the window, counted from when the link had taken the frame whole (its peer's system
// acknowledged every byte), and a margin beyond it for the broker's read of the frame: how late the
// frame reaches the broker's process after its system took it, on a loaded machine or behind the broker's
// other work, and how much sooner the next frame may come through a path whose delay varies.
inline constexpr int kBusyWindowMs = 5000;
inline constexpr int kBusyMarginMs = 500;
// The rest of a frame from the broker that came in pieces is waited for this long after its last piece.
inline constexpr int kFrameRestMs = 1000;
// A link outlives the last close of its port by this long: a program that opens the port meanwhile
// (a reader started together with a writer) gets the answers that come after its open.
inline constexpr int kLingerMs = 1000;
inline constexpr int kMaxPortIndex = 255;
// What a link holds that its peer has not taken, the system's send queue included: a port buffer, or
// what the port's rate sends in a second when that is more (a round trip of a second never makes the
// link slower than the line). While it is full, what the program writes waits in the port.
inline constexpr std::size_t kLinkHold = kBufferSize;
std::size_t LinkBound(const TBrokerItem& item);
// What a port holds of its programs' bytes, read from the port and not yet on the link. Up to it the port
// is read as the program writes, and its pauses cut packets while earlier packets wait for the link; at it
// the port is not read and the program waits, as on a line with flow control.
inline constexpr std::size_t kHoldBound = 32 * 1024;
inline constexpr const char* kDefaultListName = "Telvo.VPL";

class Redirector : public QObject {
  Q_OBJECT

 public:
  // folder: the own folder (lists and known lists); empty: ProgramFolder("Telvo").
  explicit Redirector(qtui::UserDialogs& dialogs, const QString& folder = {}, QObject* parent = nullptr);
  ~Redirector() override;  // clears the list without a question

  // --- State ------------------------------------------------------------------------------------
  // Running: StartBtn disabled, StopBtn enabled, Timer2 on, tray animated.
  bool Running() const { return running_; }
  // AddBtn, NewPortsListBtn, LoadPortsListBtn and inspector editing; DelBtn also needs a port
  // selected and a non-empty list.
  bool EditAllowed() const { return edit_allowed_; }
  const QString& ListFolder() const { return folder_; }

  const std::vector<TBrokerItem>& Items() const { return items_; }
  TBrokerItem& Item(int index) { return items_.at(index); }
  int Count() const { return static_cast<int>(items_.size()); }
  TBroker& Broker() { return broker_; }
  KnownLists& Known() { return known_; }

  bool Modified() const { return modified_; }
  void SetModified(bool flag);
  // "Протокол обмена": one line per packet in the work log.
  bool ExchangeLog() const { return exchange_log_; }
  void SetExchangeLog(bool on) { exchange_log_ = on; }

  // The file names of the open and save dialogs (kept in the settings by the window); a bare name
  // means the own folder. Default "Telvo.VPL".
  const QString& OpenFileName() const { return open_file_name_; }
  void SetOpenFileName(const QString& name) { open_file_name_ = name; }
  const QString& SaveFileName() const { return save_file_name_; }
  void SetSaveFileName(const QString& name) { save_file_name_ = name; }
  // The full path a file name stands for.
  QString ListPath(const QString& file_name) const;

  // --- Start and stop -------------------------------------------------------------------------
  void StartBtnClick();
  // Asks "Вы действительно хотите разорвать все подключения?" when the list is not empty.
  void StopBtnClick();
  void ConnectOpenedPorts();
  void DisconnectOpenedPorts();
  void ConnectPort(int index);
  void DisconnectPort(int index);

  // --- The list ---------------------------------------------------------------------------------
  bool CreateVirtualPort(const PortParams& params);
  // The add command once the creation dialog said OK: create, SetModified, SortPorts, ListChanged.
  bool AddBtnClick(const PortParams& params);
  // Asks, then deletes the port at index (selection code - 2); emits SelectionReset.
  void DelBtnClick(int index);
  // sender: the user (asks "Вы точно хотите удалить все порты?").
  void NewPortsListBtnClick(bool sender);
  void SortPorts();

  // The inspector's speed: the port's index and its line's rate.
  void SetBaudRate(int index, std::uint8_t baud_index);

  // --- Files ------------------------------------------------------------------------------------
  // With sender, asks for the name first. True when the file was written.
  bool StorePortsListBtnClick(bool sender);
  void SavePortsListBtnClick();  // clears Modified once written, no dialog
  void SaveAsListMnuClick();     // with the dialog, clears Modified once written
  void SaveListMnuClick();       // no dialog, Modified unchanged
  // With sender, asks and runs the open dialog; always ends with StartBtnClick.
  void LoadPortsListBtnClick(bool sender);
  // The known lists of the own folder (program start and end).
  void LoadKnownLists();
  void SaveKnownLists();

  // The end of the program without its questions (also SIGTERM/SIGINT): ports that programs hold
  // are disconnected, the list cleared (holders get a hang-up), the known lists written.
  void Shutdown();

  // The pump tick (Timer2); public for tests that drive ticks themselves.
  void Timer2Timer();
  // Test hook: the pump timer runs only while this is true (default).
  void SetPumpTimerEnabled(bool on);

 signals:
  void Log(const QString& text);   // AddLog: the work log
  void StateChanged();             // Running() or EditAllowed() changed
  void ModifiedChanged(bool modified);
  void ListChanged();              // RebuildTree
  void SelectionReset();           // selection code back to -1, inspector rows 0
  void KnownListsChanged();
  // The progress window TPForm.
  void ShowProgress(const QString& text);
  void SetProgressMax(int maximum);
  void SetProgressPos(int position);
  void CloseProgress();

 private:
  void AddLog(const QString& text) { emit Log(text); }
  void SetRunning(bool running, bool edit_allowed);
  // The entry whose control or socket this is, by its tag; -1 for none.
  int IndexOf(const VSPortAx* control) const;
  int IndexOf(const QTcpSocket* socket) const;
  QString HostOf(const TBrokerItem& item) const;
  bool HasUnsent(const TBrokerItem& item) const;
  static std::size_t QueuedBytes(const TBrokerItem& item);
  void Retag(int index);
  void ReleaseItem(TBrokerItem& item);
  void ConnectSocketEvents(QTcpSocket* socket);
  // A number of a list file; one the rule refuses takes the default, with one work-log line.
  long long ReadListValue(const platform::IniFile& ini, const std::string& section, const char* key, long long def,
                          PortValue kind, const QString& place);

  // Engine (redirect_engine.cpp).
  void SendToNetwork(int index);
  void SendToApplication(int index);
  void QueuePacket(TBrokerItem& item, std::vector<std::uint8_t> bytes);
  // What the program wrote up to its close is one packet, apart from what the next program writes.
  void EndPacket(int index);
  void SendFrames(TBrokerItem& item);
  // Bytes the link holds that its peer has not taken, and what it takes now within its bound.
  static std::size_t LinkHeld(const TBrokerItem& item);
  static std::size_t LinkRoom(const TBrokerItem& item);
  // The broker may still count the device busy for the last frame: a further frame waits.
  bool AwaitsAnswer(TBrokerItem& item);
  // Drops what the program wrote that has not gone out (the link is gone), with a work-log line when
  // there was some.
  void DropUnsent(TBrokerItem& item);
  void DropIncoming(TBrokerItem& item);
  void WriteIncomingFrames(TBrokerItem& item, bool rest_overdue);
  void ClientSocket1Read(QTcpSocket* socket);
  void ClientSocket1Error(QTcpSocket* socket, QAbstractSocket::SocketError error);
  void ClientSocketConnected(QTcpSocket* socket);
  void ClientSocketDisconnected(QTcpSocket* socket);
  void ConnectDeadline(QTcpSocket* socket);
  void NotConnected(int index);
  void LogBytes(const TBrokerItem& item, const char* arrow, const std::uint8_t* bytes, std::size_t n);

  // Binding (port_binding.cpp).
  void VSPortAx1RxChar(VSPortAx* sender, int Count);
  void VSPortAx1OpenClose(VSPortAx* sender, bool Opened);
  void VSPortAx1BaudRate(VSPortAx* sender, int Baudrate);
  // Reads from the port what FromApp has room for while the port holds less than its bound; the count
  // stored.
  std::size_t TakeFromApplication(int index);

  qtui::UserDialogs& dialogs_;
  QString folder_;
  std::vector<TBrokerItem> items_;
  TBroker broker_;
  KnownLists known_;
  bool running_ = true;   // the main window is created running
  bool edit_allowed_ = false;
  bool modified_ = false;
  bool exchange_log_ = false;
  QString open_file_name_ = kDefaultListName;
  QString save_file_name_ = kDefaultListName;
  QTimer Timer2;
  int timer2_tag_ = 0;
  bool pump_timer_enabled_ = true;
  QElapsedTimer clock_;
};

}  // namespace tarv::telvo
