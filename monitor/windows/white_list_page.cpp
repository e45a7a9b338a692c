/*
 * Implements the white-list page: a one-column table model that shows and edits the entries held
 * by the page's WhiteListEditor, and the page widget whose tool-bar actions call that editor.
 * Entries reach the grid through WhiteListEntryText. Edits and new entries go back to the editor
 * as text converted to Windows-1251. After each change to the set of rows, Refresh resets the
 * model so the view reads every row again. Every message goes through the installed dialogs with
 * texts_[1] as its title, and opening and saving both use the path that FilePath gives.
 */
#include "monitor/windows/white_list_page.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>

#include "monitor/core/file_error.h"
#include "platform/qt/core/cp1251_text.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::quelm {

// GridView2's rows: one entry a row, edited in place.
class WhiteListModel final : public QAbstractTableModel {
 public:
  // conversion_error: shows the message for a text that cannot be converted.
  WhiteListModel(WhiteListEditor& editor, std::function<void(const QString&)> conversion_error, QObject* parent)
      : QAbstractTableModel(parent), editor_(editor), conversion_error_(std::move(conversion_error)) {}

  int rowCount(const QModelIndex& parent) const override {
    // Only the invisible root has children. The count is read from the editor on each call, so the
    // model keeps no copy of the entries.
    return parent.isValid() ? 0 : static_cast<int>(editor_.entries().size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Display and edit roles both return the entry's text, so an in-place editor opens holding the
    // current text; any other role gets an empty QVariant.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return QString::fromStdString(WhiteListEntryText(editor_.entries()[static_cast<std::size_t>(index.row())]));
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Every valid cell is editable, and with a single column that means every row.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
  }
  // GridView2SetEditText: a valid entry re-sorts the list; any other text leaves the old one.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const QString text = value.toString();
    const WhiteListEdit result =
        editor_.Edit(static_cast<std::size_t>(index.row()), qtui::ToCp1251(text));
    if (result == WhiteListEdit::kUnconvertible) {
      // After the editor has closed, not inside its commit.
      QMetaObject::invokeMethod(this, [this, text] { conversion_error_(text); }, Qt::QueuedConnection);
    }
    // Any result other than kDone returns false, so the view keeps showing the old text.
    if (result != WhiteListEdit::kDone) return false;
    // The whole column is marked changed, because a successful edit can move entries to other
    // rows; with 5 rows the range is (0,0) to (4,0).
    emit dataChanged(this->index(0, 0), this->index(rowCount({}) - 1, 0));
    return true;
  }
  void Reset() {
    // A full reset, not row inserts or removes, is how every change to the rows reaches the view;
    // it also drops the view's selection.
    beginResetModel();
    endResetModel();
  }

 private:
  // The page's editor, read on every call; the model holds no entries of its own.
  WhiteListEditor& editor_;
  std::function<void(const QString&)> conversion_error_;
};

namespace {

// The hint serves as both the action's text and its tool tip, and the object name lets the action
// be found by name.
QAction* Tool(QToolBar* bar, const char* name, QStyle::StandardPixmap icon, const QString& hint) {
  QAction* action = bar->addAction(bar->style()->standardIcon(icon), hint);
  action->setObjectName(name);
  action->setToolTip(hint);
  // The tool button's accessible name is the action's text, here its hint.
  return action;
}

}  // namespace

