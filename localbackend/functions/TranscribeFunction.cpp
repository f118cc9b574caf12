// "transcribe": upload URLs, the proxy upload, and transcription of a stored recording.

#include "Billing.h"
#include "DataRemoval.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "JsonFields.h"
#include "MultipartForm.h"
#include "ObjectStore.h"
#include "SpeechProvider.h"
#include "StorageApi.h"
#include "db/Database.h"

#include "BackendContext.h"

#include "core/Log.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace tindrel::localbackend {
namespace {

const QString component = QStringLiteral("LocalBackend");

constexpr qint64 proxyUploadLimit = qint64{6} * 1024 * 1024;
constexpr qint64 directUploadLimit = StorageApi::maxUploadBytes;
constexpr int uploadUrlLifetimeSeconds = 2 * 60 * 60;

// Billing's refusal for this call, answered; false when the caller may go on.
bool refused(const FunctionCall &call, const QString &mode, double seconds = 0)
{
    const Billing::Decision decision = call.billing().transcription(call.user(), mode, call.context().now(), seconds);
    if (decision.allowed)
        return false;
    call.fail(decision.status, decision.code, decision.message);
    return true;
}

// Refuses (and answers) an upload of `bytes` more that would take the user past the pending
// limit or the storage quota; false when it fits.
bool overStorageLimits(const FunctionCall &call, qint64 bytes)
{
    const QDateTime now = call.context().now();
    const qint64 pending = call.db().uploadSlots().pendingBytes(call.user().id, now);
    if (pending + bytes > call.billing().pendingUploadLimit(call.user(), now)) {
        call.fail(429, QStringLiteral("pending_upload_storage_limit"),
                  QStringLiteral("Too many uploads are waiting to be transcribed"));
        return true;
    }
    const qint64 quota = call.context().storageQuotaBytes;
    if (quota > 0 && call.db().usage().storedBytes(call.user().id) + pending + bytes > quota) {
        call.fail(429, QStringLiteral("storage_quota_exceeded"),
                  QStringLiteral("This account keeps as much audio as it may; delete some recordings first"));
        return true;
    }
    return false;
}

QString newStoreKey(const FunctionCall &call, const QString &filename)
{
    static const QRegularExpression extension(QStringLiteral("\\.([A-Za-z0-9]{1,8})$"));
    const auto match = extension.match(filename);
    const QString suffix = match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("bin");
    return call.user().id + u'/' + call.context().now().toString(QStringLiteral("yyyy-MM-dd")) + u'/'
           + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + suffix;
}

void getUploadUrl(const FunctionCall &call)
{
    const QJsonObject &body = call.body();
    bool typesOk = true;
    const QString filename = jsonString(body, "filename", &typesOk);
    const QString contentType = jsonString(body, "content_type", &typesOk);
    const qint64 fileSize = jsonInteger(body, "file_size", -1, &typesOk);
    if (!typesOk || filename.isEmpty() || fileSize <= 0) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("filename (string) and file_size (positive integer) are required"));
        return;
    }
    if (fileSize > directUploadLimit) {
        call.fail(413, QStringLiteral("file_too_large"), QStringLiteral("The recording is too large"));
        return;
    }
    if (refused(call, {}))
        return;
    if (overStorageLimits(call, fileSize))
        return;
    const QDateTime now = call.context().now();
    UploadSlotRecord slot;
    slot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    slot.userId = call.user().id;
    slot.storeKey = newStoreKey(call, filename);
    slot.fileSize = fileSize;
    slot.contentType = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
    slot.expiresAt = now.addSecs(uploadUrlLifetimeSeconds);
    call.db().uploadSlots().insert(slot);
    call.ok(
        QJsonObject{{"uploadUrl", call.storage().signedUploadUrl(StorageApi::audioBucket, slot.storeKey, call.user().id,
                                                                 fileSize, uploadUrlLifetimeSeconds)},
                    {"storeKey", slot.storeKey},
                    {"requestId", slot.id},
                    {"expiresIn", uploadUrlLifetimeSeconds}});
}

