// The banner in both resolutions, and the picture chosen for a screen.
#include "window/banner.h"

#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QTest>

class BannerTest : public QObject {
    Q_OBJECT
private slots:
    void picturesDecode_data();
    void picturesDecode();
    void pixmapForRatio_data();
    void pixmapForRatio();
    void labelFollowsItsScreen();
};

void BannerTest::picturesDecode_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1x") << QStringLiteral(":/morvane/banner.jpg") << QSize(415, 60);
    QTest::newRow("2x") << QStringLiteral(":/morvane/banner@2x.jpg") << QSize(830, 120);
}

void BannerTest::picturesDecode() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), size);
    QVERIFY(!picture.allGray());
}

void BannerTest::pixmapForRatio_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    // The picture the pixmap must be pixel for pixel; empty when it is resampled.
    QTest::addColumn<QString>("exactly");
    QTest::newRow("1") << 1.0 << QSize(415, 60) << QStringLiteral(":/morvane/banner.jpg");
    QTest::newRow("below 1") << 0.5 << QSize(415, 60) << QStringLiteral(":/morvane/banner.jpg");
    QTest::newRow("2") << 2.0 << QSize(830, 120) << QStringLiteral(":/morvane/banner@2x.jpg");
    QTest::newRow("1.25") << 1.25 << QSize(519, 75) << QString();
    QTest::newRow("1.5") << 1.5 << QSize(623, 90) << QString();
    QTest::newRow("3") << 3.0 << QSize(1245, 180) << QString();
}

void BannerTest::pixmapForRatio() {
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    QFETCH(QString, exactly);
    const QPixmap banner = BannerPixmap(ratio);
    QVERIFY(!banner.isNull());
    QCOMPARE(banner.size(), pixels);
    // Painted 1:1 on the screen's pixels, and always 415x60 to the layout.
    QCOMPARE(banner.devicePixelRatio(), ratio > 1.0 ? ratio : 1.0);
    const QSizeF logical = banner.deviceIndependentSize();
    QVERIFY2(qAbs(logical.width() - 415) < 1 && qAbs(logical.height() - 60) < 1,
             qPrintable(QStringLiteral("%1x%2").arg(logical.width()).arg(logical.height())));
    if (!exactly.isEmpty()) {
        const QImage expected = QImage(exactly).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(banner.toImage().convertToFormat(QImage::Format_RGB32), expected);
    }
}

// Run once as it is and once with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
void BannerTest::labelFollowsItsScreen() {
    QLabel label;
    SetBanner(&label);
    // Not decoded while the label is hidden: a banner may never show.
    QVERIFY(label.pixmap().isNull());
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const qreal ratio = label.devicePixelRatio();
    const QSize wanted = BannerPixmap(ratio).size();
    QCOMPARE(label.pixmap().size(), wanted);
    QCOMPARE(label.pixmap().devicePixelRatio(), ratio > 1.0 ? ratio : 1.0);

    // A picture for another screen is replaced when the label's window moves
    // to a screen, and when the label is shown.
    const QPixmap other = BannerPixmap(ratio > 1.0 ? 1.0 : 2.0);
    QVERIFY(other.size() != wanted);
    label.setPixmap(other);
    QEvent moved(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(&label, &moved);
    QCOMPARE(label.pixmap().size(), wanted);

    label.setPixmap(other);
    label.hide();
    label.show();
    QCOMPARE(label.pixmap().size(), wanted);

    SetBanner(&label);  // again: still one follower
    QCOMPARE(label.children().size(), 1);
}

QTEST_MAIN(BannerTest)
#include "banner_test.moc"
