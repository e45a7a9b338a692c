/*
 * Builds the common page: a form of device fields, mostly disabled, and an installation-place edit
 * limited to 48 characters. Two switch labels show "?" until they are set. Every change to the
 * firmware text emits ProshivkChange.
 */
#include "configurator/windows/common_page.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "configurator/windows/page_controls.h"

namespace tarv::balvik {

CommonPage::CommonPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  QGroupBox* group = Group(this, "GroupBox1", " Общие параметры: ");
  auto* form = new QFormLayout(group);
  ZavNum = Edit(group, "ZavNum", "Заводской номер: ");
  ZavNum->setEnabled(false);
  Proshivk = Edit(group, "Proshivk", "Версия ПО: ");
  DateTimeEdt = Edit(group, "DateTimeEdt", "Дата/время:");
  DateTimeEdt->setEnabled(false);
  BalanceEdt = Edit(group, "BalanceEdt", "Баланс: ");
  BalanceEdt->setEnabled(false);
  CommentsEdt = Edit(group, "CommentsEdt", "Место установки:");
  LimitTyping(CommentsEdt, 48);
  AddRows(form, {ZavNum, Proshivk, DateTimeEdt, BalanceEdt, CommentsEdt});
  // The form's own label for the place field is kept, so SetCommentsVisible can hide it together
  // with the edit.
  comments_label_ = qobject_cast<QLabel*>(form->labelForField(CommentsEdt));
  SW1Label = new QLabel("?", group);
  SW1Label->setObjectName("SW1Label");
  SW2Label = new QLabel("?", group);
  SW2Label->setObjectName("SW2Label");
  form->addRow("Переключатель 1:", SW1Label);
  form->addRow("Переключатель 2:", SW2Label);
  layout->addWidget(group);
  layout->addStretch(1);
  connect(Proshivk, &QLineEdit::textChanged, this, &CommonPage::ProshivkChange);
}

void CommonPage::ClearFirmwareText() {
  // Clearing an edit that is already empty sends no textChanged, so the signal is emitted directly
  // to notify listeners anyway.
  if (Proshivk->text().isEmpty()) emit ProshivkChange();
  else Proshivk->clear();
}

void CommonPage::SetCommentsVisible(bool visible) {
  CommentsEdt->setHidden(!visible);
  if (comments_label_) comments_label_->setHidden(!visible);
}

}  // namespace tarv::balvik
