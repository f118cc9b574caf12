/*
 * Implements a custom-painted push button whose look follows one of four styles. setButtonStyle
 * picks the font, sizeHint derives the size from the label width plus the leading slot, and
 * paintEvent draws the surface, the focus ring, then the leading item and label as one centred
 * block. Every method picks the leading item in the same order: the busy spinner first, then the
 * pixmap, then the symbol. setBusy drives a 50 ms timer that turns the spinner 30 degrees per
 * tick, so one full turn takes 12 ticks, or 600 ms.
 */
#include "ui/components/SorvelMacButton.h"

#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace tindrel {

namespace {
// Logical-pixel sizes shared by sizeHint and paintEvent, so what is measured and what is drawn
// stay in step.
constexpr int symbolSize = 15;
constexpr int iconGap = 7;
constexpr int horizontalPadding = 16;
constexpr int controlHeight = 36;
} // namespace

SorvelMacButton::SorvelMacButton(Style style, const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_style(style)
{
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Called even though m_style is already set, because it also assigns the font that sizeHint
    // measures.
    setButtonStyle(style);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_spinnerTimer.setInterval(50);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        // Wraps modulo 360, so 330 becomes 0; the timer only runs while the button is busy.
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
}

void SorvelMacButton::setButtonStyle(Style style)
{
    m_style = style;
    const bool strong = style == Style::primary || style == Style::danger;
    setFont(Typography::font(style == Style::link ? 12 : 13, strong ? QFont::DemiBold : QFont::Medium));
    // Font size and weight change the label width, so the layout must ask again for the size hint.
    updateGeometry();
    update();
}

void SorvelMacButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void SorvelMacButton::setLeadingPixmap(const QPixmap &pixmap)
{
    m_leadingPixmap = pixmap;
    updateGeometry();
    update();
}

void SorvelMacButton::setBusy(bool busy)
{
    // An unchanged state returns early, which avoids restarting the timer and a needless relayout.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinnerTimer.start();
    else
        m_spinnerTimer.stop();
    // The spinner takes over the leading slot, so toggling busy can change the width. For example,
    // a 24-pixel pixmap slot (31) becomes 15 + 7 = 22.
    updateGeometry();
    update();
}

void SorvelMacButton::setFullWidth(bool fullWidth)
{
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int SorvelMacButton::leadingWidth() const
{
    // Dividing by the device pixel ratio turns physical pixels into logical ones: a 48-pixel
    // pixmap at ratio 2 takes 24 + 7 = 31.
    if (m_busy)
        return symbolSize + iconGap;
    if (!m_leadingPixmap.isNull())
        return qRound(m_leadingPixmap.width() / m_leadingPixmap.devicePixelRatio()) + iconGap;
    if (!m_symbol.isEmpty())
        return symbolSize + iconGap;
    return 0;
}

QSize SorvelMacButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // Link buttons have no surface, so they get only 2 px on each side and 6 px of vertical room.
    // A 60-pixel label with a symbol gives 60 + 22 + 4 = 86 wide.
    if (m_style == Style::link)
        return {textWidth + leadingWidth() + 4, metrics.height() + 6};
    // A 60-pixel label with a symbol gives 60 + 22 + 32 = 114 by the fixed 36.
    return {textWidth + leadingWidth() + 2 * horizontalPadding, controlHeight};
}

// Reporting the full size as the minimum stops layouts from squeezing the button below its label.
QSize SorvelMacButton::minimumSizeHint() const { return sizeHint(); }

bool SorvelMacButton::event(QEvent *event)
{
    // FontChange also catches fonts set from outside setButtonStyle, whose width sizeHint depends
    // on.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        updateGeometry();
    return QPushButton::event(event);
}

QColor SorvelMacButton::labelColor() const
{
    switch (m_style) {
    case Style::primary:
    case Style::danger:
        return Qt::white;
    case Style::secondary:
        return Palette::text();
    case Style::link:
        return Palette::accent();
    }
    return Palette::text();
}

void SorvelMacButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // The half-pixel inset puts the 1-pixel border on pixel centres instead of across two pixels.
    QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!isEnabled())
        painter.setOpacity(0.45);

    // Scaling about the frame's centre keeps the shrink even on all sides. The transform is never
    // restored, so the focus ring and label shrink with the surface.
    if (m_style == Style::primary && pressed) {
        // The whole button fades and shrinks a little.
        painter.setOpacity(painter.opacity() * Palette::pressedOpacity);
        const QPointF center = frame.center();
        painter.translate(center);
        painter.scale(Palette::pressedScale, Palette::pressedScale);
        painter.translate(-center);
    }

    // Surface.
    painter.save();
    // Secondary and danger fade only their surface; the restore below brings back the opacity
    // before the label is drawn.
    if (pressed && (m_style == Style::secondary || m_style == Style::danger))
        painter.setOpacity(painter.opacity() * Palette::pressedOpacity);
    switch (m_style) {
    case Style::primary: {
        QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
        gradient.setColorAt(0, Palette::accent());
        gradient.setColorAt(1, Palette::accentSecondary());
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(frame, Palette::controlRadius, Palette::controlRadius);
        break;
    }
    case Style::secondary:
        painter.setPen(QPen(Palette::border(), 1));
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(frame, Palette::controlRadius, Palette::controlRadius);
        break;
    case Style::danger:
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::danger());
        painter.drawRoundedRect(frame, Palette::controlRadius, Palette::controlRadius);
        break;
    case Style::link:
        break;
    }
    painter.restore();

    // The ring reuses the accent RGB at alpha 110, inset by one pixel with a radius one smaller so
    // it follows the curved edge.
    if (hasFocus() && m_style != Style::link) {
        painter.save();
        painter.setPen(
            QPen(QColor(Palette::accent().red(), Palette::accent().green(), Palette::accent().blue(), 110), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), Palette::controlRadius - 1, Palette::controlRadius - 1);
        painter.restore();
    }

    // Content: leading picture and label, centred together.
    const QColor color = labelColor();
    const QFontMetrics metrics(font());
    const int lead = leadingWidth();
    const int contentWidth = lead + metrics.horizontalAdvance(text());
    // Link text starts at 2 px, matching the 4 px added in sizeHint. Other styles centre the whole
    // block: width 140 with content 82 gives x = 29.
    qreal x = m_style == Style::link ? 2 : (width() - contentWidth) / 2.0;
    const qreal midY = height() / 2.0;
    if (m_busy) {
        // The arc box is shrunk by 1 px on each side inside the symbol square.
        ActivityIndicator::paintArc(painter, QRectF(x + 1, midY - symbolSize / 2.0 + 1, symbolSize - 2, symbolSize - 2),
                                    m_spinnerAngle, color);
    } else if (!m_leadingPixmap.isNull()) {
        // Height in logical pixels, so the pixmap is centred vertically at any device pixel ratio.
        const qreal h = m_leadingPixmap.height() / m_leadingPixmap.devicePixelRatio();
        painter.drawPixmap(QPointF(x, midY - h / 2.0), m_leadingPixmap);
    } else if (!m_symbol.isEmpty()) {
        painter.drawPixmap(QPointF(x, midY - symbolSize / 2.0),
                           SymbolIcons::pixmap(m_symbol, color, symbolSize, devicePixelRatioF()));
    }
    // lead already includes iconGap, so the label starts after the gap whatever was drawn before
    // it.
    x += lead;
    painter.setPen(color);
    painter.setFont(font());
    QFont f = font();
    // Only link buttons underline, and only while the pointer is over them.
    if (m_style == Style::link && underMouse()) {
        f.setUnderline(true);
        painter.setFont(f);
    }
    // The rectangle runs from x to the right edge; text that does not fit is cut at the edge
    // rather than elided.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace tindrel
