// Draws the application icon at every size and writes assets/app_icon.ico (and, with a second
// argument, one PNG per size into that folder). Run it after changing the drawing:
//   build/tools/make_app_icon assets/app_icon.ico
#include "app_icon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Drawing into images needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_app_icon OUTPUT.ico [PNG_FOLDER]\n");
        return 2;
    }
    QList<QImage> images;
    for (int size : appIconSizes())
        images.append(drawAppIcon(size));

    QFile ico(QString::fromLocal8Bit(argv[1]));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(encodeIco(images)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const QImage &image : images) {
            const QString name = QStringLiteral("%1x%1.png").arg(image.width());
            if (!image.save(folder.filePath(name))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.filePath(name)));
                return 1;
            }
        }
    }
    return 0;
}
