// One console exchange as the journal read sees it: a command, then its reply and whether it was complete.
#pragma once

#include <QByteArray>
#include <string>

#include "configurator/core/console_link.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {

// The text (UTF-8) of a console reply's Windows-1251 bytes.
inline std::string ReplyString(const QByteArray& reply) { return qtui::FromCp1251(reply).toStdString(); }

class ConsoleExchange {
 public:
  virtual ~ConsoleExchange() = default;
  // ExecCommand of the link; true when the reply is complete.
  virtual bool ExecCommand(const QByteArray& command) = 0;
  virtual QByteArray ReplyText() const = 0;
  // The program is closing: every further exchange is refused.
  virtual bool Stopped() const = 0;
};

class LinkExchange final : public ConsoleExchange {
 public:
  explicit LinkExchange(ConsoleLink& link) : link_(link) {}
  bool ExecCommand(const QByteArray& command) override { return link_.ExecCommand(command); }
  QByteArray ReplyText() const override { return link_.ReplyText(); }
  bool Stopped() const override { return link_.Stopped(); }

 private:
  ConsoleLink& link_;
};

}  // namespace tarv::balvik
