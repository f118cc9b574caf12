#include "ui/components/TextLabel.h"

#include <QFontMetrics>
#include <QMovie>
#include <QPicture>
#include <QStyle>
#include <QTextDocument>

namespace tindrel {

namespace {

// Longer texts keep QLabel's answers: the shortcut below reasons about a line of a label, not
// about layouts of many thousand glyphs.
constexpr qsizetype longestMeasuredText = 4000;

// Wide enough for any label's text on one line.
constexpr int unlimitedWidth = QWIDGETSIZE_MAX;

} // namespace

TextLabel::TextLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // Before the text, so that no markup in it is ever parsed.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TextLabel::setPlainToolTip(const QString &text)
{
    // Escaped inside an explicit rich-text marker, the only way a tip is never parsed as ours.
    setToolTip(text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
}

bool TextLabel::measuresItself() const
{
    const QString content = text();
    const Qt::TextFormat format = textFormat();
    const bool plain = format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(content));
    const Qt::Alignment visual = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    return plain && !content.isEmpty() && content.size() <= longestMeasuredText && pixmap().isNull()
           && picture().isNull() && movie() == nullptr
           && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
           && !(buddy() != nullptr && content.contains(u'&')) && !content.contains(u'\t') && !content.isRightToLeft()
           && !(visual & (Qt::AlignRight | Qt::AlignJustify));
}

QSize TextLabel::sizeHint() const
{
    if (!measuresItself())
        return QLabel::sizeHint();
    ensurePolished();
    return sizeForWidth(-1);
}

QSize TextLabel::minimumSizeHint() const
{
    if (!measuresItself())
        return QLabel::minimumSizeHint();
    ensurePolished();
    const QSize preferred = sizeForWidth(-1);
    // As QLabel: one line's height (or less, when the preferred size is lower), and the width
    // of the longest word when wrapping.
    return {sizeForWidth(0).width(), qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), preferred.height())};
}

int TextLabel::heightForWidth(int width) const
{
    if (measuresItself())
        return sizeForWidth(width).height();
    if (text().isEmpty() || !pixmap().isNull() || !picture().isNull() || movie() != nullptr)
        return QLabel::heightForWidth(width);
    // A selectable or rich text is laid out as a document, again for each width asked.
    HeightKey key{width,         text(),       font(),       contentsMargins(),      margin(),   indent(),
                  frameWidth(),  alignment(),  textFormat(), textInteractionFlags(), wordWrap(), buddy() != nullptr,
                  minimumSize(), maximumSize()};
    for (const KnownHeight &known : m_heights)
        if (known.key == key)
            return known.height;
    const int height = QLabel::heightForWidth(width);
    m_heights[m_nextHeight] = {std::move(key), height};
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

// QLabel's rule for a plain-text label: the text's bounds at the width left by margins and
// indent; without a width, a wrapped text tries 80 average characters, then narrower widths
// while it stays within a few lines.
QSize TextLabel::sizeForWidth(int width) const
{
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize marginsSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    int horizontalExtra = 2 * margin();
    int verticalExtra = horizontalExtra;
    const QFontMetrics metrics = fontMetrics();

    const int align =
        int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    int indentation = indent();
    if (indentation < 0 && frameWidth() != 0)
        indentation = metrics.horizontalAdvance(u'x') - margin() * 2;
    if (indentation > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            horizontalExtra += indentation;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            verticalExtra += indentation;
    }

    // Centring only moves the bounds; leaving it out keeps their size free of rounding.
    const int flags = align & ~int(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidths = width < 0 && wordWrap();
    if (tryWidths)
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    else if (width < 0)
        width = 2000;
    width -= horizontalExtra + marginsSize.width();
    QRect bounds = textBounds(metrics, width, flags);
    if (tryWidths && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2)
        bounds = textBounds(metrics, width / 2, flags);
    if (tryWidths && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4)
        bounds = textBounds(metrics, width / 4, flags);

    return (QSize(bounds.width() + horizontalExtra, bounds.height() + verticalExtra) + marginsSize)
        .expandedTo(minimumSize());
}

QRect TextLabel::textBounds(const QFontMetrics &metrics, int width, int flags) const
{
    Measured &measured = m_measured;
    if (measured.flags != flags || measured.text != text() || measured.font != font()) {
        measured = {};
        measured.text = text();
        measured.font = font();
        measured.flags = flags;
    }
    for (std::size_t i = 0; i < measured.count; ++i)
        if (measured.atWidth[i].first == width)
            return measured.atWidth[i].second;

    if (!measured.unlimited)
        measured.unlimited = metrics.boundingRect(0, 0, unlimitedWidth, 2000, flags, measured.text);
    // Unwrapped text ignores the width. Wrapped text breaks a line only where the next word
    // (with its last glyph's overhang, far less than a line's height) would pass the width, so
    // at a width that holds every unlimited line with that room to spare it breaks nowhere new.
    if (!(flags & Qt::TextWordWrap) || width >= measured.unlimited->width() + metrics.height())
        return *measured.unlimited;

    const QRect bounds = metrics.boundingRect(0, 0, width, 2000, flags, measured.text);
    measured.atWidth[measured.next] = {width, bounds};
    measured.next = (measured.next + 1) % measured.atWidth.size();
    measured.count = qMin(measured.count + 1, measured.atWidth.size());
    return bounds;
}

} // namespace tindrel
