/*
 * Draws and sizes a round capture button: a shadowed gradient disc, a centered symbol and the
 * button text below it. The colors and the symbol swap when setRecording flips the state.
 */
#include "ui/RecordButton.h"

#include "ui/components/Palette.h"
#include "ui/components/SurfacePainter.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"

#include <QPainter>

namespace tindrel {

namespace {
constexpr int discSize = 132;
constexpr int titleGap = 12;
} // namespace

RecordButton::RecordButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(Typography::font(16, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// There is no equality check: every call repaints.
void RecordButton::setRecording(bool recording)
{
    m_recording = recording;
    update();
}

QSize RecordButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With shadow extent E, the width is max(132 + 2E, text advance + 8). The height stacks the
    // disc, E, the 12-pixel gap and one line of the button's font.
    return {std::max(discSize + 2 * SurfacePainter::shadowExtent, metrics.horizontalAdvance(text()) + 8),
            discSize + SurfacePainter::shadowExtent + titleGap + metrics.height()};
}

void RecordButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc is centered horizontally and starts E/2 down, which leaves room for the shadow
    // above it.
    const QRectF disc((width() - discSize) / 2.0, SurfacePainter::shadowExtent / 2.0, discSize, discSize);
    // The pressed opacity dims the shadow, disc, ring and symbol; it is reset to 1 before the
    // title, so the text never dims.
    if (isDown())
        painter.setOpacity(Palette::pressedOpacity);
    SurfacePainter::paintSoftShadow(painter, disc, discSize / 2.0, 2.0);
    QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
    if (m_recording) {
        gradient.setColorAt(0, Palette::recording().lighter(112));
        gradient.setColorAt(1, Palette::recording().darker(110));
    } else {
        gradient.setColorAt(0, Palette::accent());
        gradient.setColorAt(1, Palette::accentSecondary());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 150), 2));
        painter.setBrush(Qt::NoBrush);
        // Keyboard focus shows as a translucent white ring 4 pixels inside the disc's edge.
        painter.drawEllipse(disc.adjusted(4, 4, -4, -4));
    }
    constexpr int symbolSize = 44;
    painter.drawPixmap(QPointF(disc.center().x() - symbolSize / 2.0, disc.center().y() - symbolSize / 2.0),
                       SymbolIcons::pixmap(m_recording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill"),
                                           Qt::white, symbolSize, devicePixelRatioF()));
    painter.setOpacity(1);
    painter.setPen(Palette::text());
    painter.setFont(font());
    painter.drawText(QRectF(0, disc.bottom() + titleGap, width(), height() - disc.bottom() - titleGap),
                     Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace tindrel
