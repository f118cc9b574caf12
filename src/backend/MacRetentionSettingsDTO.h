#pragma once

#include "backend/JsonMembers.h"

#include <optional>

namespace tindrel {

// How many days the backend keeps a user's audio and transcript texts.
struct MacRetentionSettingsDTO {
    qint64 audioRetentionDays = 0;
    qint64 textRetentionDays = 0;

    friend bool operator==(const MacRetentionSettingsDTO &, const MacRetentionSettingsDTO &) = default;

    static std::optional<MacRetentionSettingsDTO> fromJson(const QJsonObject &object)
    {
        MacRetentionSettingsDTO settings;
        if (!json::requiredInteger(object, u"audioRetentionDays", settings.audioRetentionDays)
            || !json::requiredInteger(object, u"textRetentionDays", settings.textRetentionDays))
            return std::nullopt;
        return settings;
    }
};

} // namespace tindrel