void uploadViaProxy(const FunctionCall &call)
{
    const HttpRequest &request = call.request();
    const auto form = MultipartForm::parse(request.header("content-type"), request.body);
    if (!form) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("Malformed multipart body"));
        return;
    }
    if (form->field(QStringLiteral("action")) != QLatin1String("upload_via_proxy")) {
        call.fail(400, QStringLiteral("invalid_action"), QStringLiteral("Expected action upload_via_proxy"));
        return;
    }
    const MultipartForm::Part *file = form->part(QStringLiteral("file"));
    if (!file || file->data.isEmpty()) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("The file part is missing"));
        return;
    }
    if (file->data.size() > proxyUploadLimit) {
        call.fail(413, QStringLiteral("file_too_large"), QStringLiteral("The proxy upload limit is 6 MiB"));
        return;
    }
    if (refused(call, {}))
        return;

    // The slot of the failed direct upload is given back, but only if it is the caller's.
    const QString abandonedKey = form->field(QStringLiteral("abandoned_store_key"));
    const QString abandonedId = form->field(QStringLiteral("abandoned_upload_attempt_id"));
    if (!abandonedId.isEmpty()) {
        const auto slot = call.db().uploadSlots().byId(abandonedId);
        if (slot && slot->userId == call.user().id && slot->storeKey == abandonedKey)
            call.removal().releaseUploadSlot(*slot);
    }
    if (overStorageLimits(call, file->data.size()))
        return;
    // The stored recording waits for its transcription like a direct upload does, so it
    // counts against the same limits until then.
    UploadSlotRecord slot;
    slot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    slot.userId = call.user().id;
    slot.storeKey = newStoreKey(call, file->filename);
    slot.fileSize = file->data.size();
    slot.contentType = QStringLiteral("application/octet-stream");
    slot.expiresAt = call.context().now().addSecs(uploadUrlLifetimeSeconds);
    const QString key = slot.storeKey;
    call.db().uploadSlots().insert(slot);
    if (!call.objects().write(StorageApi::audioBucket, key, file->data)) {
        call.removal().releaseUploadSlot(slot);
        call.fail(500, QStringLiteral("storage_failed"), QStringLiteral("The recording could not be stored"));
        return;
    }
    logLine(component, QStringLiteral("Proxy upload stored %1 bytes").arg(file->data.size()));
    call.ok(QJsonObject{{"storeKey", key}});
}

// The Idempotency-Key of a transcription request: absent (empty), or 1–64 characters of
// A–Z a–z 0–9 - _ (anything else is refused before any work).
bool isValidIdempotencyKey(const QString &key)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return shape.match(key).hasMatch();
}

// Keys in flight are per user: another user's identical key is another key.
QString runningName(const FunctionCall &call, const QString &idempotencyKey)
{
    return call.user().id + u'/' + idempotencyKey;
}

void releaseKey(const FunctionCall &call, const QString &idempotencyKey)
{
    if (!idempotencyKey.isEmpty() && call.serverAlive())
        call.services().runningKeys.remove(runningName(call, idempotencyKey));
}

// A key seen before answers with the transcription it made, without recognising or charging
// again. A recording uploaded again under the same key is not needed: its slot and object go.
bool answerReplay(const FunctionCall &call, const QString &storeKey, const QString &idempotencyKey)
{
    const auto found = call.db().transcriptions().byIdempotencyKey(call.user().id, idempotencyKey);
    if (!found || found->first.textDeletedAt)
        return false;
    const auto &[row, firstKey] = *found;
    if (firstKey != storeKey) {
        const auto slot = call.db().uploadSlots().byKey(storeKey);
        if (slot && slot->userId == call.user().id)
            call.removal().releaseUploadSlot(*slot);
    }
    call.send(call.okReply(QJsonObject{{"text", row.text.value_or(QString())},
                                       {"transcription_id", row.id},
                                       {"requestId", call.requestId()}})
                  .withHeader("Idempotency-Replayed", "true"));
    return true;
}

void finishTranscription(const FunctionCall &call, const QString &storeKey, double duration, const QString &mode,
                         qint64 fileSize, const QString &text, const QString &idempotencyKey)
{
    TranscriptionRecord row;
    row.userId = call.user().id;
    row.text = text;
    row.duration = std::llround(duration);
    row.audioUrl = call.storage().objectUrl(StorageApi::audioBucket, storeKey);
    row.createdAt = call.context().now();
    row.mode = mode;
    row.fileSize = fileSize;
    row.status = QStringLiteral("completed");
    row.storeKey = storeKey;
    // The record and what it cost go together, so no transcription is ever free by accident.
    // Its upload slot goes too: the recording now counts as stored, not as pending.
    const auto slot = call.db().uploadSlots().byKey(storeKey);
    const bool stored = call.db().transaction([&] {
        row.id = call.db().transcriptions().insert(row);
        if (slot)
            call.db().uploadSlots().remove(slot->id);
        return row.id != 0 && call.billing().charge(row.userId, row.id, mode, duration, text, row.createdAt)
               && (idempotencyKey.isEmpty()
                   || call.db().transcriptions().recordIdempotencyKey(row.userId, idempotencyKey, row.id, storeKey,
                                                                      row.createdAt));
    });
    releaseKey(call, idempotencyKey);
    if (!stored) {
        call.fail(500, QStringLiteral("database_error"), QStringLiteral("The transcription was not saved"));
        return;
    }
    logLine(component, QStringLiteral("Transcription %1 stored for user %2").arg(row.id).arg(row.userId));
    call.ok(QJsonObject{{"text", text}, {"transcription_id", row.id}, {"requestId", call.requestId()}});
}

