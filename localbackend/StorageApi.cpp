/*
 * Serves the storage part of the local backend. handle matches the method and a path prefix to one
 * handler, and each handler gets a bucket and key split from the rest of the path. Signed upload
 * and download URLs carry a JWT in the token query parameter, and checkToken matches its scope and
 * url claims against the request. The routes that take a bearer token go through refuseCaller's
 * role rules instead. Objects are read and written through the context's object store, upload
 * slots come from the database, and every failure takes the storage server's JSON shape built by
 * error.
 */
#include "StorageApi.h"

#include "BackendContext.h"
#include "Jwt.h"
#include "MultipartForm.h"
#include "ObjectStore.h"
#include "TokenVerifier.h"
#include "db/Database.h"

#include "core/Log.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace tindrel::localbackend {
namespace {

// The upload and download prefixes each serve two routes, told apart by method: PUT or GET uses a
// signed URL, and POST creates one.
const QString uploadPrefix = QStringLiteral("/object/upload/sign/");
const QString downloadPrefix = QStringLiteral("/object/sign/");
const QString authenticatedPrefix = QStringLiteral("/object/authenticated/");
// The three prefixes above also start with this one, which is why handle tries it last.
const QString objectPrefix = QStringLiteral("/object/");

// "<bucket>/<key>" split at the first slash; false when either part is missing.
bool splitObjectPath(const QString &rest, QString *bucket, QString *key)
{
    const qsizetype slash = rest.indexOf(u'/');
    // A slash at index 0 (empty bucket) or at the end (empty key) fails. "audio/u1/a.m4a" gives
    // bucket "audio" and key "u1/a.m4a", while "audio/" and "/x" are refused.
    if (slash <= 0 || slash == rest.size() - 1)
        return false;
    *bucket = rest.left(slash);
    *key = rest.mid(slash + 1);
    return true;
}

QByteArray mimeTypeFor(const QString &key)
{
    // Matched on the lowercased key, so "Clip.M4A" is served as audio/mp4. Any other ending gets
    // the generic binary type.
    const QString lower = key.toLower();
    if (lower.endsWith(QLatin1String(".m4a")) || lower.endsWith(QLatin1String(".mp4")))
        return "audio/mp4";
    if (lower.endsWith(QLatin1String(".mp3")))
        return "audio/mpeg";
    if (lower.endsWith(QLatin1String(".wav")))
        return "audio/wav";
    if (lower.endsWith(QLatin1String(".webm")))
        return "audio/webm";
    if (lower.endsWith(QLatin1String(".ogg")))
        return "audio/ogg";
    return "application/octet-stream";
}

} // namespace

StorageApi::StorageApi(BackendContext &context) : m_context(context) {}

// One "bytes=" range is served as a part; anything else (several ranges, other units, a
// header that does not parse) is ignored and the whole object is sent, as HTTP allows. Only
// a single range that starts past the end cannot be served.
StorageApi::RangeFit StorageApi::parseRange(const QByteArray &header, qint64 size, qint64 *first, qint64 *last)
{
    // Only a single range of digits matches. "bytes=0-10,20-30" fails the match, so the whole
    // object is sent.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return RangeFit::Whole;
    const QString from = match.captured(1);
    const QString to = match.captured(2);
    bool ok = true;
    // A suffix range. With size 1000, "bytes=-200" gives 800..999, and "bytes=-5000" is clamped to
    // 0..999.
    if (from.isEmpty()) {
        if (to.isEmpty())
            return RangeFit::Whole;
        const qint64 suffix = to.toLongLong(&ok);
        if (!ok)
            return RangeFit::Whole;
        // A zero-length suffix, or any suffix of an empty object, selects no bytes.
        if (suffix == 0 || size == 0)
            return RangeFit::Unsatisfiable;
        *first = qMax<qint64>(0, size - suffix);
        *last = size - 1;
        return RangeFit::Part;
    }
    *first = from.toLongLong(&ok);
    if (!ok)
        return RangeFit::Whole;
    // An open end runs to the last byte. With size 1000, "bytes=900-" gives 900..999.
    qint64 end = size - 1;
    if (!to.isEmpty()) {
        end = to.toLongLong(&ok);
        if (!ok || end < *first)
            return RangeFit::Whole; // syntactically invalid: ignored
    }
    // The start must lie inside the object, but the end is clamped. With size 1000,
    // "bytes=500-2000" gives 500..999, while "bytes=1000-" is unsatisfiable.
    if (*first >= size)
        return RangeFit::Unsatisfiable;
    *last = qMin(size - 1, end);
    return RangeFit::Part;
}

