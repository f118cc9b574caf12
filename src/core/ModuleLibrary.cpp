/*
 * Finds a module's shared library and one entry point in it. It tries each candidate path in turn
 * and returns the first function resolved, or a record of why every existing candidate failed.
 */
#include "core/ModuleLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace tindrel {

ModuleLibrary::Entry ModuleLibrary::resolve(const QString &fileName, const QString &buildPath, const char *symbol)
{
    // The installed location comes first, then beside the binary, then the build path. The first
    // two need a running application for its directory, so without one only buildPath is tried.
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString binDir = QCoreApplication::applicationDirPath();
        candidates << binDir + QStringLiteral("/../" TINDREL_INSTALL_LIBDIR "/tindrel/") + fileName
                   << binDir + u'/' + fileName;
    }
    candidates << buildPath;

    QStringList failures;
    for (const QString &candidate : std::as_const(candidates)) {
        if (!QFileInfo::exists(candidate))
            continue;
        // Qt would otherwise close it at exit, unmapping its libraries under their own globals.
        QLibrary library(candidate);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        if (const QFunctionPointer function = library.resolve(symbol))
            return {function, {}};
        // Qt's own message for a missing symbol says only "Unknown error".
        failures << QStringLiteral("%1 has no entry %2").arg(candidate, QLatin1String(symbol));
    }
    // Failures stay empty only when no candidate file existed, so that case reads as not installed
    // instead of as an empty error.
    return {nullptr, failures.isEmpty() ? QStringLiteral("the module %1 is not installed").arg(fileName)
                                        : failures.join(QStringLiteral("; "))};
}

} // namespace tindrel
