#pragma once

#include "capture/AudioInputStream.h"
#include "capture/MediaPlayback.h"

#include <QByteArray>

#include <memory>

namespace tindrel {

// Audio in and out, as made by the media module (libtindrel_media.so), which MediaModule loads
// on first use: Qt Multimedia and libpulse bring a dozen shared libraries (libsndfile and its
// codecs, systemd, ...) whose loading and symbol binding every launch paid before its first
// frame, though the sign-in screen neither records nor plays. The objects it makes belong to
// the main thread.
class MediaBackend {
public:
    MediaBackend() = default;
    virtual ~MediaBackend() = default;
    MediaBackend(const MediaBackend &) = delete;
    MediaBackend &operator=(const MediaBackend &) = delete;

    virtual std::unique_ptr<AudioInputStream> createAudioInput() = 0;
    virtual std::unique_ptr<MediaPlayback> createPlayback() = 0;
    // The sound server's default source, or empty when no server answers within a second.
    virtual QByteArray defaultSourceName() = 0;
};

// The module's one exported function. It returns the module's own backend (never deleted), or
// null for another `version`: a module of another build.
using CreateMediaBackend = MediaBackend *(*)(int version);
inline constexpr char createMediaBackendSymbol[] = "tindrel_create_media_backend";
inline constexpr int mediaBackendVersion = 1;

} // namespace tindrel
