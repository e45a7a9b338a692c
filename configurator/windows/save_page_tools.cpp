/*
 * Builds the expert part of the save page: a tool bar of check buttons, the configuration SMS
 * button and a hidden pair of flash page tools, above an editable parameter grid whose model reads
 * the host's configuration and firmware version. The two check buttons drive the grid model's
 * display modes directly, and the flash work check box only shows or hides the page tools. Reading
 * a page runs a device session under the host's guard and then saves the bytes to a .bin file,
 * first moving any existing file aside. Writing a page reads and size-checks the file before its
 * session starts. Also defines the read-only summary grid, which redraws its model each time it is
 * shown.
 */
#include "configurator/windows/save_page_tools.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "configurator/core/flash_tool.h"
#include "configurator/formats/flash_page.h"
#include "configurator/formats/param_table.h"
#include "configurator/formats/sms_texts.h"
#include "configurator/windows/tool_button.h"
#include "platform/qt/core/system_error_text.h"
#include "platform/qt/cp1251_input.h"
#include "platform/read_file.h"
#include "platform/rename_file.h"
#include "platform/write_file.h"

namespace tarv::balvik {
namespace {

// The page map is appended to both flash tool tooltips, so the user sees what each page number
// holds before typing one.
const char* const kPageMap =
    "Напоминаю назначение номеров страниц:\n"
    "0      начало страницы хранения журнала событий прибора\n"
    "49    максимальная страница хранения журнала событий прибора\n"
    "69    адрес начала блока хранения системных настроек\n"
    "70    стартовая страница для загрузки образа обновления прошивки\n"
    "2000 адрес начала часового архива\n"
    "3000 адрес начала суточного архива\n"
    "4092 страница профиля 1\n"
    "4093 страница профиля 2\n"
    "4094 страница профиля 3\n"
    "4095 страница профиля 4";

// Shared look for the parameter grid and the summary grids: whole-row selection, no horizontal
// scroll bar, a hidden fixed row header of 18 pixels and fixed widths for the first two columns.
// Callers set the model first, so the header already has the columns whose widths are set here.
void SetUpTable(QTableView* t, int first_width, int second_width) {
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->setStyleSheet("QTableView { gridline-color: gray; }");
  t->verticalHeader()->hide();
  t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->verticalHeader()->setDefaultSectionSize(18);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  t->setColumnWidth(0, first_width);
  t->setColumnWidth(1, second_width);
}

}  // namespace

SavePageTools::SavePageTools(ToolHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  tool_bar_ = new QWidget(this);
  tool_bar_->setObjectName("tbExpert");
  auto* bar = new QHBoxLayout(tool_bar_);
  bar->setContentsMargins(0, 0, 0, 0);
  // show_cmd_ and raw_ hold no state of their own here; their toggled signals are connected to the
  // model below, so the grid follows each button as it changes.
  show_cmd_ = ToolButton(tool_bar_, "ExpertShowCmdChk", "Показать команды", QStyle::SP_FileDialogListView, true);
  raw_ = ToolButton(tool_bar_, "ShowModifyRawValuesChk",
                    "Показать значение подлежащее модификации или \nсчитанное значение из прибора. При нажатой кнопке \n"
                    "так же параметры считываются только в буфер прибора \n(буфер модификаций остается с предыдущими "
                    "значениями), \nчто дает возможность сравнения двух конфигураций",
                    QStyle::SP_FileDialogContentsView, true);
  raw_->setAccessibleName("Показать значение подлежащее модификации или считанное значение из прибора");
  sms_ = ToolButton(tool_bar_, "ConfigurationSMSBtn", "Конфигурационные SMS", QStyle::SP_MessageBoxInformation);
  flash_work_ = new QCheckBox("   Работа с ФЛЭШ", tool_bar_);
  flash_work_->setObjectName("chkFlashWork");
  flash_work_->setAccessibleName("Работа с ФЛЭШ");
  flash_work_->setToolTip(QString("Внимание!!!  - для работы с ФЛЕШ памятью TARV5 \n"
                                  "необходимо иметь представление назначения страниц.\n"
                                  "Некорректное использование данного инструмента может \n"
                                  "привести к потере устройства.\n\n") + kPageMap);
  read_page_ = ToolButton(tool_bar_, "ReadSelectedPageBtn", "Сохранить выбранную страницу на диск", QStyle::SP_DialogSaveButton);
  write_page_ = ToolButton(tool_bar_, "WriteFlashToUnitBtn", "Запись выбранной страницы из файла во флэш прибора",
                           QStyle::SP_ArrowUp);
  write_page_->setToolTip(QString("Считать страницу с диска и записать на выбранную страницу флеш TARV5\n\n"
                                  "Внимание! Данная операция вносит системные изменения в хранилище прибора!\n"
                                  "для работы с ФЛЕШ памятью TARV5 необходимо иметь представление назначения страниц."
                                  "Некорректное использование данного инструмента может  привести к потере устройства.\n\n") +
                          kPageMap);
  // The page tools start hidden and appear only while the flash work check box is checked.
  read_page_->hide();
  write_page_->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{show_cmd_, raw_, sms_, flash_work_, read_page_, write_page_})
    bar->addWidget(w);
  bar->addStretch(1);

