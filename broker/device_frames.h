// The byte stream of a device connection read as the packets the device wrote: frames, identification
// packets and ping answers. TCP keeps no borders, so one read may hold several packets, a piece of one, or
// the end of one and the start of the next; a device may also put stray bytes or a broken piece between
// its packets. The bytes are read in order, each packet decided with what has come by then:
// a. A read that is exactly one packet is that packet: with only a frame of this device waiting, an
//    identification of this device (a keep-alive written between two pieces; the frame is then one only
//    where it checks) or a frame of it that checks (a new answer after a broken one, which is given up);
//    with nothing waiting also any identification, "TRUE", "FALSE", and a frame of its declared length that
//    checks or holds no identification of this device and no frame of it that checks.
// b. A frame of this device that checks is one frame, whatever its payload holds; so is one that checks
//    once an identification of this device inside it is taken out (a keep-alive written between two of its
//    pieces). Until its declared span is all in, it holds what follows: the frames inside it are payload.
// c. One that does not check, with or without an identification taken out, goes unchanged where no packet
//    of this device begins or may begin inside it: an identification, a frame that checks or one that
//    reaches past its end. Else it was broken off there: its first byte is dropped and the bytes after it
//    are read on.
// d. Another device's frame goes when it is all in, checks and stands at a border; else its first byte is
//    dropped: it holds nothing. So do stray bytes and CR LF.
// e. Identifications count only with this device's DeviceId (rule a aside). One is 12 bytes where the
//    session identified with 12 and the four bytes after the first 8 are its serial, else 8. A keep-alive
//    that ends a read (followed by up to 4 bytes, of which none begins a packet of this device) is
//    answered at once, also behind bytes that wait; should a frame round it check, its bytes are that
//    frame's payload.
// f. The give-up, kPartWaitMs after the last read: the bytes that wait are read as final, as if no more
//    came, so a chain of broken-off answers waits once.
// A run of dropped bytes is reported once, when a packet ends it or nothing waits, as a lost part when it
// began with a frame start of this device.
//
// So one stream reads the same however TCP cuts it, but where a read is exactly one packet inside another
// (a), or a give-up comes inside a frame of this device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "broker/clock.h"

namespace tarv::broker {

// How long waiting bytes wait for more after the last read: longer than a link's retransmission pause.
inline constexpr Tick kPartWaitMs = 3000;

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
  // The connection's first identification came as these 8 bytes: the 4 after them, when they begin nothing
  // of this device, are the serial of a 12-byte one that TCP cut.
  void AwaitSerial(const std::uint8_t* identification);
  // Places one read that came at now; what it leaves undecided waits.
  void Feed(const std::uint8_t* block, std::size_t length, Tick now, DeviceFrameSink& sink);
  // Bytes that wait to be decided.
  std::size_t Pending() const { return held_.size() - start_; }
  // When what waits is given up, while something waits.
  Tick GiveUpDue() const { return due_; }
  // The give-up, when due by now.
  void Expire(Tick now, DeviceFrameSink& sink);
  // Forgets what waits and what was dropped, unreported.
  void Clear();

 private:
  // A packet of this device that begins in the bytes that wait: an identification or a frame header.
  struct Own {
    std::size_t at;  // where in the stream: Pos() counts from the first byte that waits
    bool header;
    bool told = false;  // an identification answered before its turn
    // A header whose frame is all in: unknown (0), checks (1), checks once the identification at inner,
    // inner_size bytes long, is taken out (2), or does not check (3).
    int verdict = 0;
    std::size_t inner = 0, inner_size = 0;
    // A header that does not check: the packets inside it before this stream position are ruled out.
    std::size_t settled = 0;
  };
  enum class Kind { Wait, Stray, Stub, Frame, Spliced, Ident, Ping, Serial };
  struct Step {
    Kind kind;
    std::size_t size = 0;  // of the packet (a spliced frame: without its identification; a stub: up to
                           // where a packet inside it begins)
    std::size_t inner = 0, inner_size = 0;
  };

