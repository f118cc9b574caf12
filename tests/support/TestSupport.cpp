#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace tindrel::test {

void prepareTestHost()
{
    // The test-host marker (see DeviceIdentifier): services that own persistent stores
    // (keychain, device identifier) keep away from the user's real ones.
    qputenv("TINDREL_TEST_HOST", "1");
    QStandardPaths::setTestModeEnabled(true);
}

bool killWhileRunning(const QString &program, const QStringList &arguments, std::chrono::milliseconds delay)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    bool ready = false;
    while (!ready && child.waitForReadyRead(30000))
        ready = child.readAll().contains("ready");
    if (ready)
        QThread::msleep(static_cast<unsigned long>(delay.count()));
    child.kill();
    child.waitForFinished(30000);
    return ready;
}

} // namespace tindrel::test
