#pragma once

#include "ui/MainWindow.h"

namespace tindrel {

class AppLifecycle;
class AppState;

// The window's dependencies bound to the application's state, its lifecycle (sign-in and
// sign-out, opened URLs) and the shared services.
RootDependencies appRootDependencies(AppState &state, AppLifecycle &lifecycle);

} // namespace tindrel
