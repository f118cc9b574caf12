/*
 * Runs the backend's token checks in a fixed order and stops at the first that fails: presence,
 * the signature through Jwt::verify with the context's secret, expiry against the context's clock,
 * then whether a named session still exists. Claims stay set when the token is refused for expiry
 * or an ended session.
 */
#include "TokenVerifier.h"

#include "BackendContext.h"
#include "Jwt.h"
#include "db/Database.h"
#include "db/SessionStore.h"

namespace tindrel::localbackend {

// 0 when no signature held; a token without "exp" also yields 0.
qint64 TokenCheck::expiresAt() const { return claims ? claims->value(QStringLiteral("exp")).toInteger() : 0; }

TokenCheck TokenVerifier::verify(const BackendContext &context, const QByteArray &token)
{
    TokenCheck check;
    if (token.isEmpty()) {
        check.rejection = TokenRejection::missing;
        return check;
    }
    const QList<QByteArray> parts = token.split('.');
    // Only used to tell malformed from badSignature once Jwt::verify has failed: "a.b.c" with a
    // bad signature is badSignature, "a..c" is malformed.
    const bool threeParts = parts.size() == 3 && !parts[0].isEmpty() && !parts[1].isEmpty() && !parts[2].isEmpty();
    check.claims = Jwt::verify(token, context.jwtSecret, &check.detail);
    if (!check.claims) {
        check.rejection = threeParts ? TokenRejection::badSignature : TokenRejection::malformed;
        return check;
    }
    const QJsonValue exp = check.claims->value(QStringLiteral("exp"));
    // A missing or non-numeric exp counts as expired, and an exp equal to now is already expired.
    if (!exp.isDouble() || exp.toInteger() <= context.nowSeconds()) {
        check.rejection = TokenRejection::expired;
        return check;
    }
    const QString sessionId = check.claims->value(QStringLiteral("session_id")).toString();
    // Tokens without a session_id, or a context without a database, skip this check.
    if (!sessionId.isEmpty() && context.db && !context.db->sessions().session(sessionId))
        check.rejection = TokenRejection::sessionEnded;
    return check;
}

} // namespace tindrel::localbackend
