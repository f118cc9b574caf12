/*
 * Collects the shared colours and shape constants as static members of one struct, so callers ask
 * Palette for a value instead of spelling out their own. Each colour function builds a fresh
 * QColor on every call. The constexpr radii, press factors and backdrop opacity are read by the
 * painting code in the button, card, modal and surface helpers.
 */
#pragma once

#include <QColor>

namespace tindrel {

// The one palette of every screen: a light appearance with an indigo accent.
struct Palette {
    static QColor accent() { return QColor(0x4F, 0x5B, 0xD5); }
    static QColor accentSecondary() { return QColor(0x8B, 0x5C, 0xF6); }
    // The statistics' third accent and the storage colour.
    static QColor accentTertiary() { return QColor(0x0E, 0x9F, 0x9A); }
    static QColor purple() { return QColor(0xB1, 0x4C, 0xD3); }
    static QColor window() { return QColor(0xF5, 0xF6, 0xFA); }
    // The fourth component is alpha, so this colour and the translucent surface below are slightly
    // see-through; colours built from three components are opaque.
    static QColor sidebar() { return QColor(0xEC, 0xEE, 0xF5, 0xF2); }
    static QColor surface() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor translucentSurface() { return QColor(0xFF, 0xFF, 0xFF, 0xF0); }
    static QColor secondarySurface() { return QColor(0xF1, 0xF3, 0xF8); }
    // Border and separator share one base colour and differ only in alpha, so both act as
    // hairlines tinted by whatever lies beneath them.
    static QColor border() { return QColor(0x1C, 0x22, 0x3A, 0x1F); }
    static QColor separator() { return QColor(0x1C, 0x22, 0x3A, 0x24); }
    static QColor text() { return QColor(0x1B, 0x1E, 0x2B); }
    static QColor secondaryText() { return QColor(0x5E, 0x64, 0x78); }
    static QColor recording() { return QColor(0xE0, 0x3A, 0x4E); }
    static QColor success() { return QColor(0x1F, 0x9D, 0x5B); }
    static QColor warning() { return QColor(0xD9, 0x7A, 0x06); }
    static QColor error() { return QColor(0xD3, 0x2F, 0x2F); }
    static QColor danger() { return QColor(0xDC, 0x35, 0x45); }
    static QColor neutral() { return QColor(0x6B, 0x72, 0x80); }
    // Same RGB as accent with a low alpha, giving a faint accent-tinted fill.
    static QColor selection() { return QColor(0x4F, 0x5B, 0xD5, 0x24); }
    // Opaque here; SurfacePainter::paintSoftShadow overwrites the alpha on each ring it draws.
    static QColor shadow() { return QColor(0x10, 0x18, 0x40); }

    // Radii in logical pixels; SorvelMacModalCard draws with cardRadius + 2.
    static constexpr qreal cardRadius = 16;
    static constexpr qreal controlRadius = 10;
    static constexpr qreal tileRadius = 9;
    // These are multipliers on the painter's current opacity, so a disabled, pressed primary
    // button ends at 0.45 × 0.82 ≈ 0.37.
    static constexpr qreal pressedOpacity = 0.82;
    static constexpr qreal pressedScale = 0.985;
    // Alpha of the black veil that SorvelMacModalBackdrop paints over its window.
    static constexpr qreal modalBackdropOpacity = 0.14;
};

} // namespace tindrel
