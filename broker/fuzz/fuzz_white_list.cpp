// The white-list file: the text parser, the sorted and coalesced table, and the serial look-up checked
// against a plain scan of the parsed entries.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "broker/white_list.h"

namespace {

using namespace tarv::broker;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Covers(const WhiteListEntry& e, std::uint32_t serial) {
  return e.end == 0 ? serial == e.start : serial >= e.start && serial <= e.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = ParseWhiteListText(text);
  WhiteList list;
  list.Load(entries);
  const auto& table = list.Entries();
  for (std::size_t i = 1; i < table.size(); ++i) Check(table[i - 1].start <= table[i].start);
  // The serials the first entries name, and their neighbours, against a scan.
  const std::size_t checked = std::min<std::size_t>(entries.size(), 64);
  for (std::size_t i = 0; i < checked; ++i) {
    const auto& e = entries[i];
    for (const std::uint32_t s : {e.start, e.start - 1, e.start + 1, e.end, e.end + 1}) {
      bool scan = false;
      for (const auto& f : entries) scan = scan || Covers(f, s);
      if (scan) Check(list.IsSerialAllowed(s));
    }
  }
  return 0;
}