// The answer for a recording that was already transcribed (a retry whose first reply was
// lost, or a request that joined a pending one): the same row again, never a second one.
bool answerDone(const FunctionCall &call, const QString &storeKey)
{
    const auto row = call.db().transcriptions().byStoreKey(call.user().id, storeKey);
    if (!row)
        return false;
    if (row->textDeletedAt || row->audioDeletedAt) {
        call.fail(404, QStringLiteral("object_not_found"), QStringLiteral("No uploaded recording under this key"));
        return true;
    }
    call.ok(QJsonObject{
        {"text", row->text.value_or(QString())}, {"transcription_id", row->id}, {"requestId", call.requestId()}});
    return true;
}

// Every worker is busy: a gateway status, which the client retries after a pause.
void recognizerBusy(const FunctionCall &call)
{
    call.send(call.errorReply(503, QStringLiteral("recognizer_busy"),
                              QStringLiteral("The speech recogniser is busy; try again shortly"))
                  .withHeader("Retry-After", "5"));
}

// An attempt that got as far as recognition and failed there counts against the user's
// success rate (statistics); refusals before that point do not.
void recordFailure(const FunctionCall &call, const QString &mode, double duration, const QString &reason)
{
    call.db().usage().recordFailure(call.user().id, call.context().now(), mode, std::llround(duration), reason);
}

