#include "ContractBackend.h"

#include <QJsonArray>

namespace tindrel::test {
namespace {

class LocalContractBackend : public ContractBackend {
public:
    bool start(QString *error) override { return m_backend.start(error); }
    QString name() const override { return QStringLiteral("local"); }
    BackendProcess &gateway() override { return m_backend; }
    TestAccount newAccount(const QString &prefix) override { return m_backend.newAccount(prefix); }

    bool setPlan(const TestAccount &account, const QString &plan, qint64 creditsTotal) override
    {
        QJsonObject body{{"email", account.email}, {"plan", plan}};
        if (creditsTotal >= 0)
            body.insert(QStringLiteral("credits_total"), creditsTotal);
        return m_backend.control(QStringLiteral("/billing/plan"), body).status == 200;
    }

private:
    BackendProcess m_backend;
};

} // namespace

std::unique_ptr<ContractBackend> ContractBackend::fromEnvironment()
{
    const QString wanted = qEnvironmentVariable("TINDREL_CONTRACT_BACKEND", QStringLiteral("local"));
    if (wanted == QLatin1String("local"))
        return std::make_unique<LocalContractBackend>();
    return nullptr;
}

void ContractBackend::queueTranscripts(const QStringList &texts, int delayMs)
{
    gateway().control(QStringLiteral("/transcripts"),
                      QJsonObject{{"texts", QJsonArray::fromStringList(texts)}, {"delay_ms", delayMs}});
}

} // namespace tindrel::test
