// The window's thin system layer: the local date as a day number, and where
// the home page is found.
#include "platform/clock.h"
#include "platform/home.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void dayNumbers_data();
    void dayNumbers();
    void homePageFoundNextToProgram();
};

void PlatformTest::dayNumbers_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<qint64>("day");
    QTest::newRow("day zero") << QDate(1899, 12, 30) << qint64(0);
    QTest::newRow("first of 1900") << QDate(1900, 1, 1) << qint64(2);
    QTest::newRow("reveal day") << QDate(2011, 7, 26) << qint64(40750);
    QTest::newRow("day after") << QDate(2011, 7, 27) << qint64(40751);
}

void PlatformTest::dayNumbers() {
    QFETCH(QDate, date);
    QFETCH(qint64, day);
    QCOMPARE(platform::DayNumber(date), day);
}

void PlatformTest::homePageFoundNextToProgram() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Installed: <prefix>/bin/morvane and <prefix>/share/morvane/home/index.html.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("share/morvane/home")));
    QFile installed(root.filePath(QStringLiteral("share/morvane/home/index.html")));
    QVERIFY(installed.open(QIODevice::WriteOnly));
    installed.close();
    const QUrl page = platform::HomePage(root.filePath(QStringLiteral("bin")));
    QVERIFY(page.isLocalFile());
    QCOMPARE(QFileInfo(page.toLocalFile()).canonicalFilePath(), QFileInfo(installed).canonicalFilePath());

    // Build tree: home/index.html beside the program wins.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin/home")));
    QFile beside(root.filePath(QStringLiteral("bin/home/index.html")));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    QCOMPARE(platform::HomePage(root.filePath(QStringLiteral("bin"))).toLocalFile(),
             QFileInfo(beside).canonicalFilePath());
}

QTEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
