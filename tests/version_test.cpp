// The window's caption and morvane-cli --version name the same version, each
// in its own form: "MorvaneV2.10.03" beside "morvane-cli 2.10.3".
#include "m_main.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Runs the command-line program as a child process, reads three numbers from its output, and
// compares the title of a window built in this process with the caption they give.
class VersionTest : public QObject {
    Q_OBJECT
private slots:
    void captionAgreesWithCli();
};

void VersionTest::captionAgreesWithCli() {
    QProcess cli;
    cli.start(QStringLiteral(MORVANE_CLI), {QStringLiteral("--version")});
    // False as well when the program could not start, or runs past the default 30 seconds.
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
    static const QRegularExpression form(QStringLiteral("^morvane-cli (\\d+)\\.(\\d+)\\.(\\d+)\\n$"));
    const QRegularExpressionMatch version = form.match(printed);
    QVERIFY2(version.hasMatch(), qPrintable(printed));

    Tm_main_frm::Services services;
    services.openUrl = [](const QUrl&) { return true; };
    // A fixed day, so that the window gets the same date on every run.
    services.today = [] { return QDate(2011, 7, 26); };
    const Tm_main_frm window(services);
    const QLatin1Char zero('0');
    // Minor and patch are padded to two digits, the major is not: 2.4.11 gives MorvaneV2.04.11.
    const QString expected = QStringLiteral("MorvaneV%1.%2.%3")
                                 .arg(version.captured(1).toInt())
                                 .arg(version.captured(2).toInt(), 2, 10, zero)
                                 .arg(version.captured(3).toInt(), 2, 10, zero);
    QCOMPARE(window.windowTitle(), expected);
}

QTEST_MAIN(VersionTest)
#include "version_test.moc"