// statusCode goes in the body as a string, and legacyName fills the error field next to code.
HttpReply StorageApi::error(int status, const QString &code, const QString &legacyName, const QString &message)
{
    // The storage server answers 400 for every client error; the real status is in the body.
    return HttpReply::json(status >= 500 ? status : 400, QJsonObject{{"statusCode", QString::number(status)},
                                                                     {"code", code},
                                                                     {"error", legacyName},
                                                                     {"message", message}});
}

HttpReply StorageApi::handle(const QString &subPath, const HttpRequest &request)
{
    using Handler = HttpReply (StorageApi::*)(const QString &, const QString &, const HttpRequest &);
    // prefix refers to the namespace-scope strings above, which live as long as this static table.
    struct Route {
        const QString &prefix;
        QByteArray method;
        Handler handler;
    };
    // Signed URLs first; then the object routes of the Storage API, for a caller with a token
    // (the deployable backend's functions). The plain object prefix comes last: it matches the
    // others' paths too.
    static const Route routes[] = {
        {uploadPrefix, "PUT", &StorageApi::upload},
        {downloadPrefix, "GET", &StorageApi::download},
        {uploadPrefix, "POST", &StorageApi::createSignedUpload},
        {downloadPrefix, "POST", &StorageApi::createSignedDownload},
        {authenticatedPrefix, "GET", &StorageApi::authenticatedDownload},
        {objectPrefix, "POST", &StorageApi::uploadObject},
    };
    QString bucket;
    QString key;
    // The first route whose method, prefix and bucket/key split all match wins. A path that fails
    // the split under one prefix can still match a later route.
    for (const Route &route : routes) {
        if (request.method == route.method && subPath.startsWith(route.prefix)
            && splitObjectPath(subPath.mid(route.prefix.size()), &bucket, &key))
            return (this->*route.handler)(bucket, key, request);
    }
    // Bulk delete names only a bucket. DELETE on "/object/audio" reaches removeObjects, while
    // "/object/audio/x" falls through to the 404.
    if (subPath.startsWith(objectPrefix) && request.method == "DELETE"
        && !subPath.mid(objectPrefix.size()).contains(u'/'))
        return removeObjects(subPath.mid(objectPrefix.size()), request);
    return error(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Route not found"));
}

// The object's bytes: the raw body, or the file part of a multipart one.
std::optional<QByteArray> StorageApi::uploadedBytes(const HttpRequest &request, HttpReply *failure)
{
    // The content type is trimmed and lowercased first, so "Multipart/Form-Data; boundary=..."
    // still takes the multipart branch.
    if (!request.header("content-type").trimmed().toLower().startsWith("multipart/form-data"))
        return request.body;
    const auto form = MultipartForm::parse(request.header("content-type"), request.body);
    // A body that does not parse, or a form without the part filePart picks for an empty name,
    // ends in the 400 below.
    const MultipartForm::Part *file = form ? form->filePart(QString()) : nullptr;
    if (file)
        return file->data;
    *failure = error(400, QStringLiteral("InvalidRequest"), QStringLiteral("InvalidRequest"),
                     QStringLiteral("Malformed multipart body"));
    return std::nullopt;
}

std::optional<HttpReply> StorageApi::refuseCaller(const QString &key, const HttpRequest &request) const
{
    const TokenCheck check = TokenVerifier::verify(m_context, request.bearerToken());
    // No claims, or a token rejected as expired, malformed or badly signed, is refused as an
    // invalid JWT. Only a request whose token yields claims reaches the role rules.
    if (!check.claims || check.rejection == TokenRejection::expired || check.rejection == TokenRejection::malformed
        || check.rejection == TokenRejection::badSignature) {
        return error(400, QStringLiteral("InvalidJWT"), QStringLiteral("InvalidJWT"), QStringLiteral("Invalid JWT"));
    }
    const QString role = check.claims->value(QStringLiteral("role")).toString();
    // The service role may touch any key. An authenticated user may only touch keys that contain a
    // slash and whose first segment equals the token's sub: "u1/a.m4a" passes for sub u1, but "u1"
    // alone does not. Every other case gets 403.
    if (role == QLatin1String("service_role"))
        return std::nullopt;
    // The recordings bucket's policies: a user's own folder only.
    if (role == QLatin1String("authenticated") && ObjectStore::isValidKey(key)
        && key.section(u'/', 0, 0) == check.claims->value(QStringLiteral("sub")).toString() && key.contains(u'/'))
        return std::nullopt;
    return error(403, QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"),
                 QStringLiteral("new row violates row-level security policy"));
}

HttpReply StorageApi::createSignedUpload(const QString &bucket, const QString &key, const HttpRequest &request)
{
    if (auto refusal = refuseCaller(key, request))
        return *refusal;
    const qint64 now = m_context.nowSeconds();
    // Verified again for its claims. refuseCaller only lets through a token that yields claims, so
    // owner is the caller's sub.
    const auto claims = TokenVerifier::verify(m_context, request.bearerToken()).claims;
    const QString owner = claims ? claims->value(QStringLiteral("sub")).toString() : QString();
    // Made through the API, the URL is bound to its object and expiry only (the hosted
    // service's two hours), not to an upload slot of this server.
    const QByteArray token = Jwt::sign(QJsonObject{{"owner", owner},
                                                   {"url", bucket + u'/' + key},
                                                   {"upsert", false},
                                                   {"scope", "upload"},
                                                   {"api", true},
                                                   {"size_limit", maxUploadBytes},
                                                   {"iat", now},
                                                   {"exp", now + qint64{2} * 60 * 60}},
                                       m_context.jwtSecret);
    // The url is relative to the storage root, and the same token is also returned on its own.
    return HttpReply::json(200, QJsonObject{{"url", uploadPrefix + bucket + u'/' + key + QStringLiteral("?token=")
                                                        + QString::fromLatin1(token)},
                                            {"token", QString::fromLatin1(token)}});
}

HttpReply StorageApi::createSignedDownload(const QString &bucket, const QString &key, const HttpRequest &request)
{
    if (auto refusal = refuseCaller(key, request))
        return *refusal;
    // Existence is checked before signing, so no URL is made for a missing object.
    if (!m_context.objects->exists(bucket, key))
        return error(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Object not found"));
    const auto body = request.jsonObject();
    // expiresIn defaults to an hour, as does a request without a JSON body. It is clamped to
    // between 1 second and 7 days (604800 s).
    const int lifetime = body ? body->value(QStringLiteral("expiresIn")).toInt(3600) : 3600;
    const QString url = signedDownloadUrl(bucket, key, qBound(1, lifetime, 7 * 24 * 3600));
    // Drops the base URL and the 11 characters of "/storage/v1", leaving a path that starts with
    // "/object/sign/".
    return HttpReply::json(200, QJsonObject{{"signedURL", url.mid(m_context.baseUrl.size() + 11)}});
}

HttpReply StorageApi::authenticatedDownload(const QString &bucket, const QString &key, const HttpRequest &request)
{
    if (auto refusal = refuseCaller(key, request))
        return *refusal;
    const auto data = m_context.objects->read(bucket, key);
    if (!data)
        return error(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Object not found"));
    // Always sent whole, typed by the key's ending. Range headers are honoured only by download.
    return HttpReply::text(200, *data, mimeTypeFor(key));
}

HttpReply StorageApi::uploadObject(const QString &bucket, const QString &key, const HttpRequest &request)
{
    if (auto refusal = refuseCaller(key, request))
        return *refusal;
    HttpReply failure;
    const auto uploaded = uploadedBytes(request, &failure);
    if (!uploaded)
        return failure;
    const QByteArray &data = *uploaded;
    // Overwrites only when x-upsert is "true" in any letter case; otherwise an existing object
    // gives 409.
    if (request.header("x-upsert").trimmed().toLower() != "true" && m_context.objects->exists(bucket, key)) {
        return error(409, QStringLiteral("ResourceAlreadyExists"), QStringLiteral("Duplicate"),
                     QStringLiteral("The resource already exists"));
    }
    if (!m_context.objects->write(bucket, key, data)) {
        return error(500, QStringLiteral("InternalError"), QStringLiteral("internal"),
                     QStringLiteral("The object could not be stored"));
    }
    // Id is a new UUID generated for this reply.
    return HttpReply::json(
        200, QJsonObject{{"Key", bucket + u'/' + key}, {"Id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
}

HttpReply StorageApi::removeObjects(const QString &bucket, const HttpRequest &request)
{
    const auto body = request.jsonObject();
    // prefixes must be an array, and each entry is read as a string key.
    if (!body || !body->value(QStringLiteral("prefixes")).isArray())
        return error(400, QStringLiteral("InvalidRequest"), QStringLiteral("InvalidRequest"),
                     QStringLiteral("prefixes must be an array of object names"));
    QJsonArray removed;
    for (const QJsonValue &value : body->value(QStringLiteral("prefixes")).toArray()) {
        const QString key = value.toString();
        // Objects the caller may not touch are left alone and not listed, as the policies do.
        if (refuseCaller(key, request) || !m_context.objects->exists(bucket, key))
            continue;
        // Only objects actually removed are listed. The reply is 200 even when the list is empty.
        if (m_context.objects->remove(bucket, key))
            removed.append(QJsonObject{{"name", key}, {"bucket_id", bucket}});
    }
    return HttpReply::json(200, removed);
}

std::optional<QJsonObject> StorageApi::checkToken(const QString &bucket, const QString &key, const QString &scope,
                                                  const HttpRequest &request, HttpReply *failure) const
{
    // The token comes fully decoded from the query string, not from an Authorization header.
    const QByteArray token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
    const TokenCheck check = TokenVerifier::verify(m_context, token);
    const auto &claims = check.claims;
    // Without claims, a missing token gets the generic message, and any other rejection reports
    // the verifier's detail.
    if (!claims) {
        *failure = error(400, QStringLiteral("InvalidJWT"), QStringLiteral("InvalidJWT"),
                         check.rejection == TokenRejection::missing ? QStringLiteral("Invalid JWT") : check.detail);
        return std::nullopt;
    }
    // Scope must equal the one the route passes, so a download token cannot upload and an upload
    // token cannot download.
    if (claims->value(QStringLiteral("scope")).toString() != scope) {
        *failure = error(400, QStringLiteral("InvalidSignature"), QStringLiteral("InvalidSignature"),
                         QStringLiteral("Token is not scoped for ") + scope);
        return std::nullopt;
    }
    // The url claim binds the token to one object: a token signed for "audio/u1/a.m4a" fails for
    // "audio/u1/b.m4a".
    if (claims->value(QStringLiteral("url")).toString() != bucket + u'/' + key) {
        *failure = error(400, QStringLiteral("InvalidSignature"), QStringLiteral("InvalidSignature"),
                         QStringLiteral("Invalid signature"));
        return std::nullopt;
    }
    // Claims can come back for a token rejected as expired, so expiry is tested here, after scope
    // and url. An expired token for another object is therefore reported as a bad signature.
    if (check.rejection == TokenRejection::expired) {
        *failure = error(400, QStringLiteral("ExpiredToken"), QStringLiteral("ExpiredToken"),
                         QStringLiteral("The provided token has expired."));
        return std::nullopt;
    }
    return claims;
}

HttpReply StorageApi::upload(const QString &bucket, const QString &key, const HttpRequest &request)
{
    HttpReply failure;
    const auto claims = checkToken(bucket, key, QStringLiteral("upload"), request, &failure);
    if (!claims)
        return failure;
    const auto uploaded = uploadedBytes(request, &failure);
    if (!uploaded)
        return failure;
    const QByteArray &data = *uploaded;
    // A missing size_limit reads as -1, meaning no limit. A limit of 0 allows only an empty body.
    const qint64 limit = claims->value(QStringLiteral("size_limit")).toInteger(-1);
    if (limit >= 0 && data.size() > limit) {
        return error(413, QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large"),
                     QStringLiteral("The object exceeded the maximum allowed size"));
    }
    // A recording's upload URL works while its upload waits: once the recording has been
    // transcribed, deleted or given up, the URL stores nothing more.
    if (bucket == audioBucket && !claims->value(QStringLiteral("api")).toBool()) {
        // Tokens from signedUploadUrl have no api claim. For them, the key needs an upload slot
        // that belongs to the token's owner and has not expired. Tokens from createSignedUpload
        // skip this check.
        const auto slot = m_context.db->uploadSlots().byKey(key);
        if (!slot || slot->userId != claims->value(QStringLiteral("owner")).toString()
            || slot->expiresAt <= m_context.now()) {
            return error(403, QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"),
                         QStringLiteral("The upload URL is no longer valid"));
        }
    }
    // Both kinds of upload token signed in this file set upsert false, so through them an existing
    // object is never overwritten.
    if (!claims->value(QStringLiteral("upsert")).toBool() && m_context.objects->exists(bucket, key)) {
        return error(409, QStringLiteral("ResourceAlreadyExists"), QStringLiteral("Duplicate"),
                     QStringLiteral("The resource already exists"));
    }
    if (!m_context.objects->write(bucket, key, data)) {
        return error(500, QStringLiteral("InternalError"), QStringLiteral("internal"),
                     QStringLiteral("The object could not be stored"));
    }
    logLine(u"LocalBackend", QStringLiteral("Stored object of %1 bytes").arg(data.size()));
    return HttpReply::json(200, QJsonObject{{"Key", bucket + u'/' + key}});
}

HttpReply StorageApi::download(const QString &bucket, const QString &key, const HttpRequest &request)
{
    HttpReply failure;
    // The claims themselves are not needed once the check passes.
    if (!checkToken(bucket, key, QStringLiteral("download"), request, &failure))
        return failure;
    const auto data = m_context.objects->read(bucket, key);
    if (!data)
        return error(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Object not found"));
    const qint64 size = data->size();
    const QByteArray range = request.header("range");
    // With no Range header the whole object is sent, advertising byte ranges.
    if (range.isEmpty()) {
        return HttpReply::text(200, *data, mimeTypeFor(key)).withHeader("Accept-Ranges", "bytes");
    }
    qint64 first = 0;
    qint64 last = 0;
    const RangeFit fit = parseRange(range, size, &first, &last);
    if (fit == RangeFit::Whole)
        return HttpReply::text(200, *data, mimeTypeFor(key)).withHeader("Accept-Ranges", "bytes");
    if (fit == RangeFit::Unsatisfiable) {
        // The 416 states the full size, so the client can ask again within it.
        return HttpReply::empty(416)
            .withHeader("Content-Range", "bytes */" + QByteArray::number(size))
            .withHeader("Accept-Ranges", "bytes");
    }
    // For size 1000 and range 800..999, this sends 200 bytes with Content-Range "bytes
    // 800-999/1000".
    return HttpReply::text(206, data->mid(first, last - first + 1), mimeTypeFor(key))
        .withHeader("Accept-Ranges", "bytes")
        .withHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                         + QByteArray::number(size));
}

QString StorageApi::signedUploadUrl(const QString &bucket, const QString &key, const QString &owner, qint64 sizeLimit,
                                    int lifetimeSeconds) const
{
    const qint64 now = m_context.nowSeconds();
    const QJsonObject claims{{"owner", owner},
                             {"url", bucket + u'/' + key},
                             {"upsert", false},
                             {"scope", "upload"},
                             {"size_limit", sizeLimit},
                             {"iat", now},
                             {"exp", now + lifetimeSeconds}};
    // An absolute URL under /storage/v1. Its token has no api claim, so upload applies the
    // upload-slot check to audio-bucket keys.
    return m_context.baseUrl + QStringLiteral("/storage/v1") + uploadPrefix + bucket + u'/' + key
           + QStringLiteral("?token=") + QString::fromLatin1(Jwt::sign(claims, m_context.jwtSecret));
}

QString StorageApi::signedDownloadUrl(const QString &bucket, const QString &key, int lifetimeSeconds) const
{
    const qint64 now = m_context.nowSeconds();
    // The token holds no owner. download checks only scope, url and expiry, so the URL works for
    // whoever holds it until exp.
    const QJsonObject claims{
        {"url", bucket + u'/' + key}, {"scope", "download"}, {"iat", now}, {"exp", now + lifetimeSeconds}};
    return m_context.baseUrl + QStringLiteral("/storage/v1") + downloadPrefix + bucket + u'/' + key
           + QStringLiteral("?token=") + QString::fromLatin1(Jwt::sign(claims, m_context.jwtSecret));
}

QString StorageApi::objectUrl(const QString &bucket, const QString &key) const
{
    return m_context.baseUrl + QStringLiteral("/storage/v1/object/") + bucket + u'/' + key;
}

} // namespace tindrel::localbackend
