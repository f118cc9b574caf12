/*
 * Serves the authentication endpoints of the local backend: password, refresh-token and PKCE
 * grants, sign-up, sign-out, user lookup, settings, health, and a Google-style authorize and
 * callback sign-in flow. handle sends password grants down an asynchronous path: passwordGrant
 * checks both attempt limiters, runs the hash check on the m_hashers pool and queues
 * finishPasswordGrant back onto m_receiver's thread. Every other route goes through handleNow and
 * answers synchronously. startSession stores a session with its first refresh token and builds the
 * token reply through sessionResponse, and refreshGrant rotates that token later. authorize stores
 * a flow-state record, which finishFlow either consumes at once (implicit flow) or approves so
 * that pkceGrant can exchange its code for a session.
 */
#include "AuthApi.h"

#include "BackendContext.h"
#include "JsonFields.h"
#include "Jwt.h"
#include "PasswordHasher.h"
#include "Secrets.h"
#include "Timestamp.h"
#include "TokenVerifier.h"

#include "core/BuildConfig.h"
#include "core/Log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace tindrel::localbackend {
namespace {

// Tag passed to logLine for every log line written by this API.
const QString component = QStringLiteral("LocalBackend");
// How long a rotated refresh token may still be presented and answered with its successor.
constexpr qint64 refreshReuseSeconds = 10;

// Random UUID text without braces, used for user, session and flow ids, PKCE auth codes and the
// error_id of 500 replies.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Form bodies encode spaces as '+', which QUrlQuery leaves alone.
QUrlQuery formBody(const QByteArray &body)
{
    // This must run before QUrlQuery parses the text. For example, "a+b%2B" becomes "a%20b%2B",
    // which decodes to "a b+", so a real plus that was sent encoded still comes through.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

// No spaces, NUL or other control characters, and no longer than an address can be.
bool isEmailAddress(const QString &email)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[^@\\s\\x00-\\x1f\\x7f]+@[^@\\s\\x00-\\x1f\\x7f]+\\.[^@\\s\\x00-\\x1f\\x7f]+$"));
    // The length limit counts UTF-16 code units, so an address of 255 units is refused even if it
    // is otherwise well formed.
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// The parser's detail text is appended after a fixed prefix, and the reply uses whichever error
// shape the request's API version selects.
HttpReply badJson(const HttpRequest &request, const QString &detail)
{
    return AuthApi::errorReply(request, 400, QStringLiteral("bad_json"),
                               QStringLiteral("Could not parse request body as JSON: ") + detail);
}

// The database refused a write: nothing was stored, so no tokens may go out.
HttpReply storageFailure(const HttpRequest &request)
{
    // Because the status is 500, the older error shape also gets a fresh error_id.
    return AuthApi::errorReply(request, 500, QStringLiteral("unexpected_failure"),
                               QStringLiteral("Unexpected failure, please check server logs for more information"));
}

bool validChallenge(const QString &challenge)
{
    // Only unreserved URL characters are allowed. A SHA-256 digest in base64url without padding is
    // exactly 43 characters, which is the lower bound.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    return pattern.match(challenge).hasMatch();
}

// Loopback IP addresses and the app's own scheme may receive codes; anything else falls back
// to the site address, as the hosted service does with URLs outside its allow list. A name
// such as "localhost" is not accepted: it may resolve elsewhere.
bool allowedRedirect(const QUrl &url)
{
    // A relative URL has no scheme, so it is refused here and the flow falls back to the site
    // address.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // For the app's own scheme, any host and path are accepted.
    if (scheme == QLatin1String(build::urlScheme))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

HttpReply redirect(const QUrl &target)
{
    // FullyEncoded keeps the query and fragment percent-encoded in the Location header.
    return HttpReply::empty(302).withHeader("Location", target.toString(QUrl::FullyEncoded).toUtf8());
}

QString identityId(const QString &userId, const QString &provider)
{
    // A name-based (version 5) UUID. The same user id and provider always give the same
    // identity_id, so repeated calls to userJson report stable identities.
    return QUuid::createUuidV5(QUuid::fromString(userId), provider).toString(QUuid::WithoutBraces);
}

} // namespace

// Queued hash checks capture this, so the destructor waits for them before the members they use
// are destroyed.
AuthApi::~AuthApi() { m_hashers.waitForDone(); }

AuthApi::AuthApi(BackendContext &context) : m_context(context)
{
    // Two checks at a time: guessers queue behind each other, not in front of other requests.
    m_hashers.setMaxThreadCount(2);
}

// Builds an error reply in one of two shapes, chosen by the x-supabase-api-version request header.
HttpReply AuthApi::errorReply(const HttpRequest &request, int status, const QString &code, const QString &message)
{
    const QByteArray version = request.header("x-supabase-api-version").trimmed();
    HttpReply reply;
    // Dated versions compare as text; anything from 2024-01-01 on gets the newer shape.
    if (!version.isEmpty() && version >= QByteArray("2024-01-01")) {
        reply = HttpReply::json(status, QJsonObject{{"code", code}, {"message", message}});
        reply.withHeader("X-Supabase-Api-Version", "2024-01-01");
    } else {
        // The older shape puts the numeric status in "code" and the text code in "error_code".
        QJsonObject body{{"code", status}, {"error_code", code}, {"msg", message}};
        if (status >= 500)
            body.insert(QStringLiteral("error_id"), newUuid());
        reply = HttpReply::json(status, body);
    }
    // Both shapes carry the text code in this header.
    reply.withHeader("x-sb-error-code", code.toUtf8());
    return reply;
}

// Password grants go asynchronous because hashing is slow. The grant type is read from the query
// before the body is parsed. Every route calls respond exactly once, either here or from
// finishPasswordGrant.
void AuthApi::handle(const QString &subPath, const HttpRequest &request, const Respond &respond)
{
    if (subPath == QLatin1String("/token") && request.method == "POST"
        && request.query.queryItemValue(QStringLiteral("grant_type")) == QLatin1String("password")) {
        QString parseError;
        const auto body = request.jsonObject(&parseError);
        if (!body)
            respond(badJson(request, parseError));
        else
            passwordGrant(request, *body, respond);
        return;
    }
    // Every other route, including the other /token grants, is answered before this method
    // returns.
    respond(handleNow(subPath, request));
}

// Routes on exact sub-path and method. Any other pair, including a known path with the wrong
// method, gets 404 not_found.
HttpReply AuthApi::handleNow(const QString &subPath, const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (subPath == QLatin1String("/token") && method == "POST")
        return token(request);
    if (subPath == QLatin1String("/logout") && method == "POST")
        return logout(request);
    if (subPath == QLatin1String("/user") && method == "GET")
        return user(request);
    if (subPath == QLatin1String("/signup") && method == "POST")
        return signup(request);
    if (subPath == QLatin1String("/authorize") && method == "GET")
        return authorize(request);
    if (subPath == QLatin1String("/callback") && method == "POST")
        return callback(request);
    if (subPath == QLatin1String("/settings") && method == "GET") {
        // mailer_autoconfirm matches userJson, which reports every address as confirmed when the
        // account was created.
        return HttpReply::json(200, QJsonObject{{"external", QJsonObject{{"email", true}, {"google", true}}},
                                                {"disable_signup", false},
                                                {"mailer_autoconfirm", true}});
    }
    if (subPath == QLatin1String("/health") && method == "GET")
        return HttpReply::json(200, QJsonObject{{"name", "GoTrue"}, {"description", "local stand-in"}});
    return errorReply(request, 404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
}

// Password grants never reach this method through handle. If one arrives here directly, it falls
// through to the unsupported-grant reply.
HttpReply AuthApi::token(const HttpRequest &request)
{
    QString parseError;
    const auto body = request.jsonObject(&parseError);
    const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
    // The body is checked before the grant type, so malformed JSON gets bad_json even when the
    // grant type is also unsupported.
    if (!body)
        return badJson(request, parseError);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(request, *body);
    if (grant == QLatin1String("pkce"))
        return pkceGrant(request, *body);
    return errorReply(request, 400, QStringLiteral("invalid_credentials"), QStringLiteral("unsupported_grant_type"));
}

void AuthApi::passwordGrant(const HttpRequest &request, const QJsonObject &body, const Respond &respond)
{
    bool typesOk = true;
    // All three reads share typesOk, so a single check after them covers every field.
    const QString email = jsonString(body, "email", &typesOk).trimmed();
    const QString phone = jsonString(body, "phone", &typesOk).trimmed();
    const QString password = jsonString(body, "password", &typesOk);
    if (!typesOk) {
        respond(badJson(request, QStringLiteral("email, phone and password must be strings")));
        return;
    }
    if (email.isEmpty() && phone.isEmpty()) {
        respond(
            errorReply(request, 400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone")));
        return;
    }
    // An address is required even when a phone number is given, and a phone-only request gets the
    // same reply as a wrong password.
    if (email.isEmpty()) { // no phone accounts here
        respond(errorReply(request, 400, QStringLiteral("invalid_credentials"),
                           QStringLiteral("Invalid login credentials")));
        return;
    }
    const QDateTime now = m_context.now();
    const QString emailKey = email.toLower();
    if (!m_emailFailures.allows(emailKey, now) || !m_clientFailures.allows(request.peerAddress, now)) {
        // retryAfter returns 0 for a limiter that still allows the request, so the larger value is
        // the real wait.
        const qint64 wait =
            qMax(m_emailFailures.retryAfter(emailKey, now), m_clientFailures.retryAfter(request.peerAddress, now));
        HttpReply reply = errorReply(request, 429, QStringLiteral("over_request_rate_limit"),
                                     QStringLiteral("Request rate limit reached"));
        respond(reply.withHeader("Retry-After", QByteArray::number(wait)));
        return;
    }
    // Caps the checks that are queued or running. The counter goes up just before the job starts
    // and down in finishPasswordGrant.
    if (m_pendingChecks >= maxPendingChecks) {
        HttpReply reply = errorReply(request, 429, QStringLiteral("over_request_rate_limit"),
                                     QStringLiteral("Request rate limit reached"));
        respond(reply.withHeader("Retry-After", "1"));
        return;
    }
    const auto found = m_context.db->users().byEmail(email);
    // The dummy hash is built once, on first use, with the same iteration count, so an unknown
    // address costs the same hashing work as a known one.
    if (m_dummyHash.isEmpty())
        m_dummyHash = PasswordHasher::hash(randomToken(16), m_passwordIterations);
    // An unknown address (or one without a password) is hashed like a known one, so the
    // answer's timing does not tell which addresses have accounts.
    const bool known = found && !found->passwordHash.isEmpty();
    const QString stored = known ? found->passwordHash : m_dummyHash;
    const QString userId = known ? found->id : QString();
    // Paired with the decrement at the start of finishPasswordGrant. Every started job reaches
    // that method through the queued call.
    ++m_pendingChecks;
    // Everything is captured by value because the job runs on a pool thread after this method has
    // returned.
    m_hashers.start([this, request, emailKey, userId, known, password, stored, respond] {
        // verify comes first so the hash is always computed. With known tested first, the && would
        // skip hashing for unknown addresses and their faster replies would reveal which addresses
        // lack accounts.
        const bool matched = PasswordHasher::verify(password, stored) && known;
        // The queued call runs finishPasswordGrant on m_receiver's thread, so the database and
        // limiters are touched there and not on the pool thread.
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, request, emailKey, userId, matched, respond] {
                finishPasswordGrant(request, emailKey, userId, matched, respond);
            },
            Qt::QueuedConnection);
    });
}

void AuthApi::finishPasswordGrant(const HttpRequest &request, const QString &email, const QString &userId, bool matched,
                                  const Respond &respond)
{
    --m_pendingChecks;
    // The account may have gone while its password was checked.
    const auto found = matched ? m_context.db->users().byId(userId) : std::nullopt;
    // A wrong password, an unknown address and a vanished account all get the same reply and count
    // as one failure against both the address and the client.
    if (!found) {
        m_emailFailures.recordFailure(email, m_context.now());
        m_clientFailures.recordFailure(request.peerAddress, m_context.now());
        respond(errorReply(request, 400, QStringLiteral("invalid_credentials"),
                           QStringLiteral("Invalid login credentials")));
        return;
    }
    // A banned user is only reported after the password matched, and this does not count as a
    // failed attempt.
    if (found->flags.value(QStringLiteral("banned")).toBool()) {
        respond(errorReply(request, 400, QStringLiteral("user_banned"), QStringLiteral("User is banned")));
        return;
    }
    const auto session = startSession(*found, QStringLiteral("password"));
    if (!session) {
        respond(storageFailure(request));
        return;
    }
    logLine(component, QStringLiteral("Password sign-in for user ") + found->id);
    respond(HttpReply::json(200, *session));
}

HttpReply AuthApi::refreshGrant(const HttpRequest &request, const QJsonObject &body)
{
    bool typesOk = true;
    const QString token = jsonString(body, "refresh_token", &typesOk);
    if (!typesOk)
        return badJson(request, QStringLiteral("refresh_token must be a string"));
    // Tokens under 12 characters are refused. A token of exactly 12 must be lowercase letters and
    // digits: "abc123def456" passes, "ABCDEFGHIJKL" does not. Longer tokens go straight to lookup.
    static const QRegularExpression legacy(QStringLiteral("^[a-z0-9]{12}$"));
    if (token.size() < 12 || (token.size() == 12 && !legacy.match(token).hasMatch()))
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("Refresh token is not valid"));
    Database &db = *m_context.db;
    const auto stored = db.sessions().refreshToken(token);
    if (!stored) {
        return errorReply(request, 400, QStringLiteral("refresh_token_not_found"),
                          QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    }
    // Both a missing session and a missing owner get session_not_found.
    const auto session = db.sessions().session(stored->sessionId);
    const auto owner = session ? db.users().byId(session->userId) : std::nullopt;
    if (!session || !owner) {
        return errorReply(request, 400, QStringLiteral("session_not_found"),
                          QStringLiteral("Invalid Refresh Token: No Valid Session Found"));
    }
    if (owner->flags.value(QStringLiteral("banned")).toBool())
        return errorReply(request, 400, QStringLiteral("user_banned"),
                          QStringLiteral("Invalid Refresh Token: User Banned"));
    // This is the normal path. A new child token is made with the presented token as its parent,
    // and rotate revokes the parent.
    if (!stored->revoked) {
        const RefreshTokenRecord child{QString::fromLatin1(randomToken(32)), session->id, stored->token, false};
        // AlreadyRevoked means another request rotated the same token between the lookup above and
        // this call, so it gets 409 and no new token.
        const SessionStore::Rotation rotation = db.sessions().rotate(stored->token, child, m_context.now());
        if (rotation == SessionStore::Rotation::Failed)
            return storageFailure(request);
        if (rotation == SessionStore::Rotation::AlreadyRevoked) {
            return errorReply(request, 409, QStringLiteral("conflict"),
                              QStringLiteral("Too many concurrent token refresh requests on the same session or "
                                             "refresh token"));
        }
        // The reply carries a freshly signed access token and the child refresh token.
        return HttpReply::json(200, sessionResponse(*owner, *session, child.token));
    }
    // The token just before the current one may come back shortly after it was rotated (a
    // client that lost the reply, or two refreshes at once): answer with the current token
    // again instead of rotating. Only for a few seconds, so a copied token is no key to the
    // session for as long as its owner stays idle.
    const auto child = db.sessions().childToken(stored->token);
    const auto rotatedAt = db.sessions().revokedAt(stored->token);
    // For example, a token rotated at 12:00:00 and presented again at 12:00:10 is answered (10 ≤
    // 10), while at 12:00:11 it ends the session. With no rotation time, recent is false.
    const bool recent = rotatedAt && rotatedAt->secsTo(m_context.now()) <= refreshReuseSeconds;
    // The child must itself still be unrevoked. A grandparent token presented after two rotations
    // therefore ends the session even inside the window.
    if (child && !child->revoked && recent)
        return HttpReply::json(200, sessionResponse(*owner, *session, child->token));
    // Anything older means the token leaked or the client is confused: end the session.
    logLine(component, QStringLiteral("Refresh token reuse; ending session ") + session->id);
    if (!db.sessions().remove(session->id))
        return storageFailure(request);
    return errorReply(request, 400, QStringLiteral("refresh_token_already_used"),
                      QStringLiteral("Invalid Refresh Token: Already Used"));
}

HttpReply AuthApi::pkceGrant(const HttpRequest &request, const QJsonObject &body)
{
    bool typesOk = true;
    const QString code = jsonString(body, "auth_code", &typesOk);
    const QString verifier = jsonString(body, "code_verifier", &typesOk);
    if (!typesOk)
        return badJson(request, QStringLiteral("auth_code and code_verifier must be strings"));
    if (code.isEmpty() || verifier.isEmpty()) {
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    }
    Database &db = *m_context.db;
    const auto found = db.flowStates().byCode(code);
    // A flow without a user id has not been approved by finishFlow yet, so it is treated as not
    // found.
    if (!found || found->userId.isEmpty()) {
        return errorReply(request, 404, QStringLiteral("flow_state_not_found"),
                          QStringLiteral("invalid flow state, no valid flow state found"));
    }
    const FlowStateRecord flow = *found;
    // An expired flow is deleted when someone tries to use it, so a second attempt gets 404
    // instead of 422.
    if (flow.createdAt.secsTo(m_context.now()) > flowStateLifetimeSeconds) {
        db.flowStates().remove(flow.id);
        return errorReply(request, 422, QStringLiteral("flow_state_expired"),
                          QStringLiteral("invalid flow state, flow state has expired"));
    }
    // finishFlow only approves flows that have a challenge, and authorize stores the method
    // lowercased as "s256" or "plain". The s256 check compares base64url(SHA-256(verifier))
    // without padding, and plain compares the verifier itself.
    const QByteArray expected = flow.method == QLatin1String("s256")
                                    ? QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                    : verifier.toUtf8();
    // Compared in constant time, so the reply's timing does not show how much of the challenge
    // matched.
    if (!constantTimeEquals(expected, flow.challenge.toUtf8())) {
        return errorReply(request, 400, QStringLiteral("bad_code_verifier"),
                          QStringLiteral("code challenge does not match previously saved code verifier"));
    }
    // The code is single-use: it must be gone before a session is handed out for it.
    if (!db.flowStates().remove(flow.id))
        return storageFailure(request);
    // If the owner was deleted after approval, the code is already spent and the client has to
    // start over.
    const auto owner = db.users().byId(flow.userId);
    if (!owner) {
        return errorReply(request, 404, QStringLiteral("flow_state_not_found"),
                          QStringLiteral("invalid flow state, no valid flow state found"));
    }
    auto response = startSession(*owner, QStringLiteral("oauth"));
    if (!response)
        return storageFailure(request);
    logLine(component, QStringLiteral("PKCE code exchanged for user ") + owner->id);
    // The provider_token is generated here and is not stored anywhere.
    response->insert(QStringLiteral("provider_token"), QString::fromLatin1(randomToken(24)));
    return HttpReply::json(200, *response);
}

// Checks run in a fixed order, and the first failure decides the status and code. Callers turn a
// failure into a reply with authFailure.
Authentication AuthApi::authenticate(const QByteArray &token)
{
    Authentication auth;
    // Sets the failure fields on auth and returns a copy of it. Claims stored before the failure
    // stay in that copy.
    auto fail = [&auth](int status, const char *code, const QString &message) {
        auth.status = status;
        auth.code = QString::fromLatin1(code);
        auth.message = message;
        return auth;
    };
    if (token.isEmpty())
        return fail(401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
    const TokenCheck check = TokenVerifier::verify(m_context, token);
    const QString prefix = QStringLiteral("invalid JWT: unable to parse or verify signature, ");
    // Expired and ended-session rejections get their specific messages only when claims were
    // parsed. Without claims, the verifier's detail text is used.
    if (!check.claims)
        return fail(403, "bad_jwt", prefix + check.detail);
    if (check.rejection == TokenRejection::expired)
        return fail(403, "bad_jwt", prefix + QStringLiteral("token has invalid claims: token is expired"));
    const auto &claims = check.claims;
    const QString subject = claims->value(QStringLiteral("sub")).toString();
    if (subject.isEmpty())
        return fail(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    // A sub that is present but is not a UUID gets 400 rather than 403.
    if (QUuid::fromString(subject).isNull())
        return fail(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
    auth.claims = *claims;
    const auto found = m_context.db->users().byId(subject);
    if (!found)
        return fail(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    const QString sessionId = claims->value(QStringLiteral("session_id")).toString();
    // This comes after the user lookup, so a token whose user and session are both gone reports
    // user_not_found.
    if (check.rejection == TokenRejection::sessionEnded)
        return fail(403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
    if (found->flags.value(QStringLiteral("banned")).toBool())
        return fail(403, "user_banned", QStringLiteral("User is banned"));
    auth.user = found;
    auth.sessionId = sessionId;
    return auth;
}

HttpReply AuthApi::authFailure(const HttpRequest &request, const Authentication &auth)
{
    return errorReply(request, auth.status, auth.code, auth.message);
}

HttpReply AuthApi::logout(const HttpRequest &request)
{
    const Authentication auth = authenticate(request.bearerToken());
    if (!auth.ok() || !auth.user)
        return authFailure(request, auth);
    // Without a scope parameter the scope is global. An empty scope=, or any value other than the
    // three listed, gets validation_failed.
    const QString scope = request.query.hasQueryItem(QStringLiteral("scope"))
                              ? request.query.queryItemValue(QStringLiteral("scope"))
                              : QStringLiteral("global");
    if (scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others")) {
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    }
    Database &db = *m_context.db;
    // A token without a session id can only mean "everything".
    bool deleted = false;
    // "others" calls removeAll with the current session id as a second argument, unlike "global",
    // which passes only the user id.
    if (scope == QLatin1String("global") || auth.sessionId.isEmpty())
        deleted = db.sessions().removeAll(auth.user->id);
    else if (scope == QLatin1String("local"))
        deleted = db.sessions().remove(auth.sessionId);
    else
        deleted = db.sessions().removeAll(auth.user->id, auth.sessionId);
    // If the store reports that nothing was deleted, the reply is 500 rather than 204.
    if (!deleted)
        return storageFailure(request);
    logLine(component, QStringLiteral("Sign-out (%1) for user %2").arg(scope, auth.user->id));
    return HttpReply::empty(204);
}

HttpReply AuthApi::user(const HttpRequest &request)
{
    const Authentication auth = authenticate(request.bearerToken());
    if (!auth.ok() || !auth.user)
        return authFailure(request, auth);
    return HttpReply::json(200, userJson(*auth.user));
}

// Checks run in this order: JSON, field types, address format, password length, existing account.
// A new account gets a session at once, with no confirmation step.
HttpReply AuthApi::signup(const HttpRequest &request)
{
    QString parseError;
    const auto body = request.jsonObject(&parseError);
    if (!body)
        return badJson(request, parseError);
    bool typesOk = true;
    const QString email = jsonString(*body, "email", &typesOk).trimmed();
    const QString password = jsonString(*body, "password", &typesOk);
    if (!typesOk)
        return badJson(request, QStringLiteral("email and password must be strings"));
    if (!isEmailAddress(email))
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("Unable to validate email address: invalid format"));
    // The length counts UTF-16 code units, so "abcde" is refused with 422.
    if (password.size() < 6) {
        HttpReply reply = errorReply(request, 422, QStringLiteral("weak_password"),
                                     QStringLiteral("Password should be at least 6 characters."));
        return reply;
    }
    QString id;
    // createUser returns false both for an existing address and for a failed insert, and both get
    // user_already_exists here.
    if (!createUser(email, password, &id))
        return errorReply(request, 422, QStringLiteral("user_already_exists"),
                          QStringLiteral("User already registered"));
    // The stored record is read back so that the session is built from what the database holds.
    const auto created = m_context.db->users().byId(id);
    const auto session = created ? startSession(*created, QStringLiteral("password")) : std::nullopt;
    if (!session)
        return storageFailure(request);
    return HttpReply::json(200, *session);
}

bool AuthApi::createUser(const QString &email, const QString &password, QString *userId)
{
    // The lookup uses the address as given, while the address is stored lowercased below.
    if (!isEmailAddress(email) || m_context.db->users().byEmail(email))
        return false;
    const QDateTime now = m_context.now();
    UserRecord user;
    user.id = newUuid();
    user.email = email.toLower();
    // Unlike passwordGrant, this hash runs synchronously on the calling thread.
    user.passwordHash = PasswordHasher::hash(password, m_passwordIterations);
    user.createdAt = now;
    user.updatedAt = now;
    user.appMetadata = QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}};
    if (!m_context.db->users().insert(user))
        return false;
    if (userId)
        *userId = user.id;
    return true;
}

QJsonObject AuthApi::userJson(const UserRecord &user) const
{
    const QString createdAt = isoTimestamp(user.createdAt);
    const QString updatedAt = isoTimestamp(user.updatedAt);
    QJsonArray identities;
    // Builds one identity per entry in app_metadata's providers list. A user with no providers
    // list gets an empty identities array.
    const QJsonArray providers = user.appMetadata.value(QStringLiteral("providers")).toArray();
    for (const QJsonValue &value : providers) {
        const QString provider = value.toString();
        // The email identity uses the user id as its provider id. Other providers use
        // user_metadata's sub, which googleUser sets for Google accounts.
        const QString providerUserId =
            provider == QLatin1String("email") ? user.id : user.userMetadata.value(QStringLiteral("sub")).toString();
        identities.append(QJsonObject{
            {"identity_id", identityId(user.id, provider)},
            {"id", providerUserId},
            {"user_id", user.id},
            {"identity_data", QJsonObject{{"email", user.email}, {"sub", providerUserId}}},
            {"provider", provider},
            {"email", user.email},
            {"created_at", createdAt},
            {"updated_at", updatedAt},
            {"last_sign_in_at", user.lastSignInAt.isValid() ? isoTimestamp(user.lastSignInAt) : createdAt}});
    }
    QJsonObject json{{"id", user.id},
                     {"aud", "authenticated"},
                     {"role", "authenticated"},
                     {"email", user.email},
                     {"phone", ""},
                     {"email_confirmed_at", createdAt},
                     {"confirmed_at", createdAt},
                     {"app_metadata", user.appMetadata},
                     {"user_metadata", user.userMetadata},
                     {"identities", identities},
                     {"created_at", createdAt},
                     {"updated_at", updatedAt},
                     {"is_anonymous", false}};
    if (user.lastSignInAt.isValid())
        json.insert(QStringLiteral("last_sign_in_at"), isoTimestamp(user.lastSignInAt));
    return json;
}

// Stores a new session and its first refresh token, then returns the token reply. It returns
// nullopt if storage fails, and every caller answers that with 500.
std::optional<QJsonObject> AuthApi::startSession(const UserRecord &user, const QString &method)
{
    const QDateTime now = m_context.now();
    const SessionRecord session{newUuid(), user.id, method, now};
    // The first refresh token has no parent and is not revoked, so it is the one refreshGrant
    // rotates first.
    const RefreshTokenRecord token{QString::fromLatin1(randomToken(32)), session.id, {}, false};
    if (!m_context.db->sessions().start(session, token)) {
        logLine(component, QStringLiteral("Could not store a new session for user ") + user.id);
        return std::nullopt;
    }
    // Only the reply uses the updated sign-in times. This method does not write them to the user
    // record.
    UserRecord signedIn = user;
    signedIn.lastSignInAt = now;
    signedIn.updatedAt = now;
    return sessionResponse(signedIn, session, token.token);
}

QJsonObject AuthApi::sessionResponse(const UserRecord &user, const SessionRecord &session, const QString &refreshToken)
{
    const qint64 now = m_context.nowSeconds();
    // For example, with nowSeconds 1000 and jwtExpirySeconds 3600, exp and expires_at are 4600 and
    // expires_in is 3600.
    const qint64 expiresAt = now + m_context.jwtExpirySeconds;
    const QJsonObject claims{{"iss", m_context.baseUrl + QStringLiteral("/auth/v1")},
                             {"sub", user.id},
                             {"aud", "authenticated"},
                             {"exp", expiresAt},
                             {"iat", now},
                             {"email", user.email},
                             {"phone", ""},
                             {"app_metadata", user.appMetadata},
                             {"user_metadata", user.userMetadata},
                             {"role", "authenticated"},
                             {"aal", "aal1"},
                             {"amr", QJsonArray{QJsonObject{{"method", session.method},
                                                            {"timestamp", session.createdAt.toSecsSinceEpoch()}}}},
                             {"session_id", session.id},
                             {"is_anonymous", false}};
    // The claims are signed with the context's secret, and the user object repeats the same
    // metadata as the claims.
    return QJsonObject{{"access_token", QString::fromLatin1(Jwt::sign(claims, m_context.jwtSecret))},
                       {"token_type", "bearer"},
                       {"expires_in", m_context.jwtExpirySeconds},
                       {"expires_at", expiresAt},
                       {"refresh_token", refreshToken},
                       {"user", userJson(user)}};
}

// Starts a sign-in for the google provider only. It stores a flow record, then either shows the
// sign-in page or approves at once when an auto-approve address is set.
HttpReply AuthApi::authorize(const HttpRequest &request)
{
    const QUrlQuery &query = request.query;
    const QString provider = query.queryItemValue(QStringLiteral("provider"));
    if (provider != QLatin1String("google")) {
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("Unsupported provider: provider is not enabled"));
    }
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    const QString method = query.queryItemValue(QStringLiteral("code_challenge_method")).toLower();
    // Challenge and method must come together or not at all. With neither, the flow is implicit
    // and finishFlow hands out tokens directly.
    if (challenge.isEmpty() != method.isEmpty()) {
        return errorReply(request, 400, QStringLiteral("validation_failed"),
                          QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    }
    // The method was lowercased when read, so "S256" is accepted as "s256".
    if (!challenge.isEmpty()) {
        if (method != QLatin1String("s256") && method != QLatin1String("plain"))
            return errorReply(request, 400, QStringLiteral("validation_failed"),
                              QStringLiteral("code challenge method not supported"));
        if (!validChallenge(challenge))
            return errorReply(request, 400, QStringLiteral("validation_failed"),
                              QStringLiteral("code challenge has to be between 43 and 128 characters and only "
                                             "contain alphanumeric characters, hyphens, periods, underscores and "
                                             "tildes"));
    }
    // A missing or invalid redirect_to gives an invalid QUrl, and allowedRedirect sends that case
    // to the site address.
    const QUrl redirectTo(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
    FlowStateRecord flow;
    flow.id = newUuid();
    flow.authCode = newUuid();
    flow.challenge = challenge;
    flow.method = method;
    flow.provider = provider;
    flow.redirectTo =
        allowedRedirect(redirectTo) ? redirectTo.toString(QUrl::FullyEncoded) : m_context.baseUrl + QStringLiteral("/");
    flow.createdAt = m_context.now();
    // The flow is stored before the page is shown, so callback can find it by its id.
    if (!m_context.db->flowStates().insert(flow))
        return storageFailure(request);
    // With an auto-approve address, there is no page: googleUser is called with an empty name, and
    // only a refusal leads back to the page with its message.
    if (!m_autoApproveEmail.isEmpty()) {
        QString refusal;
        const auto owner = googleUser(m_autoApproveEmail, {}, &refusal);
        if (owner)
            return finishFlow(request, flow, *owner);
        return signInPage(flow, refusal);
    }
    return signInPage(flow);
}

HttpReply AuthApi::callback(const HttpRequest &request)
{
    const QUrlQuery form = formBody(request.body);
    const auto flow =
        m_context.db->flowStates().byId(form.queryItemValue(QStringLiteral("flow_id"), QUrl::FullyDecoded));
    // A missing flow, one already approved (it has a user id) and one past its lifetime all get
    // the same 400 page.
    if (!flow || !flow->userId.isEmpty() || flow->createdAt.secsTo(m_context.now()) > flowStateLifetimeSeconds) {
        return HttpReply::text(400,
                               "<!doctype html><title>Sign-in expired</title><p>This sign-in has expired or was "
                               "already used. Start again from Tindrel.</p>",
                               "text/html; charset=utf-8");
    }
    QUrl target(flow->redirectTo);
    // Cancelling deletes the flow and redirects with access_denied in both the query and the
    // fragment, so the client finds it whichever part it reads.
    if (form.queryItemValue(QStringLiteral("action")) == QLatin1String("cancel")) {
        m_context.db->flowStates().remove(flow->id);
        const QList<QPair<QString, QString>> items{
            {QStringLiteral("error"), QStringLiteral("access_denied")},
            {QStringLiteral("error_code"), QStringLiteral("access_denied")},
            {QStringLiteral("error_description"), QStringLiteral("The user cancelled the sign-in")}};
        QUrlQuery query(target);
        QUrlQuery fragment;
        for (const auto &[key, value] : items) {
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
            fragment.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        fragment.addQueryItem(QStringLiteral("sb"), QString());
        target.setQuery(query);
        // StrictMode is used because the fragment string is already fully encoded.
        target.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        return redirect(target);
    }
    const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
    // A bad address shows the page again with a hint. The flow is kept, so the user can retry.
    if (!isEmailAddress(email))
        return signInPage(*flow, QStringLiteral("Enter an e-mail address such as someone@example.com."));
    QString refusal;
    const auto owner =
        googleUser(email, form.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).trimmed(), &refusal);
    if (!owner)
        return signInPage(*flow, refusal);
    return finishFlow(request, *flow, *owner);
}

// Finds or creates the account for a Google-style sign-in. On refusal it sets *refusal and returns
// nullopt, and it writes *refusal on every failure path.
std::optional<UserRecord> AuthApi::googleUser(const QString &email, const QString &name, QString *refusal)
{
    Database &db = *m_context.db;
    auto existing = db.users().byEmail(email);
    if (existing) {
        QJsonArray providers = existing->appMetadata.value(QStringLiteral("providers")).toArray();
        // An account made another way is refused unless linking is on. With linking, google is
        // added to its providers and, if it has no sub yet, a decimal qHash of the address becomes
        // its sub.
        if (!providers.contains(QStringLiteral("google"))) {
            if (!m_googleLinking) {
                logLine(component, QStringLiteral("Google sign-in refused for an account made otherwise"));
                *refusal = QStringLiteral("An account with this address exists and was not made with Google. Sign "
                                          "in with its password instead.");
                return std::nullopt;
            }
            providers.append(QStringLiteral("google"));
            existing->appMetadata.insert(QStringLiteral("providers"), providers);
            if (!existing->userMetadata.contains(QStringLiteral("sub")))
                existing->userMetadata.insert(QStringLiteral("sub"), QString::number(qHash(email), 10));
            db.users().setMetadata(existing->id, existing->appMetadata, existing->userMetadata);
        }
        return existing;
    }
    const QDateTime now = m_context.now();
    const QString displayName = name.isEmpty() ? email.section(u'@', 0, 0) : name;
    const QString googleSubject = QString::number(qHash(email.toLower()), 10);
    UserRecord user;
    user.id = newUuid();
    user.email = email.toLower();
    user.createdAt = now;
    user.updatedAt = now;
    user.appMetadata = QJsonObject{{"provider", "google"}, {"providers", QJsonArray{"google"}}};
    user.userMetadata = QJsonObject{{"email", user.email},
                                    {"email_verified", true},
                                    {"full_name", displayName},
                                    {"name", displayName},
                                    {"iss", "https://accounts.google.com"},
                                    {"provider_id", googleSubject},
                                    {"sub", googleSubject}};
    // A failed insert leaves no account and is shown on the page as a refusal.
    if (!db.users().insert(user)) {
        *refusal = QStringLiteral("This account could not be created.");
        return std::nullopt;
    }
    return user;
}

HttpReply AuthApi::finishFlow(const HttpRequest &request, const FlowStateRecord &flow, const UserRecord &user)
{
    QUrl target(flow.redirectTo);
    // With no challenge the flow is implicit and is consumed here. With a challenge it is only
    // approved, and pkceGrant consumes it later.
    if (flow.challenge.isEmpty()) {
        // Implicit flow: the tokens travel in the fragment, keys sorted.
        if (!m_context.db->flowStates().remove(flow.id))
            return storageFailure(request);
        const auto session = startSession(user, QStringLiteral("oauth"));
        if (!session)
            return storageFailure(request);
        QUrlQuery fragment;
        // Combined with the sb and token_type items added after the loop, the fragment's keys come
        // out in alphabetical order. expires_at and expires_in are written as integers.
        for (const char *key : {"access_token", "expires_at", "expires_in", "refresh_token"}) {
            const QJsonValue value = session->value(QLatin1String(key));
            fragment.addQueryItem(QLatin1String(key),
                                  value.isString() ? value.toString() : QString::number(value.toInteger()));
        }
        fragment.addQueryItem(QStringLiteral("sb"), QString());
        fragment.addQueryItem(QStringLiteral("token_type"), QStringLiteral("bearer"));
        target.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        return redirect(target);
    }
    // Approval records the user on the flow, which turns it into the state pkceGrant accepts for
    // this code.
    if (!m_context.db->flowStates().approve(flow.id, user.id))
        return storageFailure(request);
    QUrlQuery query(target);
    // The code is added to whatever query the redirect address already has.
    query.addQueryItem(QStringLiteral("code"), flow.authCode);
    target.setQuery(query);
    logLine(component, QStringLiteral("Google sign-in approved for user ") + user.id);
    return redirect(target);
}

HttpReply AuthApi::signInPage(const FlowStateRecord &flow, const QString &error)
{
    // The error text is HTML-escaped before it goes into its paragraph.
    const QString errorLine =
        error.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>").arg(error.toHtmlEscaped());
    // The page is a resource so that it can be read and edited as HTML.
    static const QString templateText = [] {
        QFile file(QStringLiteral(":/localbackend/GoogleSignInPage.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    // %1, %2 and %3 receive the error line, the base URL and the flow id in one pass, so a %
    // sequence inside those values is not substituted again.
    const QString page =
        QString(templateText).arg(errorLine, m_context.baseUrl.toHtmlEscaped(), flow.id.toHtmlEscaped());
    return HttpReply::text(200, page.toUtf8(), "text/html; charset=utf-8");
}

} // namespace tindrel::localbackend
