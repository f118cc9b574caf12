#pragma once

#include <QWidget>

namespace tindrel {

// Stands in for a workspace that a later version fills (history, statistics, settings): its
// header and one card saying so.
class WorkspacePlaceholderView : public QWidget {
    Q_OBJECT
public:
    WorkspacePlaceholderView(const QString &title, const QString &symbol, QWidget *parent = nullptr);
};

} // namespace tindrel
