#include "broker/supervision.h"

#include <string>

#include "broker/broker.h"
#include "broker/protocol/local_time.h"

namespace tarv::broker {

Supervision::Supervision(Broker& broker) : broker_(broker) {}
Supervision::~Supervision() = default;

void Supervision::Start() {}

void Supervision::RequestRestart(std::uint8_t reason) { broker_.State().RestartReason = reason; }

void Supervision::HardHalt(std::string_view report_text, std::string_view log_text) {
  if (!report_text.empty())
    broker_.Log().WriteReportLine(protocol::FormatDateTime(protocol::NowLocal()) + std::string(report_text));
  broker_.WriteLog(log_text, kLogFlush);
  broker_.HardHaltNow();
}

}  // namespace tarv::broker
