#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tindrel::localbackend {

// One step of the schema's history. A database records the last step it took in
// PRAGMA user_version; at start-up every later step runs, in order, in one transaction.
struct Migration {
    int version = 0;
    QStringList statements;
};

// The steps in order; a new column or table is a new entry at the end, never an edit of
// an old one (databases that already took a step never see it again).
const QList<Migration> &migrations();
int latestSchemaVersion();

} // namespace tindrel::localbackend
