/*
 * Builds transcription errors from failed replies and turns them into error kinds, retry decisions
 * and user texts. fromReply first looks for the backend's structured codes in a JSON body, taking
 * a request id from the body or the X-Request-Id header. Every other reply becomes an `http` error
 * whose message messageFromReply assembles from the body. The `http` case stores no request id:
 * requestId() later reads it back from the message text, so the message formats and the pattern in
 * requestIdInMessage must stay in step.
 */
#include "backend/TranscribeError.h"

#include "backend/JsonMembers.h"
#include "backend/TransportError.h"
#include "core/Localizer.h"
#include "supabase/HttpExchange.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace tindrel {

namespace {

// Detail texts from JSON replies are cut to this many user-perceived characters.
constexpr qsizetype maximumDetailLength = 280;

// Statuses treated as gateway failures, both for retrying and for the gateway text in
// description().
bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }

// Gateways send this header in every spelling.
QString headerRequestId(const TranscribeError::Headers &headers)
{
    return QString::fromUtf8(supabase::headerValue(headers, "X-Request-Id"));
}

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Invalid UTF-8 gives an empty string, so messageFromReply treats such a body as empty and
    // keeps only the request id.
    return decoder.hasError() ? QString() : text;
}

// The first `count` user-perceived characters, so a cut never splits a surrogate pair or an
// accented letter.
QString leftCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    // Each step moves past one grapheme, and -1 means the text ended first. For "héllo" and a
    // count of 3, the loop stops after "hél".
    while (taken < count && finder.toNextBoundary() != -1)
        ++taken;
    // When the text has fewer than `count` characters, it is returned whole.
    return taken < count ? text : text.left(finder.position());
}

QString gatewayTitle(const QString &page)
{
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("</?title[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = title.match(page);
    // captured(0) includes the tags, which the next line strips, so "<TITLE>502 Bad
    // Gateway</TITLE>" becomes "502 Bad Gateway".
    QString text = match.hasMatch() ? match.captured(0) : QString();
    text = text.remove(tags).trimmed();
    // A page without a title, or with an empty one, still gets a fixed label.
    return text.isEmpty() ? QStringLiteral("HTML error page") : text;
}

std::optional<QString> jsonDetail(const QJsonObject &object)
{
    // A top-level string "message" is used first, then a nested error.message, then a plain string
    // "error".
    if (object.value(u"message").isString())
        return object.value(u"message").toString();
    const QJsonValue error = object.value(u"error");
    if (error.isObject() && error.toObject().value(u"message").isString())
        return error.toObject().value(u"message").toString();
    if (error.isString())
        return error.toString();
    return std::nullopt;
}

} // namespace

TranscribeError::TranscribeError(Case kind, int status, QString message, std::optional<QString> requestId)
    : m_case(kind), m_status(status), m_message(std::move(message)), m_requestId(std::move(requestId))
{}

TranscribeError TranscribeError::http(int status, const QString &message)
{
    return {Case::http, status, message, std::nullopt};
}

TranscribeError TranscribeError::entitlementRequired(const std::optional<QString> &requestId)
{
    return {Case::entitlementRequired, 0, {}, requestId};
}

TranscribeError TranscribeError::entitlementInactive(const std::optional<QString> &requestId)
{
    return {Case::entitlementInactive, 0, {}, requestId};
}

TranscribeError TranscribeError::pendingUploadStorageLimit(const std::optional<QString> &requestId)
{
    return {Case::pendingUploadStorageLimit, 0, {}, requestId};
}

TranscribeError TranscribeError::invalidConfig() { return {Case::invalidConfig, 0, {}, std::nullopt}; }

TranscribeError TranscribeError::quotaExceeded() { return {Case::quotaExceeded, 0, {}, std::nullopt}; }

TranscribeError TranscribeError::noText() { return {Case::noText, 0, {}, std::nullopt}; }

TranscribeError TranscribeError::fromReply(const QByteArray &body, int status, const Headers &headers)
{
    // Only a JSON object with a string "error" can map to a structured case. Other bodies, and
    // known codes with other statuses, fall to `http`.
    if (const auto object = json::decodeObject(body); object && object->value(u"error").isString()) {
        const QString code = object->value(u"error").toString();
        std::optional<QString> requestId;
        // A non-blank "requestId" in the body wins over the header; both are trimmed.
        if (const QJsonValue member = object->value(u"requestId");
            member.isString() && !member.toString().trimmed().isEmpty())
            requestId = member.toString().trimmed();
        else if (const QString header = headerRequestId(headers).trimmed(); !header.isEmpty())
            requestId = header;
        if (status == 403 && code == u"entitlement_required")
            return entitlementRequired(requestId);
        if (status == 403 && code == u"entitlement_inactive")
            return entitlementInactive(requestId);
        // quotaExceeded carries no request id, even when one was found.
        if (status == 429 && code == u"quota_exceeded")
            return quotaExceeded();
        if (status == 429 && code == u"pending_upload_storage_limit")
            return pendingUploadStorageLimit(requestId);
    }
    return http(status, messageFromReply(body, headers));
}

