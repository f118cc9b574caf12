/*
 * Builds a tile of two stacked labels once in the constructor, and paintEvent draws only the
 * tinted rounded ground beneath them from the tint kept in m_tint.
 */
#include "ui/SummaryTile.h"

#include "ui/components/Palette.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

SummaryTile::SummaryTile(const QString &title, const QString &value, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_tint(tint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto *titleLabel = new WrappingLabel(title, this);
    auto *valueLabel = new WrappingLabel(value, this);
    Typography::style(titleLabel, 12, QFont::DemiBold, Palette::secondaryText());
    // The value takes a darker shade of the tint (darker(115) divides its brightness by 1.15, to
    // about 87%), so it stays readable on the tinted ground.
    Typography::style(valueLabel, 14, QFont::DemiBold, tint.darker(115));
    for (QLabel *label : {titleLabel, valueLabel}) {
        // Plain text, so a title or value that looks like markup is shown as written.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    // Screen readers hear the tile as one phrase, for example "Balance 42".
    setAccessibleName(title + u' ' + value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SummaryTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    // The ground is the tint at 9% opacity.
    fill.setAlphaF(0.09);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), Palette::controlRadius + 2, Palette::controlRadius + 2);
}

} // namespace tindrel
