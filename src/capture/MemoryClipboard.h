#pragma once

#include "capture/ClipboardWriting.h"

#include <QStringList>

#include <optional>

namespace tindrel {

// A clipboard in memory, for tests: what it holds and every call it received
// ("clear", "setText:<text>").
class MemoryClipboard final : public ClipboardWriting {
public:
    void clear() override
    {
        m_text.reset();
        m_calls << QStringLiteral("clear");
    }
    void setText(const QString &text) override
    {
        m_text = text;
        m_calls << QStringLiteral("setText:") + text;
    }

    // Nothing after clear(); an empty text is something.
    std::optional<QString> text() const { return m_text; }
    QStringList calls() const { return m_calls; }

private:
    std::optional<QString> m_text;
    QStringList m_calls;
};

} // namespace tindrel
