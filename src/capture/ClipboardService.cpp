#include "capture/ClipboardService.h"

#include "capture/SystemClipboardWriter.h"

namespace tindrel {

ClipboardService::ClipboardService(std::shared_ptr<ClipboardWriting> clipboard)
    : m_clipboard(clipboard ? std::move(clipboard) : std::make_shared<SystemClipboardWriter>())
{}

void ClipboardService::copy(const QString &text)
{
    // Cleared first so no type of the previous owner survives next to the new text.
    m_clipboard->clear();
    m_clipboard->setText(text);
}

} // namespace tindrel
