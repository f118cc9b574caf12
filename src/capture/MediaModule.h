#pragma once

#include "capture/MediaBackend.h"

#include <QString>

namespace tindrel {

// Loads the media module (see MediaBackend.h) once per process. Without it nothing records
// or plays: callers report their own errors with the reason given here (logged once).
class MediaModule {
public:
    struct Loaded {
        MediaBackend *backend = nullptr;
        // Why there is no backend.
        QString error;
    };

    // The backend, loading the module on first call (waiting for a preload under way).
    static const Loaded &load();
    // Starts loading on a worker thread, once, so that the first capture or playback does
    // not wait for the libraries.
    static void preload();
};

} // namespace tindrel
