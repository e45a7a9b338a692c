// The Ethernet module set-up: in the module's set-up mode, each command followed by a pause.
#include "configurator/core/sessions.h"

namespace tarv::balvik {

void Sessions::SaveToVANTORBtnClick() {
  // The module is in its set-up mode until "ETH_CONTROL FALSE": the program stays open until then.
  SessionGuard::Scope scope(guard_, OnExit::Refuse);
  AccessOpen(AccessKind::Ethernet);
  const EthernetControls e = host_.Ethernet();
  if (!e.has_module) return;
  Exec("ETH_CONTROL TRUE");
  Exec("ETH_PRESENT");
  const bool present = TrimmedReply(link_.ReplyText()).toUpper().contains("TRUE");
  if (present || host_.FirmwareVersion() >= 400 || e.work_mode == 0) EthernetSetup(e);
  Exec("ETH_CONTROL FALSE");
}

void Sessions::EthernetSetup(const EthernetControls& e) {
  const auto step = [&](const std::string& keyword, const QString& value) {
    ExecValue(keyword, value.toStdString());
    PumpFor(link_, timing_.ethernet_pause_ms);
  };
  const auto number = [](int n) { return QString::number(n); };
  step("USB_DEST", "ETHER");
  step("RS232_DEST", "ETHER");
  step("CLIENT_ACTIVE", "0");
  step("SERVER_ACTIVE", "0");
  step("MASK", e.mask);
  step("GATEWAY", e.gateway);
  if (e.dynamic_ip) {
    step("DYNAMIC_IP", "1");
  } else {
    step("DYNAMIC_IP", "0");
    step("LOCAL_IP", e.local_ip);
  }
  switch (e.work_mode) {
    case 0:
      step("SERVER_PORT", number(e.server_port));
      step("SERVER_ACTIVE", "1");
      break;
    case 1:
      step("REMOTE_PORT", number(e.remote_port));
      step("REMOTE_IP", e.remote_ip);
      step("CLIENT_ACTIVE", "1");
      break;
    case 2:
      step("REMOTE_PORT", number(e.broker_port));
      step("REMOTE_IP", e.broker_ip);
      step("CLIENT_ACTIVE", "1");
      break;
    default: break;
  }
  step("RS232_DEST", e.rs232_dest);
  step("USB_DEST", e.usb_dest);
}

}  // namespace tarv::balvik
