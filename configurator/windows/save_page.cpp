/*
 * Builds the save page: a tool bar of read, write, save and load buttons, an empty place for a
 * grid, and a profile panel with load, save and check buttons. At the right it adds the
 * factory-values button, the password row and a second write button. The buttons are public
 * members connected elsewhere; the page itself only shows or masks the password, and Commands()
 * hands out a subset of the buttons.
 */
#include "configurator/windows/save_page.h"

#include <QHBoxLayout>

#include "configurator/windows/page_controls.h"
#include "configurator/windows/tool_button.h"

namespace tarv::balvik {
namespace {

// The write-access password before the user ever changed it: the first-run value of its remembered,
// protected setting.
constexpr const char* kFirstRunPassword = "40917263";

// A push button with its caption as accessible name and an optional tool tip.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& hint = {}) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAccessibleName(caption);
  b->setToolTip(hint);
  return b;
}

}  // namespace

SavePage::SavePage(QWidget* parent) : QWidget(parent) {
  setObjectName("SavePage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* bar = new QHBoxLayout;
  ReadDataBtn = ToolButton(this, "ReadDataBtn", "Считать конфигурационные данные из TARV5", QStyle::SP_ArrowDown);
  WriteDataBtn = ToolButton(this, "WriteDataBtn", "Записать конфигурационные данные в TARV5", QStyle::SP_ArrowUp);
  SaveCurrDataToDefaultBtn = ToolButton(this, "SaveCurrDataToDefaultBtn",
                                        "Сохранить текущие настройки, как данные доступные по умолчанию",
                                        QStyle::SP_DialogSaveButton);
  SaveAsBtn = ToolButton(this, "SaveAsBtn", "Сохранить текущую настройку прибра в выбранный файл",
                         QStyle::SP_DriveFDIcon);
  LoadDefaultBtn2 = ToolButton(this, "LoadDefaultBtn2", "Заполнить конфигурационные данные из файла",
                               QStyle::SP_DirOpenIcon);
  DefaultDataBtn = ToolButton(this, "DefaultDataBtn", "Заполнить текущие настройки данными по умолчанию",
                              QStyle::SP_BrowserReload);
  // Tool buttons go in this order; the stretch after them keeps them to the left.
  for (QWidget* b : std::initializer_list<QWidget*>{ReadDataBtn, WriteDataBtn, SaveCurrDataToDefaultBtn, SaveAsBtn,
                                                    LoadDefaultBtn2, DefaultDataBtn})
    bar->addWidget(b);
  bar->addStretch(1);
  layout->addLayout(bar);

  // An empty layout with stretch 1 that takes the page's spare height; nothing fills it here.
  grid_place_ = new QVBoxLayout;
  layout->addLayout(grid_place_, 1);

  auto* bottom = new QHBoxLayout;
  ProfilePnl = Group(this, "ProfilePnl", "Профили пользователя");
  auto* profiles = new QVBoxLayout(ProfilePnl);
  // Left empty here for the profile list, above the profile buttons.
  profile_place_ = new QVBoxLayout;
  profiles->addLayout(profile_place_);
  auto* profile_buttons = new QHBoxLayout;
  LoadProfileBtn = Button(ProfilePnl, "LoadProfileBtn", "Загрузить",
                          "Выбранный профиль будет загружен в рабочие настройки прибора");
  SaveProfileBtn = Button(ProfilePnl, "SaveProfileBtn", "Сохранить",
                          "Текущие настройки, записанные ранее в прибор, будут сохранены в выбранный профиль");
  CheckProfileBtn = Button(ProfilePnl, "CheckProfileBtn", "Проверить",
                           "Производится проверка корректности текущих настроек прибора ");
  for (QWidget* b : std::initializer_list<QWidget*>{LoadProfileBtn, SaveProfileBtn, CheckProfileBtn})
    profile_buttons->addWidget(b);
  profiles->addLayout(profile_buttons);
  CheckBox1 = Check(ProfilePnl, "CheckBox1", "Сохранять данные во все профили", false);
  CheckBox1->setToolTip(
      "При установленной опции данные дублируются во все профили; снятая опция позволяет настроить каждый профиль "
      "отдельно");
  profiles->addWidget(CheckBox1);
  bottom->addWidget(ProfilePnl);

  auto* right = new QVBoxLayout;
  DefaultBtn = Button(this, "DefaultBtn", "Заводские значения");
  QFont bold = DefaultBtn->font();
  bold.setBold(true);
  DefaultBtn->setFont(bold);
  right->addWidget(DefaultBtn);
  auto* password = new QHBoxLayout;
  // The checkbox and the edit share the caption "Пароль :" as accessible name.
  cbVisiblePassChars1 = Check(this, "cbVisiblePassChars1", "Пароль :", false);
  // Starts with the first-run password, masked.
  PasswdEdit = Edit(this, "PasswdEdit", "Пароль :", kFirstRunPassword);
  PasswdEdit->setEchoMode(QLineEdit::Password);
  password->addWidget(cbVisiblePassChars1);
  password->addWidget(PasswdEdit);
  right->addLayout(password);
  WriteDataBtn2 = Button(this, "WriteDataBtn2", "Записать в TARV5");
  right->addWidget(WriteDataBtn2);
  right->addStretch(1);
  bottom->addLayout(right);
  layout->addLayout(bottom);

  // Every toggle re-applies the echo mode from the checkbox.
  connect(cbVisiblePassChars1, &QCheckBox::toggled, this, &SavePage::cbVisiblePassChars1Click);
}

// Checked shows the password in clear; unchecked masks it again.
void SavePage::cbVisiblePassChars1Click() {
  PasswdEdit->setEchoMode(cbVisiblePassChars1->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

// Returns seven buttons; ReadDataBtn, WriteDataBtn and WriteDataBtn2 are not among them.
QList<QWidget*> SavePage::Commands() const {
  return {SaveCurrDataToDefaultBtn, SaveAsBtn, LoadDefaultBtn2, LoadProfileBtn, SaveProfileBtn, CheckProfileBtn,
          DefaultBtn};
}

}  // namespace tarv::balvik
