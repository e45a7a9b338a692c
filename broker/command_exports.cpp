// The two CSV exports into LogPath: the device sessions and the device connections, in Windows-1251
// with CR LF, written whole through a rename.
#include <cstdio>
#include <string>

#include "broker/broker.h"
#include "broker/broker_commands.h"
#include "broker/device_link.h"
#include "platform/cp1251.h"
#include "platform/error_text.h"
#include "platform/write_file.h"

namespace tarv::broker {

using std::to_string;

namespace {

// "mmdd_hhnnss"
std::string FileStamp(const protocol::LocalDateTime& t) {
  // For example, month 3, day 7, 14:05:09 gives "0307_140509": 11 characters and the terminator
  // fit in 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d_%02d%02d%02d", t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

// Lines are the time, the device count, a blank line, then "number;DeviceId;FactorySerial" for
// each device, numbered from 1; the reserve covers the three lines above the devices.
void BrokerCommands::ExportDevices() {
  const protocol::LocalDateTime now = protocol::NowLocal();
  const DeviceMap& devices = broker_.Devices();
  std::vector<std::string> lines;
  lines.reserve(devices.size() + 3);
  lines.push_back(protocol::FormatDateTime(now));
  lines.push_back("Кол-во TARV: " + to_string(devices.size()));
  lines.emplace_back();
  std::size_t number = 0;
  for (const auto& [id, session] : devices)
    lines.push_back(to_string(++number) + ";" + to_string(id) + ";" + to_string(session->FactorySerial));
  // LogPath is joined to the stamp with no separator of its own.
  SaveExport(broker_.Settings().LogPath + FileStamp(now) + ".csv", lines);
}

void BrokerCommands::ExportConnections() {
  const protocol::LocalDateTime now = protocol::NowLocal();
  const TcpServer* gprs = broker_.GPRSSrv();
  // Without the device server the count reads -1 and the loop below runs no times.
  const long count = gprs ? static_cast<long>(gprs->ConnectionCount()) : -1;
  std::vector<std::string> lines;
  lines.push_back(protocol::FormatDateTime(now));
  lines.push_back("Кол-во подключений: " + to_string(count));
  lines.emplace_back();
  // Connections are listed from the last index down to 0; for example, a count of 3 gives 2, 1, 0.
  for (long i = count - 1; i >= 0; --i) {
    std::string line = to_string(i) + ";";
    if (const TcpConnection* c = gprs->ConnectionAt(static_cast<std::size_t>(i))) {
      line += c->PeerAddress() + ";";
      line += c->Connected() ? "Cn;" : "NotCn;";
      line += SessionOf(*c) ? DeviceLink::LinkedDeviceIdText(*c) : "DataNil";
    } else {
      // An index with no connection object still gets its line.
      line += "Not assigned";
    }
    lines.push_back(std::move(line));
  }
  SaveExport(broker_.Settings().LogPath + "IP_" + FileStamp(now) + ".csv", lines);
}

// Lines are joined with CR LF and converted to Windows-1251 before the single atomic write; a
// failure is logged with the path and error text, and a success logs the path alone.
void BrokerCommands::SaveExport(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  if (const int error = platform::WriteFileAtomically(path, platform::Utf8ToCp1251(text)); error != 0) {
    broker_.WriteLog("Except: " + path + ": " + platform::ErrorText(error));
    return;
  }
  broker_.WriteLog(path);
}

}  // namespace tarv::broker