  // The model calls the lambda whenever it needs the firmware version, so it gets the host's
  // current value at that moment rather than one fixed at construction.
  model_ = new ExpertGridModel(host_.Values(), [this] { return host_.FirmwareVersion(); }, this);
  grid_ = new QTableView(this);
  grid_->setObjectName("GridView1");
  grid_->setAccessibleName("Параметры");
  grid_->setModel(model_);
  // Editing starts on a double click, the platform edit key or any typed key.
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  SetUpTable(grid_, 400, 200);
  qtui::RefuseOutsideCp1251InEditors(grid_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tool_bar_);
  layout->addWidget(grid_, 1);

  // The SMS window's close callback clears the status text that ExpertConfigurationSMSBtnClick
  // sets before opening it.
  sms_window_ = new SmsWindow([this] { host_.SetStatus({}); }, this);

  connect(show_cmd_, &QToolButton::toggled, model_, &ExpertGridModel::SetShowCommands);
  connect(raw_, &QToolButton::toggled, model_, &ExpertGridModel::SetShowDeviceValues);
  connect(sms_, &QToolButton::clicked, this, &SavePageTools::ExpertConfigurationSMSBtnClick);
  connect(flash_work_, &QCheckBox::toggled, this, [this](bool on) {  // chkFlashWorkClick
    read_page_->setVisible(on);
    write_page_->setVisible(on);
  });
  connect(read_page_, &QToolButton::clicked, this, &SavePageTools::ReadSelectedPageBtnClick);
  connect(write_page_, &QToolButton::clicked, this, &SavePageTools::WriteFlashToUnitBtnClick);
}

// Both SMS texts are built from the current configuration. When the zone text cannot be built, an
// error is shown but the window still opens, with the connection text and an empty zone box. exec
// blocks until the window closes, and the close callback then clears the status.
void SavePageTools::ExpertConfigurationSMSBtnClick() {
  const Config& config = host_.Values();
  const auto zone = ZoneSms(config);
  if (!zone) host_.Dialogs().Error("Неверные данные для SMS установки границ зоны работы");
  sms_window_->Fill(QString::fromStdString(ConnectionSms(config)), zone ? QString::fromStdString(*zone) : QString());
  host_.SetStatus("Конфигурационные SMS");
  sms_window_->exec();
}

// Each flash tool returns at once, with no dialog, while the guard reports a running session.
bool SavePageTools::Busy() { return host_.Guard().Busy(); }

// The last used page is offered as the default. A page that ParsePageNumber accepts is stored back
// through SetFlashPage, so the next prompt proposes it. A cancel returns nothing silently, while
// refused text shows an error and also returns nothing.
std::optional<int> SavePageTools::AskPage(const QString& title) {
  const auto text = host_.Dialogs().InputText(title, "Номер страницы (0..4095):", QString::number(host_.FlashPage()));
  if (!text) return std::nullopt;
  const auto page = ParsePageNumber(text->toStdString());
  if (!page) {
    host_.Dialogs().Error("Номер страницы должен быть целым числом от 0 до 4095", "Ошибка");
    return std::nullopt;
  }
  host_.SetFlashPage(*page);
  return page;
}

