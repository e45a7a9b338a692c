// Named controls of the wizard pages, each with its caption or label as accessible name.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>

namespace tarv::balvik {

QLineEdit* Edit(QWidget* parent, const QByteArray& name, const QString& label, const QString& text = {});
QSpinBox* Spin(QWidget* parent, const char* name, const QString& label, int min, int max, int value);
// A spin edit without limits.
QSpinBox* FreeSpin(QWidget* parent, const char* name, const QString& label, int value);
QComboBox* Combo(QWidget* parent, const char* name, const QString& label, const QStringList& items, int index);
QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, bool checked);
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption);
QGroupBox* Group(QWidget* parent, const char* name, const QString& caption);

// Limits typing and pasting to n characters; a longer text set by the program stays whole and may be
// shortened. digits_only: only the digits 0 to 9.
void LimitTyping(QLineEdit* edit, int n, bool digits_only = false);

// Adds rows of (label, control) with the control's accessible name as label.
void AddRows(QFormLayout* form, std::initializer_list<QWidget*> controls);

}  // namespace tarv::balvik
