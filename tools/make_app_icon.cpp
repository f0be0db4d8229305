// Draws the application icon. With an output file it writes the icon file, one image per size
// it carries; run it so after changing the drawing:
//   build/app/make_app_icon assets/app_icon.ico
// With --png-dir it writes SIZExSIZE.png for each of --sizes (by default the icon file's sizes)
// into that folder, and with --svg the scalable icon, the same drawing; the build makes the
// desktop's icons so.
#include "app_icon.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "make_app_icon: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing into images needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the application icon."));
    parser.addHelpOption();
    const QCommandLineOption pngDirOption(QStringLiteral("png-dir"),
                                          QStringLiteral("Write one PNG per size into <folder>."),
                                          QStringLiteral("folder"));
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Comma-separated PNG sizes in pixels."),
                                         QStringLiteral("list"));
    const QCommandLineOption svgOption(QStringLiteral("svg"),
                                       QStringLiteral("Write the scalable icon to <file>."),
                                       QStringLiteral("file"));
    parser.addOption(pngDirOption);
    parser.addOption(sizesOption);
    parser.addOption(svgOption);
    parser.addPositionalArgument(QStringLiteral("output.ico"),
                                 QStringLiteral("The icon file to write."),
                                 QStringLiteral("[output.ico]"));
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 ||
        (positional.isEmpty() && !parser.isSet(pngDirOption) && !parser.isSet(svgOption)) ||
        (parser.isSet(sizesOption) && !parser.isSet(pngDirOption))) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }

    if (!positional.isEmpty()) {
        QList<QImage> images;
        for (int size : appIconSizes())
            images.append(drawAppIcon(size));
        QFile ico(positional.first());
        if (!ico.open(QIODevice::WriteOnly) || ico.write(encodeIco(images)) < 0)
            return fail(QStringLiteral("cannot write %1").arg(ico.fileName()));
    }

    if (parser.isSet(pngDirOption)) {
        QList<int> sizes = appIconSizes();
        if (parser.isSet(sizesOption)) {
            sizes.clear();
            for (const QString &item : parser.value(sizesOption).split(QLatin1Char(','))) {
                bool ok = false;
                const int size = item.trimmed().toInt(&ok);
                // Beyond 1024 pixels no desktop asks for a raster icon.
                if (!ok || size < 1 || size > 1024)
                    return fail(QStringLiteral("not a size: \"%1\"").arg(item));
                sizes.append(size);
            }
        }
        const QDir folder(parser.value(pngDirOption));
        if (!folder.exists())
            return fail(QStringLiteral("no folder %1").arg(folder.path()));
        for (int size : std::as_const(sizes)) {
            const QString path = folder.filePath(QStringLiteral("%1x%1.png").arg(size));
            if (!drawAppIcon(size).save(path, "PNG"))
                return fail(QStringLiteral("cannot write %1").arg(path));
        }
    }
    if (parser.isSet(svgOption)) {
        QFile svg(parser.value(svgOption));
        if (!svg.open(QIODevice::WriteOnly) || svg.write(appIconSvg()) < 0)
            return fail(QStringLiteral("cannot write %1").arg(svg.fileName()));
    }
    return 0;
}
