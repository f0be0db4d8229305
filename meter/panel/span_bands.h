#pragma once

#include <QPainter>
#include <QRect>
#include <QRectF>

// Qt's raster painter hands a fill of many spans to its global thread pool, whose threads and
// their stacks stay resident long after: drawn in bands of rows, each band's spans stay under
// that, and the pixels are the same, as the clip only drops the spans outside the band.
namespace SpanBands {

// The most spans the painter blends on its own thread in one call.
constexpr int MaxSpans = 95;

// The most spans the painter blends for device rows from..to-1 of a rounded box height rows
// tall whose ends are end columns wide, filled or stroked.
int inBox(int height, int end, int from, int to);
// The same for rows from..to-1 of an ellipse within the device pixels device.
int inDisc(const QRect &device, int from, int to);

// Calls draw() once per band of the device rows from top to bottom, the painter clipped to the
// band's rows across left..right, so that the spans spansIn(from, to) says rows from..to-1 may
// hold stay within MaxSpans. A band is one row at least.
template<typename SpansIn, typename Draw>
void draw(QPainter &painter, int left, int right, int top, int bottom, SpansIn spansIn, Draw draw)
{
    if (spansIn(top, bottom) <= MaxSpans) {
        draw();
        return;
    }
    const qreal dpr = painter.device()->devicePixelRatioF();
    for (int from = top; from < bottom;) {
        int to = from + 1;
        while (to < bottom && spansIn(from, to + 1) <= MaxSpans)
            ++to;
        painter.save();
        painter.setClipRect(QRectF(left / dpr, from / dpr, (right - left) / dpr, (to - from) / dpr),
                            Qt::IntersectClip);
        draw();
        painter.restore();
        from = to;
    }
}

} // namespace SpanBands
