#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tindrel {

// Symbols by the names the screens use ("mic.fill"), drawn from the icon theme compiled into
// the resources and tinted in one colour. An unknown name gives a null pixmap and a log line,
// never a placeholder square.
class SymbolIcons {
public:
    static bool contains(const QString &symbol);
    static QStringList symbols();
    // The resource path of the symbol's SVG, or an empty text for an unknown symbol.
    static QString resourcePath(const QString &symbol);
    // `size` in logical pixels; the pixmap carries `devicePixelRatio`.
    static QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &symbol, const QColor &color, int size = 16);
};

} // namespace tindrel