WhiteListPage::WhiteListPage(const UiTexts& texts, QWidget* parent) : QWidget(parent), texts_(texts) {
  setObjectName("WhiteListPage");
  tool_bar_ = new QToolBar;
  tool_bar_->setObjectName("WhiteListToolBar");
  open_tb_ = Tool(tool_bar_, "OpenTB", QStyle::SP_DialogOpenButton, texts[47]);
  save_tb_ = Tool(tool_bar_, "SaveTB", QStyle::SP_DialogSaveButton, texts[48]);
  tool_bar_->addSeparator();
  tool_button9_ = Tool(tool_bar_, "ToolButton9", QStyle::SP_FileDialogNewFolder, texts[49]);
  tool_button10_ = Tool(tool_bar_, "ToolButton10", QStyle::SP_TrashIcon, texts[50]);
  tool_bar_->addSeparator();
  sort_tb_ = Tool(tool_bar_, "SortTB", QStyle::SP_ArrowDown, texts[51]);
  check_tb_ = Tool(tool_bar_, "CheckTB", QStyle::SP_MessageBoxWarning, texts[52]);
  label3_ = new QLabel(texts[53]);
  label3_->setObjectName("Label3");
  tool_bar_->addWidget(label3_);
  spin_edit2_ = new QSpinBox;
  spin_edit2_->setObjectName("SpinEdit2");
  // Any non-negative int can be entered. FindTBClick casts the value to uint32, which keeps every
  // value in this range unchanged.
  spin_edit2_->setRange(0, INT_MAX);
  // The spin box takes the label's text without surrounding blanks as its accessible name, and
  // setBuddy lets the label's shortcut move focus to it.
  spin_edit2_->setAccessibleName(texts[53].trimmed());
  label3_->setBuddy(spin_edit2_);
  tool_bar_->addWidget(spin_edit2_);
  find_tb_ = Tool(tool_bar_, "FindTB", QStyle::SP_FileDialogContentsView, texts[54]);

  // The model holds editor_ by reference, which works because members are constructed before the
  // constructor body runs. Conversion errors come back to the page so that they use the page's
  // dialog title.
  model_ = new WhiteListModel(editor_, [this](const QString& text) { ConversionError(text); }, this);
  grid_view2_ = new QTableView;
  grid_view2_->setObjectName("GridView2");
  grid_view2_->setAccessibleName(texts[24]);
  grid_view2_->setModel(model_);
  grid_view2_->horizontalHeader()->hide();
  grid_view2_->setColumnWidth(0, 320);
  grid_view2_->setFixedWidth(353);
  // Whole rows with single selection means selectedRows in SelectedRow holds at most one entry.
  grid_view2_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_view2_->setSelectionMode(QAbstractItemView::SingleSelection);
  // With AnyKeyPressed, typing on a selected row starts editing at once.
  grid_view2_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tool_bar_);
  // Stretch 1 gives the grid the spare height, and AlignLeft keeps its fixed width at the left.
  layout->addWidget(grid_view2_, 1, Qt::AlignLeft);

  connect(open_tb_, &QAction::triggered, this, &WhiteListPage::OpenTBClick);
  connect(save_tb_, &QAction::triggered, this, &WhiteListPage::SaveTBClick);
  connect(tool_button9_, &QAction::triggered, this, &WhiteListPage::ToolButton9Click);
  connect(tool_button10_, &QAction::triggered, this, &WhiteListPage::ToolButton10Click);
  connect(sort_tb_, &QAction::triggered, this, &WhiteListPage::SortTBClick);
  connect(check_tb_, &QAction::triggered, this, &WhiteListPage::CheckTBClick);
  connect(find_tb_, &QAction::triggered, this, &WhiteListPage::FindTBClick);
}

WhiteListPage::~WhiteListPage() = default;

void WhiteListPage::Refresh() { model_->Reset(); }

void WhiteListPage::FocusRow(std::size_t row) {
  grid_view2_->setFocus();
  // The row is a size_t cast to int, so callers pass a row the editor has just reported, which
  // lies within the model's row count.
  grid_view2_->selectRow(static_cast<int>(row));
}

int WhiteListPage::SelectedRow() const {
  const QModelIndexList rows = grid_view2_->selectionModel()->selectedRows();
  // Returns -1 when nothing is selected, as after a Refresh has reset the model.
  return rows.isEmpty() ? -1 : rows.front().row();
}

void WhiteListPage::Error(const QString& text) { qtui::Dialogs().Error(text, texts_[1]); }

void WhiteListPage::ConversionError(const QString& text) {
  Error("\"" + text + "\" не является допустимым целым числом");
}

void WhiteListPage::OpenTBClick() {
  const QString path = FilePath();
  const WhiteListLoad load = editor_.Load(path.toStdString());
  // A missing file shows nothing and does not refresh the grid.
  if (load.error == ENOENT) return;
  if (load.error != 0) {
    Error(FileOpenError(path, load.error));
    return;
  }
  // The grid is refreshed before any message about skipped lines, so the loaded entries are
  // already shown behind the dialog.
  Refresh();
  if (load.unconvertible.empty()) return;
  // Skipped as the broker skips them; named in one message.
  constexpr std::size_t kNamed = 20;
  QString text = "Строки файла \"" + path + "\", которые не удалось преобразовать в число, пропущены:";
  for (std::size_t i = 0; i < load.unconvertible.size() && i < kNamed; ++i) {
    const UnconvertibleLine& line = load.unconvertible[i];
    // Line texts are stored as Windows-1251 bytes and are converted for display.
    text += "\n" + QString::number(line.number) + ": " + qtui::FromCp1251(line.text);
  }
  // Only the first 20 lines are named. With 23 skipped lines, the message lists 20 numbered lines
  // and then "... (23)" with the full count.
  if (load.unconvertible.size() > kNamed) text += "\n... (" + QString::number(load.unconvertible.size()) + ")";
  Error(text);
}

