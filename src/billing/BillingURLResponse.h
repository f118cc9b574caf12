#pragma once

#include "backend/JsonMembers.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tindrel {

// The reply of "billing-checkout" and "billing-portal": the provider's link.
struct BillingURLResponse {
    QString url;

    static std::optional<BillingURLResponse> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        BillingURLResponse response;
        if (!object || !json::requiredString(*object, u"url", response.url))
            return std::nullopt;
        return response;
    }
};

} // namespace tindrel
