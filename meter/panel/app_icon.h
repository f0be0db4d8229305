#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// The application's icon: two level gauges in the brand's download and upload colours on the
// dark panel colour. One drawing serves every size.
QImage drawAppIcon(int size);

// The same drawing as a scalable SVG document, for desktops that prefer one.
QByteArray appIconSvg();

// The sizes the icon file carries.
QList<int> appIconSizes();

// An .ico file holding one PNG-compressed image per size.
QByteArray encodeIco(const QList<QImage> &images);