// Order: the page number, then a device session, then the save dialog. The bytes are in memory
// before any file is touched, so a cancelled save dialog loses only the read.
void SavePageTools::ReadSelectedPageBtnClick() {
  if (Busy()) return;
  const auto page = AskPage("Чтение флэш в файл");
  if (!page) return;
  PageRead read;
  {
    // The scope closes at the end of this block, so the session is over before any dialog opens.
    SessionGuard::Scope session(host_.Guard(), OnExit::Stop);
    read = ReadFlashPage(host_.Link(), *page);
  }
  // A stopped session ends the action with no error and no save dialog.
  if (host_.Guard().Stopped()) return;
  if (!read.error.isEmpty()) {
    host_.Dialogs().Error(read.error, "Ошибка");
    return;
  }
  qtui::FileDialog d;
  d.title = "Сохранение страницы флэш";
  d.folder = host_.ProgramFolder();
  // The default name comes from the edited value of the kHardnumParam parameter and the page
  // number.
  d.file_name = QString::fromStdString(PageFileName(host_.Values()[kHardnumParam].EditValue, *page));
  d.filter = "Двоичные файлы (*.bin)";
  d.default_suffix = "bin";
  d.must_exist = false;
  d.ask_to_replace = false;  // an existing file is kept as its ".BAK"
  const QString path = host_.Dialogs().SaveFileName(d);
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // An existing file is first renamed to its folder plus its complete base name plus ".BAK", e.g.
  // "/d/p70.bin" becomes "/d/p70.BAK". If that rename returns nonzero, the error is shown and
  // nothing is written.
  if (info.exists()) {
    const QString backup = info.path() + "/" + info.completeBaseName() + ".BAK";
    if (platform::RenameNoReplace(path.toStdString(), backup.toStdString()) != 0) {
      host_.Dialogs().Error("Не могу создать резервный файл.", "Ошибка");
      return;
    }
  }
  // A nonzero result is a system error code, which SystemErrorText turns into the message shown
  // after the path.
  if (const int error = platform::WriteFileAtomically(path.toStdString(), read.bytes); error != 0)
    host_.Dialogs().Error("Не могу записать файл " + path + ": " + qtui::SystemErrorText(error), "Ошибка");
}

// File problems are caught before any session starts: the page number, the chosen file, a read
// error and the size are each checked in turn, and each failure returns without touching the
// device.
void SavePageTools::WriteFlashToUnitBtnClick() {
  if (Busy()) return;
  const auto page = AskPage("Запись флэш в файл");
  if (!page) return;
  qtui::FileDialog d;
  d.title = "Выберите файл с содержимым страницы флэш";
  d.folder = host_.ProgramFolder();
  d.file_name = QString::fromStdString(PageFileName(host_.Values()[kHardnumParam].EditValue, *page));
  d.filter = "Бинарный файл страницы (*.bin)";
  d.must_exist = true;
  const QString path = host_.Dialogs().OpenFileName(d);
  if (path.isEmpty()) return;
  std::string bytes;
  if (const int error = platform::ReadWholeFile(path.toStdString(), bytes); error != 0) {
    host_.Dialogs().Error("Не могу прочитать файл " + path + ": " + qtui::SystemErrorText(error), "Ошибка");
    return;
  }
  // Only a file of exactly kPageFileBytes bytes is accepted; the message shows both the expected
  // and the actual size.
  if (bytes.size() != kPageFileBytes) {
    host_.Dialogs().Error(QString("Размер файла страницы должен быть %1 байт, а не %2").arg(kPageFileBytes).arg(bytes.size()),
                          "Ошибка");
    return;
  }
  PageWrite write;
  {
    // Unlike the read, this scope is opened with OnExit::Refuse, and the result is judged only by
    // write.error and write.written afterwards.
    SessionGuard::Scope session(host_.Guard(), OnExit::Refuse);
    write = WriteFlashPage(host_.Link(), *page, bytes);
  }
  // The error text takes precedence. Otherwise the count of written blocks decides the message:
  // all kPageBlocks gives success, some gives a warning to repeat the operation, and none gives an
  // error.
  if (!write.error.isEmpty())
    host_.Dialogs().Error(write.error, "Ошибка");
  else if (write.written == kPageBlocks)
    host_.Dialogs().Information("Информация записана успешно.");
  else if (write.written > 0)
    host_.Dialogs().Warning("Часть информации не удалось записать - повторите операцию!");
  else
    host_.Dialogs().Error("Ошибка записи информации!");
}

// The view creates its model with itself as Qt parent, so the model lives exactly as long as the
// view.
SummaryGridView::SummaryGridView(const Config& config, std::function<WorkTime()> work_time, const char* name,
                                 QWidget* parent)
    : QTableView(parent), model_(new SummaryGridModel(config, std::move(work_time), this)) {
  setObjectName(name);
  setAccessibleName("Настройки \"Qor Брокер\"");
  setModel(model_);
  // No edit triggers are set, so the summary cannot be edited through this view.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  SetUpTable(this, 200, 200);
}

// The model redraws before the base show runs, so each showing displays the summary as it is now.
void SummaryGridView::showEvent(QShowEvent* e) {
  model_->Redraw();
  QTableView::showEvent(e);
}

}  // namespace tarv::balvik
