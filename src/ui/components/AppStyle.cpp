#include "ui/components/AppStyle.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

namespace tindrel {

AppStyle::AppStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        return SymbolIcons::icon(QStringLiteral("chevron.right.2"), Palette::text());
    case SP_ToolBarVerticalExtensionButton:
        return SymbolIcons::icon(QStringLiteral("chevron.down.2"), Palette::text());
    case SP_LineEditClearButton:
        // Fusion looks this one up in the desktop's icon theme first, which reads and indexes
        // the installed themes: a quarter of the main thread's work before the first frame of
        // the history workspace.
        return SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), Palette::neutral());
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}

} // namespace tindrel
