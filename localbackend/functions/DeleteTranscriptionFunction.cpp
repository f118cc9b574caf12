// "delete-transcription": forgets the text of one of the caller's rows and its audio.

#include "DataRemoval.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "JsonFields.h"
#include "db/Database.h"

#include "BackendContext.h"

#include "core/Log.h"

namespace tindrel::localbackend {
namespace {

void deleteTranscription(const FunctionCall &call)
{
    bool typesOk = true;
    // A missing idToDelete takes the default 0, which the id <= 0 check rejects just like a
    // negative id or a wrong type.
    const qint64 id = jsonInteger(call.body(), "idToDelete", 0, &typesOk);
    if (!typesOk || id <= 0) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("idToDelete must be a positive integer"));
        return;
    }
    // The lookup is by id alone, for any user; ownership is checked on the result.
    const auto row = call.db().transcriptions().byId(id);
    // Someone else's row is reported exactly like a missing one.
    if (!row || row->userId != call.user().id) {
        call.fail(404, QStringLiteral("not_found"), QStringLiteral("Transcription not found"));
        return;
    }
    // The row already read is handed over, together with the backend's current time.
    if (!call.removal().deleteTranscription(*row, call.context().now())) {
        call.fail(500, QStringLiteral("database_error"), QStringLiteral("The transcription was not deleted"));
        return;
    }
    logLine(u"LocalBackend", QStringLiteral("Transcription %1 deleted").arg(id));
    call.ok(QJsonObject{{"success", true}, {"id", id}});
}

} // namespace

EdgeFunction deleteTranscriptionFunction()
{
    // An empty method list accepts any HTTP method; the body must be a JSON object of at most 64
    // KiB.
    return {QStringLiteral("delete-transcription"),
            {},
            EdgeFunction::Body::JsonObject,
            qint64{64} * 1024,
            &deleteTranscription};
}

} // namespace tindrel::localbackend