void transcribeStored(const FunctionCall &call)
{
    const QString idempotencyKey = QString::fromLatin1(call.request().header("idempotency-key"));
    if (call.request().hasHeader("idempotency-key") && !isValidIdempotencyKey(idempotencyKey)) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("Idempotency-Key must be 1 to 64 characters of A-Z, a-z, 0-9, - and _"));
        return;
    }
    const QJsonObject &body = call.body();
    bool typesOk = true;
    const QString key = jsonString(body, "file_key", &typesOk);
    QString mode = jsonString(body, "mode", &typesOk);
    const QJsonValue durationValue = body.value(QStringLiteral("duration"));
    const double duration = durationValue.isDouble() ? durationValue.toDouble() : 0;
    if (!durationValue.isUndefined() && !durationValue.isNull() && !durationValue.isDouble())
        typesOk = false;
    if (!typesOk || key.isEmpty() || !std::isfinite(duration) || duration < 0 || duration > 24 * 3600) {
        call.fail(400, QStringLiteral("invalid_request"),
                  QStringLiteral("file_key (string), duration (number) and mode (string) are expected"));
        return;
    }
    if (mode.isEmpty())
        mode = QStringLiteral("fast");
    if (mode != QLatin1String("fast") && mode != QLatin1String("high_accuracy")) {
        call.fail(400, QStringLiteral("invalid_mode"), QStringLiteral("Unknown processing mode: ") + mode);
        return;
    }
    if (!ObjectStore::isValidKey(key) || !key.startsWith(call.user().id + u'/')) {
        call.fail(403, QStringLiteral("forbidden"), QStringLiteral("This object is not yours"));
        return;
    }
    if (!idempotencyKey.isEmpty()) {
        if (answerReplay(call, key, idempotencyKey))
            return;
        // The same key on the same recording joins the running request below; on another
        // upload of it, the client is asked to come back for the result.
        const auto running = call.services().runningKeys.constFind(runningName(call, idempotencyKey));
        if (running != call.services().runningKeys.cend() && *running != key) {
            call.send(call.errorReply(409, QStringLiteral("transcription_in_progress"),
                                      QStringLiteral("This recording is being transcribed; ask again shortly"))
                          .withHeader("Retry-After", "2"));
            return;
        }
    }
    if (answerDone(call, key))
        return;
    if (refused(call, mode, duration))
        return;
    // Only a recording that waits for its transcription (its upload slot) may be
    // transcribed: one already transcribed was answered above, anything else is unknown.
    const auto slot = call.db().uploadSlots().byKey(key);
    const auto audio =
        slot && slot->userId == call.user().id ? call.objects().read(StorageApi::audioBucket, key) : std::nullopt;
    if (!audio) {
        call.fail(404, QStringLiteral("object_not_found"), QStringLiteral("No uploaded recording under this key"));
        return;
    }

    // From here until the answer, the key is in flight; every way out releases it, so a
    // failure leaves the key free for a fresh retry.
    if (!idempotencyKey.isEmpty())
        call.services().runningKeys.insert(runningName(call, idempotencyKey), key);
    QList<QueuedTranscript> &queued = call.services().queuedTranscripts;
    if (!queued.isEmpty()) {
        const QueuedTranscript next = queued.takeFirst();
        auto finish = [call, key, duration, mode, size = audio->size(), text = next.text, idempotencyKey] {
            if (call.serverAlive())
                finishTranscription(call, key, duration, mode, size, text, idempotencyKey);
        };
        if (next.delayMs > 0)
            QTimer::singleShot(next.delayMs, finish);
        else
            finish();
        return;
    }
    SpeechProvider &speech = call.services().speech;
    if (!speech.isAvailable()) {
        releaseKey(call, idempotencyKey);
        recordFailure(call, mode, duration, QStringLiteral("recognizer_unavailable"));
        call.fail(503, QStringLiteral("recognizer_unavailable"),
                  QStringLiteral("The speech recognition model is not installed"));
        return;
    }
    // Recognition takes seconds; it runs elsewhere (workers, or the provider's service) so the
    // server keeps answering, and comes back here on the main thread.
    const auto admission = speech.submit(
        call.user().id, key, mode, *audio,
        [call, key, duration, mode, size = audio->size(), idempotencyKey](const SpeechProvider::Outcome &outcome) {
            using Kind = SpeechProvider::Outcome::Kind;
            if (!call.serverAlive())
                return;
            // A request that joined a pending one answers with the row that one made.
            if (answerDone(call, key)) {
                releaseKey(call, idempotencyKey);
                return;
            }
            switch (outcome.kind) {
            case Kind::Text:
                finishTranscription(call, key, duration > 0 ? duration : outcome.durationSeconds, mode, size,
                                    outcome.text, idempotencyKey);
                return;
            case Kind::Busy:
                releaseKey(call, idempotencyKey);
                recognizerBusy(call);
                return;
            case Kind::Unavailable:
                releaseKey(call, idempotencyKey);
                logLine(component, QStringLiteral("Recognition unavailable: ") + outcome.message);
                recordFailure(call, mode, duration, QStringLiteral("recognizer_unavailable"));
                call.fail(503, QStringLiteral("recognizer_unavailable"),
                          QStringLiteral("The speech recognition service is not available"));
                return;
            case Kind::Undecodable:
                break;
            }
            // A recording that cannot be recognised goes, so it neither lingers unaccounted nor
            // can be sent for recognition again; the client's retry uploads anew. Of requests
            // that joined, only the first finds the slot and counts the failure.
            if (const auto slot = call.db().uploadSlots().byKey(key)) {
                recordFailure(call, mode, duration, QStringLiteral("audio_decode_failed"));
                call.removal().releaseUploadSlot(*slot);
            }
            releaseKey(call, idempotencyKey);
            call.fail(422, QStringLiteral("audio_decode_failed"), outcome.message);
        });
    if (admission != SpeechProvider::Admission::Queued)
        releaseKey(call, idempotencyKey);
    switch (admission) {
    case SpeechProvider::Admission::Queued:
        break;
    case SpeechProvider::Admission::UserBusy:
        // Not a gateway status: the client must not retry into the same backlog at once.
        call.fail(429, QStringLiteral("too_many_transcriptions"),
                  QStringLiteral("Too many of this account's recordings are waiting to be transcribed"));
        break;
    case SpeechProvider::Admission::Full:
        recognizerBusy(call);
        break;
    }
}

void transcribe(const FunctionCall &call)
{
    if (call.request().header("content-type").trimmed().toLower().startsWith("multipart/form-data")) {
        uploadViaProxy(call);
        return;
    }
    const QString action = call.body().value(QStringLiteral("action")).toString();
    if (action == QLatin1String("get_upload_url"))
        getUploadUrl(call);
    else if (action == QLatin1String("transcribe_stored"))
        transcribeStored(call);
    else
        call.fail(400, QStringLiteral("invalid_action"), QStringLiteral("Unknown action: ") + action);
}

} // namespace

EdgeFunction transcribeFunction()
{
    // A proxy upload is a form around at most 6 MiB of audio.
    return {QStringLiteral("transcribe"),
            {"POST"},
            EdgeFunction::Body::JsonObjectOrForm,
            proxyUploadLimit + qint64{256} * 1024,
            &transcribe};
}

} // namespace tindrel::localbackend
