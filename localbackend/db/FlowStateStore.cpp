/*
 * Maps rows of flow_states to FlowStateRecord. insert writes one row, and byId and byCode read one
 * back through the shared column list. approve fills in the user, while remove and
 * pruneStartedBefore delete rows by id or by age.
 */
#include "FlowStateStore.h"

#include "SqlSupport.h"

namespace tindrel::localbackend {
namespace {

// This order fixes the value indexes in read and the placeholders in insert, so the three must
// change together.
const QString columns = QStringLiteral("id, auth_code, challenge, method, provider, redirect_to, user_id, created_at");

FlowStateRecord read(const QSqlQuery &q)
{
    FlowStateRecord flow;
    flow.id = q.value(0).toString();
    flow.authCode = q.value(1).toString();
    flow.challenge = q.value(2).toString();
    flow.method = q.value(3).toString();
    flow.provider = q.value(4).toString();
    flow.redirectTo = q.value(5).toString();
    flow.userId = q.value(6).toString();
    flow.createdAt = sql::time(q.value(7));
    return flow;
}

} // namespace

bool FlowStateStore::insert(const FlowStateRecord &flow)
{
    QSqlQuery q(m_db);
    // auth_code is unique in the schema, so inserting a flow whose code is already in use fails
    // and returns false.
    return sql::run(
        q, QStringLiteral("INSERT INTO flow_states (") + columns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {flow.id, flow.authCode, sql::notNull(flow.challenge), sql::notNull(flow.method), sql::notNull(flow.provider),
         sql::notNull(flow.redirectTo), sql::nullable(flow.userId), sql::time(flow.createdAt)});
}

std::optional<FlowStateRecord> FlowStateStore::byId(const QString &id)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM flow_states WHERE id = ?"), {id})
        || !q.next())
        return std::nullopt;
    return read(q);
}

std::optional<FlowStateRecord> FlowStateStore::byCode(const QString &code)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM flow_states WHERE auth_code = ?"),
                  {code})
        || !q.next())
        return std::nullopt;
    return read(q);
}

// An id with no row updates nothing. Once foreign keys are on, a user id that names no user is
// refused by the reference on user_id.
bool FlowStateStore::approve(const QString &id, const QString &userId)
{
    QSqlQuery q(m_db);
    return sql::run(q, QStringLiteral("UPDATE flow_states SET user_id = ? WHERE id = ?"), {userId, id});
}

bool FlowStateStore::remove(const QString &id)
{
    QSqlQuery q(m_db);
    return sql::run(q, QStringLiteral("DELETE FROM flow_states WHERE id = ?"), {id});
}

int FlowStateStore::pruneStartedBefore(const QDateTime &cutoff)
{
    QSqlQuery q(m_db);
    // The comparison is strict: with a cutoff of 10:00, a flow started exactly at 10:00 is kept. A
    // failed delete reports 0.
    if (!sql::run(q, QStringLiteral("DELETE FROM flow_states WHERE created_at < ?"), {sql::time(cutoff)}))
        return 0;
    return q.numRowsAffected();
}

} // namespace tindrel::localbackend
