// The white-list editor's unmerged list: its look-up against the broker's merged table for the serials
// round every entry, and the saved text read back as the same list.
#include <cstdlib>
#include <string_view>

#include "broker/white_list.h"
#include "monitor/core/white_list_editor.h"

namespace {

using namespace tarv;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quelm::WhiteListEditor editor;
  editor.LoadText(text);
  broker::WhiteList broker;
  broker.Load(broker::ParseWhiteListText(text));
  const auto& entries = editor.entries();
  for (std::size_t i = 1; i < entries.size(); ++i) Check(entries[i - 1].start <= entries[i].start);
  const std::size_t checked = std::min<std::size_t>(entries.size(), 64);
  for (std::size_t i = 0; i < checked; ++i) {
    const auto& e = entries[i];
    for (const std::uint32_t s : {e.start - 1, e.start, e.start + 1, e.end - 1, e.end, e.end + 1}) {
      if (s == 0) continue;  // the broker admits a device without a serial whatever the list holds
      const quelm::WhiteListPosition pos = editor.Lookup(s);
      Check(pos.covered == broker.IsSerialAllowed(s));
      Check(pos.row <= entries.size());
    }
  }
  quelm::WhiteListEditor again;
  Check(again.LoadText(editor.FileText()).unconvertible.empty());
  Check(again.entries() == entries);
  return 0;
}
