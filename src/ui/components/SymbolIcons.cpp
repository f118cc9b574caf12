/*
 * Maps symbol names to SVG resources and renders them as tinted pixmaps. A name table is read once
 * from a resource text file and cached. pixmap loads the mapped SVG, substitutes the colour for
 * currentColor, renders it into a square pixmap at the given device pixel ratio, and applies the
 * colour's alpha as painter opacity. icon bundles renders at ratios 1 and 2.
 */
#include "ui/components/SymbolIcons.h"

#include "core/Log.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace tindrel {

namespace {

const QHash<QString, QString> &table()
{
    // Built on the first call through a function-local static; if the file cannot be opened the
    // table stays empty, and every lookup then fails.
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> result;
        QFile file(QStringLiteral(":/icons/icons.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // Lines are name and file pairs. Lines with any other number of fields are skipped
            // without notice, and a repeated name keeps its last entry.
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            if (parts.size() == 2)
                result.insert(parts[0], parts[1]);
        }
        return result;
    }();
    return symbols;
}

QByteArray tintedSvg(const QString &path, const QColor &color)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // HexRgb drops alpha, so translucency is applied later in pixmap rather than in the SVG.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

} // namespace

bool SymbolIcons::contains(const QString &symbol) { return table().contains(symbol); }

QStringList SymbolIcons::symbols() { return table().keys(); }

QString SymbolIcons::resourcePath(const QString &symbol)
{
    const auto it = table().constFind(symbol);
    if (it == table().constEnd())
        return {};
    return QStringLiteral(":/icons/%1.svg").arg(*it);
}

QPixmap SymbolIcons::pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio)
{
    const QString path = resourcePath(symbol);
    if (path.isEmpty()) {
        // An unknown name is logged and gives a null pixmap, which icon skips.
        logLine(u"SymbolIcons", QStringLiteral("Unknown symbol %1").arg(symbol));
        return {};
    }
    QSvgRenderer renderer(tintedSvg(path, color));
    // Size in physical pixels, never below 1: size 15 at ratio 1.5 gives qRound(22.5) = 23.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    // The ratio is set only after rendering, so the SVG fills every physical pixel; from then on
    // the pixmap measures size logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A translucent colour is redrawn at its alpha as opacity onto a fresh transparent pixmap, so
    // alpha 128 draws at about 0.5.
    if (color.alpha() < 255) {
        QPixmap faded(pixmap.size());
        faded.fill(Qt::transparent);
        faded.setDevicePixelRatio(devicePixelRatio);
        QPainter painter(&faded);
        painter.setOpacity(color.alphaF());
        painter.drawPixmap(0, 0, pixmap);
        painter.end();
        return faded;
    }
    return pixmap;
}

QIcon SymbolIcons::icon(const QString &symbol, const QColor &color, int size)
{
    QIcon icon;
    // Renders at ratios 1 and 2 give the icon a sharper pixmap for high-density screens.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pm = pixmap(symbol, color, size, ratio);
        if (!pm.isNull())
            icon.addPixmap(pm);
    }
    return icon;
}

} // namespace tindrel
