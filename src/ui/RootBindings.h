#pragma once

#include "ui/MainWindow.h"

namespace tindrel {

class AppState;

// The window's dependencies bound to the application's state and shared services.
RootDependencies appRootDependencies(AppState &state, const QStringList &arguments);

} // namespace tindrel
