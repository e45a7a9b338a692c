/*
 * Builds the wizard's first page. It holds the model radios, the firmware-generation radio group,
 * and a stack with hidden tabs that has one page of start-mode radios per model plus the action
 * menu with the serial settings. Start-mode radios are made from kStartModes, filtered by model,
 * and stored in start_radios_ at their table index. StartRadio, SetStartModeChecked and
 * CheckedStartMode find them later through that array. Clicks on models and modes become the
 * signals ModelTARVRBClick, StartPageGClientClick and StartPageGCsdEClientClick for the owner. The
 * page opens on the menu tab, with TARV-5-G, each model's default mode and "read all" preselected.
 */
#include "configurator/windows/start_page.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include "configurator/core/firmware_rules.h"
#include "configurator/windows/page_controls.h"

namespace tarv::balvik {
namespace {

// Caption and description of each start mode, in the order of kStartModes.
struct ModeText {
  const char* caption;
  const char* description;
};
// Read in parallel with kStartModes by index, so the entries must keep that table's order. An
// empty description adds no label under the radio.
constexpr ModeText kModeTexts[kStartModes.size()] = {
    {"GPRS клиент Qor Брокера.",
     "TARV-5 подключается к Qor Брокеру по GPRS постоянно или в заданное время суток."},
    {"GPRS сервер со статическим IP.",
     "TARV-5 работает сервером на СИМ-карте с фиксированным публичным IP адресом."},
    {"Только режим CSD (передача данных по голосовому каналу GSM).", ""},
    {"Клиент Qor Брокера через Ethernet.",
     "TARV-5 подключается к Qor Брокеру через локальную сеть или Интернет."},
    {"TCP клиент (преобразователь интерфейсов).",
     "TARV-5 подключается как TCP клиент к TCP серверу."},
    {"TCP сервер (преобразователь интерфейсов).", "TARV-5 ждет подключения TCP клиента."},
    {"GPRS клиент Qor Брокера, устройства на порту Ethernet.",
     "TARV-5 подключается к Qor Брокеру по GPRS; устройства Ethernet подключены к порту Ethernet."},
    {"GPRS сервер со статическим IP.",
     "TARV-5 работает GPRS сервером на СИМ-карте с фиксированным публичным IP адресом."},
    {"ОСНОВНОЙ ETHERNET, РЕЗЕРВНЫЙ - МОДЕМ.",
     "TARV-5 подключается к Qor Брокеру через Ethernet, при отказе Ethernet - по GPRS; Ethernet "
     "пробуется снова после 5 минут без активности."},
    {"Только режим CSD (передача данных по голосовому каналу GSM).", ""},
    {"TCP сервер Ethernet (преобразователь интерфейсов).", "Модуль Ethernet ждет подключения TCP клиента."},
};

}  // namespace

StartPage::StartPage(QWidget* parent) : QWidget(parent) {
  setObjectName("tsStartPage");
  auto* layout = new QVBoxLayout(this);

  GBTypeTARV = new QGroupBox(" Укажите тип TARV-5: ", this);
  GBTypeTARV->setObjectName("GBTypeTARV");
  auto* models = new QGridLayout(GBTypeTARV);
  rbTARV5G = Radio(GBTypeTARV, "rbTARV5G", "TARV-5-G");
  rbTARV5E = Radio(GBTypeTARV, "rbTARV5E", "TARV-5-E");
  rbTARV5GE = Radio(GBTypeTARV, "rbTARV5GE", "TARV-5-GE");
  const char* model_labels[] = {"GSM/GPRS модем ", "модуль Ethernet", "GSM/GPRS модем  и модуль Ethernet"};
  QRadioButton* model_radios[] = {rbTARV5G, rbTARV5E, rbTARV5GE};
  // The lambda captures m, so the signal carries the model index (0 G, 1 E, 2 GE). Acting only on
  // "on" keeps the radio being unchecked from emitting too.
  for (int m = 0; m < kModelCount; ++m) {
    models->addWidget(model_radios[m], m, 0);
    models->addWidget(new QLabel(model_labels[m], GBTypeTARV), m, 1);
    connect(model_radios[m], &QRadioButton::toggled, this, [this, m](bool on) {
      if (on) emit ModelTARVRBClick(m);
    });
  }
  // This is set after the connect, so toggled fires and ModelTARVRBClick(0) is emitted, but
  // nothing is connected to it yet during construction.
  rbTARV5G->setChecked(true);
  TypeMenu = new QMenu(GBTypeTARV);
  N20 = TypeMenu->addAction("Терминал");
  N20->setObjectName("N20");
  GBTypeTARV->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right-click on the group box opens TypeMenu at the cursor. mapToGlobal turns the box-local
  // point into screen coordinates.
  connect(GBTypeTARV, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TypeMenu->popup(GBTypeTARV->mapToGlobal(at)); });
  layout->addWidget(GBTypeTARV);

