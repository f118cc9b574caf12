#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tindrel {

// One stored transcription record as the "history" function lists it. Member names follow the
// backend's JSON (snake_case). Identity is `id`.
struct HistoryItem {
    qint64 id = 0;
    std::optional<QString> text;
    qint64 duration = 0; // whole seconds
    std::optional<QString> audio_url;
    QString created_at; // as sent, expected ISO 8601
    QString user_id;
    std::optional<QString> audio_deleted_at;
    std::optional<QString> text_deleted_at;

    // The text a list shows: a fixed notice once the backend purged the transcript (even if
    // `text` is still there), else the transcript, else the empty text.
    QString displayText() const;

    // Strict: a missing required member or any member of the wrong type fails the record.
    static std::optional<HistoryItem> fromJson(const QJsonObject &object);

    friend bool operator==(const HistoryItem &, const HistoryItem &) = default;
};

} // namespace tindrel
