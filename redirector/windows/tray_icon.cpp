/*
 * Builds a tray icon with a one-item context menu and a timer that steps through the TrayImages
 * images every 5000 ms while animated; a Trigger activation is re-emitted as Clicked, and stopping
 * returns to the first image.
 */
#include "redirector/windows/tray_icon.h"

#include "redirector/windows/image_list.h"

namespace tarv::telvo {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), images_(TrayImages()) {
  icon_.setObjectName("RxTrayIcon1");
  icon_.setToolTip("Редиректор виртуальных портов");
  icon_.setIcon(images_[0]);
  close_ = menu_.addAction("Закрыть");
  close_->setObjectName("mClose");
  icon_.setContextMenu(&menu_);
  animation_.setInterval(5000);
  connect(&animation_, &QTimer::timeout, this, &TrayIcon::NextImage);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) emit Clicked();
  });
}

void TrayIcon::Show() { icon_.show(); }

void TrayIcon::SetAnimated(bool on) {
  // A repeated call with the same state does nothing, so SetAnimated(true) twice does not restart
  // the 5000 ms countdown.
  if (on == animation_.isActive()) return;
  if (on) {
    animation_.start();
  } else {
    animation_.stop();
    image_ = 0;
    icon_.setIcon(images_[0]);
  }
}

void TrayIcon::NextImage() {
  // Wraps back to the first image: with four images, index 3 steps to 0.
  image_ = (image_ + 1) % images_.size();
  icon_.setIcon(images_[image_]);
}

}  // namespace tarv::telvo
