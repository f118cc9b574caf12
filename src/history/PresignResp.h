#pragma once

#include "backend/JsonMembers.h"

namespace tindrel {

// The "presign-download" reply: a short-lived link to a record's stored audio.
struct PresignResp {
    QString url;

    static std::optional<PresignResp> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        PresignResp reply;
        if (!object || !json::requiredString(*object, u"url", reply.url))
            return std::nullopt;
        return reply;
    }
};

} // namespace tindrel