  // Decides what waits, as far as it can; final: nothing more comes; read_start: where the last read began.
  // Returns false when the sink ended the read.
  bool Place(bool final, std::size_t read_start, DeviceFrameSink& sink);
  Step Decide(std::size_t p, bool final, bool alone);
  Step Alone(const std::uint8_t* d, std::size_t end) const;
  Step SerialRest(bool final);
  Step OwnFrame(std::size_t p, std::size_t size, bool final, bool alone);
  // Whether a packet of this device begins inside the frame of header e, or may once more bytes come: an
  // identification, a frame that checks, or one that reaches past its end. alone: the frame is a read of its
  // own, which only what is told inside it breaks. at: where the packet begins.
  enum class Inside { No, Yes, Maybe };
  Inside PacketInside(Own& e, std::size_t size, bool final, bool alone, std::size_t& at);
  std::size_t IdLength(const std::uint8_t* b, std::size_t len) const;
  // Finds this device's packets that begin before the last 8 bytes that wait.
  void Index();
  std::vector<Own>::iterator OwnAt(std::size_t at);
  std::size_t Pos(const Own& e) const { return e.at - gone_; }
  // final: the bytes that a try waits for never come.
  int Verdict(Own& e, std::size_t size, bool final);
  int Spliced(Own& e, std::size_t inner, std::size_t length);
  // Whether the identification at q may be length bytes long.
  bool MayBe(std::size_t q, std::size_t length) const;
  // The moves of the identifications inside the frame at p, for the frames inside it that end alike.
  void ShareMoves(std::size_t p, std::size_t size);
  // The running registers: a run that holds position p, begun there when none does; in it the register after
  // the first k bytes that wait, and the CRC of those in [a, b) from two of them.
  bool RunHolds(std::size_t p) const;
  void RunFrom(std::size_t p);
  std::uint16_t Register(std::size_t k);
  std::uint16_t SpanCrc(std::size_t a, std::size_t b);
  // Answers an identification that ends the read, which began at stream position read_from, when bytes
  // before it wait.
  bool AnswerLastKeepAlive(std::size_t read_from, DeviceFrameSink& sink);
  // Whether no packet of this device begins in what waits but at its front.
  bool OnlyTheFrontWaits();
  // Hands the packet at p to the sink; how many bytes it took, or 0 when the sink ended the read.
  std::size_t Take(std::size_t p, const Step& step, FrameOrigin origin, DeviceFrameSink& sink);
  bool Tell(std::size_t at, std::size_t size, DeviceFrameSink& sink);
  // Decides the first count bytes that wait.
  void Consume(std::size_t count);
  const std::uint8_t* Held() const { return held_.data() + start_; }
  std::size_t End() const { return Pending(); }
  // Counts dropped bytes into the run: first as the rest of a lost part, then as stray bytes.
  void Drop(std::size_t count);
  void ReportDropped(DeviceFrameSink& sink);

  std::vector<std::uint8_t> held_;  // from start_ on, the bytes that wait to be decided
  std::vector<std::uint16_t> crc_;  // crc_[k]: the running register after held_[crc_from_, crc_from_ + k)
  std::size_t crc_from_ = 0;
  std::size_t run_ = 0;  // counts the runs begun
  // The moves of the identifications inside frames that end at a stream position, in a run: by the move and
  // whether 12 bytes long, where they begin.
  struct Moves {
    std::size_t end = static_cast<std::size_t>(-1), run = 0;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> at;
  } moves_;
  std::size_t last_end_ = static_cast<std::size_t>(-1);  // where the last frame tried for a splice ends
  std::size_t start_ = 0;
  bool border_ = true;              // the bytes that wait begin at a packet border
  bool alone_ = false;              // and begin with a frame that came as a read of its own
  bool interrupted_ = false;        // or with one still coming that a keep-alive of its own broke into
  std::size_t dropped_ = 0;         // a run of dropped bytes, not yet reported
  std::size_t part_ = 0;            // the run's first bytes that began a frame of this device
  std::size_t part_left_ = 0;       // bytes behind those that still belong to that frame's stub
  Tick due_ = 0;
  std::array<std::uint8_t, 4> id_{};
  std::size_t key_ = 0;  // the byte of id_ that a search looks for
  std::optional<std::array<std::uint8_t, 4>> serial_;
  std::optional<std::array<std::uint8_t, 12>> cut_id_;  // a first identification whose serial may follow
  std::size_t gone_ = 0;       // the stream position of the first byte that waits
  std::vector<Own> own_;       // from first_own_ on, sorted by at
  std::size_t first_own_ = 0;
  std::size_t indexed_ = 0;    // own_ holds every packet of this device that begins before this position
};

}  // namespace tarv::broker
