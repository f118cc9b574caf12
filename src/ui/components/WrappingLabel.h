#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <array>

namespace tindrel {

// A word-wrapped label that remembers its height for the last few widths asked. Nested
// layouts ask a wrapped label for its height at several widths in every pass, and QLabel
// shapes and breaks its whole text again for each question: on the sign-in screen that was
// about a sixth of the work before the first frame.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // Everything QLabel's answer depends on, so no setter needs to forget the cache.
    struct Key {
        int width = -1;
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = true;
        bool operator==(const Key &other) const = default;
    };
    Key keyFor(int width) const;

    struct Entry {
        Key key;
        int height = 0;
    };
    mutable std::array<Entry, 4> m_heights;
    mutable std::size_t m_next = 0;
};

} // namespace tindrel
