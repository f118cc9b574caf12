#pragma once

#include <QString>

namespace tindrel {

// The desktop clipboard, as far as the app writes to it.
class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    // Drops the current content, every type of it.
    virtual void clear() = 0;
    // Offers `text` as plain text; other applications can paste it while this process runs
    // its event loop.
    virtual void setText(const QString &text) = 0;
};

} // namespace tindrel
