// TabSheet2, the white-list editor page: binds its tool bar and grid to the WhiteListEditor and keeps
// LogPath + "enabl_hw.txt".
#pragma once

#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "monitor/core/ui_texts.h"
#include "monitor/core/white_list_editor.h"

namespace tarv::quelm {

class WhiteListModel;

class WhiteListPage : public QWidget {
  Q_OBJECT

 public:
  explicit WhiteListPage(const UiTexts& texts, QWidget* parent = nullptr);
  ~WhiteListPage() override;

  // LogPath as read from the broker's settings; the file is LogPath followed directly by "enabl_hw.txt".
  void SetLogPath(const QString& log_path) { log_path_ = log_path; }
  QString FilePath() const { return log_path_ + "enabl_hw.txt"; }
  WhiteListEditor& Editor() { return editor_; }

  void OpenTBClick();
  // True when the list was written (or there was nothing to write).
  bool SaveTBClick();
  void ToolButton9Click();
  // N51 of the device table: the selected row's FactorySerial, nothing without a selected row.
  void N51Click(std::optional<std::uint32_t> serial);
  void ToolButton10Click();
  void SortTBClick();
  void CheckTBClick();
  void FindTBClick();
  // The question at the main window's close when the list has unsaved changes; Yes saves.
  void AskSaveAtClose();

  QToolBar* ToolBar() const { return tool_bar_; }
  QAction* OpenTB() const { return open_tb_; }
  QAction* SaveTB() const { return save_tb_; }
  QAction* ToolButton9() const { return tool_button9_; }
  QAction* ToolButton10() const { return tool_button10_; }
  QAction* SortTB() const { return sort_tb_; }
  QAction* CheckTB() const { return check_tb_; }
  QLabel* Label3() const { return label3_; }
  QSpinBox* SpinEdit2() const { return spin_edit2_; }
  QAction* FindTB() const { return find_tb_; }
  QTableView* GridView2() const { return grid_view2_; }
  // The selected row, -1 for none.
  int SelectedRow() const;

 private:
  void Refresh();
  void FocusRow(std::size_t row);
  void Error(const QString& text);
  void ConversionError(const QString& text);

  const UiTexts& texts_;
  QString log_path_;
  WhiteListEditor editor_;
  WhiteListModel* model_ = nullptr;

  QToolBar* tool_bar_ = nullptr;
  QAction* open_tb_ = nullptr;
  QAction* save_tb_ = nullptr;
  QAction* tool_button9_ = nullptr;
  QAction* tool_button10_ = nullptr;
  QAction* sort_tb_ = nullptr;
  QAction* check_tb_ = nullptr;
  QLabel* label3_ = nullptr;
  QSpinBox* spin_edit2_ = nullptr;
  QAction* find_tb_ = nullptr;
  QTableView* grid_view2_ = nullptr;
};

}  // namespace tarv::quelm
