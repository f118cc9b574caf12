// The consent dialog of the UI answers the authorizer, and only real answers are remembered.
#include "capture/ConsentMicrophonePermissionAuthorizer.h"
#include "core/MemoryPreferences.h"
#include "support/TestSupport.h"
#include "ui/MicrophoneConsentDialog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

using namespace tindrel;

// Each row opens the dialog through the authorizer, answers it, and checks both the returned grant
// and what was stored under "microphoneConsent".
class TestMicrophoneConsentDialog : public QObject {
    Q_OBJECT
private slots:
    void answerIsRemembered_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QVariant>("remembered");
        QTest::newRow("allow") << "allow" << true << QVariant(QStringLiteral("authorized"));
        QTest::newRow("don't allow") << "deny" << false << QVariant(QStringLiteral("denied"));
        // Escape counts as a refusal and is stored as "denied", the same as the explicit button.
        QTest::newRow("escape") << "escape" << false << QVariant(QStringLiteral("denied"));
    }

    void answerIsRemembered()
    {
        QFETCH(QString, action);
        QFETCH(bool, granted);
        QFETCH(QVariant, remembered);
        MemoryPreferences preferences;
        auto dialog = std::make_shared<MicrophoneConsentDialog>();
        // The dialog is shared with the authorizer so the test keeps a handle to reach the message
        // box it shows.
        ConsentMicrophonePermissionAuthorizer authorizer(preferences, dialog);

        // The box is expected to exist right after the request is made, before the task is run.
        auto request = authorizer.requestAccess();
        QMessageBox *box = dialog->currentDialog();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->buttons().size(), 2);
        QVERIFY(!box->text().isEmpty());
        if (action == u"escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Buttons are found by their visible text among the box's two buttons.
            const QString label = action == u"allow" ? QStringLiteral("Allow") : QStringLiteral("Don't Allow");
            QAbstractButton *button = nullptr;
            for (QAbstractButton *candidate : box->buttons()) {
                if (candidate->text() == label)
                    button = candidate;
            }
            QVERIFY(button);
            button->click();
        }
        // Runs the request to its end after the answer was given, so the result is already
        // decided.
        const auto outcome = test::run(std::move(request));
        QCOMPARE(outcome.get(), granted);
        // Only real answers reach this point; the stored value mirrors the grant.
        QCOMPARE(preferences.value(QStringLiteral("microphoneConsent")), remembered);
        // Polled, because the dialog may be released after the answer is delivered.
        QTRY_VERIFY(!dialog->currentDialog());
    }
};

TINDREL_TEST_MAIN(TestMicrophoneConsentDialog)
#include "tst_microphoneconsentdialog.moc"
