#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"

#include <QString>

#include <optional>

namespace tindrel::localbackend {

struct BackendContext;

// Object storage (`/storage/v1`) through signed URLs: a PUT bound to one object key, with an
// expiry and a size limit, and a GET that honours Range (the player seeks with it); and the
// Storage API's object routes for callers with a token (sign, upload, read, remove), confined
// to the user's own folder as the recordings bucket's policies are. Errors are HTTP 400 with
// the real status in the body's "statusCode", as the storage server does.
class StorageApi {
public:
    static inline const QString audioBucket = QStringLiteral("audio");
    // No signed upload allows more than this (the direct-upload limit of "transcribe").
    static constexpr qint64 maxUploadBytes = qint64{50} * 1024 * 1024;

    explicit StorageApi(BackendContext &context);

    // `subPath` is the path after "/storage/v1".
    HttpReply handle(const QString &subPath, const HttpRequest &request);

    // Absolute signed URLs for an object of `bucket`.
    QString signedUploadUrl(const QString &bucket, const QString &key, const QString &owner, qint64 sizeLimit,
                            int lifetimeSeconds) const;
    QString signedDownloadUrl(const QString &bucket, const QString &key, int lifetimeSeconds) const;
    // Where an object is stored, as recorded in rows ("…/object/<bucket>/<key>").
    QString objectUrl(const QString &bucket, const QString &key) const;

    static HttpReply error(int status, const QString &code, const QString &legacyName, const QString &message);

    enum class RangeFit { Whole, Part, Unsatisfiable };
    // The Range header against an object of `size` bytes: a part (its first and last byte),
    // the whole object, or a range that cannot be served.
    static RangeFit parseRange(const QByteArray &header, qint64 size, qint64 *first, qint64 *last);

private:
    HttpReply upload(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply download(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply createSignedUpload(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply createSignedDownload(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply authenticatedDownload(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply uploadObject(const QString &bucket, const QString &key, const HttpRequest &request);
    HttpReply removeObjects(const QString &bucket, const HttpRequest &request);
    static std::optional<QByteArray> uploadedBytes(const HttpRequest &request, HttpReply *failure);
    // The bearer token's refusal of `key`: none for the service role, or for a user's token
    // within the folder named by the user's id.
    std::optional<HttpReply> refuseCaller(const QString &key, const HttpRequest &request) const;
    // The claims of a signed-URL token for `bucket/key` and `scope`, or the error reply.
    std::optional<QJsonObject> checkToken(const QString &bucket, const QString &key, const QString &scope,
                                          const HttpRequest &request, HttpReply *failure) const;

    BackendContext &m_context;
};

} // namespace tindrel::localbackend
