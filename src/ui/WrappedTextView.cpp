/*
 * Lays the text out per width and keeps up to three layouts, most recently used first.
 * heightForWidth, sizeHint and paintEvent all go through layoutFor, so a width asked by the layout
 * pass and again by paint is laid out once. setText and font changes drop every cached layout; a
 * palette change only repaints. The first construction also installs an accessibility factory that
 * presents these widgets as static text.
 */
#include "ui/WrappedTextView.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tindrel {

namespace {

// A fourth width asked evicts the least recently used layout.
constexpr std::size_t keptLayouts = 3;
// The width a text would like before a layout gives it one.
constexpr int preferredWidth = 360;

// Screen readers see the text as static text (a label), as they would a QLabel's.
QAccessibleInterface *accessibleText(const QString &key, QObject *object)
{
    // The factory is asked with the class name. Any other class gets null, so other factories or
    // the default interface handle it.
    if (key == QLatin1String("tindrel::WrappedTextView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

} // namespace

WrappedTextView::WrappedTextView(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A function-local static, so the factory is installed once per process, on the first
    // construction.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleText);
        return true;
    }();
    Q_UNUSED(accessible);
}

WrappedTextView::~WrappedTextView() = default;

void WrappedTextView::setText(const QString &text)
{
    // The same text keeps the cached layouts.
    if (text == m_text)
        return;
    m_text = text;
    forgetLayouts();
}

void WrappedTextView::forgetLayouts()
{
    m_layouts.clear();
    // updateGeometry makes parent layouts ask heightForWidth again, now without the cache.
    updateGeometry();
    update();
}

const WrappedTextView::Layout &WrappedTextView::layoutFor(int width) const
{
    // A width of 0 or less is treated as 1, so a collapsed widget still gets a layout.
    width = std::max(width, 1);
    const auto found = std::find_if(m_layouts.begin(), m_layouts.end(),
                                    [width](const Layout &layout) { return layout.width == width; });
    if (found != m_layouts.end()) {
        // On a hit the entry is moved to the front without copying. References to it stay valid.
        m_layouts.splice(m_layouts.begin(), m_layouts, found);
        return m_layouts.front();
    }
    Layout layout;
    layout.width = width;
    qreal y = 0;
    // Each line break starts its own QTextLayout, so every paragraph resolves its own direction.
    for (const QString &paragraph : m_text.split(u'\n')) {
        auto text = std::make_unique<QTextLayout>(paragraph, font());
        // The text layout takes only absolute alignments: the leading side is resolved here.
        const bool rightToLeft = paragraph.isRightToLeft();
        QTextOption option(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        // A word wider than the line is broken inside the word rather than running past the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        text->setTextOption(option);
        text->setCacheEnabled(true);
        text->beginLayout();
        for (QTextLine line = text->createLine(); line.isValid(); line = text->createLine()) {
            // Including leading makes the summed line heights match the font's line spacing.
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            // y runs on across paragraphs, so all lines share one coordinate space and each
            // paragraph is drawn at origin (0, 0).
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        text->endLayout();
        layout.paragraphs.push_back(std::move(text));
    }
    // Rounded up so a fractional last line is not cut off; for example, 52.2 becomes 53.
    layout.height = int(std::ceil(y));
    m_layouts.push_front(std::move(layout));
    if (m_layouts.size() > keptLayouts)
        m_layouts.pop_back();
    return m_layouts.front();
}

int WrappedTextView::heightForWidth(int width) const { return layoutFor(width).height; }

// Before a layout assigns a width, the hint is 360 wide with the height that width needs.
QSize WrappedTextView::sizeHint() const { return {preferredWidth, heightForWidth(preferredWidth)}; }

// No minimum width, and at least one line of height.
QSize WrappedTextView::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void WrappedTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF exposed(event->rect());
    for (const auto &paragraph : layoutFor(width()).paragraphs) {
        const QRectF box = paragraph->boundingRect();
        // Paragraphs are stored in increasing y, so the first one starting below the exposed area
        // ends the loop.
        if (box.top() > exposed.bottom())
            break;
        // Paragraphs wholly above the exposed area are skipped; the rest draw clipped to it.
        if (box.bottom() >= exposed.top())
            paragraph->draw(&painter, QPointF(0, 0), {}, exposed);
    }
}

void WrappedTextView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change alters every measurement, so the layouts are dropped. A palette change affects
    // only colour.
    if (event->type() == QEvent::FontChange)
        forgetLayouts();
    else if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace tindrel
