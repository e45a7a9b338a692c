// The byte stream of a device connection read as the packets the device wrote: frames, identification
// packets and ping answers. TCP keeps no borders, so one read may hold several packets, a piece of one, or
// the end of one and the start of the next; a device may also put stray bytes or a broken piece between
// its packets. Each read is decided with what has come by then.
//
// The rules, the first winning where two disagree:
// a. A read that is exactly one packet is that packet: an identification of this device at any time, also
//    while bytes wait; with nothing waiting also any identification, "TRUE", "FALSE", and a frame of its
//    declared length that checks (its CRC) or holds nothing of this device.
// b. A frame of this device that checks is one frame, whatever it holds; so is one that checks once an
//    identification of this device inside it is taken out (8 bytes tried first): a keep-alive written
//    between two of its pieces. Both are "frames that check" below.
// c. A frame of this device that does not check goes unchanged when no identification of this device and
//    no frame of it that checks begins inside it; else its first byte is dropped. Until then it holds what
//    follows, but gives way at once to a whole frame of this device that checks inside it.
// d. Another device's frame goes when it is all in and checks, else its first byte is dropped: it holds
//    nothing. Such frame starts count only at a border.
// e. Identifications count only with this device's DeviceId (rule a aside). One is 12 bytes where the
//    session identified with 12 and the four bytes after the first 8 are its serial, else 8.
// f. A packet of this device counts inside a frame only once 8 bytes from its start have come.
// g. The give-up, kPartWaitMs after the last read that left bytes waiting: the waiting bytes up to where a
//    packet of this device begins or may begin are dropped, reported as a lost part when they began a frame
//    of this device (with the bytes of its stub that waited behind them, once those are dropped too); what
//    follows is read on, and waits again.
// Where a packet may begin: at a border (the start, the end of a packet) this device's identification, a
// ping answer or a frame start of any device (class "A" or "B", BaudIndex below 7, a payload of at most 2047
// bytes); after a dropped byte the same but for other devices' frames. A run of dropped bytes is reported
// once, when a packet ends it or nothing waits.
//
// So one stream reads the same however TCP cuts it, but where a cut
// - leaves a read that is exactly one packet (rule a);
// - comes fewer than 8 bytes after the start of a packet of this device inside a frame that is all in
//   (rule f), or inside an identification's last four bytes;
// - comes after a whole frame of this device that checks inside another one that is still coming (c);
// - comes inside another device's frame (d);
// or a give-up comes between two reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "broker/clock.h"

namespace tarv::broker {

// How long waiting bytes wait for more after the last read.
inline constexpr Tick kPartWaitMs = 1000;

// How a complete frame came: a read of its own, one of several packets of a read, or collected over reads.
enum class FrameOrigin { Whole, Walked, Collected };

class DeviceFrameSink {
 public:
  virtual ~DeviceFrameSink() = default;
  virtual void Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin origin) = 0;
  // "First part", "Next part", "Finish part".
  virtual void Progress(const char* text) = 0;
  // A DeviceIdPacket (8 or 12 bytes); false ends the read (the connection lost its session).
  virtual bool Identified(const std::uint8_t* packet, std::size_t size) = 0;
  // Count bytes that were no packet were dropped; part: they began a frame of this device whose rest never
  // came.
  virtual void Dropped(std::size_t count, bool part) = 0;
};

// The length of the DeviceIdPacket at the start of a connection's first read (8 or 12), or 0 when there is
// none.
std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size);
// Whether data is the start of an identification that TCP cut before its eighth byte.
bool IsIdentificationStart(const std::uint8_t* data, std::size_t size);

class DeviceStream {
 public:
  // The device that the stream comes from; serial: the FactorySerial of its 12-byte identification.
  void Identify(std::uint32_t device_id, std::optional<std::uint32_t> serial);
  // Places one read that came at now; what it leaves undecided waits.
  void Feed(const std::uint8_t* block, std::size_t length, Tick now, DeviceFrameSink& sink);
  // Bytes that wait to be decided.
  std::size_t Pending() const { return held_.size() - start_; }
  // When what waits is given up, while something waits.
  Tick GiveUpDue() const { return due_; }
  // The give-ups due by now.
  void Expire(Tick now, DeviceFrameSink& sink);
  // Forgets what waits and what was dropped, unreported.
  void Clear();

 private:
  // A packet of this device that begins in the bytes being placed: an identification or a frame header.
  struct Own {
    std::size_t at;
    bool header;
    // A header whose frame is all in: unknown (0), checks (1), checks once the identification at inner,
    // inner_size bytes long, is taken out (2), or does not check (3).
    int verdict = 0;
    std::size_t inner = 0, inner_size = 0;
  };
  enum class Kind { Wait, Stray, Frame, Spliced, Ident, Ping };
  struct Step {
    Kind kind;
    std::size_t size = 0;  // of the packet (a spliced frame: without its identification)
    std::size_t inner = 0, inner_size = 0;
  };

  // Reads data[0, size); the read began at data + read_start; alone: nothing waited before it. Returns how
  // many bytes were decided, or size + 1 when the sink ended the read.
  std::size_t Place(const std::uint8_t* data, std::size_t size, std::size_t read_start, bool alone,
                    DeviceFrameSink& sink);
  Step Decide(const std::uint8_t* d, std::size_t p, std::size_t end, bool border);
  Step Alone(const std::uint8_t* d, std::size_t end);
  Step OwnFrame(const std::uint8_t* d, std::size_t p, std::size_t size, std::size_t end);
  std::size_t IdLength(const std::uint8_t* b, std::size_t len) const;
  // Finds this device's packets that begin before end - 7.
  void IndexTo(const std::uint8_t* d, std::size_t end);
  // The index entries in (from, to), and the verdict on one.
  std::vector<Own>::iterator OwnAfter(std::size_t from);
  // final: the bytes that a try waits for never come.
  int Verdict(const std::uint8_t* d, Own& e, std::size_t end, bool final = false);
  // Hands the packet at at to the sink; how many bytes it took, or 0 when the sink ended the read.
  std::size_t Take(const std::uint8_t* at, const Step& step, FrameOrigin origin, DeviceFrameSink& sink);
  void Forget(std::size_t count);
  // Decides the first count bytes that wait.
  void Consume(std::size_t count);
  const std::uint8_t* Held() const { return held_.data() + start_; }
  void GiveUp(DeviceFrameSink& sink);
  // Counts dropped bytes into the run: first as the rest of a lost part, then as stray bytes.
  void Drop(std::size_t count);
  void ReportDropped(DeviceFrameSink& sink);

  std::vector<std::uint8_t> held_;  // from start_ on, the bytes that wait to be decided
  std::size_t start_ = 0;
  bool border_ = true;              // the bytes that wait (or the next read) begin at a packet border
  std::size_t dropped_ = 0;         // a run of dropped bytes, not yet reported
  std::size_t part_ = 0;            // the run's first bytes that began a frame of this device
  std::size_t part_left_ = 0;       // bytes behind those that still belong to that frame's stub
  Tick due_ = 0;
  std::array<std::uint8_t, 4> id_{};
  std::size_t key_ = 0;  // the byte of id_ that a search looks for
  std::optional<std::array<std::uint8_t, 4>> serial_;
  std::vector<Own> own_;     // sorted by at
  std::size_t indexed_ = 0;  // own_ holds every packet of this device that begins before this
};

}  // namespace tarv::broker
