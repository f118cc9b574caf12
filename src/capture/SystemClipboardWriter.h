#pragma once

#include "capture/ClipboardWriting.h"

namespace tindrel {

// The clipboard of the application's display connection (QClipboard's CLIPBOARD selection on
// X11). Needs a QGuiApplication; main thread only.
class SystemClipboardWriter final : public ClipboardWriting {
public:
    void clear() override;
    void setText(const QString &text) override;
};

} // namespace tindrel
