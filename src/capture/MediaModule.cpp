/*
 * Resolves the media module's exported function and asks it for a backend, once per process. The
 * backend, or the reason there is none, is kept in a function-local static, so every call gets the
 * same object. preload() only starts that first load on a worker thread.
 */
#include "capture/MediaModule.h"

#include "core/Log.h"
#include "core/ModuleLibrary.h"

#include <QThreadPool>

namespace tindrel {

const MediaModule::Loaded &MediaModule::load()
{
    // A function-local static is initialised once even with concurrent callers, and those callers
    // wait for it; this is how load() waits for a preload under way.
    static const Loaded loaded = [] {
        const ModuleLibrary::Entry entry =
            ModuleLibrary::resolve(QStringLiteral("libtindrel_media.so"),
                                   QStringLiteral(TINDREL_MEDIA_MODULE_BUILD_PATH), createMediaBackendSymbol);
        Loaded result;
        if (!entry.function) {
            result.error = entry.error;
        } else {
            result.backend = reinterpret_cast<CreateMediaBackend>(entry.function)(mediaBackendVersion);
            if (!result.backend)
                result.error = QStringLiteral("the media module belongs to another build");
        }
        if (!result.backend)
            logLine(u"MediaModule", QStringLiteral("Cannot load the audio module: %1").arg(result.error));
        return result;
    }();
    return loaded;
}

void MediaModule::preload()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    QThreadPool::globalInstance()->start([] { load(); });
}

} // namespace tindrel
