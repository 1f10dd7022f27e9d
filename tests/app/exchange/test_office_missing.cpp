// The programs without the office layer: neither the window nor zuvo-apply
// links an office library; with the layer's library unavailable the window
// starts and works, its spreadsheet buttons say the spreadsheet application is
// not installed, and zuvo-apply ends with status 2 and the same text.
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "sheet/exchange/staging.h"
#include "window_fixture.h"

using zuvo::exchange::kNoSpreadsheetApp;

class TestOfficeMissing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        admin_ = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin_);
    }

    // The loader's view of each program: no library of the office among
    // everything it loads at start.
    void programsLinkNoOfficeLibrary_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("window") << "hr_common_code";
        QTest::newRow("command-line apply") << "zuvo-apply";
        QTest::newRow("SQL tool") << "zuvo-sql";
    }
    void programsLinkNoOfficeLibrary() {
        QFETCH(QString, program);
        const auto r = testdb::run("/usr/bin/ldd", {testdb::bin(program)});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("libzuvo_dll.so"), qPrintable(r.out));
        QVERIFY2(!r.out.contains("libreoffice") && !r.out.contains("libuno_") && !r.out.contains("libzuvo_office"),
                 qPrintable(r.out));
    }

    // The layer's library missing: the window's inquiry works, both
    // spreadsheet buttons give the message and change nothing.
    void windowButtonsWithoutTheLayer() {
        qputenv("ZUVO_OFFICE_MODULE", dir_.filePath("no-such-library.so").toLocal8Bit());
        const QString book = dir_.filePath("codes.xlsx");
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        auto form = wintest::newForm();
        form->btnInquiryClick();
        QVERIFY(form->vtCd.recordCount() > 0);
        form->exportFolderOverride = dir_.path();
        wintest::Messages msgs;
        form->uploadFileOverride = book;
        form->btnExcelUpClick();
        form->btnExcelDownClick();
        QCOMPARE(msgs.texts, (QStringList{kNoSpreadsheetApp, kNoSpreadsheetApp}));
        QCOMPARE(form->vtCdValue.recordCount(), 0);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), QStringList{"codes.xlsx"});
    }

    // zuvo-apply with the layer's library missing or unloadable: status 2, the
    // message first on standard error, nothing on standard output.
    void applyWithoutTheLayer_data() {
        QTest::addColumn<QString>("module");
        QTest::newRow("library missing") << "no-such-library.so";
        QTest::newRow("not a library") << "codes.xlsx";
    }
    void applyWithoutTheLayer() {
        QFETCH(QString, module);
        const QString book = dir_.filePath("codes.xlsx");
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a workbook either");
        f.close();
        QProcessEnvironment env;
        env.insert("ZUVO_OFFICE_MODULE", dir_.filePath(module));
        const auto r = testdb::run("zuvo-shell", {"--", testdb::bin("zuvo-apply"), "--dry-run", book}, env);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith("zuvo-apply: " + kNoSpreadsheetApp + "\nzuvo-apply: "), qPrintable(r.err));
        QVERIFY2(r.err.contains(dir_.filePath(module)), qPrintable(r.err));
    }

private:
    std::unique_ptr<testdb::Admin> admin_;
    QTemporaryDir dir_;
};

QTEST_MAIN(TestOfficeMissing)
#include "test_office_missing.moc"
