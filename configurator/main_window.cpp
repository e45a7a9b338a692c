/*
 * Builds the main window: a tool bar with open, close and protocol-view actions, a serial-settings
 * group, and three fixed-width status panels. The link's timeout and attempt count follow the two
 * spin boxes from the start. The link's status, port-state and busy signals fill the panels and
 * set the enabling of the actions, the terminal's send and every registered port command. Opening
 * the port packs the current port number and combo indices into SerialSettings.
 */
#include "configurator/main_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "configurator/port_buttons.h"

namespace tarv::balvik {
namespace {

// Creates a spin box whose accessible name BuildComSettings also uses as its form label.
QSpinBox* SpinBox(QWidget* parent, const char* name, const QString& label, int min, int max, int value) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(min, max);
  box->setValue(value);
  box->setAccessibleName(label);
  return box;
}

QComboBox* ComboBox(QWidget* parent, const char* name, const QString& label, const QStringList& items, int index) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  box->setCurrentIndex(index);
  box->setAccessibleName(label);
  return box;
}

}  // namespace

// link_ is declared before terminal_, so the link is already built when the terminal is
// constructed on it.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), terminal_(link_) {
  setObjectName("Form1");
  setWindowTitle("Настройка TARV-5. Версия 4.19.06.17 от 17.06.2019");
  setMinimumSize(630, 481);
  BuildToolBar();
  BuildStatusBar();

  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(BuildComSettings());
  layout->addStretch(1);
  setCentralWidget(page);

  // valueChanged fires only on later edits, so the start values are copied into the link here
  // once.
  link_.SetTimeoutMs(timeout_->value());
  link_.SetAttempts(repeat_->value());
  connect(timeout_, &QSpinBox::valueChanged, &link_, &ConsoleLink::SetTimeoutMs);
  connect(repeat_, &QSpinBox::valueChanged, &link_, &ConsoleLink::SetAttempts);
  // Panel numbers outside 0..2 are dropped, so panels_ is never indexed out of range.
  connect(&link_, &ConsoleLink::StatusText, this, [this](int panel, const QString& text) {
    if (panel >= 0 && panel < 3) panels_[panel]->setText(text);
  });
  connect(&link_, &ConsoleLink::PortStateChanged, this, &MainWindow::UpdatePortButtons);
  connect(&link_, &ConsoleLink::BusyChanged, this, &MainWindow::UpdatePortButtons);
  // If the terminal window is closed directly, the view action is unchecked, keeping the toggle in
  // step with the window.
  connect(&terminal_, &TerminalWindow::Closed, this, [this] { terminal_view_->setChecked(false); });
  // Sets the initial enabling before any link signal has arrived.
  UpdatePortButtons();
}

void MainWindow::BuildToolBar() {
  QToolBar* bar = addToolBar("ToolBar1");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  // The tool button for each action gets the same object name and accessible name as the action,
  // so either can be found by name.
  const auto action = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
    QAction* a = bar->addAction(style()->standardIcon(icon), hint);
    a->setObjectName(name);
    a->setToolTip(hint);
    if (QWidget* w = bar->widgetForAction(a)) {
      w->setObjectName(name);
      w->setAccessibleName(hint);
    }
    return a;
  };
  port_open_ = action("PortOpenBtn", QStyle::SP_DialogOpenButton, "Открыть порт");
  port_close_ = action("PortCloseBtn", QStyle::SP_DialogCloseButton, "Закрыть порт");
  terminal_view_ = action("TerminalViewBtn", QStyle::SP_FileDialogDetailedView, "Просмотр протокола обмена с TARV5");
  // Checkable, so its toggled state shows or hides the terminal.
  terminal_view_->setCheckable(true);
  connect(port_open_, &QAction::triggered, this, &MainWindow::OpenComPort);
  connect(port_close_, &QAction::triggered, &link_, &ConsoleLink::ClosePort);
  connect(terminal_view_, &QAction::toggled, this, [this](bool down) { terminal_.setVisible(down); });
}

void MainWindow::BuildStatusBar() {
  // Pixel widths of panels 0..2, indexed like the link's StatusText panel numbers.
  const int widths[3] = {190, 200, 250};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    panels_[i]->setFixedWidth(widths[i]);
    statusBar()->addWidget(panels_[i]);
  }
}

QWidget* MainWindow::BuildComSettings() {
  auto* group = new QGroupBox(" Настройки COM порта: ", this);
  auto* form = new QFormLayout(group);
  QStringList rates;
  // Rate items follow BaudRateMap's order, because OpenComPort passes the combo index rather than
  // the text. Index 4 is the default.
  for (qint32 rate : BaudRateMap) rates << QString::number(rate);
  QStringList parities;
  for (const char* name : kParityNames) parities << name;
  num_com_ = SpinBox(group, "NumCom", "Номер COM порта:", 1, 255, 1);
  baud_ = ComboBox(group, "BoudrCOM", "Скорость:", rates, 4);
  parity_ = ComboBox(group, "ParityCOM", "Четность:", parities, 0);
  timeout_ = SpinBox(group, "TimeOutEdt", "Время ожидания ответа, мс:", kMinTimeoutMs, kMaxTimeoutMs, kDefaultTimeoutMs);
  repeat_ = SpinBox(group, "RepeatEdt", "Число попыток:", kMinAttempts, kMaxAttempts, kDefaultAttempts);
  for (QWidget* w : std::initializer_list<QWidget*>{num_com_, baud_, parity_, timeout_, repeat_})
    form->addRow(w->accessibleName(), w);
  return group;
}

bool MainWindow::OpenComPort() {
  return link_.OpenComPort(SerialSettings{num_com_->value(), baud_->currentIndex(), parity_->currentIndex()});
}

void MainWindow::UpdatePortButtons() {
  // The free helper decides the states; this method only applies them to the widgets.
  const PortButtons state = balvik::UpdatePortButtons(link_.IsOpen(), link_.Busy());
  port_open_->setEnabled(state.open);
  port_close_->setEnabled(state.close);
  // The protocol view is enabled exactly when closing the port is.
  terminal_view_->setEnabled(state.close);
  terminal_.SetSendEnabled(state.exchanges);
  for (QWidget* command : port_commands_) command->setEnabled(state.exchanges);
  // Once closing is no longer allowed, a visible terminal is hidden and its action unchecked.
  if (!state.close && terminal_.isVisible()) {
    terminal_view_->setChecked(false);
    terminal_.hide();
  }
}

}  // namespace tarv::balvik
