// What the gauge's panel shows once its rates have settled at the given values, drawn by the
// same painter over an opaque backdrop into a PNG file: the end-to-end test under Wine compares
// the readouts on the screen with it, each drawn with the fonts that Windows there has. Prints the
// readouts' box in the panel as ImageMagick geometry, WxH+X+Y.
//
// Usage: panel_reference DOWNLOAD_RATE UPLOAD_RATE light|dark "R G B" FILE.png
#include "brand_fill_mark.h"
#include "panel_painter.h"
#include "rate_readout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: panel_reference DOWNLOAD UPLOAD light|dark \"R G B\" FILE\n");
        return 2;
    }
    const double download = arguments.at(1).toDouble();
    const double upload = arguments.at(2).toDouble();
    const Brightness brightness =
        arguments.at(3) == QLatin1String("dark") ? Brightness::Dark : Brightness::Light;
    const QStringList rgb = arguments.at(4).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (rgb.size() != 3)
        return 2;
    const QColor backdrop(rgb.at(0).toInt(), rgb.at(1).toInt(), rgb.at(2).toInt());

    const PanelPainter painter;
    const PanelLayout layout = PanelLayout::forRates(painter.fonts(), download, upload);
    PanelFrame frame;
    frame.downloadDot = RateReadout::dotTarget(download);
    frame.uploadDot = RateReadout::dotTarget(upload);
    frame.downloadFill = BrandFillMark::fillFraction(download);
    frame.uploadFill = BrandFillMark::fillFraction(upload);
    frame.palette = PanelPalette::forBrightness(brightness);

    // Drawn as the window is, into a translucent surface, then put over the backdrop as the
    // compositor does: text over a translucent surface blends otherwise than over an opaque one.
    const QSize size = layout.panel.toAlignedRect().size();
    QImage panel(size, QImage::Format_ARGB32_Premultiplied);
    panel.fill(Qt::transparent);
    QPainter p(&panel);
    painter.paint(p, frame, layout);
    p.end();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    p.begin(&image);
    p.drawImage(0, 0, panel);
    p.end();
    if (!image.save(arguments.at(5), "PNG"))
        return 1;
    const QRect readouts = layout.download.bounds.united(layout.upload.bounds).toAlignedRect();
    std::printf("%dx%d+%d+%d\n", readouts.width(), readouts.height(), readouts.x(), readouts.y());
    return 0;
}
