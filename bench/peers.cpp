/*
 * Load peers that speak both sides of the broker over TCP. A Device connects to the device port,
 * identifies itself, counts time replies, answers pings and echoes transit frames back. A Client
 * connects to the client port and runs a closed loop with one frame in flight, timing each answer
 * and recording losses. Their handlers run on their socket's io_context from LoadThreads, and the
 * public calls post onto it so their state is touched from that one thread. TakeMessages and
 * MessageEnd split the byte streams into messages, and EchoServer reflects frames with no broker
 * in between as the baseline.
 */
#include "bench/peers.h"

#include <cstring>
#include <future>
#include <string_view>

#include "protocol/broker_command.h"
#include "protocol/crc16.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::bench {

namespace {

// The top bit of the class byte is masked off before the check.
bool IsFrameByte(std::uint8_t b) { return protocol::IsFrameClass(b & 0x7F); }

// Takes every whole message off the front of in, then keeps the rest.
template <typename Handle>
void TakeMessages(Stream kind, Bytes& in, const std::uint8_t* data, std::size_t size, Handle handle) {
  // When nothing is buffered, messages are parsed straight from the read buffer and only the
  // leftover is copied. Otherwise the new bytes are appended and the combined buffer is parsed.
  // For example, 10 buffered bytes plus 20 new ones holding a 25-byte message hand over 25 bytes
  // and keep 5.
  const std::uint8_t* p = data;
  std::size_t n = size;
  if (!in.empty()) {
    in.insert(in.end(), data, data + size);
    p = in.data();
    n = in.size();
  }
  std::size_t off = 0;
  while (off < n) {
    const std::size_t end = MessageEnd(kind, p + off, n - off);
    // 0 means the message at off is incomplete; its bytes wait for the next read.
    if (end == 0) break;
    handle(p + off, end);
    off += end;
  }
  if (in.empty()) {
    in.assign(p + off, p + n);
  } else {
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(off));
  }
}

// A blocking write of all bytes whose error is discarded here.
void WriteAll(tcp::socket& s, const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  asio::write(s, asio::buffer(data, size), ec);
}

}  // namespace

// Splits one message into 1 to 3 writes so the receiver must reassemble it. The first piece has at
// least first bytes and later ones at least 1, and the last write always gets one byte or more.
// For example, size 100 and first 10 give a first piece of 10..99 bytes. A seed of 0, or a message
// no longer than first, is written whole.
void WritePieces(tcp::socket& s, const std::uint8_t* data, std::size_t size, unsigned& seed, std::size_t first) {
  if (seed == 0 || size <= first) {
    WriteAll(s, data, size);
    return;
  }
  auto next = [&seed] {
    // The seed is updated through the reference, so successive calls continue one sequence.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const unsigned pieces = 1 + next() % 3;
  std::size_t done = 0;
  for (unsigned i = 1; i < pieces && done + first < size; ++i) {
    const std::size_t n = first + next() % (size - done - first);
    first = 1;
    WriteAll(s, data + done, n);
    done += n;
  }
  WriteAll(s, data + done, size - done);
}

namespace {

// Turns off Nagle's delay so small frames leave at once; a failure is ignored.
void NoDelay(tcp::socket& s) {
  std::error_code ec;
  s.set_option(tcp::no_delay(true), ec);
}

}  // namespace

LoadThreads::LoadThreads(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // Each context has a concurrency hint of 1 and one thread. The work guard keeps run() from
    // returning while the context has nothing to do.
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    guards_.push_back(asio::make_work_guard(*contexts_.back()));
  }
  for (auto& c : contexts_) threads_.emplace_back([io = c.get()] { io->run(); });
}

LoadThreads::~LoadThreads() {
  // The guards are released and the contexts stopped before the joins, or run() would never
  // return.
  guards_.clear();
  for (auto& c : contexts_) c->stop();
  for (auto& t : threads_) t.join();
}

// Round robin: a socket created on the returned context has its handlers run on that thread.
asio::io_context& LoadThreads::Next() { return *contexts_[next_++ % contexts_.size()]; }

// Posts a handler to every context and waits until each thread has run it.
void LoadThreads::Sync() {
  std::vector<std::future<void>> done;
  for (auto& c : contexts_) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    asio::post(*c, [p] { p->set_value(); });
  }
  for (auto& f : done) f.wait();
}

