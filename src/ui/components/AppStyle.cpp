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
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}

} // namespace tindrel
