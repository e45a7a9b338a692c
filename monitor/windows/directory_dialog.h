// TForm2: the device-directory dialog, the ID (always disabled), the factory serial number and the
// installation address of one device.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "monitor/core/ui_texts.h"

namespace tarv::quelm {

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(const UiTexts& texts, QWidget* parent = nullptr);

  // Fills the fields; the serial field is enabled only for a device that reported serial 0.
  void Fill(std::uint32_t device_id, std::uint32_t serial, const QString& address);
  std::uint32_t Serial() const;
  QString Address() const { return addr_edit_->text(); }

  QLineEdit* SpinEdit1() const { return spin_edit1_; }
  QLineEdit* SpinEdit2() const { return spin_edit2_; }
  QLineEdit* AddrEdit() const { return addr_edit_; }
  QPushButton* Button1() const { return button1_; }
  QPushButton* Button2() const { return button2_; }

 private:
  QLineEdit* spin_edit1_;
  QLineEdit* spin_edit2_;
  QLineEdit* addr_edit_;
  QPushButton* button1_;
  QPushButton* button2_;
};

}  // namespace tarv::quelm