// Needs n of at least 1. It returns the length of the first whole message, 0 when more bytes are
// needed, or 1 to skip a byte that starts nothing known. For a frame, the header gives the payload
// length, and the size is that length plus the overhead. A magic prefix needs 3 bytes to check,
// and its size depends on the direction: a time reply toward the device, 12 bytes from the device,
// a command toward the client.
std::size_t MessageEnd(Stream kind, const std::uint8_t* p, std::size_t n) {
  if (n >= 2 && IsFrameByte(p[1])) {
    if (n < protocol::kFrameHeader) return 0;
    const std::size_t size = protocol::FramePayloadLength(p) + protocol::kFrameOverhead;
    return n >= size ? size : 0;
  }
  if (p[0] == protocol::kMagic[0]) {
    if (n < 3) return 0;
    if (!protocol::HasMagic(p, n)) return 1;
    const std::size_t size = kind == Stream::ToDevice ? protocol::kTimeReplySize
                             : kind == Stream::FromDevice ? 12
                                                          : protocol::kCommandSize;
    return n >= size ? size : 0;
  }
  if (kind == Stream::ToDevice && p[0] == 'm') {
    const std::size_t size = protocol::kDevicePing.size();
    return n >= size ? size : 0;
  }
  return 1;
}

Bytes MakeFrame(std::uint8_t slot, std::uint32_t device_id, std::size_t payload) {
  protocol::TransitFrame f;
  f.slot = slot;
  f.device_id = device_id;
  f.port = static_cast<std::uint8_t>(protocol::TARVPort::RS485);
  f.baud_index = 4;
  f.payload.resize(payload);
  // Payload byte i is i * 7 + 1 cut to 8 bits, giving 1, 8, 15 and so on.
  for (std::size_t i = 0; i < payload; ++i) f.payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return protocol::BuildTransitFrame(f);
}

// Wall-clock milliseconds for loss records, unlike the steady Clock used for the latency samples.
WallMs WallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* LossKindText(LoopLoss::Kind kind) {
  switch (kind) {
    case LoopLoss::Kind::NoAnswer: return "no answer";
    case LoopLoss::Kind::NotFound: return "a NotFoundFrame instead of the answer";
    case LoopLoss::Kind::Closed: return "the connection ended with it";
  }
  return "";
}

namespace {

// A loop frame carries its sequence in its first four payload bytes when it has them.
constexpr std::size_t kSequenceAt = protocol::kFrameHeader;
// A frame carries a sequence only when its payload has at least 4 bytes.
bool CarriesSequence(std::size_t frame_size) { return frame_size >= protocol::kFrameOverhead + 4; }

}  // namespace

// --- Device ----------------------------------------------------------------------------------

void Device::Start(tcp::endpoint broker, std::function<void()> on_registered) {
  // answer_frames is copied at Start. Every handler holds a shared_ptr, so the device lives while
  // any operation is pending.
  on_registered_ = std::move(on_registered);
  answer_frames_ = options_.answer_frames;
  socket_.async_connect(broker, [self = shared_from_this()](std::error_code ec) {
    if (ec) {
      self->closed = true;
      return;
    }
    NoDelay(self->socket_);
    self->Reidentify();
    self->Read();
    // The keepalive runs only with a positive interval.
    if (self->options_.keepalive.count() > 0) self->KeepAlive();
  });
}

void Device::Reidentify() {
  const Bytes id = protocol::BuildDeviceIdPacket({0, options_.id, options_.serial, true});
  Write(id.data(), id.size());
}

// Sends the identification again at each interval until the timer is cancelled, or the device is
// silenced or closed.
void Device::KeepAlive() {
  timer_.expires_after(options_.keepalive);
  timer_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (ec || self->silent_ || self->closed) return;
    self->Reidentify();
    self->KeepAlive();
  });
}

// Closing on the socket's own thread sets closed first, so the failed read that follows leaves
// closed_by_broker unset; only a close by the broker is timestamped.
void Device::Close() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    std::error_code ec;
    self->timer_.cancel();
    self->socket_.close(ec);
    self->closed = true;
  });
}

void Device::Silence() {
  // The connection stays open, but writes stop and the read loop ends, so the broker's data is no
  // longer read.
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->silent_ = true;
    self->timer_.cancel();
  });
}

void Device::Send(Bytes bytes) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), b = std::move(bytes)] {
    self->Write(b.data(), b.size());
  });
}

