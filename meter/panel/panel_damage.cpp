#include "panel_damage.h"

#include "glow.h"

#include <algorithm>

namespace PanelDamage {

QRect dot(const PanelLayout::Readout &readout)
{
    const qreal reach = Glow::reach();
    return readout.dot.adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

QRect text(const PanelLayout &layout, const PanelLayout::Readout &readout)
{
    const qreal left = readout.dot.right();
    const qreal right = readout.bounds.right() + PanelLayout::UnitGap;
    const qreal top = std::max(0.0, layout.textTop);
    const qreal bottom = std::min(layout.panel.height(), layout.textBottom);
    return QRectF(left, top, right - left, bottom - top).toAlignedRect();
}

QRect fillEdge(const PanelLayout &layout, const QRectF &label, int fromEdge, int toEdge,
               qreal devicePixelRatio)
{
    if (fromEdge == toEdge)
        return {};
    qreal left = label.left();
    qreal right = label.right();
    if (fromEdge >= 0) {
        // Only the columns the edge crossed change colour.
        left = std::min(fromEdge, toEdge) / devicePixelRatio;
        right = std::max(fromEdge, toEdge) / devicePixelRatio;
    }
    const qreal top = std::max(0.0, layout.markTop);
    const qreal bottom = std::min(layout.panel.height(), layout.markBottom);
    return QRectF(left, top, right - left, bottom - top).toAlignedRect();
}

Rects between(const PanelLayout &layout, const MeterAnimation::Visible &painted,
              const MeterAnimation::Visible &next, qreal devicePixelRatio)
{
    Rects rects;
    if (painted.palette != next.palette) {
        rects.append(layout.panel.toAlignedRect());
        return rects;
    }
    if (painted.downloadDotAlpha != next.downloadDotAlpha ||
        painted.downloadGlow != next.downloadGlow)
        rects.append(dot(layout.download));
    if (painted.uploadDotAlpha != next.uploadDotAlpha || painted.uploadGlow != next.uploadGlow)
        rects.append(dot(layout.upload));
    for (const QRect &edge : {fillEdge(layout, layout.downloadLabel, painted.downloadEdge,
                                       next.downloadEdge, devicePixelRatio),
                              fillEdge(layout, layout.uploadLabel, painted.uploadEdge,
                                       next.uploadEdge, devicePixelRatio)}) {
        if (!edge.isEmpty())
            rects.append(edge);
    }
    return rects;
}

} // namespace PanelDamage
