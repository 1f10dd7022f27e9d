// The main window on a real X display under a window manager, at the screen
// size and scale factor that ZUVO_TEST_SCREEN names ("1366x768@1",
// "1920x1080@1.5", "2560x1440@2"): the frame inside the available area with
// every control reachable, the status-bar hint shown whole, the remembered
// geometry, the keyboard, the close question, the busy panel while the server
// stays silent, and Qt's own buttons in Korean. A screenshot of the window
// goes to $ZUVO_STATE/screenshots.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/busy_wait.h"
#include "app/vt_model.h"
#include "app/zuvohr_utils.h"
#include "fault_proxy.h"
#include "window_fixture.h"
#include "x_display.h"

namespace {

// The screen a run of this test is made for, from ZUVO_TEST_SCREEN
// ("WIDTHxHEIGHT@SCALE"; 1366x768 at scale 1 when unset).
struct ScreenSetup {
    int width = 1366, height = 768;
    double scale = 1.0;
    QString name = QStringLiteral("1366x768@1");
};

ScreenSetup screenSetup() {
    ScreenSetup s;
    const QString text = qEnvironmentVariable("ZUVO_TEST_SCREEN", s.name);
    const QStringList sizeAndScale = text.split('@');
    const QStringList wh = sizeAndScale.value(0).split('x');
    s.width = wh.value(0).toInt();
    s.height = wh.value(1).toInt();
    s.scale = sizeAndScale.value(1, "1").toDouble();
    s.name = text;
    return s;
}

// The window manager's frame arrives after the window is mapped; while it is
// put on, the frame's geometry can read as empty for a moment.
bool framed(QWidget* w) {
    const QRect f = w->frameGeometry();
    return f.size() != w->size() && f.width() >= w->width() && f.height() >= w->height();
}
void waitForFrame(QWidget* w) {
    if (!QTest::qWaitFor([w] { return framed(w); }, 10000)) qWarning("no frame");
    QTest::qWait(600);  // the window places itself again once framed
    if (!QTest::qWaitFor([w] { return framed(w); }, 10000)) qWarning("no frame");
}

QRect globalRect(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

void searchAndRead(TForm1& f, const QString& search) {
    f.edtSearch->setText(search);
    f.btnInquiryClick();
}

}  // namespace

class TestWindowScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    std::unique_ptr<wintest::Messages> msgs;
    ScreenSetup setup = screenSetup();

