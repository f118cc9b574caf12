/*
 * Builds the dialog surface. Its layout margins and maximum width both include shadowExtent on
 * each side, and paintEvent insets the surface by the same amount, so the shadow falls inside the
 * widget.
 */
#include "ui/components/SorvelMacModalCard.h"

#include "ui/components/Palette.h"
#include "ui/components/SurfacePainter.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

SorvelMacModalCard::SorvelMacModalCard(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    // 24 px of content padding plus 10 of shadow room gives 34 on each side.
    const int margin = 24 + SurfacePainter::shadowExtent;
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(18);
    // 420 + 2 × 10 = 440 at most, so the visible surface is at most 420 wide.
    setMaximumWidth(maximumCardWidth + 2 * SurfacePainter::shadowExtent);
    // The Maximum vertical policy keeps the card no taller than its content asks.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SorvelMacModalCard::addContent(QWidget *widget) { m_layout->addWidget(widget); }

void SorvelMacModalCard::addContent(QLayout *layout) { m_layout->addLayout(layout); }

void SorvelMacModalCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal inset = SurfacePainter::shadowExtent;
    SurfacePainter::paintSurface(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                 Palette::cardRadius + 2, Palette::translucentSurface(), Palette::border());
}

} // namespace tindrel
