// The byte stream of a device connection cut into what the device sends: frames, identification packets
// and ping answers. TCP keeps no borders, so one read may hold several frames, a piece of one, or the end of
// one and the start of the next. A frame is collected by its length field and the next one starts where it
// ended; what a frame's rest holds is never looked at. Whatever the reads, the same stream gives the same
// frames, except where an identification packet is told by where its read ends (it comes alone in one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarv::broker {

// How a complete frame came: a read of its own, one of several frames of a read, or collected over reads.
enum class FrameOrigin { Whole, Walked, Collected };

class DeviceFrameSink {
 public:
  virtual ~DeviceFrameSink() = default;
  virtual void Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin origin) = 0;
  // "First part", "Next part", "Finish part".
  virtual void Progress(const char* text) = 0;
  // A DeviceIdPacket (8 or 12 bytes) between frames; false ends the read (the connection lost its session).
  virtual bool Identified(const std::uint8_t* packet, std::size_t size) = 0;
};

// The length of the DeviceIdPacket at the start of data (8 or 12), or 0 when there is none or it cannot be
// told yet.
std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size);

class DeviceStream {
 public:
  // Places one read; what it leaves unfinished waits for the next read.
  void Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink);
  // Bytes of an unfinished frame (or frame header) that wait for their rest.
  std::size_t Pending() const { return bytes_.size(); }
  // Gives up what waits: the next read starts a new frame.
  void Clear();

 private:
  // Places what it can of data, of which the first carried bytes came in earlier reads; returns how many
  // bytes it placed, or none when the sink ended the read.
  std::optional<std::size_t> Place(const std::uint8_t* data, std::size_t size, std::size_t carried,
                                   DeviceFrameSink& sink);

  std::vector<std::uint8_t> bytes_;  // from a frame border on
};

}  // namespace tarv::broker
