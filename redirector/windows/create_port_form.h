// The port creation dialog: created once, it keeps its values between uses.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <cstdint>

namespace tarv::telvo {

class TFormCreatePort : public QDialog {
  Q_OBJECT

 public:
  explicit TFormCreatePort(QWidget* parent = nullptr);

  // The port kind's item index: 0 "Брокер (TARV5)", 1 "Сокет (Vantor)".
  int TypeVPIndex() const;
  void SetTypeVPIndex(int index);
  void TypeVPClick();

  // The item index of a fixed list as a byte: an unselected list gives 255.
  static std::uint8_t ItemIndexByte(const QComboBox* list);

  QSpinBox* COMPort() const { return com_port_; }
  QRadioButton* TypeVPItem(int index) const { return type_items_[index]; }
  QStackedWidget* Pages() const { return pages_; }
  QSpinBox* hardware_id() const { return hardware_id_; }
  QComboBox* TARVPort() const { return tarv_port_; }
  QComboBox* BautRate() const { return baud_rate_; }
  QLineEdit* IPAddr() const { return ip_addr_; }
  QSpinBox* Port() const { return port_; }
  QLineEdit* CommentEdt() const { return comment_; }
  QPushButton* OkBtn() const { return ok_; }
  QPushButton* CancelBtn() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QSpinBox* com_port_;
  QButtonGroup type_vp_;
  QRadioButton* type_items_[2];
  QStackedWidget* pages_;
  QSpinBox* hardware_id_;
  QComboBox* tarv_port_;
  QComboBox* baud_rate_;
  QLineEdit* ip_addr_;
  QSpinBox* port_;
  QLineEdit* comment_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace tarv::telvo
