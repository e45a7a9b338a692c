// The values a port may take: one rule for the creation dialog, the inspector and the list files.
#pragma once

#include <QString>
#include <optional>

namespace tarv::telvo {

enum class PortValue {
  kComNumber,  // COMn: 1..255
  kTcpPort,    // the broker's or an adapter's TCP port: 1..65535
  kDeviceId,   // DeviceId: 0..999999999
  kTarvPort,   // the device port: 0..3, or 255 unselected
  kBaudIndex,  // BaudIndex: 0..6, or 255 unselected
};

struct ValueRange {
  long long Min;
  long long Max;
};

// The range a dialog control offers; an unselected choice (255) lies outside it.
ValueRange RangeOf(PortValue kind);
// A value of the kind, an unselected choice included.
bool Accepts(PortValue kind, long long value);

// A number typed into the inspector.
struct TypedValue {
  std::optional<long long> Value;  // set when the text is an integer that the rule takes
  bool Integer = false;            // the text is an integer
  QString Refusal;                 // why the text is refused; empty when it is taken
};
TypedValue ReadTyped(PortValue kind, const QString& text);

}  // namespace tarv::telvo
