// Qt's own texts in Chinese once its catalogue is installed.
#include "platform/translations.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// A standard text of the text fields' context menu.
QString Undo() { return QCoreApplication::translate("QWidgetTextControl", "&Undo"); }

bool HasHan(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

}  // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void contextMenuTextsBecomeChinese();
    void missingCatalogueChangesNothing();
};

void TranslationsTest::contextMenuTextsBecomeChinese() {
    QCOMPARE(Undo(), QStringLiteral("&Undo"));
    std::unique_ptr<QTranslator> translator(platform::InstallQtChinese(*QCoreApplication::instance()));
    QVERIFY2(translator, qPrintable(QStringLiteral("qtbase_zh_CN not found in ") + platform::QtTranslationsPath()));
    QVERIFY2(HasHan(Undo()), qPrintable(Undo()));
    QVERIFY(HasHan(QCoreApplication::translate("QWidgetTextControl", "Select All")));
    translator.reset();  // uninstalls it
    QCOMPARE(Undo(), QStringLiteral("&Undo"));
}

void TranslationsTest::missingCatalogueChangesNothing() {
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QCOMPARE(platform::InstallQtChinese(*QCoreApplication::instance(), empty.path()), nullptr);
    QCOMPARE(Undo(), QStringLiteral("&Undo"));
    QVERIFY(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty());
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "translations_test.moc"
