// The main window's images by number (tool bar, tree) and the tray icon's animation images.
#pragma once

#include <QIcon>
#include <QVector>

class QStyle;

namespace tarv::telvo {

// 0 broker node, 1 broker-kind port, 2 socket-kind port, 3 ports node, 4 save, 6 load, 7 add,
// 8 delete, 9 stop, 10 start, 11 about, 12 exit, 13 new list.
QIcon ImageList1(const QStyle* style, int index);

// The tray icon's images: the first one stands still, the animation steps through all.
QVector<QIcon> TrayImages();

}  // namespace tarv::telvo
