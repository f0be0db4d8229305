#include "app_icon.h"
#include "status_notifier_types.h"
#include "xembed_tray_icon.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

const auto iconPath = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/app_icon.ico");

// What QIcon draws of the file into a square of size at a device pixel ratio, on nothing.
QImage qtDrawn(const QString &path, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QIcon(path).paint(&painter, QRect(0, 0, size, size));
    painter.end();
    return pixmap.toImage();
}

// The first pixel where two images differ, or a null point.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("at %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return {};
}

} // namespace

class TrayIconImageTest : public QObject
{
    Q_OBJECT

private slots:
    // The XEmbed icon reads one image of the file for the size its tray gives it, and draws the
    // same pixels as QIcon does from every image of the file: the size picked, the scaling, the
    // placing, at every scale of the screen.
    void xembedIconAsQtDrawsIt_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        for (const int size : {16, 20, 22, 24, 28, 32, 40, 48, 64, 100, 256, 300}) {
            for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0})
                QTest::addRow("%d at %g", size, ratio) << size << ratio;
        }
    }
    void xembedIconAsQtDrawsIt()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        const QPixmap drawn = trayIconPixmap(iconPath, QSize(size, size), ratio);
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        const QImage reference = qtDrawn(iconPath, size, ratio);
        const QImage ours = drawn.toImage();
        QVERIFY2(firstDifference(ours, reference).isEmpty(),
                 qPrintable(firstDifference(ours, reference)));
        // Not empty: the tile's dark middle is there.
        QCOMPARE(qAlpha(ours.pixel(ours.width() / 2, ours.height() / 2)), 255);
    }

    // A file that is not there, or not an image, draws nothing rather than failing.
    void xembedIconWithoutAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString broken = dir.filePath(QStringLiteral("broken.ico"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an icon");
        file.close();
        for (const QString &path : {dir.filePath(QStringLiteral("missing.ico")), broken}) {
            const QImage drawn = trayIconPixmap(path, QSize(22, 22), 2).toImage();
            QCOMPARE(drawn.size(), QSize(44, 44));
            QCOMPARE(qAlpha(drawn.pixel(22, 22)), 0);
        }
    }

    // The StatusNotifierItem's images: one for every image of the file, each whole, every pixel
    // as A, R, G, B bytes, and no byte more.
    void itemImagesAreTheFilesImages()
    {
        const QList<SniImage> images = sniImages(iconPath);
        QImageReader reader(iconPath);
        QCOMPARE(images.size(), qsizetype(reader.imageCount()));
        QCOMPARE(images.size(), qsizetype(appIconSizes().size()));
        for (int i = 0; i < images.size(); ++i) {
            QVERIFY(i == 0 || reader.jumpToImage(i));
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            const SniImage &sni = images.at(i);
            QCOMPARE(QSize(sni.width, sni.height), image.size());
            QCOMPARE(sni.pixels.size(), qsizetype(image.width()) * image.height() * 4);
            QVERIFY2(sni.pixels.capacity() == sni.pixels.size(),
                     qPrintable(QStringLiteral("%1 bytes kept for %2")
                                    .arg(sni.pixels.capacity())
                                    .arg(sni.pixels.size())));
            const auto *bytes = reinterpret_cast<const uchar *>(sni.pixels.constData());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x, bytes += 4) {
                    const QRgb want = image.pixel(x, y);
                    if (qFromBigEndian<quint32>(bytes) != want)
                        QFAIL(qPrintable(QStringLiteral("image %1 at %2,%3").arg(i).arg(x).arg(y)));
                }
            }
        }
    }
};

QTEST_MAIN(TrayIconImageTest)
#include "test_tray_icon_image.moc"
