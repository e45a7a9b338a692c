// The peers of a load run: TARV-5 devices on the device port, client programs on the client port,
// and the baseline's echo server that stands for a device reached directly. Each peer lives on one
// io_context of the pool; its counters are atomics, its samples are read after LoadThreads::Sync.
#pragma once

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::bench {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
using protocol::Bytes;

class LoadThreads {
 public:
  explicit LoadThreads(unsigned count);
  ~LoadThreads();
  asio::io_context& Next();
  // Waits until every context has run what was posted to it before.
  void Sync();

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

// Where the message at the front of a stream ends: 0 while more bytes are needed.
// Toward a device: TimeReply or refusal (9), frames, "modem_con"; from a device: the 12-byte
// identification and frames; toward a client: frames, 8-byte command echoes, the ping byte.
enum class Stream { ToDevice, FromDevice, ToClient };
std::size_t MessageEnd(Stream kind, const std::uint8_t* data, std::size_t size);

// Writes data in one to three pieces at random borders when seed is not 0, the first piece at least
// first bytes long; seed moves on.
void WritePieces(tcp::socket& socket, const std::uint8_t* data, std::size_t size, unsigned& seed,
                 std::size_t first = 1);

Bytes MakeFrame(std::uint8_t slot, std::uint32_t device_id, std::size_t payload);

// Milliseconds since the epoch: when a peer saw something, to set beside the broker's lines.
using WallMs = std::int64_t;
WallMs WallNow();

class Device : public std::enable_shared_from_this<Device> {
 public:
  struct Options {
    std::uint32_t id = 0;
    std::uint32_t serial = 0;
    bool answer_frames = true;
    std::chrono::milliseconds keepalive{0};
  };
  Device(asio::io_context& io, Options options) : socket_(io), timer_(io), options_(options) {}

  // Connects, identifies and reads; on_registered runs at the first TimeReply.
  void Start(tcp::endpoint broker, std::function<void()> on_registered = {});
  // Identifies again on the same connection.
  void Reidentify();
  // A goodbye: the connection is closed.
  void Close();
  // A silent stop: the device neither reads nor writes any more; the connection stays open.
  void Silence();
  void SetAnswering(bool on) { answer_frames_ = on; }
  // Answers are written in pieces at random borders (each piece one write), seeded per device; as a
  // TARV-5 does, the first piece holds the whole frame header.
  void SetSplitting(unsigned seed) { split_seed_ = seed; }
  // Any bytes in one write (from any thread).
  void Send(Bytes bytes);

  std::uint32_t Id() const { return options_.id; }
  bool Registered() const { return registered_; }
  std::atomic<std::uint64_t> frames_in{0};
  std::atomic<std::uint64_t> replies_in{0};
  std::atomic<bool> closed{false};
  // When the broker ended the connection (its end or an error seen by a read); 0 while it has not.
  std::atomic<WallMs> closed_by_broker{0};

 private:
  void Read();
  void Handle(const std::uint8_t* m, std::size_t n);
  void Write(const std::uint8_t* data, std::size_t size);
  void KeepAlive();

  tcp::socket socket_;
  asio::steady_timer timer_;
  Options options_;
  std::atomic<bool> answer_frames_{true};
  std::atomic<bool> registered_{false};
  bool silent_ = false;
  unsigned split_seed_ = 0;
  std::function<void()> on_registered_;
  Bytes in_;
  std::array<std::uint8_t, 65536> buf_;
};

// A frame of a client's loop that did not come back as it was sent.
struct LoopLoss {
  enum class Kind { NoAnswer, NotFound, Closed };
  Kind kind = Kind::NoAnswer;
  std::uint32_t sequence = 0;
  WallMs sent = 0;
  WallMs seen = 0;      // when the client gave up on it
  WallMs late = 0;      // when its answer came after all, 0 when it never did
  std::int64_t write_ms = 0;  // how long the client took to write its pieces
};
const char* LossKindText(LoopLoss::Kind kind);

class Client : public std::enable_shared_from_this<Client> {
 public:
  explicit Client(asio::io_context& io) : socket_(io), loop_timer_(io) {}

  void Start(tcp::endpoint broker, std::function<void()> on_connected = {});
  // Sends one message in one write (from any thread).
  void Send(Bytes message);
  void Close();
  // Loop frames are written in pieces at random borders, seeded per client.
  void SetSplitting(unsigned seed) { split_seed_ = seed; }
  // Frames the loop wrote, answered or not.
  std::uint64_t LoopSent() const { return loop_sent_; }

  // Round trips to one device: a frame, its answer, the next frame, while running is set. Each frame
  // carries its sequence number (from 1) in the first payload bytes, so an answer names its frame.
  void StartLoop(std::uint32_t device_id, std::size_t payload, const std::atomic<bool>* running);
  // The loop gives a frame up as lost when nothing came back within limit (or a NotFoundFrame came, or the
  // connection ended), calls on_loss on the client's thread, and goes on with the next frame. Before StartLoop.
  void SetLossLimit(std::chrono::milliseconds limit, std::function<void(const LoopLoss&)> on_loss) {
    loss_limit_ = limit;
    on_loss_ = std::move(on_loss);
  }
  bool LoopIdle() const { return !in_flight_; }
  // The frame in flight (its sequence and send time), and whether there is one: read after LoadThreads::Sync.
  LoopLoss InFlight() const { return {LoopLoss::Kind::NoAnswer, sequence_, sent_wall_, 0, 0, write_ms_}; }
  // Round-trip times in nanoseconds (read after LoadThreads::Sync, once the loop is idle).
  std::vector<std::uint32_t> samples;
  // The frames given up (read after LoadThreads::Sync).
  std::vector<LoopLoss> losses;

  std::atomic<std::uint64_t> frames_in{0};
  std::atomic<std::uint64_t> not_found_in{0};
  std::atomic<std::uint64_t> bytes_in{0};
  std::atomic<bool> closed{false};
  // When the broker ended the connection; 0 while it has not.
  std::atomic<WallMs> closed_by_broker{0};
  // The client slot the broker gave, as the first loop answer shows it; 0 before.
  std::atomic<unsigned> slot{0};

 private:
  void Read();
  void Handle(const std::uint8_t* m, std::size_t n);
  void SendNext();
  void LoopAnswered(const std::uint8_t* m, std::size_t n);
  void Lose(LoopLoss::Kind kind);

  tcp::socket socket_;
  asio::steady_timer loop_timer_;
  Bytes in_;
  std::array<std::uint8_t, 65536> buf_;
  Bytes frame_;
  std::uint32_t device_id_ = 0;
  std::size_t payload_ = 0;
  const std::atomic<bool>* running_ = nullptr;
  std::atomic<bool> in_flight_{false};
  std::atomic<std::uint64_t> loop_sent_{0};
  std::uint32_t sequence_ = 0;
  unsigned split_seed_ = 0;
  Clock::time_point sent_at_;
  WallMs sent_wall_ = 0;
  std::int64_t write_ms_ = 0;
  std::chrono::milliseconds loss_limit_{0};
  std::function<void(const LoopLoss&)> on_loss_;
};

// The baseline: a listener on 127.0.0.1 whose connections answer an identification with a TimeReply
// and echo every frame, as a device reached without the broker.
class EchoServer {
 public:
  EchoServer(asio::io_context& io, LoadThreads& threads);
  tcp::endpoint Endpoint() const { return acceptor_.local_endpoint(); }

 private:
  void Accept();
  tcp::acceptor acceptor_;
  LoadThreads& threads_;
};

}  // namespace tarv::bench
