/*
 * Builds a card whose vertical layout is padded by the caller's padding plus outset. paintEvent
 * draws a shadowed rounded surface inset by outset, so the shadow stays inside the widget's own
 * rectangle.
 */
#include "ui/components/SorvelMacCard.h"

#include "ui/components/Palette.h"
#include "ui/components/SurfacePainter.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

SorvelMacCard::SorvelMacCard(int padding, QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    // Adding outset lines the content up with the painted surface: the default padding of 20 puts
    // content 28 px from the widget edge.
    m_layout->setContentsMargins(padding + outset, padding + outset, padding + outset, padding + outset);
    m_layout->setSpacing(16);
}

void SorvelMacCard::addContent(QWidget *widget, Qt::Alignment alignment) { m_layout->addWidget(widget, 0, alignment); }

void SorvelMacCard::addContent(QLayout *layout) { m_layout->addLayout(layout); }

void SorvelMacCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SurfacePainter::paintSurface(painter, QRectF(rect()).adjusted(outset, outset, -outset, -outset),
                                 Palette::cardRadius, Palette::surface(), Palette::border());
}

} // namespace tindrel
