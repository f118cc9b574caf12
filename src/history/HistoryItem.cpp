/*
 * Decodes one history record from a JSON object and chooses the text a list shows for it.
 */
#include "history/HistoryItem.h"

#include "backend/JsonMembers.h"
#include "core/Localizer.h"

namespace tindrel {

QString HistoryItem::displayText() const
{
    if (text_deleted_at)
        return localized("history.text_cleared");
    return text.value_or(QString());
}

std::optional<HistoryItem> HistoryItem::fromJson(const QJsonObject &object)
{
    HistoryItem item;
    // The chain stops at the first failing member, and any failure discards the whole record, so a
    // caller gets either a fully filled item or none.
    if (!json::requiredInteger(object, u"id", item.id) || !json::optionalString(object, u"text", item.text)
        || !json::requiredInteger(object, u"duration", item.duration)
        || !json::optionalString(object, u"audio_url", item.audio_url)
        || !json::requiredString(object, u"created_at", item.created_at)
        || !json::requiredString(object, u"user_id", item.user_id)
        || !json::optionalString(object, u"audio_deleted_at", item.audio_deleted_at)
        || !json::optionalString(object, u"text_deleted_at", item.text_deleted_at))
        return std::nullopt;
    return item;
}

} // namespace tindrel
