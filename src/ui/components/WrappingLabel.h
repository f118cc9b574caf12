#pragma once

#include "ui/components/TextLabel.h"

namespace tindrel {

// A TextLabel that wraps its text at word boundaries.
class WrappingLabel : public TextLabel {
public:
    explicit WrappingLabel(const QString &text = {}, QWidget *parent = nullptr) : TextLabel(text, parent)
    {
        setWordWrap(true);
    }
};

} // namespace tindrel