  QStringList generations;
  for (const char* name : kGenerationNames) generations << name;
  rgVerTARV = new RadioGroup("Укажите версию TARV5", generations, 5, this);
  rgVerTARV->setObjectName("rgVerTARV");
  layout->addWidget(rgVerTARV);

  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName("PageControl2");
  // With the tab bar hidden, only code can switch pages. The tabs are added G, E, GE, then menu,
  // which matches the enum kTarvG..kMenu.
  PageControl2->tabBar()->hide();
  const char* pages[] = {"tsTARV_G", "tsTARV_E", "tsTARV_GE"};
  for (int m = 0; m < kModelCount; ++m) {
    QWidget* page = BuildModelPage(m);
    page->setObjectName(pages[m]);
    PageControl2->addTab(page, ModelName(m));
  }
  QWidget* menu = BuildMenu();
  menu->setObjectName("tsMENU");
  PageControl2->addTab(menu, "Меню");
  PageControl2->setCurrentIndex(kMenu);
  layout->addWidget(PageControl2, 1);
}

// Adds only the modes whose model matches, so each page shows its own subset. Each radio is
// recorded at its kStartModes index, not its position on the page.
QWidget* StartPage::BuildModelPage(int model) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // One button group per page keeps the page's modes mutually exclusive, so CheckedStartMode finds
  // at most one per model.
  auto* group = new QButtonGroup(page);
  for (std::size_t i = 0; i < kStartModes.size(); ++i) {
    const StartMode& mode = kStartModes[i];
    if (mode.model != model) continue;
    QRadioButton* b = Radio(page, mode.radio, kModeTexts[i].caption);
    group->addButton(b);
    start_radios_[i] = b;
    layout->addWidget(b);
    if (*kModeTexts[i].description) {
      auto* text = new QLabel(kModeTexts[i].description, page);
      text->setWordWrap(true);
      text->setContentsMargins(20, 0, 0, 6);
      layout->addWidget(text);
    }
  }
  layout->addStretch(1);
  // Looks radios up by object name. This relies on kStartModes holding these names for this model,
  // because findChild returns nullptr otherwise.
  const auto radio = [page](const char* name) { return page->findChild<QRadioButton*>(name); };
  if (model == 0) {
    radio("rbStartPage_G_Client")->setChecked(true);
    // clicked fires only on user clicks, not on setChecked, so the default check above emits
    // nothing.
    connect(radio("rbStartPage_G_Client"), &QRadioButton::clicked, this, &StartPage::StartPageGClientClick);
  } else if (model == 1) {
    radio("rbStartPage_E_CLIENT")->setChecked(true);
    // The E page checks E_CLIENT by default, but the signal comes from the E_BROKER radio.
    connect(radio("rbStartPage_E_BROKER"), &QRadioButton::clicked, this, &StartPage::StartPageGClientClick);
  } else {
    radio("rbStartPage_G_BROKER_E_CLIENT")->setChecked(true);
    // The two GE broker modes signal through eventFilter on a double click rather than a click.
    radio("rbStartPage_G_BROKER_E_CLIENT")->installEventFilter(this);
    radio("rbStartPage_G_BROKER_E_BROKER")->installEventFilter(this);
    // toggled, unlike clicked, also fires when code checks this radio, for example through
    // SetStartModeChecked.
    connect(radio("rbStartPage_G_CSD_E_CLIENT"), &QRadioButton::toggled, this, [this](bool on) {
      if (on) emit StartPageGCsdEClientClick();
    });
  }
  return page;
}

