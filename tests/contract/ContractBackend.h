#pragma once

#include "support/BackendProcess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tindrel::test {

// The backend a contract test talks to, chosen by the environment variable
// TINDREL_CONTRACT_BACKEND: "local" (the default: tindrel-localbackend on its own) or
// "deployable" (the functions of supabase/ served by Deno over PostgreSQL, behind the local
// backend, which stands in for the hosted gateway, Auth and Storage). Tests see one base URL
// and one anonymous key either way; the few set-up steps that reach past the HTTP contract
// (an account's plan or credits) go where each backend keeps them.
class ContractBackend {
public:
    // What the billing provider signs its webhooks with, in both backends.
    static constexpr const char *webhookSecret = "contract-webhook-secret";

    virtual ~ContractBackend() = default;

    static std::unique_ptr<ContractBackend> fromEnvironment();

    virtual bool start(QString *error) = 0;
    // "local" or "deployable".
    virtual QString name() const = 0;
    // The gateway the client talks to (and its test controls: accounts, queued transcripts).
    virtual BackendProcess &gateway() = 0;

    // A new account with a fresh session.
    virtual TestAccount newAccount(const QString &prefix) = 0;
    // Puts the account on `plan` ("free", "monthly", …) with `creditsTotal` credits a period
    // (negative: the plan's own allowance).
    virtual bool setPlan(const TestAccount &account, const QString &plan, qint64 creditsTotal = -1) = 0;
    // The next transcriptions answer these texts, `delayMs` after they were asked for.
    void queueTranscripts(const QStringList &texts, int delayMs = 0);
};

} // namespace tindrel::test