QString TranscribeError::messageFromReply(const QByteArray &body, const Headers &headers)
{
    const QString text = decodeUtf8(body).trimmed();
    const QString requestId = headerRequestId(headers);
    const QString requestIdPart = QStringLiteral("requestId=") + requestId;

    // An empty body yields "requestId=<id>" when the header has one, otherwise an empty message.
    if (text.isEmpty())
        return requestId.isEmpty() ? QString() : requestIdPart;

    const QString lowered = text.toLower();
    // An HTML page yields a message such as "Upstream gateway returned 502 Bad Gateway |
    // requestId=abc".
    if (lowered.contains(u"<!doctype html") || lowered.contains(u"<html")) {
        QStringList parts{QStringLiteral("Upstream gateway returned ") + gatewayTitle(text)};
        if (!requestId.isEmpty())
            parts << requestIdPart;
        return parts.join(QStringLiteral(" | "));
    }

    // A JSON object yields its detail and the id joined by " | ". With neither, the message is
    // empty.
    if (const auto object = json::decodeObject(text.toUtf8())) {
        QStringList parts;
        if (const auto detail = jsonDetail(*object))
            parts << leftCharacters(detail->trimmed(), maximumDetailLength);
        if (!requestId.isEmpty())
            parts << requestIdPart;
        return parts.join(QStringLiteral(" | "));
    }

    // Plain text gets " (requestId: abc)" appended, unless the id already appears in it.
    if (!requestId.isEmpty() && !text.contains(requestId))
        return text + QStringLiteral(" (requestId: ") + requestId + u')';
    return text;
}

std::optional<QString> TranscribeError::requestIdInMessage(const QString &message)
{
    // Accepts both "requestId=abc" and "requestId: abc", the forms messageFromReply writes, in any
    // letter case. The id ends at the first character that is not a letter, digit or hyphen.
    static const QRegularExpression pattern(QStringLiteral("requestId[:=]\\s*([A-Za-z0-9-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> TranscribeError::requestId() const
{
    // The http factory never stores an id, so this case reads it back from the message. The other
    // cases return what their factory stored.
    return m_case == Case::http ? requestIdInMessage(m_message) : m_requestId;
}

bool TranscribeError::isRetryable() const { return m_case == Case::http && isGatewayStatus(m_status); }

bool TranscribeError::isRetryable(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        // Rethrowing is how the dynamic type is tested. TranscribeError applies its own rule,
        // TransportError returns isConnectivityFailure(), and any other exception, like a null
        // pointer, is not retryable.
        std::rethrow_exception(failure);
    } catch (const TranscribeError &error) {
        return error.isRetryable();
    } catch (const TransportError &error) {
        return error.isConnectivityFailure();
    } catch (...) {
        return false;
    }
}

ErrorKind TranscribeError::errorKind() const
{
    switch (m_case) {
    case Case::http:
        // Status 0 is the pipeline's own verdict on a reply it could not use.
        return m_status == 0 ? ErrorKind::invalidReply : kindOfStatus(m_status);
    case Case::entitlementRequired:
    case Case::entitlementInactive:
    case Case::pendingUploadStorageLimit:
    case Case::quotaExceeded:
        return ErrorKind::forbidden;
    case Case::invalidConfig:
        return ErrorKind::local;
    case Case::noText:
        return ErrorKind::invalidReply;
    }
    // Reached only for a Case value outside the enumerators.
    return ErrorKind::server;
}

QString TranscribeError::description() const
{
    const std::optional<QString> id = requestId();
    // An empty id counts as none, so the plain text is chosen instead of one with a blank id.
    const bool withId = id && !id->isEmpty();
    const QVariantList arguments{id.value_or(QString())};
    // These keys have no default text on purpose: the tables carry every language.
    switch (m_case) {
    case Case::http:
        if (isGatewayStatus(m_status))
            return withId ? localizedFormat("error.transcribe.gateway_unavailable_with_request_id", {}, {}, arguments)
                          : localized("error.transcribe.gateway_unavailable");
        return withId ? localizedFormat("error.transcribe.failed_with_request_id", {}, {}, arguments)
                      : localized("error.transcribe.failed");
    case Case::entitlementRequired:
        return withId ? localizedFormat("error.transcribe.entitlement_required_with_request_id", {}, {}, arguments)
                      : localized("error.transcribe.entitlement_required");
    case Case::entitlementInactive:
        return withId ? localizedFormat("error.transcribe.entitlement_inactive_with_request_id", {}, {}, arguments)
                      : localized("error.transcribe.entitlement_inactive");
    case Case::pendingUploadStorageLimit:
        return withId
                   ? localizedFormat("error.transcribe.pending_upload_storage_limit_with_request_id", {}, {}, arguments)
                   : localized("error.transcribe.pending_upload_storage_limit");
    case Case::invalidConfig:
        return localized("error.transcribe.invalid_config");
    case Case::quotaExceeded:
        return localized("error.transcribe.quota_exceeded");
    case Case::noText:
        return localized("error.transcribe.no_text");
    }
    // Reached only for a Case value outside the enumerators.
    return localized("error.transcribe.failed");
}

} // namespace tindrel
