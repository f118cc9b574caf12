#pragma once

#include <QDateTime>
#include <QString>

namespace tindrel::localbackend {

struct UserRecord;

// Whether a user may transcribe, and what it costs. Plans and credits do not exist yet:
// the answers come from the account's test switches ("entitlement", "quota_exceeded",
// "pending_upload_limit_bytes"), and every transcription costs nothing.
class Billing {
public:
    static constexpr qint64 defaultPendingUploadLimit = 200 * 1024 * 1024;

    struct Decision {
        bool allowed = true;
        // For a refusal: the HTTP status and the error code and text the client reads.
        int status = 0;
        QString code;
        QString message;
        int creditCost = 0;
    };

    // May `user` transcribe in `mode` ("fast", "high_accuracy"; empty when not known yet) now?
    Decision transcription(const UserRecord &user, const QString &mode, const QDateTime &now) const;
    // How many bytes of announced but unused uploads the user may have at once.
    qint64 pendingUploadLimit(const UserRecord &user) const;
};

} // namespace tindrel::localbackend