    std::unique_ptr<TForm1> shownForm(bool firstRun = true) {
        std::unique_ptr<TForm1> f;
        if (firstRun) {
            f = wintest::newForm();
        } else {
            // A second start that keeps what the first one remembered.
            wintest::fillRecord();
            wintest::writeLaunchToken();
            f = std::make_unique<TForm1>();
        }
        f->show();
        f->activateWindow();
        if (!QTest::qWaitForWindowExposed(f.get())) qWarning("window not exposed");
        waitForFrame(f.get());
        return f;
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("HR공통코드관리");
        admin = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin);
        admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TSCR\\_%'");
        admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TSCR\\_%'");
        admin->exec(
            "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab,"
            " hr_admin_yn, hr_use_yn, hr_memo, mpst_code) VALUES"
            " ('TSCR_A', '화면시험 가', 2, 'A', 'N', 'Y', '메모\tA', '2017000001'),"
            " ('TSCR_B', '화면시험 나 😀', 3, 'B', 'N', 'Y', '', '2017000001')");
        admin->exec(
            "INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq,"
            " hr_use_yn, hr_memo) VALUES ('TSCR_A', 'V1', '하나', 1, 'Y', ''), ('TSCR_A', 'V2', '둘', 2, 'Y', '')");
    }
    void cleanupTestCase() {
        admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TSCR\\_%'");
        admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TSCR\\_%'");
        QFile::remove(TForm1::windowStateFile());
    }
    void init() { msgs = std::make_unique<wintest::Messages>(); }
    void cleanup() { msgs.reset(); }

    // The frame lies inside the available area, its title bar on the screen;
    // the toolbar, the search field, both editor boxes and the status bar are
    // inside the window; so at the smallest size too.
    void fitsTheScreen() {
        auto f = shownForm();
        QScreen* screen = f->screen();
        const QRect area = screen->availableGeometry();
        QCOMPARE(screen->geometry().size(), QSize(qRound(setup.width / setup.scale), qRound(setup.height / setup.scale)));
        const QRect frame = f->frameGeometry();
        // At a fractional scale a frame's edge may round to the next logical pixel.
        const int slack = setup.scale == qRound(setup.scale) ? 0 : 1;
        QVERIFY2(area.adjusted(-slack, -slack, slack, slack).contains(frame), qPrintable(QString("frame %1,%2 %3x%4 in %5x%6").arg(frame.x()).arg(frame.y())
                                                      .arg(frame.width()).arg(frame.height())
                                                      .arg(area.width()).arg(area.height())));
        QVERIFY(frame.top() >= area.top() - slack);
        // The smallest size fits common screens: 1280 x 680 logical pixels at most.
        const QSize border = frame.size() - f->size();
        QVERIFY(f->minimumWidth() + border.width() <= 1280);
        QVERIFY(f->minimumHeight() + border.height() <= 680);

        searchAndRead(*f, "TSCR_");
        QCOMPARE(f->vtCd.recordCount(), 2);
        QDir().mkpath(qEnvironmentVariable("ZUVO_STATE", QDir::tempPath()) + "/screenshots");
        QTest::qWait(300);
        const QString shot = qEnvironmentVariable("ZUVO_STATE", QDir::tempPath()) + "/screenshots/window-" +
                             QString(setup.name).replace('@', "-scale-") + ".png";
        QVERIFY(screen->grabWindow(0).save(shot));

        for (bool smallest : {false, true}) {
            if (smallest) {
                f->resize(f->minimumSize());
                QTest::qWait(300);
            }
            const QRect inside = globalRect(f.get());
            for (QWidget* w : {static_cast<QWidget*>(f->btnInquiry), static_cast<QWidget*>(f->btnClose),
                               static_cast<QWidget*>(f->edtSearch), static_cast<QWidget*>(f->grpCd),
                               static_cast<QWidget*>(f->grpCdValue), static_cast<QWidget*>(f->edtMemo1),
                               static_cast<QWidget*>(f->edtMemo2), static_cast<QWidget*>(f->lblStatusHint)}) {
                QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
                QVERIFY2(inside.contains(globalRect(w)), qPrintable(w->objectName()));
                QVERIFY2(area.contains(globalRect(w)), qPrintable(w->objectName()));
            }
            // The editor boxes keep their height: the grids give way.
            QCOMPARE(f->grpCd->height(), 144);
            QCOMPARE(f->grpCdValue->height(), 143);
        }
    }

    // The hint is shown whole, also beside a long line of the dry run's counts.
    void statusHintShownWhole() {
        auto f = shownForm();
        f->lblApplyPreview->setText(QString("일괄반영 미리보기: 신규 1건, 변경 1건, 동일 0건, 거부 9건 - 거부: ").repeated(4));
        QTest::qWait(200);
        QLabel* hint = f->lblStatusHint;
        QCOMPARE(hint->text(), QString("F1-도움말, F9-조회"));
        QVERIFY(hint->isVisible());
        QVERIFY2(hint->width() >= hint->fontMetrics().horizontalAdvance(hint->text()),
                 qPrintable(QString::number(hint->width())));
        QVERIFY(globalRect(f->statusBar()).contains(globalRect(hint)));
        QVERIFY(f->lblApplyPreview->isVisible());
        QVERIFY(globalRect(hint).right() < globalRect(f->lblApplyPreview).left() + 1);
    }

    // Size, place, splitter and column widths come back on the next start.
    void remembersGeometry() {
        QSize size;
        QList<int> splitter;
        int column = 0;
        {
            auto f = shownForm();
            const QRect area = f->screen()->availableGeometry();
            f->resize(f->minimumWidth() + 20, f->minimumHeight() + 10);
            f->move(area.topLeft() + QPoint(0, 0));
            QTest::qWait(300);
            f->Splitter1->setSizes({400, f->Splitter1->width() - 400});
            f->grdCdValue->setColumnWidth(1, 233);
            QTest::qWait(100);
            size = f->size();
            splitter = f->Splitter1->sizes();
            column = f->grdCdValue->columnWidth(1);
            f->close();
        }
        QVERIFY(QFile::exists(TForm1::windowStateFile()));
        auto g = shownForm(false);
        // At a fractional scale the frame's margins, and the size limits made
        // from them, round differently from one start to the next.
        const int slack = setup.scale == qRound(setup.scale) ? 0 : 2;
        QVERIFY2(qAbs(g->width() - size.width()) <= slack && qAbs(g->height() - size.height()) <= slack,
                 qPrintable(QString("%1x%2, was %3x%4").arg(g->width()).arg(g->height()).arg(size.width()).arg(size.height())));
        QCOMPARE(g->Splitter1->sizes().value(0), splitter.value(0));  // the group panel; the value panel takes the rest
        QVERIFY(qAbs(g->Splitter1->sizes().value(1) - splitter.value(1)) <= slack);
        QCOMPARE(g->grdCdValue->columnWidth(1), column);
        QCOMPARE(column, 233);
        QVERIFY(QTest::qWaitFor([&] { return framed(g.get()); }, 10000));
        const QRect frame = g->frameGeometry(), area = g->screen()->availableGeometry();
        QVERIFY2(area.adjusted(-slack, -slack, slack, slack).contains(frame),
                 qPrintable(QString("frame %1,%2 %3x%4 in %5x%6").arg(frame.x()).arg(frame.y()).arg(frame.width())
                                .arg(frame.height()).arg(area.width()).arg(area.height())));
    }

    // Tab leaves a grid; 등록 puts the focus in the first field; Escape
    // cancels; Ctrl+F goes to the search; Ctrl+C copies the selected rows
    // with their headings.
    void keyboard() {
        auto f = shownForm();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        searchAndRead(*f, "TSCR_");
        f->grdCd->setFocus();
        QTRY_VERIFY(f->grdCd->hasFocus());
        const QString current = f->vtCd.text("hr_code_id");
        QTest::keyClick(f->grdCd, Qt::Key_Tab);
        QTRY_VERIFY(!f->grdCd->hasFocus());
        QCOMPARE(f->vtCd.text("hr_code_id"), current);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QCOMPARE(f->panelMode, int(GroupInsert));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->edtId));
        QTest::keyClick(f->edtId, Qt::Key_Escape);
        QCOMPARE(f->panelMode, int(GroupBrowse));

        QTest::keyClick(f->grdCd, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->edtSearch));

        f->grdCd->setFocus();
        f->grdCd->selectAll();
        QTest::keyClick(f->grdCd, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.value(0), QString("코드ID\t코드명\t코드값형식\t코드값길이\t관리자권한\t사용유무\t메모\t최종변경사원\t최종변경일시"));
        QCOMPARE(lines.size(), 4);  // headings, two rows, the final line break
        QVERIFY2(lines.value(1).startsWith("TSCR_A\t화면시험 가\tA\t2\tN\tY\t메모 A\t"), qPrintable(lines.value(1)));
        QVERIFY2(lines.value(2).startsWith("TSCR_B\t화면시험 나 😀\tB\t3\t"), qPrintable(lines.value(2)));
    }

    // A click on a heading orders the rows, the next one the other way; the
    // current group and its values stay.
    void headingSorts() {
        auto f = shownForm();
        searchAndRead(*f, "TSCR_");
        f->vtCd.moveTo(0);  // TSCR_A with its two values
        QCOMPARE(f->vtCd.text("hr_code_id"), QString("TSCR_A"));
        QCOMPARE(f->vtCdValue.recordCount(), 2);
        QHeaderView* header = f->grdCd->horizontalHeader();
        const int lengthColumn = f->grdviCd->columnOf("hr_code_value_length");
        const QPoint at(header->sectionViewportPosition(lengthColumn) + 10, header->height() / 2);
        const auto ids = [&] {
            QStringList out;
            for (int r = 0; r < f->vtCd.recordCount(); ++r)
                out << f->vtCd.valueAt(r, f->vtCd.fieldIndex("hr_code_id")).toString();
            return out;
        };
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(ids(), (QStringList{"TSCR_A", "TSCR_B"}));  // lengths 2, 3
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(ids(), (QStringList{"TSCR_B", "TSCR_A"}));
        QCOMPARE(f->vtCd.text("hr_code_id"), QString("TSCR_A"));
        QCOMPARE(f->vtCd.recNo(), 1);
        QCOMPARE(f->grdCd->currentIndex().row(), 1);
        QCOMPARE(f->vtCdValue.recordCount(), 2);
        QCOMPARE(f->edtId->text(), QString("TSCR_A"));
    }

    // Closing in an edit mode with typed changes asks; No keeps the window,
    // Yes closes it. Without changes, no question.
    void closeQuestion_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("changed, No keeps the window") << true << int(zuvo::ui::No) << false;
        QTest::newRow("changed, Yes closes") << true << int(zuvo::ui::Yes) << true;
        QTest::newRow("unchanged closes without asking") << false << int(zuvo::ui::No) << true;
    }
    void closeQuestion() {
        QFETCH(bool, typed);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        auto f = shownForm();
        searchAndRead(*f, "TSCR_A");
        f->btnUpdate->click();
        QCOMPARE(f->panelMode, int(GroupUpdate));
        if (typed) f->edtName->setText("고친 이름");
        msgs->answer = [answer](const zuvo::ui::MessageRequest&) { return zuvo::ui::Button(answer); };
        f->btnClose->click();
        QCOMPARE(msgs->texts, typed ? QStringList{"입력 중인 내용이 저장되지 않았습니다.\r무시하고 종료하시겠습니까?"}
                                    : QStringList{});
        QCOMPARE(!f->isVisible(), closed);
    }

    // While the server stays silent the window repaints, shows the busy panel
    // within half a second, holds input to the form and offers 취소 after two
    // seconds, which ends the read as a failure.
    void busyWhileServerSilent() {
        auto f = shownForm();
        searchAndRead(*f, "TSCR_A");
        testdb::FaultProxy proxy("127.0.0.1", qEnvironmentVariableIntValue("ZUVO_DB_PORT"));
        const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy.port()));
        f->gateway.dropKeptLinks();
        proxy.arm(testdb::FaultProxy::Action::Freeze, "SELECT hr_code_id, hr_code_id_name");

        struct Seen {
            bool panelAt500 = false, cancelAt500 = true, cancelAt2300 = false, insertHeld = false;
            int paints = 0;
        } seen;
        struct PaintCount : QObject {
            int* n;
            explicit PaintCount(int* c) : n(c) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*n;
                return false;
            }
        } paintCount(&seen.paints);
        f->grdCd->viewport()->installEventFilter(&paintCount);
        QTimer::singleShot(500, f.get(), [&] {
            seen.panelAt500 = f->busyWait->panel()->isVisible();
            seen.cancelAt500 = f->busyWait->cancelButton()->isVisible();
            seen.paints = 0;
            f->grdCd->viewport()->update();
            QTest::mouseClick(f->btnInsert, Qt::LeftButton);  // held: no insert mode
            seen.insertHeld = f->panelMode != GroupInsert;
        });
        QTimer::singleShot(2300, f.get(), [&] {
            seen.cancelAt2300 = f->busyWait->cancelButton()->isVisible();
            QTest::mouseClick(f->busyWait->cancelButton(), Qt::LeftButton);
        });
        QElapsedTimer t;
        t.start();
        searchAndRead(*f, "TSCR_B");
        const qint64 ms = t.elapsed();
        qputenv("ZUVO_DB_PORT", serverPort);
        f->grdCd->viewport()->removeEventFilter(&paintCount);

        QVERIFY(proxy.fired());
        QVERIFY(seen.panelAt500);
        QVERIFY(!seen.cancelAt500);
        QVERIFY(seen.paints > 0);
        QVERIFY(seen.insertHeld);
        QVERIFY(seen.cancelAt2300);
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));  // the link's own time-out is 15 s
        // Said plainly first: cancelled, nothing saved; then the system's own message.
        QCOMPARE(msgs->texts,
                 QStringList{"서버의 응답을 기다리다 취소하였습니다. 저장된 내용은 없습니다.\r\n\r\n"
                             "오류가 발생하였습니다. [X:20170424b: 2175:사용자가 대기를 취소하였습니다.] (ERR : 631)"});
        QVERIFY(!f->busyWait->panel()->isVisible());
        // The window works again: the next read succeeds on the server itself.
        f->gateway.dropKeptLinks();
        msgs->clear();
        searchAndRead(*f, "TSCR_B");
        QCOMPARE(f->vtCd.recordCount(), 1);
        QCOMPARE(f->edtId->text(), QString("TSCR_B"));
    }

    // Every F9 press on the display is one inquiry, also when the key's
    // release arrives while the inquiry still waits for a slow server (the
    // busy wait holds that release back from the form).
    void everyF9PressInquires() {
        auto f = shownForm();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        testdb::FaultProxy proxy("127.0.0.1", qEnvironmentVariableIntValue("ZUVO_DB_PORT"));
        const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy.port()));
        f->gateway.dropKeptLinks();
        proxy.setDelay(120);
        f->grdCd->setFocus();
        QTRY_VERIFY(f->grdCd->hasFocus());
        const QByteArray inquiry = "SELECT hr_code_id, hr_code_id_name";
        const int presses = 8;
        int made = 0;
        for (int i = 0; i < presses; ++i) {
            QVERIFY(QTest::qWaitFor([&] { return !f->busyWait->busy(); }, 5000));
            QTest::qWait(150);
            const int before = proxy.statementsSeen(inquiry);
            QVERIFY(QProcess::startDetached("xdotool", {"key", "F9"}));
            if (QTest::qWaitFor([&] { return proxy.statementsSeen(inquiry) > before; }, 4000)) ++made;
        }
        QVERIFY(QTest::qWaitFor([&] { return !f->busyWait->busy(); }, 5000));
        qputenv("ZUVO_DB_PORT", serverPort);
        f->gateway.dropKeptLinks();
        QCOMPARE(made, presses);
        QCOMPARE(proxy.statementsSeen(inquiry), presses);
        QCOMPARE(msgs->texts, QStringList{});
    }

    // Qt's own dialogs speak Korean.
    void koreanDialogButtons() {
        QMessageBox box(QMessageBox::Question, "t", "t", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("예(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QString("아니요(&N)"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("취소"));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Open);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QString("확인"));
        QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QString("열기"));
    }
};

int main(int argc, char** argv) {
    const ScreenSetup setup = screenSetup();
    testdb::XDisplay x(setup.width, setup.height, setup.scale);
    QApplication app(argc, argv);
    if (!zuvo::loadKoreanQtTranslations()) qFatal("Qt's Korean translations are not installed");
    zuvo::addEmojiFallback();
    TestWindowScreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_window_screen.moc"
