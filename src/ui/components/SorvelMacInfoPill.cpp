/*
 * Paints a capsule label. Its fixed size follows the title's text metrics, and its paint fills a
 * pill with the tint at 13 % alpha, then draws the title in the full tint. setTitle triggers a
 * relayout because the width depends on the text; setTint only repaints.
 */
#include "ui/components/SorvelMacInfoPill.h"

#include "ui/components/Typography.h"

#include <QPainter>

namespace tindrel {

SorvelMacInfoPill::SorvelMacInfoPill(const QString &title, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_title(title), m_tint(tint)
{
    setFont(Typography::font(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void SorvelMacInfoPill::setTitle(const QString &title)
{
    // An unchanged title skips the relayout and repaint.
    if (m_title == title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

void SorvelMacInfoPill::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

QSize SorvelMacInfoPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Adds 12 px on each side and 5 above and below: a title 40 px wide gives 64 by the font
    // height plus 10.
    return {metrics.horizontalAdvance(m_title) + 24, metrics.height() + 10};
}

void SorvelMacInfoPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    fill.setAlphaF(0.13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns both ends into semicircles.
    painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.setPen(m_tint);
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace tindrel
