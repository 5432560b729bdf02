#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

// The application's icon: one drawing for the windows (the icon static 20737 at 48 × 48)
// and for the icon files installed for the desktop, so that they always agree.
QIcon ApplicationIcon();
// The drawing at size × size pixels on a transparent ground. Needs no QGuiApplication.
QImage ApplicationIconImage(int size);
// The same drawing as an SVG document (the desktop's scalable icon).
QByteArray ApplicationIconSvg();
