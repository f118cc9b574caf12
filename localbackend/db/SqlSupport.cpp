/*
 * Shared helpers for the stores: run prepares, binds and executes a statement and logs the driver
 * error on failure, while the other functions convert between record types and column values,
 * turning invalid times, absent optionals and null or empty text into typed SQL NULLs.
 */
#include "SqlSupport.h"

#include "core/Log.h"

#include <QSqlError>

namespace tindrel::localbackend::sql {

bool run(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (!query.prepare(statement)) {
        logLine(u"LocalBackend", QStringLiteral("SQL prepare failed: ") + query.lastError().text());
        return false;
    }
    // Values bind positionally in list order, so they must follow the statement's ? placeholders
    // one for one.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        logLine(u"LocalBackend", QStringLiteral("SQL failed: ") + query.lastError().text());
        return false;
    }
    return true;
}

QVariant time(const QDateTime &value)
{
    // A typed qint64 null binds as SQL NULL; a valid time one second after the epoch binds as
    // 1000.
    return value.isValid() ? QVariant(value.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

QDateTime time(const QVariant &value)
{
    if (value.isNull())
        return {};
    // Read back as UTC, so a stored 1000 becomes one second past the epoch whatever the local time
    // zone.
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QVariant optionalTime(const std::optional<QDateTime> &value)
{
    return value ? time(*value) : QVariant(QMetaType::fromType<qint64>());
}

std::optional<QDateTime> optionalTime(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return time(value);
}

// Only a null QString is replaced; an empty but non-null string passes through unchanged.
QVariant notNull(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace tindrel::localbackend::sql
