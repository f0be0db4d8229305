// The settings portal as a program of its own, for end-to-end tests on a session bus of their
// own: answers with the colour scheme given as its argument (0 none, 1 dark, 2 light), and
// switches to each number it reads on a line of its standard input, as a user would.
#include "fake_portal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool valid = arguments.size() == 2;
    const uint scheme = valid ? arguments.at(1).toUInt(&valid) : 0;
    if (!valid) {
        std::fprintf(stderr, "usage: %s COLOR_SCHEME\n", argv[0]);
        return 2;
    }
    FakePortal portal(scheme);
    if (!portal.start()) {
        std::fprintf(stderr, "no session bus, or the portal's name is taken\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&portal, &input] {
        char line[32];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            input.setEnabled(false); // the test closed its end; keep answering
            return;
        }
        line[got] = '\0';
        portal.changeColorScheme(uint(std::strtoul(line, nullptr, 10)));
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
