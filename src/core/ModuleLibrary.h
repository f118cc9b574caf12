#pragma once

#include <QString>
#include <QtGlobal>

namespace tindrel {

// A module of this build: a shared library the app loads on first use, so that launching it
// does not load and resolve the system libraries only that part needs. It is looked for beside
// an installed binary (<prefix>/lib/tindrel), beside the binary in the build tree, and where
// this build wrote it (for tests and benchmarks, whose executables live elsewhere). Loaded
// modules are never unloaded: objects made by them may live until the process ends.
class ModuleLibrary {
public:
    struct Entry {
        QFunctionPointer function = nullptr;
        // Why there is none (every place tried), for the log.
        QString error;
    };

    static Entry resolve(const QString &fileName, const QString &buildPath, const char *symbol);
};

} // namespace tindrel
