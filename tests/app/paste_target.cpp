// Another X client for the auto-paste checks: one text field that takes the keyboard focus.
// Prints "ready" once its window is active, then "text:<contents>" after every change.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setObjectName(QStringLiteral("pasteTarget"));
    field.setAccessibleName(QStringLiteral("Paste target"));
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    field.setFocus();
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!field.isActiveWindow()) {
            field.activateWindow();
            return;
        }
        ready.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    ready.start(50);
    return QApplication::exec();
}
