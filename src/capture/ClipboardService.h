#pragma once

#include "capture/ClipboardWriting.h"

#include <QString>

#include <memory>

namespace tindrel {

// Puts a text on the desktop clipboard as plain text, replacing whatever was there. The text
// stays available to other applications while this process runs its event loop.
class ClipboardService {
public:
    // Default: the system clipboard (SystemClipboardWriter).
    explicit ClipboardService(std::shared_ptr<ClipboardWriting> clipboard = {});

    void copy(const QString &text);

private:
    std::shared_ptr<ClipboardWriting> m_clipboard;
};

} // namespace tindrel
