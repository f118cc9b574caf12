// Writes one of two values over and over until it is killed, so tests can kill it mid-write
// and check that what it leaves behind is whole.
//   killed_writer keychain <folder>      the file keychain store's item ("svc", "acct")
//   killed_writer preferences <file>     the settings file's "transcript" key
#include "auth/FileKeychainPrimitives.h"
#include "core/SettingsPreferences.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Sizes that differ, so a torn write cannot pass for either value.
QByteArray value(int round)
{
    return round % 2 == 0 ? QByteArray(qsizetype{48} * 1024, 'a') : QByteArray(qsizetype{160} * 1024, 'b');
}

void announceReady()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return 2;
    if (args[1] == QLatin1String("keychain")) {
        tindrel::FileKeychainPrimitives store(args[2]);
        store.add(QStringLiteral("svc"), QStringLiteral("acct"), value(0));
        announceReady();
        for (int round = 1;; ++round)
            store.update(QStringLiteral("svc"), QStringLiteral("acct"), value(round));
    }
    if (args[1] == QLatin1String("preferences")) {
        tindrel::SettingsPreferences prefs(args[2]);
        prefs.setValue(QStringLiteral("transcript"), QString::fromLatin1(value(0)));
        prefs.flush();
        announceReady();
        for (int round = 1;; ++round) {
            prefs.setValue(QStringLiteral("transcript"), QString::fromLatin1(value(round)));
            prefs.flush();
        }
    }
    return 2;
}
