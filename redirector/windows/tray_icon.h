// The tray icon: its hint, the pop-up with "Закрыть", the animation while the redirector runs.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVector>

namespace tarv::telvo {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent = nullptr);

  // Switches the icon on: shown wherever the desktop has a tray.
  void Show();
  // One image step every 5000 ms while on; off shows the first image again.
  void SetAnimated(bool on);
  bool Animated() const { return animation_.isActive(); }
  int ImageIndex() const { return image_; }
  // Advances the animation by one step.
  void NextImage();

  QSystemTrayIcon& RxTrayIcon1() { return icon_; }
  QAction* mClose() const { return close_; }

 signals:
  // A click on the icon.
  void Clicked();

 private:
  QSystemTrayIcon icon_;
  QMenu menu_;
  QAction* close_;
  QTimer animation_;
  QVector<QIcon> images_;
  int image_ = 0;
};

}  // namespace tarv::telvo
