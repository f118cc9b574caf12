/*
 * Helpers shared by the test programs: marking the process as a test host, picking folders under
 * TINDREL_TEST_KEEP_DIR where process output and database copies are kept, writing that output,
 * and running a child that is killed once it says it is ready. The folder helpers return an empty
 * string when the variable is unset or the folder cannot be made, and callers take empty to mean
 * nothing is kept.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

namespace tindrel::test {

void prepareTestHost()
{
    // The test-host marker (see DeviceIdentifier): services that own persistent stores
    // (keychain, device identifier) keep away from the user's real ones.
    qputenv("TINDREL_TEST_HOST", "1");
    QStandardPaths::setTestModeEnabled(true);
}

QString keptOutputFolder(const QString &kind)
{
    const QString root = qEnvironmentVariable("TINDREL_TEST_KEEP_DIR");
    if (root.isEmpty())
        return {};
    // The counter spans the whole process, so two calls with the same kind get distinct folders
    // ending in -1 and -2.
    static std::atomic_int count{0};
    const QString name = QStringLiteral("%1-%2-%3-%4")
                             .arg(kind, QCoreApplication::applicationName())
                             .arg(QCoreApplication::applicationPid())
                             .arg(++count);
    const QString folder = QDir(root).filePath(QStringLiteral("output/") + name);
    // mkpath also creates missing parent folders; failure gives the empty string.
    return QDir().mkpath(folder) ? folder : QString();
}

QString keptDatabaseFolder()
{
    const QString root = qEnvironmentVariable("TINDREL_TEST_KEEP_DIR");
    if (root.isEmpty())
        return {};
    const QString folder = QDir(root).filePath(QStringLiteral("databases"));
    return QDir().mkpath(folder) ? folder : QString();
}

void keepOutput(const QString &kind, const QByteArray &output)
{
    const QString folder = keptOutputFolder(kind);
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(QStringLiteral("output.log")));
    // WriteOnly truncates any earlier file; if opening fails, the output is dropped without a
    // warning.
    if (file.open(QIODevice::WriteOnly))
        file.write(output);
}

bool killWhileRunning(const QString &program, const QStringList &arguments, std::chrono::milliseconds delay)
{
    QProcess child;
    // The child's stderr goes to the test log, while stdout is read here to look for "ready".
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    bool ready = false;
    // Each wait lasts up to 30 s, so the loop ends once "ready" appears in a chunk or the child
    // stays silent for 30 s.
    while (!ready && child.waitForReadyRead(30000))
        ready = child.readAll().contains("ready");
    if (ready)
        QThread::msleep(static_cast<unsigned long>(delay.count()));
    // The child is killed even when it never became ready, and waitForFinished reaps it.
    child.kill();
    child.waitForFinished(30000);
    return ready;
}

} // namespace tindrel::test
