// What Quelm's white-list editor writes, Dorvel's white list reads the same way.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "broker/white_list.h"
#include "monitor/core/white_list_editor.h"

namespace tarv::quelm {
namespace {

using Entries = std::vector<WhiteListEntry>;

// The editor's look-up against the broker's merged table, for every serial around the entries of generated
// files.
TEST(WhiteListEditorLookup, AgreesWithTheBrokerOnGeneratedFiles) {
  // A fixed seed makes every generated file, and so any failure, repeat on each run.
  std::mt19937 random(20241216);
  for (int file = 0; file < 3000; ++file) {
    std::ostringstream text;
    // From 0 to 11 lines, so empty files are tested too.
    const int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      const std::uint32_t start = 1 + random() % 60;
      // Single serials, wide and narrow ranges, with CRLF, LF or CR endings; the default case
      // gives lines starting with "-" or "x".
      switch (random() % 4) {
        case 0: text << start << "\r\n"; break;
        case 1: text << start << "-" << start + random() % 25 << "\n"; break;
        case 2: text << start << "-" << start + 1 + random() % 3 << "\r"; break;
        default: text << (random() % 2 ? "-" : "x") << start << "\n"; break;
      }
    }
    WhiteListEditor editor;
    editor.LoadText(text.str());
    broker::WhiteList broker;
    broker.Load(broker::ParseWhiteListText(text.str()));
    const Entries& entries = editor.entries();
    // Starts are at most 60 and ends at most 84, so serials 1 to 100 reach both inside and beyond
    // every entry.
    for (std::uint32_t serial = 1; serial <= 100; ++serial) {
      const WhiteListPosition pos = editor.Lookup(serial);
      ASSERT_EQ(pos.covered, broker.IsSerialAllowed(serial)) << text.str() << " / " << serial;
      if (pos.covered) {
        const WhiteListEntry& e = entries[pos.row];
        EXPECT_TRUE(e.start == serial || (e.start < serial && e.end >= serial)) << text.str() << " / " << serial;
      } else {
        // An uncovered serial's row is where it would be inserted: the entry there starts above it
        // and the one before starts below it.
        EXPECT_TRUE(pos.row == entries.size() || entries[pos.row].start > serial) << text.str();
        EXPECT_TRUE(pos.row == 0 || entries[pos.row - 1].start < serial) << text.str();
      }
    }
  }
}

}  // namespace
}  // namespace tarv::quelm
