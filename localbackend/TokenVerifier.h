#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

struct BackendContext;

// Why a token was refused, in the order the checks run.
enum class TokenRejection {
    none,
    missing,      // no token at all
    malformed,    // not three non-empty dot-separated parts
    badSignature, // parts that do not decode, another algorithm, or a signature that does not match
    expired,      // "exp" absent, not a number, or not after now on the backend's clock
    sessionEnded, // names a session ("session_id") that no longer exists
};

// The outcome of one check. `claims` is set whenever the signature held, so a caller whose
// protocol reports other faults before expiry (storage scopes, realtime's required fields)
// can look at them first.
struct TokenCheck {
    TokenRejection rejection = TokenRejection::none;
    std::optional<QJsonObject> claims;
    QString detail; // the decoder's words for a malformed or badly signed token

    bool ok() const { return rejection == TokenRejection::none; }
    qint64 expiresAt() const;
};

// The one verifier of the backend's tokens (access tokens, the API keys, signed storage URLs),
// used by auth, functions, storage and realtime alike; each maps the rejection to its own
// protocol's answer.
class TokenVerifier {
public:
    static TokenCheck verify(const BackendContext &context, const QByteArray &token);
};

} // namespace tindrel::localbackend
