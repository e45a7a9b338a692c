// The byte stream of a device connection read as the packets the device wrote: frames, identification
// packets and ping answers. TCP keeps no borders, so one read may hold several packets, a piece of one, or
// the end of one and the start of the next; a device may also put stray bytes or a broken piece between
// its packets.
//
// The rules, the first winning where two disagree:
// a. A read that begins with nothing undecided held and is exactly one packet (an identification of 8 or
//    12 bytes, "TRUE", "FALSE", a frame of its declared length) is that packet, whatever came before: a
//    device writes each packet alone.
// b. A frame that checks (its CRC) at its declared end is one frame, whatever its payload holds.
// c. Every whole valid packet (a frame of this device with a good CRC, an identification with this
//    device's DeviceId, a ping answer) is taken once, in order. A frame start holds what follows it until it
//    is decided, at its declared end or at the give-up (GiveUp: what waits is read as if nothing more came).
// d. A frame that does not check goes unchanged when its header names this device and no whole frame of
//    this device with a good CRC, nor its identification, begins inside it. Otherwise its first byte is
//    dropped and the reading goes on with the next. Every dropped byte is reported.
// e. Only identifications with this device's DeviceId are taken inside the stream; the DeviceId is set
//    once (Identify) and never changes.
// f. An identification's length is decided at once from what has come, and what follows it is read afresh:
//    8 when fewer than four bytes follow it; 12 when it is a read of exactly 12 bytes (rule a); else 8 when a
//    packet of this device begins after 8 bytes, 12 when one begins after 12, 8 when one may still begin
//    after 8, 12 when one may still begin after 12, 8 when one begins within the four bytes after 8 (stray
//    bytes after a short one), else 12.
// g. A frame that does not check but checks once an identification of this device inside it is taken out
//    (8 bytes long tried first) is that frame and that identification: a keep-alive written between two
//    pieces of an answer. Such a frame counts as one that checks where rule d looks inside a frame.
// Where a packet may begin: at a border (the start, the end of a packet) this device's identification, a
// ping answer or a frame start of any device (class "A" or "B", BaudIndex below 7, a payload of at most 2047
// bytes); after a dropped byte only what rule c names, and a frame start whose header names this device.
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
  // Count bytes that were no packet were dropped.
  virtual void Dropped(std::size_t count) = 0;
};

// The length of the DeviceIdPacket at the start of a connection's first read (8 or 12), or 0 when there is
// none.
std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size);

class DeviceStream {
 public:
  // The device that the stream comes from.
  void Identify(std::uint32_t device_id);
  // Places one read; what it leaves undecided waits for the next read or the give-up. True when what waits
  // now began to wait with this read: the give-up is due a while after it.
  bool Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink);
  // Bytes that wait to be decided.
  std::size_t Pending() const { return held_.size(); }
  // Decides what waits as if nothing more came; the next read starts at a border.
  void GiveUp(DeviceFrameSink& sink);
  // Forgets what waits and what was dropped, unreported.
  void Clear();

 private:
  // Reads data[0, size) from a border or not; the read began at data + read_start. Returns how many bytes
  // were decided, or size + 1 when the sink ended the read.
  std::size_t Place(const std::uint8_t* data, std::size_t size, std::size_t read_start, bool final,
                    DeviceFrameSink& sink);
  void ReportDropped(DeviceFrameSink& sink);

  std::vector<std::uint8_t> held_;  // from the first undecided byte on
  bool border_ = true;              // held_ (or the next read) begins at a packet border
  std::size_t dropped_ = 0;         // dropped, not yet reported
  std::array<std::uint8_t, 4> id_{};
};

}  // namespace tarv::broker
