// The frame path of a device connection: recognises frame starts, collects a frame that arrives in
// several reads, and hands every complete frame on. TCP keeps no borders, so one read may hold several
// frames, a piece of one, or the end of one and the start of the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarv::broker {

// A device frame collected so far (the session's part buffer); empty when none.
class PartialFrame {
 public:
  std::size_t Length() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  void Begin(const std::uint8_t* data, std::size_t size);
  void Append(const std::uint8_t* data, std::size_t size);
  void Clear();

 private:
  std::vector<std::uint8_t> bytes_;
};

// How a complete frame came: a read of its own, one of several frames of a read, or collected over reads.
enum class FrameOrigin { Whole, Walked, Collected };

class DeviceFrameSink {
 public:
  virtual ~DeviceFrameSink() = default;
  virtual void Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin origin) = 0;
  // "First part", "Next part", "Finish part".
  virtual void Progress(const char* text) = 0;
};

// Handles one block read from a device connection that owns a session. Returns where bytes beginning
// with "Qor" start that no frame took (an identification packet joined to the frames), else length.
std::size_t HandleDeviceBlock(PartialFrame& partial, const std::uint8_t* block, std::size_t length,
                              DeviceFrameSink& sink);

}  // namespace tarv::broker
