/*
 * Builds the dialog that asks for a new virtual port: its COM number, its type, and the settings
 * of that type. Two radio buttons in a button group pick the type, and the checked one chooses
 * which page of a stacked widget is shown: broker settings or socket settings. The helper
 * functions build each field, and each field's accessible name also serves as its form label.
 */
#include "redirector/windows/create_port_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/qt/cp1251_input.h"
#include "redirector/core/port_values.h"

namespace tarv::telvo {
namespace {

// The range comes from RangeOf(kind) and is set before the value, so QSpinBox clamps a start value
// that lies outside the range.
QSpinBox* NumberEdit(QWidget* parent, const char* name, const QString& label, PortValue kind, int value) {
  auto* edit = new QSpinBox(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(label);
  const ValueRange range = RangeOf(kind);
  edit->setRange(static_cast<int>(range.Min), static_cast<int>(range.Max));
  edit->setValue(value);
  return edit;
}

// The list starts with nothing chosen (index -1), so the user has to pick an item.
QComboBox* FixedList(QWidget* parent, const char* name, const QString& label, const QStringList& items) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setAccessibleName(label);
  list->addItems(items);
  list->setCurrentIndex(-1);
  return list;
}

QLineEdit* TextEdit(QWidget* parent, const char* name, const QString& label, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setAccessibleName(label);
  return edit;
}

}  // namespace

TFormCreatePort::TFormCreatePort(QWidget* parent) : QDialog(parent) {
  setObjectName("FormCreatePort");
  setWindowTitle("Создание порта");
  resize(236, 244);

  com_port_ = NumberEdit(this, "COMPort", "Последовательный  порт  COM:", PortValue::kComNumber, 2);

  auto* type_box = new QGroupBox("Тип виртуального порта: ", this);
  type_box->setObjectName("TypeVP");
  auto* type_layout = new QHBoxLayout(type_box);
  const char* type_names[2] = {"Брокер (TARV5)", "Сокет (Vantor)"};
  // Button ids 0 and 1 follow the order of type_names, and TypeVPClick depends on that order.
  for (int i = 0; i < 2; ++i) {
    type_items_[i] = new QRadioButton(type_names[i], type_box);
    type_items_[i]->setObjectName(QString("TypeVP%1").arg(i));
    type_items_[i]->setAccessibleName(type_names[i]);
    type_vp_.addButton(type_items_[i], i);
    type_layout->addWidget(type_items_[i]);
  }
  type_items_[0]->setChecked(true);
  // idToggled fires for the button that goes off as well as for the one that comes on; only the
  // checked one switches the page, so each click switches once.
  connect(&type_vp_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) TypeVPClick();
  });

  pages_ = new QStackedWidget(this);
  auto* broker_page = new QWidget(pages_);
  broker_page->setObjectName("BrokerPage");
  auto* broker_form = new QFormLayout(broker_page);
  broker_form->setContentsMargins(0, 0, 0, 0);
  hardware_id_ = NumberEdit(broker_page, "hardware_id", "Идентификатор TARV5", PortValue::kDeviceId, 1);
  hardware_id_->setToolTip(
      "Идентификатор TARV5 - абонентский номер SIM карты устройства без первой цифры 9,\n"
      "например для номера +7 912 345-67-89 идентификатор 123456789");
  tarv_port_ = FixedList(broker_page, "TARVPort", "Порт TARV5", {"RS485", "RS232", "Ethernet", "CONSOLE"});
  baud_rate_ = FixedList(broker_page, "BautRate", "Скорость  обмена",
                         {"2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  for (QWidget* w : {static_cast<QWidget*>(hardware_id_), static_cast<QWidget*>(tarv_port_),
                     static_cast<QWidget*>(baud_rate_)})
    broker_form->addRow(w->accessibleName(), w);

  auto* socket_page = new QWidget(pages_);
  socket_page->setObjectName("SocketPage");
  auto* socket_form = new QFormLayout(socket_page);
  socket_form->setContentsMargins(0, 0, 0, 0);
  ip_addr_ = TextEdit(socket_page, "IPAddr", "IP адрес ", "192.168.0.102");
  port_ = NumberEdit(socket_page, "Port", "Порт ", PortValue::kTcpPort, 10001);
  socket_form->addRow(ip_addr_->accessibleName(), ip_addr_);
  socket_form->addRow(port_->accessibleName(), port_);
  // The broker page is added first and gets index 0; the socket page gets index 1, the indexes
  // TypeVPClick uses.
  pages_->addWidget(broker_page);
  pages_->addWidget(socket_page);

  comment_ = TextEdit(this, "CommentEdt", "Комментарий", {});

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OkBtn");
  ok_->setAccessibleName("OK");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Отмена", this);
  cancel_->setObjectName("CancelBtn");
  cancel_->setAccessibleName("Отмена");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* com_row = new QFormLayout;
  com_row->addRow(com_port_->accessibleName(), com_port_);
  layout->addLayout(com_row);
  layout->addWidget(type_box);
  layout->addWidget(pages_);
  layout->addWidget(new QLabel(comment_->accessibleName(), this));
  layout->addWidget(comment_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // The setChecked call above ran before the signal was connected and before pages_ existed, so
  // the page is matched to the checked type here.
  TypeVPClick();
  qtui::RefuseOutsideCp1251(this);
}

// This is -1 when no button is checked.
int TFormCreatePort::TypeVPIndex() const { return type_vp_.checkedId(); }

// The index must be 0 or 1, since type_items_ holds two buttons; checking one emits idToggled,
// which switches the page.
void TFormCreatePort::SetTypeVPIndex(int index) { type_items_[index]->setChecked(true); }

// Any id other than 1, including -1, shows the broker page.
void TFormCreatePort::TypeVPClick() { pages_->setCurrentIndex(TypeVPIndex() == 1 ? 1 : 0); }

// A list with nothing chosen has index -1, which becomes 255 as a byte.
std::uint8_t TFormCreatePort::ItemIndexByte(const QComboBox* list) {
  return static_cast<std::uint8_t>(list->currentIndex());
}

// The page is matched to the checked type before the dialog appears, because a caller may have set
// the type while it was hidden.
void TFormCreatePort::showEvent(QShowEvent* event) {
  TypeVPClick();
  QDialog::showEvent(event);
}

}  // namespace tarv::telvo
