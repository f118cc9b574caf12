// "presign-download": a signed URL for the audio of one of the caller's recordings.

#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "ObjectStore.h"
#include "StorageApi.h"

namespace tindrel::localbackend {
namespace {

// One hour, both the URL's lifetime and the expiresIn reported to the caller.
constexpr int downloadUrlLifetimeSeconds = 60 * 60;

void presignDownload(const FunctionCall &call)
{
    // Fully decoded, so percent-encoded characters in the key are compared with the user id as
    // plain characters.
    const QString key = call.request().query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded);
    if (key.isEmpty()) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("filename is required"));
        return;
    }
    // The key must be valid and lie under "<caller id>/"; the trailing slash stops one id that is
    // a prefix of another from matching its keys.
    if (!ObjectStore::isValidKey(key) || !key.startsWith(call.user().id + u'/')) {
        call.fail(403, QStringLiteral("forbidden"), QStringLiteral("This object is not yours"));
        return;
    }
    // A missing object gives 404 instead of a signed URL that would lead nowhere.
    if (!call.objects().exists(StorageApi::audioBucket, key)) {
        call.fail(404, QStringLiteral("object_not_found"), QStringLiteral("The audio is no longer stored"));
        return;
    }
    call.ok(
        QJsonObject{{"url", call.storage().signedDownloadUrl(StorageApi::audioBucket, key, downloadUrlLifetimeSeconds)},
                    {"expiresIn", downloadUrlLifetimeSeconds}});
}

} // namespace

EdgeFunction presignDownloadFunction()
{
    // Any method; the key comes from the query string, so no body is read.
    return {QStringLiteral("presign-download"), {}, EdgeFunction::Body::None, qint64{64} * 1024, &presignDownload};
}

} // namespace tindrel::localbackend
