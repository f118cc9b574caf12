#include "ui/components/Typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include <cstdlib>

namespace tindrel {

namespace {

// A weight between the primary family's regular face and its next heavier one, nearer the
// regular, is drawn with the regular face anyway (DejaVu Sans has no medium); asking for that
// face's weight gives the same text without a font engine of its own for each size, each of
// which costs a font configuration match and a shaping set-up. Heavier requests are left as
// they are: they decide synthetic emboldening of the fallback faces.
int drawnWeight(int requested)
{
    static const QList<int> available = [] {
        QList<int> weights;
        const QString family = Typography::families({}).constFirst();
        for (const QString &style : QFontDatabase::styles(family))
            if (!QFontDatabase::italic(family, style))
                weights << QFontDatabase::weight(family, style);
        return weights;
    }();
    int nearest = -1;
    bool tie = false;
    for (const int weight : available) {
        const int distance = std::abs(weight - requested);
        if (nearest < 0 || distance < std::abs(nearest - requested)) {
            nearest = weight;
            tie = false;
        } else if (weight != nearest && distance == std::abs(nearest - requested)) {
            tie = true;
        }
    }
    if (nearest < 0 || tie || nearest >= requested || requested >= QFont::Bold)
        return requested;
    return nearest;
}

} // namespace

QStringList Typography::families(const QString &language)
{
    const QString chinese = QStringLiteral("WenQuanYi Micro Hei");
    const QString japanese = QStringLiteral("IPAexGothic");
    QStringList list{QStringLiteral("DejaVu Sans")};
    if (language == u"ja")
        list << japanese << chinese;
    else
        list << chinese << japanese;
    list << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Droid Sans Fallback");
    return list;
}

void Typography::applyApplicationFont(const QString &language)
{
    QFont font = QApplication::font();
    font.setFamilies(families(language));
    font.setPixelSize(13);
    // Unhinted, the way macOS draws text and Qt itself does on high-density screens: glyphs
    // keep their designed shapes, and layouts stay as they were, give or take a pixel. What goes
    // is the hinter's work on every glyph: about 7% of the main thread's work before the first
    // frame on a low-density screen.
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

QFont Typography::font(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Weight(drawnWeight(weight)));
    return font;
}

QFont Typography::monospacedDigits(qreal pixelSize, QFont::Weight weight)
{
    QFont result = font(pixelSize, weight);
    QStringList families = result.families();
    families.prepend(QStringLiteral("DejaVu Sans Mono"));
    result.setFamilies(families);
    return result;
}

void Typography::style(QWidget *widget, qreal pixelSize, QFont::Weight weight, const QColor &color)
{
    widget->setFont(font(pixelSize, weight));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace tindrel
