/*
 * Paints one clickable sidebar row as a QAbstractButton: an optional rounded highlight, a 16-point
 * symbol pixmap at the left padding, and the elided title after it. The constructor sets the font,
 * cursor and focus once. setSelected switches the weight and colour and asks for a repaint, and
 * the enter and leave handlers track hover so paintEvent can choose the fill. sizeHint and
 * paintEvent use the same padding, icon column and gap constants, so the hinted width fits the
 * whole title.
 */
#include "ui/SidebarRow.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"

#include <QPainter>

namespace tindrel {

namespace {
// Layout constants used by both sizeHint and paintEvent, so changing one moves the hinted width
// and the painted text start together.
constexpr int iconColumn = 16;
constexpr int horizontalPadding = 10;
constexpr int gap = 10;
} // namespace

SidebarRow::SidebarRow(const QString &title, const QString &systemImage, QWidget *parent)
    : QAbstractButton(parent), m_systemImage(systemImage)
{
    // The title is stored as the button text, and sizeHint, painting and eliding all read it back
    // through text().
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFont(Typography::font(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void SidebarRow::setSelected(bool selected)
{
    m_selected = selected;
    // Selection changes the weight and therefore the width of the title, which also changes what
    // sizeHint returns.
    setFont(Typography::font(13, selected ? QFont::DemiBold : QFont::Medium));
    update();
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Worked: 2*10 + 16 + 10 = 46 points go before the title, so an 80-point title gives a hint of
    // 126 by 34; the height stays 34 whatever the font.
    return {2 * horizontalPadding + iconColumn + gap + metrics.horizontalAdvance(text()), 34};
}

void SidebarRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shrinks the rect by half a pixel on each side so the antialiased rounded edge stays inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection uses the palette's selection fill; otherwise hover, focus or press give a
    // translucent black wash, alpha 22 while pressed and 10 otherwise.
    if (m_selected || m_hovered || isDown() || hasFocus()) {
        QColor fill = m_selected ? Palette::selection() : QColor(0, 0, 0, isDown() ? 22 : 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, Palette::controlRadius - 2, Palette::controlRadius - 2);
    }
    const QColor color = m_selected ? Palette::accent() : Palette::text();
    // The icon is centred vertically: in a 34-high row it sits at y = (34 - 16) / 2 = 9.
    painter.drawPixmap(QPointF(horizontalPadding, (height() - iconColumn) / 2.0),
                       SymbolIcons::pixmap(m_systemImage, color, iconColumn, devicePixelRatioF()));
    painter.setPen(color);
    painter.setFont(font());
    // The text starts at x = 36 and gets the width minus 46, keeping the right padding clear;
    // elidedText ends it with an ellipsis when the title does not fit.
    const int x = horizontalPadding + iconColumn + gap;
    painter.drawText(QRect(x, 0, width() - x - horizontalPadding, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - horizontalPadding));
}

} // namespace tindrel
