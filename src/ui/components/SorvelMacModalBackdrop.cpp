/*
 * Implements a child overlay that covers its window and blocks whatever lies behind it by
 * filtering events. It watches the window for resizes so it stays full-size. It also filters the
 * whole application, and while visible swallows input aimed at widgets of the same window that sit
 * outside the overlay. present sizes, shows and raises the overlay, then focuses the content;
 * focus moving behind the overlay calls present again to pull it back.
 */
#include "ui/components/SorvelMacModalBackdrop.h"

#include "ui/components/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace tindrel {

SorvelMacModalBackdrop::SorvelMacModalBackdrop(QWidget *window, QWidget *content)
    : QWidget(window), m_window(window), m_content(content)
{
    setObjectName(QStringLiteral("modalBackdrop"));
    setAccessibleName(QStringLiteral("Dialog"));
    setAttribute(Qt::WA_NoMousePropagation);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(content, 0, 0, Qt::AlignCenter);
    setGeometry(window->rect());
    window->installEventFilter(this);
    // An application-wide filter sees events for every object, which is why the destructor removes
    // it.
    qApp->installEventFilter(this);
    // Starts hidden, so nothing is blocked until present is called.
    hide();
}

SorvelMacModalBackdrop::~SorvelMacModalBackdrop() { qApp->removeEventFilter(this); }

void SorvelMacModalBackdrop::present()
{
    if (m_window)
        setGeometry(m_window->rect());
    show();
    raise();
    m_content->setFocus(Qt::OtherFocusReason);
    // Focuses the content, then the next widget in the focus chain if it lies inside the content,
    // so keyboard focus lands on the content's first focusable child.
    if (QWidget *next = m_content->nextInFocusChain(); next && m_content->isAncestorOf(next))
        next->setFocus(Qt::TabFocusReason);
}

bool SorvelMacModalBackdrop::isBehind(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Non-widgets, widgets of other windows and the overlay's own subtree are not behind it.
    // m_window is a QPointer, so a destroyed window turns blocking off.
    if (!widget || !m_window || widget->window() != m_window)
        return false;
    return widget != this && !isAncestorOf(widget);
}

bool SorvelMacModalBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    // Handled before the visibility check, so a hidden backdrop still matches the window's size
    // when it is later shown.
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        return false;
    }
    if (!isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        // Returning true swallows the event.
        return isBehind(watched);
    case QEvent::FocusIn:
        // A focus change cannot be refused from a filter, so focus is pulled back into the content
        // instead.
        if (isBehind(watched))
            present();
        return false;
    default:
        return false;
    }
}

void SorvelMacModalBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor veil(Qt::black);
    veil.setAlphaF(Palette::modalBackdropOpacity);
    painter.fillRect(rect(), veil);
}

} // namespace tindrel
