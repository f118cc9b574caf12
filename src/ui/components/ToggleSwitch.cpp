/*
 * Paints a checkable button as its text on the left and a capsule track with a round knob on the
 * right, both laid out from the fixed sizes below. sizeHint and paintEvent measure the same text
 * advance, so the track is drawn where the hint left room for it.
 */
#include "ui/components/ToggleSwitch.h"

#include "ui/components/Palette.h"
#include "ui/components/Typography.h"

#include <QPainter>

namespace tindrel {

namespace {
constexpr int trackWidth = 38;
constexpr int trackHeight = 22;
constexpr int labelGap = 10;
} // namespace

ToggleSwitch::ToggleSwitch(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(Typography::font(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Width is text advance plus gap, track and 2 spare pixels; height is the taller of track plus
    // 4 and one text line, e.g. 26 with a 16-pixel line.
    return {metrics.horizontalAdvance(text()) + labelGap + trackWidth + 2, std::max(trackHeight + 4, metrics.height())};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setPen(Palette::text());
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The track starts right after the text and is centred vertically: at a height of 26 its top
    // is at 2.
    const QRectF track(textWidth + labelGap, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent() : QColor(0xC9, 0xCD, 0xD8));
    // Multiplies the current opacity, so a pressed, disabled switch draws its track and knob at
    // 0.45 times the pressed opacity.
    if (isDown())
        painter.setOpacity(painter.opacity() * Palette::pressedOpacity);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const double knob = trackHeight - 4;
    // The knob is 18 pixels, inset 2 from the track's top and from its left or right end depending
    // on the checked state.
    const double knobX = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::selection().darker(150), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), trackHeight / 2.0 + 1, trackHeight / 2.0 + 1);
    }
}

} // namespace tindrel
