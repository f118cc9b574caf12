/*
 * Keeps QLabel's height for the last few widths asked, in a ring keyed on width, text, font and
 * layout settings.
 */
#include "ui/components/WrappingLabel.h"

namespace tindrel {

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setWordWrap(true); }

WrappingLabel::Key WrappingLabel::keyFor(int width) const
{
    return {width, text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat(), wordWrap()};
}

int WrappingLabel::heightForWidth(int width) const
{
    Key key = keyFor(width);
    for (const Entry &entry : m_heights)
        if (entry.key == key)
            return entry.height;
    // On a miss the oldest slot is overwritten.
    const int height = QLabel::heightForWidth(width);
    m_heights[m_next] = {std::move(key), height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

} // namespace tindrel
