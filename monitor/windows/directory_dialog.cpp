/*
 * Builds a modal dialog with three bold label-and-field rows and OK/Cancel buttons. The caller
 * fills it with Fill before exec, then reads back the edited serial and address. The ID field is
 * shown but never editable, and the serial field accepts digits only.
 */
#include "monitor/windows/directory_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/qt/cp1251_input.h"

namespace tarv::quelm {
namespace {

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

}  // namespace

TForm2::TForm2(const UiTexts& texts, QWidget* parent) : QDialog(parent) {
  setObjectName("TForm2");
  setWindowTitle(texts[57]);
  resize(406, 156);
  auto* grid = new QGridLayout;
  // Up to ten digits pass, so a value above 4294967295 such as 9999999999 can be typed; Serial
  // clamps it rather than the validator rejecting it.
  const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), this);
  spin_edit1_ = new QLineEdit(this);
  spin_edit1_->setObjectName("SpinEdit1");
  spin_edit1_->setEnabled(false);
  spin_edit2_ = new QLineEdit(this);
  spin_edit2_->setObjectName("SpinEdit2");
  spin_edit2_->setValidator(digits);
  addr_edit_ = new QLineEdit(this);
  addr_edit_->setObjectName("AddrEdit");
  const QString captions[3] = {"№ " + texts[23], texts[32] + ":", texts[33] + ":"};
  QLineEdit* fields[3] = {spin_edit1_, spin_edit2_, addr_edit_};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(BoldLabel(captions[i], this), i, 0);
    QFont f = fields[i]->font();
    f.setBold(true);
    fields[i]->setFont(f);
    fields[i]->setAccessibleName(captions[i]);
    grid->addWidget(fields[i], i, 1);
  }
  button1_ = new QPushButton(texts[3], this);
  button1_->setObjectName("Button1");
  button1_->setDefault(true);
  button2_ = new QPushButton(texts[4], this);
  button2_->setObjectName("Button2");
  connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
  connect(button2_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  qtui::RefuseOutsideCp1251(this);
}

void TForm2::Fill(std::uint32_t device_id, std::uint32_t serial, const QString& address) {
  spin_edit1_->setText(QString::number(device_id));
  spin_edit2_->setText(QString::number(serial));
  // A nonzero serial is locked. For example, Fill(5, 0, "") leaves the field editable and showing
  // "0".
  spin_edit2_->setEnabled(serial == 0);
  addr_edit_->setText(address);
}

std::uint32_t TForm2::Serial() const {
  // An empty or unparsable field yields 0. "9999999999" becomes 0xFFFFFFFF through the clamp
  // below.
  const qulonglong v = spin_edit2_->text().toULongLong();
  return static_cast<std::uint32_t>(std::min<qulonglong>(v, 0xFFFFFFFFull));
}

}  // namespace tarv::quelm
