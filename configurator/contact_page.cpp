/*
 * An empty page widget whose constructor only passes its parent on to QWidget.
 */
#include "configurator/contact_page.h"

namespace tarv::balvik {

ContactPage::ContactPage(QWidget* parent) : QWidget(parent) {}

}  // namespace tarv::balvik
