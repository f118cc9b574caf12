#pragma once

#include <QProxyStyle>

namespace tindrel {

// The app's one widget style: Fusion, with the few icons it draws itself taken from the icon
// table instead. Fusion reads those from the desktop's icon theme or from PNG files, and the
// first of either is slow (the theme's index, or a scan loading every image-format plug-in);
// the menu bar and the history search field ask for one as they are built, before the first
// frame.
class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace tindrel
