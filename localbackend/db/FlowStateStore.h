#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

struct FlowStateRecord {
    QString id;
    QString authCode;
    QString challenge;
    QString method;
    QString provider;
    QString redirectTo;
    QString userId; // empty until the sign-in page approved it
    QDateTime createdAt;
};

// Provider sign-ins in progress (PKCE and implicit flows).
class FlowStateStore {
public:
    explicit FlowStateStore(const QSqlDatabase &db) : m_db(db) {}

    bool insert(const FlowStateRecord &flow);
    std::optional<FlowStateRecord> byId(const QString &id);
    std::optional<FlowStateRecord> byCode(const QString &code);
    bool approve(const QString &id, const QString &userId);
    bool remove(const QString &id);
    // Forgets flows started before `cutoff`; returns how many.
    int pruneStartedBefore(const QDateTime &cutoff);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
