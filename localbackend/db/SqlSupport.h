#pragma once

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tindrel::localbackend::sql {

// Binds positional values and runs the statement; logs and reports failure.
bool run(QSqlQuery &query, const QString &statement, const QVariantList &values = {});

// Every time in the database is an INTEGER of UTC milliseconds since 1970; see the
// architecture notes. These convert at the table boundary, so records carry QDateTime.
QVariant time(const QDateTime &value);
QDateTime time(const QVariant &value);
QVariant optionalTime(const std::optional<QDateTime> &value);
std::optional<QDateTime> optionalTime(const QVariant &value);

// A null QString binds as SQL NULL; NOT NULL text columns get the empty text instead.
QVariant notNull(const QString &text);
// The empty text binds as SQL NULL.
QVariant nullable(const QString &text);
std::optional<QString> optionalText(const QVariant &value);

} // namespace tindrel::localbackend::sql
