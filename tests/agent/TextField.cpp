// SPDX-License-Identifier: MIT
// A second application for the agent's tests: one window with one text field, whose text is
// written to OUTPUT each time it changes.
//
//   agent-text-field OUTPUT
#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TextField"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: agent-text-field OUTPUT\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Text field"));
    QObject::connect(&field, &QLineEdit::textChanged, &field, [output](const QString &text) {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
        }
    });
    field.resize(400, 60);
    field.show();
    return application.exec();
}
