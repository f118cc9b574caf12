#pragma once

#include <QProxyStyle>

namespace tindrel {

// The app's one widget style: Fusion, with its few file-based icons taken from the icon table
// instead. Fusion reads those from PNG files, and the first image read scans and loads every
// image-format plug-in; the menu bar asks for one as it is built, before the first frame.
class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace tindrel
