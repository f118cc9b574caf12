#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QRect>

#include <array>
#include <optional>

namespace tindrel {

// A plain-text label that answers its size questions with fewer text layouts than QLabel, and
// the same answers. QLabel shapes and breaks its whole text again for every width it is asked
// about: three widths for its size hints, up to five when it wraps, and one more for every
// width a layout asks its height at; text shaping was a sixth of the work before the sign-in
// screen's first frame. This label keeps the text's bounds at each width it has laid out, and
// knows that text laid out once without a width limit comes out the same at any width it fits
// in. Empty or rich text, tabs, pictures, selectable text, mnemonics, right-to-left text and
// right or justified alignment keep QLabel's own answers; of those, the heights of the last few
// widths asked are remembered.
//
// Its text is plain unless the caller opts in: most texts come from outside (an account's
// e-mail, a server's message, a transcript), and QLabel's automatic format would render the
// markup in them, pictures read from local files included. Rich text is for our own literals
// only: setTextFormat(Qt::RichText) at the place that sets one.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString &text = {}, QWidget *parent = nullptr);

    // A tool tip that shows `text` as written: Qt renders a tip that looks like markup.
    void setPlainToolTip(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    bool measuresItself() const;
    QSize sizeForWidth(int width) const;
    QRect textBounds(const QFontMetrics &metrics, int width, int flags) const;

    // The bounds of the text laid out at given widths, for one text, font and set of flags.
    struct Measured {
        QString text;
        QFont font;
        int flags = -1;
        std::optional<QRect> unlimited;
        std::array<std::pair<int, QRect>, 6> atWidth{};
        std::size_t count = 0;
        std::size_t next = 0;
    };
    mutable Measured m_measured;

    // Everything QLabel's height depends on, so that no setter needs to forget a height.
    struct HeightKey {
        int width = -1;
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags interaction;
        bool wordWrap = false;
        bool mnemonic = false;
        QSize minimum;
        QSize maximum;
        bool operator==(const HeightKey &other) const = default;
    };
    struct KnownHeight {
        HeightKey key;
        int height = 0;
    };
    mutable std::array<KnownHeight, 4> m_heights;
    mutable std::size_t m_nextHeight = 0;
};

} // namespace tindrel
