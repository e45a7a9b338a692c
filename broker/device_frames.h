// The byte stream of a device connection cut into what the device sends: frames, identification packets
// and ping answers. TCP keeps no borders, so one read may hold several frames, a piece of one, or the end of
// one and the start of the next; a device may also put stray bytes or a broken piece between its answers.
//
// The rules, the same whatever the reads:
// - At a border (the connection's start, the end of a packet) the bytes are read as an identification
//   ("Qor"), a ping answer ("TRUE", "FALSE") or a frame, which is collected to its declared length and goes
//   on whether its CRC checks or not. Anything else loses the border.
// - Without a border only what checks is taken: a frame of this device with a good CRC, or an
//   identification of this device; the bytes before it are dropped and reported.
// - A frame being collected gives way to what checks inside it: when a whole frame of this device with a
//   good CRC, or an identification of this device, begins inside the bytes it holds, the bytes before it
//   are dropped. So does a frame that ends with a bad CRC to one that checks and begins inside it.
// - An identification is 8 or 12 bytes: the length this device sent last, unless the bytes after it can be
//   no packet while those after the other length begin one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarv::broker {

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
  // Count bytes that were no packet were dropped before the packet that follows them.
  virtual void Dropped(std::size_t count) = 0;
};

// The length of the DeviceIdPacket at the start of a connection's first read (8 or 12), or 0 when there is
// none or it cannot be told.
std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size);

// The device a stream comes from: its DeviceId as its packets carry it, and which of those bytes a search
// looks for first (one that text and padding seldom hold).
struct StreamDevice {
  bool known = false;
  std::array<std::uint8_t, 4> id{};
  std::size_t rare = 0;
};

class DeviceStream {
 public:
  // The device that the stream comes from and the length of its last identification (8 or 12).
  void Identify(std::uint32_t device_id, std::size_t id_size);
  // Places one read; what it leaves undecided waits for the next read.
  void Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink);
  // Bytes that wait for more to be told.
  std::size_t Pending() const { return bytes_.size() - lookback_; }
  // Gives up what waits and what was dropped since the last packet; the next read starts at a border.
  // Returns how many bytes that was.
  std::size_t Clear();

 private:
  // Places what it can of data, of which the first carried bytes came in earlier reads; returns how many
  // bytes it placed, or size + 1 when the sink ended the read.
  std::size_t Place(const std::uint8_t* data, std::size_t size, std::size_t carried, DeviceFrameSink& sink);

  // Whether a packet of this device may begin in the tail, which block continues: a quick test, then the
  // exact one.
  bool TailMayOpen(const std::uint8_t* block, std::size_t length) const;
  bool MayBeginBehind(const std::uint8_t* block, std::size_t length) const;
  // Whether block is one frame that the reading would forward at once, at a border.
  bool WholeFrame(const std::uint8_t* block, std::size_t length) const;
  // Keeps data[placed, size) for the next read.
  void Keep(const std::uint8_t* data, std::size_t size, std::size_t placed);

  std::vector<std::uint8_t> bytes_;
  std::size_t lookback_ = 0;  // the first bytes_ end a frame that went out unchecked
  // The end of a frame that went out unchecked, alone: the next read shows whether a packet begins in it.
  std::uint64_t tail_word_ = 0;  // its bytes, the first lowest
  std::size_t tail_size_ = 0;
  bool border_ = true;        // bytes_ (or the next read) begins at a packet border
  std::size_t dropped_ = 0;   // bytes dropped since the last packet, not yet reported
  StreamDevice device_;
  std::size_t id_size_ = 12;
};

}  // namespace tarv::broker
