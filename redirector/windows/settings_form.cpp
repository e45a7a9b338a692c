/*
 * Builds a separate top-level window with two lists side by side under one shared label: device
 * IDs on the left and addresses on the right, both taken from a KnownLists that the form only
 * reads. Refresh clears both lists and refills them from the current contents. The constructor
 * calls it once, and later changes show only when Refresh is called again.
 */
#include "redirector/windows/settings_form.h"

#include <QGridLayout>
#include <QLabel>

#include "redirector/core/known_lists.h"

namespace tarv::telvo {

TSettingsForm::TSettingsForm(const KnownLists& known, QWidget* parent)
    : QWidget(parent, Qt::Window), known_(known), ids_(new QListWidget(this)), ips_(new QListWidget(this)) {
  setObjectName("SettingsForm");
  setWindowTitle("Настройки");
  resize(320, 300);
  ids_->setObjectName("ID_ListBox");
  ids_->setAccessibleName("Список ID TARV");
  ips_->setObjectName("IP_ListBox");
  ips_->setAccessibleName("IP TCP сокетов");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Список ID TARV                  IP TCP сокетов", this), 0, 0, 1, 2);
  layout->addWidget(ids_, 1, 0);
  layout->addWidget(ips_, 1, 1);
  Refresh();
}

void TSettingsForm::Refresh() {
  ids_->clear();
  ids_->addItems(known_.Ids());
  ips_->clear();
  ips_->addItems(known_.Ips());
}

}  // namespace tarv::telvo
