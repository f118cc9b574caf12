/*
 * Holds the allowed day ranges for audio and text retention. It decodes them from an object whose
 * "audio" and "text" members must each carry integer "min" and "max"; one missing or mistyped
 * member rejects the whole value.
 */
#pragma once

#include "backend/MacRetentionLimitDTO.h"

namespace tindrel {

// The ranges the backend allows for audio and text retention.
struct MacRetentionLimitsDTO {
    // These ranges apply only to a default-constructed value, because fromJson replaces both.
    MacRetentionLimitDTO audio{1, 14};
    MacRetentionLimitDTO text{1, 180};

    friend bool operator==(const MacRetentionLimitsDTO &, const MacRetentionLimitsDTO &) = default;

    static std::optional<MacRetentionLimitsDTO> fromJson(const QJsonObject &object)
    {
        QJsonObject audio;
        QJsonObject text;
        if (!json::requiredObject(object, u"audio", audio) || !json::requiredObject(object, u"text", text))
            return std::nullopt;
        const auto audioLimit = MacRetentionLimitDTO::fromJson(audio);
        const auto textLimit = MacRetentionLimitDTO::fromJson(text);
        if (!audioLimit || !textLimit)
            return std::nullopt;
        return MacRetentionLimitsDTO{*audioLimit, *textLimit};
    }
};

} // namespace tindrel
