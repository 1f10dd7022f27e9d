// The LibreOffice session: headless start with its own profile, a Calc
// document written and read through UNO, and a clean end, twice in one process.
#include <QDir>
#include <QtTest>
#include <signal.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "sheet/uno/lo_session.h"

using namespace zuvo::uno;
using namespace css::uno;

class TestLoSession : public QObject {
    Q_OBJECT
private slots:
    void startWriteReadTerminate();
    void secondSessionInSameProcess();
};

static void roundTrip(LoSession& lo) {
    QVERIFY(lo.running());
    QVERIFY(!lo.visible());
    QVERIFY(lo.desktop().is());
    Sequence<css::beans::PropertyValue> args(1);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    Reference<css::frame::XComponentLoader> loader(lo.desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc =
        loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
    Reference<css::sheet::XSpreadsheetDocument> sdoc(doc, UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> sheets(sdoc->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    Reference<css::table::XCell> a1 = sheet->getCellByPosition(0, 0);
    Reference<css::table::XCell> b2 = sheet->getCellByPosition(1, 1);
    a1->setFormula(toOU(QStringLiteral("코드값")));
    b2->setValue(42.5);
    QCOMPARE(toQ(a1->getFormula()), QStringLiteral("코드값"));
    QCOMPARE(b2->getValue(), 42.5);
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

void TestLoSession::startWriteReadTerminate() {
    LoSession lo;
    lo.start();
    const QString profile = lo.profileDir();
    QVERIFY(QDir(profile + "/user").exists());
    const pid_t launcher = lo.launcherPid(), office = lo.officePid();
    QVERIFY(launcher > 0);
    QVERIFY(office > 0);
    roundTrip(lo);
    lo.terminate();
    QVERIFY(!lo.running());
    QVERIFY(kill(office, 0) != 0);
    QVERIFY(kill(launcher, 0) != 0);
    QVERIFY(!QDir(profile).exists());
}

void TestLoSession::secondSessionInSameProcess() {
    pid_t office = 0;
    {
        LoSession lo;
        lo.start();
        office = lo.officePid();
        roundTrip(lo);
    }  // destructor ends it
    QVERIFY(kill(office, 0) != 0);
}

QTEST_GUILESS_MAIN(TestLoSession)
#include "test_lo_session.moc"