bool WhiteListPage::SaveTBClick() {
  const QString path = FilePath();
  // A nonzero error code becomes a message naming the path and the result false. Success does not
  // refresh the grid.
  if (const int error = editor_.Save(path.toStdString()); error != 0) {
    Error(FileCreateError(path, error));
    return false;
  }
  return true;
}

void WhiteListPage::ToolButton9Click() {
  const std::optional<QString> text = qtui::Dialogs().InputText(texts_[16], texts_[17], {});
  // A cancelled input returns without calling the editor.
  if (!text) return;
  const WhiteListEditResult result = editor_.Add(qtui::ToCp1251(*text));
  switch (result.kind) {
    case WhiteListEdit::kDone:
      Refresh();
      break;
    // When an existing entry already covers the new text, texts_[18] is shown and the covering
    // row, result.row, is selected.
    case WhiteListEdit::kCovered:
      Error(texts_[18]);
      FocusRow(result.row);
      break;
    case WhiteListEdit::kUnconvertible:
      ConversionError(*text);
      break;
    // An invalid text is dropped here with no message.
    case WhiteListEdit::kInvalid:
      break;
  }
}

void WhiteListPage::N51Click(std::optional<std::uint32_t> serial) {
  if (!serial) return;
  if (*serial == 0) {
    // The broker admits a device without a serial anyway; such a line would not load again.
    Error("TARV-5 не сообщил заводской номер");
    return;
  }
  const WhiteListEditResult result = editor_.AddSerial(*serial);
  // Unlike ToolButton9Click, a covered serial only shows the message and selects no row. Every
  // other result, kDone or kInvalid, refreshes the grid.
  if (result.kind == WhiteListEdit::kUnconvertible) {
    ConversionError(QString::number(*serial));
    return;
  }
  if (result.kind == WhiteListEdit::kCovered) {
    Error(texts_[18]);
    return;
  }
  Refresh();
}

void WhiteListPage::ToolButton10Click() {
  const int row = SelectedRow();
  // The bound check guards against a selection that no longer matches the rows. With no selection,
  // -1, nothing happens.
  if (row < 0 || row >= model_->rowCount({})) return;
  const QString entry = QString::fromStdString(WhiteListEntryText(editor_.entries()[static_cast<std::size_t>(row)]));
  // The entry's text is put into question text 20. Declining returns before Delete is called.
  if (!qtui::Dialogs().Question(texts_.Format(20, {entry}), texts_[19])) return;
  editor_.Delete(static_cast<std::size_t>(row));
  Refresh();
}

void WhiteListPage::SortTBClick() {
  // Sorting moves entries between rows, so the model is reset afterwards.
  editor_.Sort();
  Refresh();
}

void WhiteListPage::CheckTBClick() {
  // FindOverlap returns the row of an overlapping entry, or nothing when there is none; that
  // entry's start value is appended to texts_[14].
  const std::optional<std::size_t> row = editor_.FindOverlap();
  if (!row) return;
  Error(texts_[14] + QString::number(editor_.entries()[*row].start));
  FocusRow(*row);
}

void WhiteListPage::FindTBClick() {
  const WhiteListPosition pos = editor_.Lookup(static_cast<std::uint32_t>(spin_edit2_->value()));
  // A number that no entry covers shows texts_[15]; otherwise the covering row is selected.
  if (!pos.covered) {
    Error(texts_[15]);
    return;
  }
  FocusRow(pos.row);
}

void WhiteListPage::AskSaveAtClose() {
  // Asks only when the editor reports unsaved changes. The save result is discarded, so a failed
  // save shows its error but is not reported back to the caller.
  if (editor_.modified() && qtui::Dialogs().Question(texts_[62], texts_[61])) SaveTBClick();
}

}  // namespace tarv::quelm
