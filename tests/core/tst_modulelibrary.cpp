// Modules loaded on first use: found where the build wrote them, their entry resolved, and a
// missing module or entry reported with a reason (the caller then falls back) instead of a crash.
#include "auth/SecretServiceKeychainModule.h"
#include "core/ModuleLibrary.h"

#include <QCoreApplication>
#include <QTest>

using namespace tindrel;

class TestModuleLibrary : public QObject {
    Q_OBJECT
private slots:
    // Each row names the file the loader looks for, the path the build wrote it to, the entry to
    // resolve, whether resolving must succeed and, when it must not, a fragment the error text has
    // to contain.
    void resolvesOrSaysWhyNot_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("buildPath");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("reason");
        const QString module = QStringLiteral(TINDREL_SECRET_SERVICE_MODULE);
        QTest::newRow("the built module") << QStringLiteral("libtindrel_secretservice.so") << module
                                          << QByteArray(createSecretServiceKeychainSymbol) << true << QString();
        QTest::newRow("an entry it does not have")
            << QStringLiteral("libtindrel_secretservice.so") << module << QByteArray("tindrel_no_such_entry") << false
            << QStringLiteral("tindrel_no_such_entry");
        QTest::newRow("no module anywhere")
            << QStringLiteral("libtindrel_missing.so") << QStringLiteral("/nonexistent/libtindrel_missing.so")
            << QByteArray(createSecretServiceKeychainSymbol) << false
            << QStringLiteral("the module libtindrel_missing.so is not installed");
        // The running test executable is given as the build path. The expected reason is only its
        // file name, so any error message that names that file passes.
        QTest::newRow("not a library") << QStringLiteral("tst_modulelibrary") << QCoreApplication::applicationFilePath()
                                       << QByteArray(createSecretServiceKeychainSymbol) << false
                                       << QStringLiteral("tst_modulelibrary");
    }

    void resolvesOrSaysWhyNot()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, buildPath);
        QFETCH(QByteArray, symbol);
        QFETCH(bool, resolved);
        QFETCH(QString, reason);
        // The QByteArray outlives the call, so the pointer from constData() stays valid and
        // null-terminated while the entry is looked up.
        const ModuleLibrary::Entry entry = ModuleLibrary::resolve(fileName, buildPath, symbol.constData());
        if (resolved) {
            // The loader's own error text becomes the failure message, so a broken build shows why
            // resolution failed.
            QVERIFY2(entry.function, qPrintable(entry.error));
            QVERIFY(entry.error.isEmpty());
            // A module of another build refuses to make a store.
            const auto create = reinterpret_cast<CreateSecretServiceKeychain>(entry.function);
            // The resolved address is cast to the factory type and really called. Passing a
            // version one above secretServiceKeychainVersion must return nullptr rather than a
            // store.
            QCOMPARE(create(secretServiceKeychainVersion + 1), nullptr);
        } else {
            QVERIFY(!entry.function);
            // A fragment match rather than equality lets the loader add its own detail around the
            // named module or entry.
            QVERIFY2(entry.error.contains(reason), qPrintable(entry.error));
        }
    }
};

QTEST_GUILESS_MAIN(TestModuleLibrary)
#include "tst_modulelibrary.moc"
