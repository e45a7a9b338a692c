/*
 * Runs one state refresh over the console. For generation 1 it first sends DEBUG 0, then reads the
 * registers and two counters. Every refresh then reads the steps and the state line. Each counter,
 * step and state reply gets a Russian label and is split into memo lines.
 */
#include "configurator/core/state_view.h"

#include "configurator/core/console_exchange.h"
#include "configurator/formats/hex_text.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {
namespace {

// The reply is CP1251 bytes. Any of CR LF, lone CR or LF ends a line, so the label joins only the
// reply's first line.
void AddReply(QStringList& lines, const QString& prefix, const QByteArray& reply) {
  const QString text = prefix + qtui::FromCp1251(reply);
  lines << QString(text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
}

}  // namespace

StateRefresh RefreshState(ConsoleLink& link, std::optional<int> generation) {
  StateRefresh r;
  // An empty optional never equals 1, so when no generation is chosen only the steps and state
  // line are read.
  if (generation == 1) {
    // The result of DEBUG 0 is not checked, so a failed send still lets the other commands run.
    link.ExecCommand("DEBUG 0");
    if (link.ExecCommand("REGISTERS")) r.registers = ParseRegisters(TrimReply(ReplyString(link.ReplyText())));
    if (link.ExecCommand("REBOOTS")) AddReply(r.lines, "Перезагрузок:", link.ReplyText());
    if (link.ExecCommand("RECONNECTS")) AddReply(r.lines, "Переподключений:", link.ReplyText());
  }
  if (link.ExecCommand("STEPS")) AddReply(r.lines, "Шаги:", link.ReplyText());
  if (link.ExecCommand("STATE")) AddReply(r.lines, "Строка состояния:", link.ReplyText());
  return r;
}

}  // namespace tarv::balvik
