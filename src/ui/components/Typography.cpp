#include "ui/components/Typography.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace tindrel {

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
    font.setWeight(weight);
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
