/*
 * Sends one signal-quality request over the console link and turns the reply into a level; a
 * failed send gives nothing and nothing is parsed.
 */
#include "configurator/core/signal_poll.h"

#include "configurator/core/console_exchange.h"
#include "configurator/formats/csq_reply.h"
#include "configurator/formats/hex_text.h"

namespace tarv::balvik {

std::optional<int> PollSignalLevel(ConsoleLink& link, bool modem_pass_through, int pause_ms) {
  if (!link.SendOnceAndWait(modem_pass_through ? QByteArray("AT+CSQ\r\n") : QByteArray("modem AT+CSQ"), pause_ms))
    return std::nullopt;
  // The reply goes through ReplyString and TrimReply before ParseCsqLevel, which decides whether
  // it holds a level.
  return ParseCsqLevel(TrimReply(ReplyString(link.ReplyText())));
}

}  // namespace tarv::balvik
