#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace tindrel {

// Fonts of the screens. Sizes are logical pixels. The family list puts a CJK face of the
// interface language first after the Latin one, so kanji get Japanese shapes in Japanese and
// hanzi Chinese shapes in Chinese.
class Typography {
public:
    // Sets the application font for a language ("en", "zh-Hans", "ja").
    static void applyApplicationFont(const QString &language);
    static QStringList families(const QString &language);

    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospacedDigits(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    // Sets font and text colour of a widget in one step.
    static void style(QWidget *widget, qreal pixelSize, QFont::Weight weight, const QColor &color);
};

} // namespace tindrel
