#pragma once

#include <QString>
#include <QWidget>

#include <list>
#include <memory>
#include <vector>

class QTextLayout;

namespace tindrel {

// A plain text wrapped to the width it is given, each paragraph in its own direction (a
// right-to-left one starts on the right). It is laid out once per width asked and painted
// only where exposed: a word-wrapped QLabel lays its text out again for every size question
// and paint, which with a page of long transcripts at a large font held the window for
// seconds when the page was built and for many frames while it scrolled.
class WrappedTextView : public QWidget {
    Q_OBJECT
public:
    explicit WrappedTextView(const QString &text = {}, QWidget *parent = nullptr);
    ~WrappedTextView() override;

    const QString &text() const { return m_text; }
    void setText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout {
        int width = 0;
        int height = 0;
        std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    };
    const Layout &layoutFor(int width) const;
    void forgetLayouts();

    QString m_text;
    // The widths asked last, newest first (a layout pass asks for two or three).
    mutable std::list<Layout> m_layouts;
};

} // namespace tindrel
