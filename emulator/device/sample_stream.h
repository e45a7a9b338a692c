// What a TARV-5 sends its broker, drawn at random as devices and links make it, for the tests and fuzz
// targets of the device stream, with the record of every packet the device wrote: answers of any length and
// payload (random bytes, zeros, spaces, text, Modbus, the device's ID, its identification, "TRUE", its frame
// starts and whole frames of it for any slot inside), answers with a bad CRC, answers with a keep-alive
// written between two of their pieces, broken-off answers (stubs) and the next answer, whole frames and
// false starts of other devices, identifications (12 bytes with the serial or 8), ping answers, stray bytes
// and CR LF anywhere, for a random or awkward DeviceId; and the reads in which a link brings it, with the
// time each comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::emu {

using protocol::Bytes;

// A number below n (n > 0): the source of every choice.
using Chooser = std::function<std::size_t(std::size_t n)>;

enum class PacketKind {
  Answer,          // a whole frame of the device that checks
  BadCrc,          // a whole frame of the device whose CRC is wrong
  Foreign,         // a whole frame of another device
  Stub,            // the first bytes of an answer the device broke off
  Identification,  // a DeviceIdPacket of the device, 8 or 12 bytes
  Ping,            // "TRUE" or "FALSE"
  Stray,           // bytes that are no packet: CR LF, line noise, another device's false start
};

// One packet as the device wrote it.
struct SamplePacket {
  PacketKind kind = PacketKind::Stray;
  std::size_t at = 0;    // where its first byte is in the stream
  std::size_t span = 0;  // the stream bytes from at that it covers, a keep-alive written inside it included
  Bytes bytes;           // the packet: an answer without the keep-alive written inside it
  std::size_t split = 0;  // a keep-alive written between two pieces: where it begins, from at; else 0
  std::size_t End() const { return at + span; }
};

struct SampleStream {
  std::uint32_t device_id = 0;
  std::optional<std::uint32_t> serial;  // the FactorySerial its 12-byte identifications carry
  Bytes bytes;
  std::vector<std::size_t> writes;    // where each of the device's writes ends
  std::vector<SamplePacket> packets;  // in stream order; every byte in one, a keep-alive written inside an
                                      // answer in that answer's span too
  std::vector<std::size_t> borders;   // where a link is apt to end a read: a keep-alive's end, a few bytes
                                      // into the answer after a stub
  std::string layout;                 // the packets with their sizes, for failure messages
};

// One read: where it ends in the stream and when it comes, in ms.
struct SampleRead {
  std::size_t end = 0;
  std::int64_t at = 0;
};

// DeviceIds whose bytes are what a stream also holds: 0, 0xFFFFFFFF, printable ones, "T" or "F" as the
// third byte, "Qor" and a zero, class bytes, "LSEB" (a frame for slot 70 then begins "FALSE"), "TRUE".
const std::vector<std::uint32_t>& AwkwardDeviceIds();

// Twelve bytes that pass the frame start test and declare a payload of n bytes.
Bytes FalseFrameStart(std::uint16_t n, std::uint32_t device_id, std::uint8_t slot);

// A frame of the device with this payload and a good CRC.
Bytes DeviceFrame(std::uint32_t device_id, std::uint8_t slot, const Bytes& payload);

// Appends a packet the device writes in one write.
void Write(SampleStream& s, PacketKind kind, const Bytes& bytes);
// Appends an answer written in two pieces with the keep-alive between them, split bytes into the answer.
void WriteSplit(SampleStream& s, const Bytes& answer, std::size_t split, const Bytes& keep_alive);

// Up to max_items items; the DeviceId is one of AwkwardDeviceIds() or any other.
SampleStream MakeSampleStream(const Chooser& below, std::size_t max_items = 40);

// Where TCP cuts size bytes: anywhere, single bytes among the pieces.
std::vector<std::size_t> SampleCuts(const Chooser& below, std::size_t size);

// The reads of a stream as a link brings them: all in one, the device's writes, cut anywhere, or a modem's
// 536- or 1460-byte segments of each write, often ending at the stream's borders; 50 to 900 ms apart, now
// and then a pause of 1.2 to 2.9 s, seldom one of 3 to 4 s; what comes at once in blocks of at most 2048
// bytes, as the broker reads it.
std::vector<SampleRead> SampleReads(const Chooser& below, const SampleStream& s);

// Where the read that holds byte at of the stream ends, and when it came.
const SampleRead& ReadHolding(const std::vector<SampleRead>& reads, std::size_t at);

}  // namespace tarv::emu
