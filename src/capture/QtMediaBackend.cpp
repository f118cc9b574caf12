// The media module (libtindrel_media.so): audio capture and playback through Qt Multimedia
// and libpulse. Loaded by MediaModule on first use; see MediaBackend.h.
#include "capture/DefaultAudioInput.h"
#include "capture/MediaBackend.h"
#include "capture/QtAudioInputStream.h"
#include "capture/QtMediaPlayback.h"

namespace tindrel {

namespace {

class QtMediaBackend final : public MediaBackend {
public:
    std::unique_ptr<AudioInputStream> createAudioInput() override { return std::make_unique<QtAudioInputStream>(); }
    std::unique_ptr<MediaPlayback> createPlayback() override { return std::make_unique<QtMediaPlayback>(); }
    QByteArray defaultSourceName() override { return DefaultAudioInput::serverDefaultSourceName(); }
};

} // namespace

} // namespace tindrel

extern "C" Q_DECL_EXPORT tindrel::MediaBackend *tindrel_create_media_backend(int version)
{
    if (version != tindrel::mediaBackendVersion)
        return nullptr;
    // Stateless; kept for the process, like the module itself.
    static tindrel::QtMediaBackend backend;
    return &backend;
}
