#pragma once

#include "brightness.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QStaticText>
#include <QString>

class QPainter;

// The theme-dependent colours of the panel.
struct PanelPalette
{
    QColor panel;
    QColor border;
    QColor divider;
    QColor number;
    QColor unit;
    QColor unfilled; // the brand mark's empty part

    static PanelPalette forBrightness(Brightness brightness);
    // Straight per-channel interpolation, t from 0 (from) to 1 (to).
    static PanelPalette mix(const PanelPalette &from, const PanelPalette &to, double t);

    friend bool operator==(const PanelPalette &, const PanelPalette &) = default;
};

// Everything one paint of the panel shows.
struct PanelFrame
{
    double downloadRate = 0.0;
    double uploadRate = 0.0;
    double downloadDot = 0.0; // dot strength, 0..1
    double uploadDot = 0.0;
    double downloadFill = 0.0; // brand label fill, 0..1
    double uploadFill = 0.0;
    PanelPalette palette = PanelPalette::forBrightness(Brightness::Light);
};

// Where everything sits, in logical pixels from the panel's top-left corner.
struct PanelLayout
{
    struct Readout
    {
        QString number;
        QString unit;
        QStaticText numberText; // laid out once per value, drawn every frame
        QStaticText unitText;
        qreal numberWidth = 0.0;
        qreal unitWidth = 0.0;
        QRectF dot;
        QPointF numberBaseline;
        QPointF unitBaseline;
        QRectF bounds;
    };

    QRectF panel;
    Readout download;
    Readout upload;
    QRectF divider;
    QRectF downloadLabel; // "KIVO"
    QRectF uploadLabel;   // "ZANT"
    qreal markBaseline = 0.0;

    QRectF markRect() const { return downloadLabel.united(uploadLabel); }
};

// Lays out and draws the meter panel into any QPainter, so a QImage can check every pixel.
class PanelPainter
{
public:
    static constexpr unsigned DownloadAccent = 0xFF00D9FF;
    static constexpr unsigned UploadAccent = 0xFFFF6B35;
    static constexpr qreal BorderWidth = 1.0;
    static constexpr qreal Radius = 12.0;
    static constexpr qreal PaddingX = 16.0;
    static constexpr qreal PaddingY = 8.0;
    static constexpr qreal DotSize = 7.0;
    static constexpr qreal DotGap = 6.0;
    static constexpr qreal UnitGap = 3.0;
    static constexpr qreal DividerHeight = 14.0;
    static constexpr qreal DividerMargin = 8.0;
    static constexpr qreal MarkGap = 8.0;
    // The glow shows only while the dot is past half strength.
    static constexpr double GlowThreshold = 0.5;

    // Fonts follow the application's default family.
    PanelPainter();

    // Texts equal to those of previous are not shaped again.
    PanelLayout layout(double downloadRate, double uploadRate,
                       const PanelLayout *previous = nullptr) const;
    // Draws what intersects dirty (everything when it is empty); the caller has cleared it.
    void paint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
               const QRectF &dirty = QRectF()) const;

    const QFont &numberFont() const { return m_numberFont; }
    const QFont &unitFont() const { return m_unitFont; }
    const QFont &markFont() const { return m_markFont; }

    // The glow around a dot: its accent at 0.4 blurred with radius 4, as an image of its own.
    static QImage glowImage(QColor accent, qreal devicePixelRatio);
    // How far the glow reaches beyond the dot's edge.
    static qreal glowReach();

private:
    void layoutReadout(PanelLayout::Readout &readout, double rate, qreal x,
                       const PanelLayout::Readout *previous) const;
    void paintBox(QPainter &painter, const PanelPalette &palette, const PanelLayout &layout,
                  const QRectF &dirty) const;
    void paintReadout(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                      double dot, const PanelPalette &palette, const QRectF &dirty) const;
    // One brand label, its glyphs in one colour: drawn once per look and place, then copied.
    struct LabelImage
    {
        QRgb colour = 0;
        qreal devicePixelRatio = 0.0;
        QRectF box;
        QImage image;
        QPoint origin; // the image's top-left corner, in device pixels
    };
    enum LabelSlot { DownloadFilled, DownloadUnfilled, UploadFilled, UploadUnfilled, LabelSlots };

    void paintLabel(QPainter &painter, const QRectF &box, const QStaticText &text,
                    LabelSlot filledSlot, QColor fill, QColor unfilled, double fraction,
                    const QRectF &dirty) const;
    const LabelImage &labelImage(LabelSlot slot, const QRectF &box, const QStaticText &text,
                                 QColor colour, qreal devicePixelRatio) const;

    const QImage &cachedGlow(QColor accent, qreal devicePixelRatio) const;

    QFont m_numberFont;
    QFont m_unitFont;
    QFont m_markFont;
    qreal m_numberAscent;
    qreal m_numberDescent;
    qreal m_unitAscent;
    qreal m_numberFontAscent;
    qreal m_unitFontAscent;
    qreal m_unitDescent;
    qreal m_markAscent;
    qreal m_markHeight;
    QStaticText m_downloadLabel;
    QStaticText m_uploadLabel;
    mutable QHash<QPair<QRgb, qreal>, QImage> m_glows;
    // The rounded box is the costliest shape and rarely changes: drawn once per look and size.
    mutable QImage m_box;
    mutable QRgb m_boxPanel = 0;
    mutable QRgb m_boxBorder = 0;
    mutable LabelImage m_labels[LabelSlots];
};