void Device::Read() {
  socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
    if (ec) {
      // Only the first to mark the device closed records the time. After Close this is false, so
      // the time marks a close by the broker.
      if (!self->closed.exchange(true)) self->closed_by_broker = WallNow();
      return;
    }
    if (self->silent_) return;  // leaves the bytes unread from now on
    TakeMessages(Stream::ToDevice, self->in_, self->buf_.data(), n,
                 [&](const std::uint8_t* m, std::size_t len) { self->Handle(m, len); });
    self->Read();
  });
}

void Device::Handle(const std::uint8_t* m, std::size_t n) {
  if (protocol::HasMagic(m, n)) {
    ++replies_in;
    // The first time reply marks the device registered and calls on_registered exactly once.
    if (!registered_.exchange(true) && on_registered_) on_registered_();
    return;
  }
  if (n >= protocol::kFrameOverhead && IsFrameByte(m[1])) {
    ++frames_in;
    // The answer carries the same slot back.
    if (answer_frames_ && !silent_ && !closed) WritePieces(socket_, m, n, split_seed_, protocol::kFrameOverhead);
    return;
  }
  // A ping of the expected size is answered with "TRUE".
  if (n == protocol::kDevicePing.size() && m[0] == 'm') Write(reinterpret_cast<const std::uint8_t*>("TRUE"), 4);
}

void Device::Write(const std::uint8_t* data, std::size_t size) {
  if (!silent_ && !closed) WriteAll(socket_, data, size);
}

// --- Client ----------------------------------------------------------------------------------

void Client::Start(tcp::endpoint broker, std::function<void()> on_connected) {
  socket_.async_connect(broker, [self = shared_from_this(), on_connected](std::error_code ec) {
    if (ec) {
      self->closed = true;
      return;
    }
    NoDelay(self->socket_);
    self->Read();
    // on_connected runs on the socket's thread after reading has started.
    if (on_connected) on_connected();
  });
}

void Client::Send(Bytes message) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), m = std::move(message)] {
    if (!self->closed) WriteAll(self->socket_, m.data(), m.size());
  });
}

void Client::Close() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    std::error_code ec;
    self->closed = true;
    self->loop_timer_.cancel();
    self->socket_.close(ec);
  });
}

// The running flag stays the caller's and is read before each send. The samples are cleared, so
// each call starts a fresh set.
void Client::StartLoop(std::uint32_t device_id, std::size_t payload, const std::atomic<bool>* running) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), device_id, payload, running] {
    self->device_id_ = device_id;
    self->payload_ = payload;
    self->running_ = running;
    self->samples.clear();
    self->samples.reserve(1 << 16);
    self->SendNext();
  });
}

void Client::SendNext() {
  // A false flag ends the loop after the current answer or loss.
  if (closed || !running_ || !running_->load(std::memory_order_relaxed)) return;
  in_flight_ = true;
  ++loop_sent_;
  // The sequence is the count of frames sent so far, starting at 1.
  sequence_ = static_cast<std::uint32_t>(loop_sent_);
  frame_ = MakeFrame(1, device_id_, payload_);
  if (CarriesSequence(frame_.size())) {
    // Stamping the sequence changes the payload, so the CRC is computed again over all but the
    // last two bytes.
    protocol::PutU32(frame_.data() + kSequenceAt, sequence_);
    protocol::AppendCrc16(frame_.data(), frame_.size() - 2);
  }
  sent_at_ = Clock::now();
  sent_wall_ = WallNow();
  // Timing starts before the write, and write_ms_ keeps how long this blocking write took for any
  // loss record.
  WritePieces(socket_, frame_.data(), frame_.size(), split_seed_);
  write_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at_).count();
  // With no loss limit there is no timer, and an unanswered frame stalls this client's loop.
  if (loss_limit_.count() == 0) return;
  loop_timer_.expires_after(loss_limit_);
  loop_timer_.async_wait([self = shared_from_this(), sequence = sequence_](std::error_code ec) {
    // A timer left from an earlier frame sees a different sequence and does nothing.
    if (ec || !self->in_flight_ || self->sequence_ != sequence) return;
    self->Lose(LoopLoss::Kind::NoAnswer);
    self->SendNext();
  });
}

