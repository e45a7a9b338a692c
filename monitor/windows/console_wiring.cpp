/*
 * Builds the white-list page on the main window's second tab and the console dialog, then gives
 * the main window lambdas that reach both. The page loads only when the broker log folder was
 * found; a missing white-list file is only noted in the status bar, and opening is still tried.
 */
#include "monitor/windows/console_wiring.h"

#include <QFileInfo>
#include <QLayout>

#include "monitor/windows/console_window.h"
#include "monitor/windows/main_window.h"
#include "monitor/windows/white_list_page.h"

namespace tarv::quelm {

ConsoleAndWhiteList WireConsoleAndWhiteList(TForm1& window) {
  ConsoleAndWhiteList parts;
  parts.page = new WhiteListPage(window.Texts(), window.TabSheet2());
  window.TabSheet2()->layout()->addWidget(parts.page);
  if (window.LogPathFound()) {
    parts.page->SetLogPath(window.LogPath());
    if (!QFileInfo::exists(parts.page->FilePath()))
      window.AddStartNote("Белый список " + parts.page->FilePath() + " не найден");
    parts.page->OpenTBClick();
  }
  WhiteListPage* page = parts.page;
  // The hooks capture raw pointers to widgets whose parents are the main window or its tab.
  window.add_to_white_list = [page](std::optional<std::uint32_t> serial) { page->N51Click(serial); };
  window.ask_save_white_list = [page] { page->AskSaveAtClose(); };

  parts.console = new TForm3(window, window.Folder() + "/Quelm.hst", &window);
  TForm3* console = parts.console;
  window.open_console = [console](std::uint32_t device_id) { console->OpenFor(device_id); };
  return parts;
}

}  // namespace tarv::quelm
