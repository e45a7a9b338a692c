/*
 * Page copy over the console. Both directions first position the device with the four commands of
 * Position, then run kPageBlocks exchanges with no further positioning between blocks. A read
 * stops at the first bad block; a write sends every block and counts the confirmed ones.
 */
#include "configurator/core/flash_tool.h"

#include "configurator/core/console_exchange.h"
#include "configurator/formats/flash_page.h"

namespace tarv::balvik {
namespace {

// PAGENUM, PAGEADDR 0, PAGECOUNT 64, PAGEHEXMODE TRUE; the error text of the first one unanswered.
QString Position(ConsoleLink& link, int page) {
  // Sent in this order; the first unanswered command ends the loop, and the later ones are not
  // sent.
  for (const QByteArray& command : {"PAGENUM " + QByteArray::number(page), QByteArray("PAGEADDR 0"),
                                    QByteArray("PAGECOUNT 64"), QByteArray("PAGEHEXMODE TRUE")})
    if (!link.ExecCommand(command)) return "Нет ответа на команду " + QString(command);
  return {};
}

}  // namespace

PageRead ReadFlashPage(ConsoleLink& link, int page) {
  PageRead r;
  r.error = Position(link, page);
  if (!r.error.isEmpty()) return r;
  std::string bytes;
  for (int b = 0; b < kPageBlocks; ++b) {
    const bool complete = link.ExecCommand("PAGEREAD");
    // Parsed even when the reply is incomplete; both the completion and the parse must hold.
    const auto block = ParsePageBlock(ReplyString(link.ReplyText()));
    if (!complete || !block) {
      r.error = QString("Страница %1 прочитана не полностью: неверный ответ на PAGEREAD (блок %2)").arg(page).arg(b + 1);
      return r;
    }
    // bytes is stored only after the last block, so a failed read leaves r.bytes empty.
    bytes.append(reinterpret_cast<const char*>(block->data()), block->size());
  }
  r.bytes = std::move(bytes);
  return r;
}

PageWrite WriteFlashPage(ConsoleLink& link, int page, const std::string& bytes) {
  PageWrite w;
  w.error = Position(link, page);
  if (!w.error.isEmpty()) return w;
  for (int b = 0; b < kPageBlocks; ++b) {
    // Block b is the slice starting at b × kPageBlockBytes; with 64-byte blocks, block 2 starts at
    // byte 128.
    const std::string hex = PageBlockHex(std::string_view(bytes).substr(static_cast<std::size_t>(b) * kPageBlockBytes,
                                                                        kPageBlockBytes));
    link.ExecCommand("PAGEWRITE " + QByteArray::fromStdString(hex));
    // An unconfirmed block does not stop the write; it is just not counted.
    if (link.ReplyText().contains("NUM:")) ++w.written;
  }
  return w;
}

}  // namespace tarv::balvik
