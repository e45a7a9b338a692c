/*
 * Defines one range per kind of port value and checks numbers against it: Accepts also takes the
 * unselected value for the two choice kinds, and ReadTyped turns inspector text into a value or a
 * refusal message.
 */
#include "redirector/core/port_values.h"

#include "protocol/transit_frame.h"
#include "redirector/core/broker_item.h"

namespace tarv::telvo {

ValueRange RangeOf(PortValue kind) {
  switch (kind) {
    case PortValue::kComNumber: return {1, 255};
    case PortValue::kTcpPort: return {1, 65535};
    case PortValue::kDeviceId: return {0, 999999999};
    case PortValue::kTarvPort: return {0, 3};
    case PortValue::kBaudIndex: return {0, protocol::kBaudIndexCount - 1};
  }
  return {0, 0};
}

bool Accepts(PortValue kind, long long value) {
  const ValueRange range = RangeOf(kind);
  const bool choice = kind == PortValue::kTarvPort || kind == PortValue::kBaudIndex;
  // E.g. kTarvPort accepts 0 to 3 and kUnselected but refuses 4; kTcpPort refuses 0.
  return (value >= range.Min && value <= range.Max) || (choice && value == kUnselected);
}

TypedValue ReadTyped(PortValue kind, const QString& text) {
  TypedValue typed;
  bool ok = false;
  const long long value = text.trimmed().toLongLong(&ok);
  // Integer stays true for an out-of-range number: "70000" as kTcpPort gives Integer true, no
  // Value and a refusal.
  typed.Integer = ok;
  if (!ok) {
    typed.Refusal = QString("'%1' не является целым числом").arg(text);
  } else if (!Accepts(kind, value)) {
    const ValueRange range = RangeOf(kind);
    const QString what = kind == PortValue::kTcpPort ? "портом" : kind == PortValue::kDeviceId ? "идентификатором" : "значением";
    typed.Refusal = QString("'%1' не является допустимым %2 (%3-%4)").arg(text, what).arg(range.Min).arg(range.Max);
  } else {
    typed.Value = value;
  }
  return typed;
}

}  // namespace tarv::telvo