// Installed only on the two GE broker radios, so any double click seen here comes from one of
// them. The base call does not consume the event, so the radio still handles it.
bool StartPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) emit StartPageGClientClick();
  return QWidget::eventFilter(watched, event);
}

QWidget* StartPage::BuildMenu() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(" Настройки COM порта: ", page);
  auto* form = new QFormLayout(group);
  QStringList rates;
  // Combo rows follow BaudRateMap's iteration order. The default row 4 is an index into that
  // order, not a rate.
  for (qint32 rate : BaudRateMap) rates << QString::number(rate);
  QStringList parities;
  for (const char* name : kParityNames) parities << name;
  // The COM port number runs from 1 to 255 and defaults to 1.
  NumCom = Spin(group, "NumCom", "Номер COM порта:", 1, 255, 1);
  BoudrCOM = Combo(group, "BoudrCOM", "Скорость:", rates, 4);
  ParityCOM = Combo(group, "ParityCOM", "Четность:", parities, 0);
  TimeOutEdt = Spin(group, "TimeOutEdt", "Время ожидания ответа, мс:", kMinTimeoutMs, kMaxTimeoutMs,
                       kDefaultTimeoutMs);
  RepeatEdt = Spin(group, "RepeatEdt", "Число попыток:", kMinAttempts, kMaxAttempts, kDefaultAttempts);
  AddRows(form, {NumCom, BoudrCOM, ParityCOM, TimeOutEdt, RepeatEdt});
  layout->addWidget(group);
  layout->addWidget(new QLabel("ЖЕЛАТЕЛЬНО: Установить положение переключателей 1 и 2 в положение ON", page));

  RBread_osn = Radio(page, "RBread_osn",
                     "Считать из TARV-5 только основные параметры (Заводской номер, дата, время, положение "
                     "переключателей... ).");
  RBReadAll = Radio(page, "RBReadAll", "Считать из TARV-5 ВСЕ параметры");
  RBNoread = Radio(page, "RBNoread", "Ничего не считывать из TARV-5.");
  RBREAD_Journal = Radio(page, "RBREAD_Journal",
                         "Считать содержимое журнала событий TARV-5 (для приборов версии 2.06 и выше)");
  RBREAD_Profiles = Radio(page, "RBREAD_Profiles", "Сохранение / Восстановление настроек TARV5");
  rbViewStateTARV = Radio(page, "rbViewStateTARV", "Просмотр текущего состояния TARV5");
  rbCSQView = Radio(page, "rbCSQView", "Мониторинг уровня сигнала TARV");
  for (QRadioButton* b : {RBread_osn, RBReadAll, RBNoread, RBREAD_Journal, RBREAD_Profiles, rbViewStateTARV, rbCSQView})
    layout->addWidget(b);
  RBReadAll->setChecked(true);
  layout->addStretch(1);
  return page;
}

// Returns combo indices, not the rate or parity itself. Callers map them back through BaudRateMap
// and kParityNames in the order the rows were added.
SerialSettings StartPage::Serial() const {
  return SerialSettings{NumCom->value(), BoudrCOM->currentIndex(), ParityCOM->currentIndex()};
}

// A linear search by object name over the recorded start radios. An unknown name gives nullptr.
QRadioButton* StartPage::StartRadio(const QString& name) const {
  for (QRadioButton* b : start_radios_)
    if (b->objectName() == name) return b;
  return nullptr;
}

// Unknown names are ignored. setChecked emits toggled but not clicked, so only handlers bound to
// toggled react.
void StartPage::SetStartModeChecked(const QString& name, bool checked) {
  QRadioButton* b = StartRadio(name);
  if (!b) return;
  if (checked) b->setChecked(true);
  else Uncheck(b);
}

// Walks the table in order and returns a pointer into the static kStartModes, or nullptr when the
// model's page has no checked mode.
const StartMode* StartPage::CheckedStartMode(int model) const {
  for (std::size_t i = 0; i < kStartModes.size(); ++i)
    if (kStartModes[i].model == model && start_radios_[i]->isChecked()) return &kStartModes[i];
  return nullptr;
}

}  // namespace tarv::balvik
