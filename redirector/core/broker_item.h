// TBroker and TBrokerItem: the address record and one virtual port of the list.
#pragma once

#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "protocol/transit_frame.h"
#include "redirector/core/port_buffer.h"
#include "redirector/core/vs_port_ax.h"

namespace tarv::telvo {

struct TBroker {
  QString IP = "127.0.0.1";
  std::int32_t Port = 10002;
  std::int32_t Connections = 0;  // global record only: links of broker-kind ports that are up
};

inline constexpr std::uint8_t kUnselected = 255;

// What a port is created with (the creation dialog's fields, or a list file section).
struct PortParams {
  QString Name;                      // "COMn", n 1..255
  std::uint32_t hardware_id = 0;
  QString Comment;
  std::uint16_t Port = 10001;        // socket kind: the adapter's TCP port
  QString IP = "192.168.0.102";      // socket kind: the adapter's address
  bool IsBroker = true;
  std::uint8_t BaudRate = 2;         // BaudIndex, 255 unselected
  std::uint8_t TARVPort = 0;         // 255 unselected
};

// Bytes gathered from the application in one go that have not gone out whole yet.
struct OutgoingPacket {
  std::vector<std::uint8_t> Bytes;
  std::size_t Sent = 0;              // bytes already sent as frames
  bool Continues = false;            // the rest of the packet before it: the program had not stopped writing
  std::uint8_t BaudIndex = 2;        // the rate in force when it was written, as its frames carry it
};

// Incoming bytes of a broker-kind port not yet split into frames.
struct IncomingFrames {
  std::uint8_t Bytes[protocol::kMaxDeviceFrame + kBufferSize] = {};
  std::size_t Length = 0;
  std::int64_t LastPiece = 0;        // ms: when the latest bytes came
};

struct TBrokerItem {
  QString Name;
  std::unique_ptr<VSPortAx> Control;
  std::unique_ptr<QTcpSocket> Socket;
  std::uint8_t Connected = 0;
  std::uint32_t hardware_id = 0;
  std::uint8_t TARVPort = 0;
  std::uint8_t BaudRate = 2;         // the next frame's index: the list's, the inspector's, a program's last
  std::uint8_t IsBroker = 1;
  TBroker Target;                    // socket kind: the adapter; Connections unused
  std::unique_ptr<TPortBuffer> FromApp = std::make_unique<TPortBuffer>();
  std::unique_ptr<TPortBuffer> FromNet = std::make_unique<TPortBuffer>();
  QString Comment;

  // Engine state beyond the list fields.
  std::deque<OutgoingPacket> Outgoing;  // oldest first
  bool NextContinues = false;        // what FromApp gathers next is the rest of the last packet
  std::unique_ptr<IncomingFrames> Incoming = std::make_unique<IncomingFrames>();
  bool Awaiting = false;             // the last frame is neither answered nor past the broker's busy window
  std::int64_t TakenAt = 0;          // ms: when the link had taken that frame whole (0: not yet)
  bool Connecting = false;           // a connect is under way
  bool Closing = false;              // the application closed the port: drain, then disconnect
  std::int64_t CloseAt = 0;          // ms: a closing link stays up until then at least
  std::int64_t SendAt = 0;           // ms: a closed session's last packet waits out its quiet window
};

}  // namespace tarv::telvo
