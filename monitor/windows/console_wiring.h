// Plugs the device console and the white-list page into the main window.
#pragma once

namespace tarv::quelm {

class TForm1;
class TForm3;
class WhiteListPage;

struct ConsoleAndWhiteList {
  TForm3* console = nullptr;     // owned by the main window
  WhiteListPage* page = nullptr; // on TabSheet2
};

// Creates TForm3 and the white-list page (loaded from LogPath when the broker folder was found) and sets
// the main window's hooks: the console menu item, N51 and the question at close.
ConsoleAndWhiteList WireConsoleAndWhiteList(TForm1& window);

}  // namespace tarv::quelm
