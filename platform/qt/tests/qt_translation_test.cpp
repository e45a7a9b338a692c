/*
 * Checks that LoadQtRussian gives Russian texts to Qt's standard buttons and to its non-native
 * file dialog, then removes every installed translator so later tests in the process see
 * untranslated Qt.
 */
#include "platform/qt/core/qt_translation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace {

// What a user of each program sees in Qt's own boxes and dialogs.
TEST(QtTranslation, StandardButtonsAndFileDialogsReadRussian) {
  ASSERT_TRUE(tarv::qtui::LoadQtRussian(*qApp));
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                       QDialogButtonBox::No);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "Отмена");
  // Mnemonic ampersands are removed before comparing.
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove('&').toStdString(), "Да");
  EXPECT_EQ(box.button(QDialogButtonBox::No)->text().remove('&').toStdString(), "Нет");
  QFileDialog dialog;
  // Only Qt's own dialog widget has QLabel children to inspect.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QStringList labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("Перейти к:") && labels.contains("&Имя файла:")) << labels.join('|').toStdString();
  for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}

}  // namespace