void Client::Lose(LoopLoss::Kind kind) {
  in_flight_ = false;
  loop_timer_.cancel();
  // The fifth field stays 0 until a late answer with this sequence arrives in LoopAnswered.
  losses.push_back({kind, sequence_, sent_wall_, WallNow(), 0, write_ms_});
  if (on_loss_) on_loss_(losses.back());
}

void Client::Read() {
  socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
    if (ec) {
      if (!self->closed.exchange(true)) {
        self->closed_by_broker = WallNow();
        // A frame in flight when the broker closes counts as a Closed loss, but only with a loss
        // limit set.
        if (self->in_flight_ && self->loss_limit_.count() > 0) self->Lose(LoopLoss::Kind::Closed);
      }
      self->in_flight_ = false;
      return;
    }
    self->bytes_in += n;
    TakeMessages(Stream::ToClient, self->in_, self->buf_.data(), n,
                 [&](const std::uint8_t* m, std::size_t len) { self->Handle(m, len); });
    self->Read();
  });
}

void Client::Handle(const std::uint8_t* m, std::size_t n) {
  if (n < protocol::kFrameOverhead || !IsFrameByte(m[1])) return;
  ++frames_in;
  // An answer belongs to the loop only once a frame has been sent and its device id matches the
  // one being looped.
  const bool loop_device = !frame_.empty() && protocol::FrameDeviceId(m) == device_id_;
  if (m[1] & protocol::kNotFoundFlag) {
    ++not_found_in;
    // A NotFoundFrame holds the header alone: it answers the frame in flight.
    if (loop_device && in_flight_ && loss_limit_.count() > 0) {
      Lose(LoopLoss::Kind::NotFound);
      SendNext();
    }
    return;
  }
  // An answer must have exactly the sent frame's size to count.
  if (loop_device && n == frame_.size()) LoopAnswered(m, n);
}

void Client::LoopAnswered(const std::uint8_t* m, std::size_t n) {
  if (CarriesSequence(n)) {
    const std::uint32_t sequence = protocol::GetU32(m + kSequenceAt);
    // A mismatched sequence is a late answer to a frame already counted lost. Its loss is stamped
    // with the time once, and no sample is taken.
    if (!in_flight_ || sequence != sequence_) {
      for (auto& loss : losses)
        if (loss.sequence == sequence && loss.late == 0) loss.late = WallNow();
      return;
    }
  } else if (!in_flight_) {
    return;
  }
  slot = m[0];
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent_at_).count();
  // Clamped to 0xFFFFFFFF ns, about 4.29 s, to fit the 32-bit samples.
  samples.push_back(static_cast<std::uint32_t>(std::min<long long>(ns, 0xFFFFFFFF)));
  in_flight_ = false;
  loop_timer_.cancel();
  SendNext();
}

// --- EchoServer ------------------------------------------------------------------------------

namespace {

// A baseline peer that answers each magic message with a time reply and reflects each frame
// unchanged. Bytes skipped one at a time are dropped.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(tcp::socket s) : socket_(std::move(s)) { NoDelay(socket_); }
  void Read() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      // The handler holds the only shared_ptr, so the session is destroyed when a read fails.
      if (ec) return;
      TakeMessages(Stream::FromDevice, self->in_, self->buf_.data(), n, [&](const std::uint8_t* m, std::size_t len) {
        if (protocol::HasMagic(m, len)) {
          const Bytes reply = protocol::BuildTimeReply(protocol::NowLocal());
          WriteAll(self->socket_, reply.data(), reply.size());
        } else if (len >= protocol::kFrameOverhead) {
          WriteAll(self->socket_, m, len);
        }
      });
      self->Read();
    });
  }

 private:
  tcp::socket socket_;
  Bytes in_;
  std::array<std::uint8_t, 65536> buf_;
};

}  // namespace

// Port 0 lets the system choose the port, which Endpoint reports to RunEchoServer.
EchoServer::EchoServer(asio::io_context& io, LoadThreads& threads)
    : acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), threads_(threads) {
  acceptor_.listen(asio::socket_base::max_listen_connections);
  Accept();
}

void EchoServer::Accept() {
  // Each accepted socket goes to the next LoadThreads context, which spreads the sessions over its
  // threads; an accept error stops accepting for good.
  acceptor_.async_accept(threads_.Next(), [this](std::error_code ec, tcp::socket s) {
    if (ec) return;
    std::make_shared<EchoSession>(std::move(s))->Read();
    Accept();
  });
}

}  // namespace tarv::bench
