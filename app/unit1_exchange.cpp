// Spreadsheet upload, bulk apply of staged values and export of the group grid.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "app/unit1.h"
#include "app/vt_model.h"
#include "history/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/msgbox.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/code_sql.h"
#include "sheet/exchange/export_table.h"
#include "sheet/exchange/staging.h"
#include "sheet/exchange/office_layer.h"
#include "sheet/exchange/upload_workbook.h"

using namespace zuvo::exchange;

namespace {

// The busy cursor for the life of a handler, restored on every way out.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { restore(); }
    void restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

// The office layer, or null after the message of a missing spreadsheet
// application (the loader's reason goes to standard error for whoever looks).
OfficeLayer* officeOrTell(BusyCursor& busy) {
    QString why;
    OfficeLayer* office = officeLayer(&why);
    if (!office) {
        qWarning("office layer: %s", qUtf8Printable(why));
        busy.restore();
        zuvo::ui::showMessage(kNoSpreadsheetApp);
    }
    return office;
}

// Tells how an office call ended; true when it was done.
bool officeDone(const OfficeOutcome& o, BusyCursor& busy) {
    if (o.status == OfficeOutcome::Done) return true;
    busy.restore();
    if (o.status == OfficeOutcome::NoOffice)
        zuvo::ui::showMessage(kNoSpreadsheetApp);
    else
        zuvo::ui::showMessage(o.error, zuvo::ui::Icon::Error);
    return false;
}

// The bulk apply's progress: rows done of rows total in a window-modal
// dialog with a cancel button (the window keeps painting), and its lines for
// the group log, handed on in batches with the progress: a few updates a
// second keep the window painting without costing each row.
class ApplyProgress {
public:
    using Flush = std::function<void(const QStringList& lines)>;
    ApplyProgress(QWidget* parent, int total, Flush flush)
        : dialog_(QStringLiteral("코드값 일괄반영 0 / %1").arg(total), QStringLiteral("취소"), 0, total, parent),
          total_(total),
          flush_(std::move(flush)) {
        dialog_.setWindowTitle(QStringLiteral("코드값일괄반영"));
        dialog_.setWindowModality(Qt::WindowModal);
        // Cancel stops after the run of rows being written; the rows before it stay written.
        dialog_.setMinimumDuration(300);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
        sinceShown_.start();
    }
    void log(const QStringList& lines) { lines_ << lines; }
    void log(const QString& line) { lines_ << line; }
    // One row more done; shown (with the lines so far) a few times a second
    // and at the last row.
    void advance() {
        ++done_;
        if (done_ < total_ && sinceShown_.elapsed() < 40) return;
        sinceShown_.restart();
        flush();
        dialog_.setLabelText(QStringLiteral("코드값 일괄반영 %1 / %2").arg(done_).arg(total_));
        dialog_.setValue(done_);
    }
    int done() const { return done_; }
    bool wasCanceled() const { return dialog_.wasCanceled(); }
    // The lines left go to the log and the dialog closes.
    void finish() {
        flush();
        dialog_.close();
    }

private:
    void flush() {
        flush_(lines_);
        lines_.clear();
    }
    QProgressDialog dialog_;
    const int total_;
    Flush flush_;
    QStringList lines_;
    int done_ = 0;
    QElapsedTimer sinceShown_;
};

}  // namespace

void TForm1::btnExcelUpClick() {
    // The file to upload (OpenDialog1: no filter, no title of its own).
    const QString file = !uploadFileOverride.isEmpty() ? uploadFileOverride
                                                       : QFileDialog::getOpenFileName(this, QString(), fileDialogFolder());
    if (uploadFileOverride.isEmpty()) rememberFileDialogFolder(file);
    if (file.isEmpty()) return;

    BusyCursor busy;
    OfficeLayer* office = officeOrTell(busy);
    if (!office) return;
    // A hidden instance of our own: open hidden, used range, then all cells
    // in one block instead of one remote call per cell (the texts are the
    // same); the instance ends before the call returns. The office works on
    // a thread of its own while the window goes on repainting; every call to
    // it is bounded, so the wait ends with the read or its failure.
    UploadBlock block;
    OfficeOutcome read;
    {
        QEventLoop wait;
        std::thread reader([&] {
            read = office->readUpload(file, block);
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        reader.join();
    }
    if (!officeDone(read, busy)) return;

    // Stage into vtCdValue; many rows without a code id or code value cost
    // one question for all of them.
    const auto skipQuestion = [](const QString& question) {
        return zuvo::ui::ask(question, zuvo::ui::No | zuvo::ui::Ok, zuvo::ui::Ok, zuvo::ui::Icon::Question) ==
               zuvo::ui::Ok;
    };
    const StagingOutcome outcome = stageUploadBlock(
        vtCdValue, block,
        [&](BlankCell which) { return skipQuestion(which == BlankCell::CodeId ? kAskBlankCodeId : kAskBlankCodeValue); },
        [&](int count, const QList<int>& firstRows) { return skipQuestion(askSkipManyText(count, firstRows)); });
    busy.restore();
    if (outcome.tableTouched) {
        stagedSheetRows = outcome.sheetRows;
        markUnseenRows(outcome);
        // What was staged, skipped and left to other groups, in the value log and the status bar.
        const QString summary =
            uploadSummaryText(outcome, int(vtCdValue.allRows().size()) - vtCdValue.recordCount());
        logLine(Memo2, summary);
        if (lblApplyPreview) {
            lblApplyPreview->setText(summary);
            lblApplyPreview->setToolTip(summary);
        }
    }
    switch (outcome.status) {
    case StagingOutcome::Cancelled:
        zuvo::ui::showMessage(kUploadCancelled);
        return;
    case StagingOutcome::Failed:
        zuvo::ui::showMessage(outcome.error, zuvo::ui::Icon::Error);
        return;
    case StagingOutcome::Finished:
        break;
    }
    // Staged rows can be applied.
    if (vtCdValue.recordCount() > 0 && btnApply) btnApply->setEnabled(true);
}

void TForm1::markUnseenRows(const StagingOutcome& outcome) {
    if (!grdviCdValue) return;
    if (outcome.hiddenRows.empty() && outcome.filteredRows.empty()) {
        grdviCdValue->setRowNote({});
        return;
    }
    // The staged rows the sheet does not show, by their place in the staging
    // table; the note holds while the table holds those staged rows.
    std::vector<QString> notes(outcome.sheetRows.size());
    for (size_t i = 0; i < outcome.sheetRows.size(); ++i) {
        const int r = outcome.sheetRows[i];
        if (std::binary_search(outcome.hiddenRows.begin(), outcome.hiddenRows.end(), r))
            notes[i] = QStringLiteral("시트에서 숨긴 행입니다(%1행)").arg(r);
        else if (std::binary_search(outcome.filteredRows.begin(), outcome.filteredRows.end(), r))
            notes[i] = QStringLiteral("시트에서 필터로 가린 행입니다(%1행)").arg(r);
    }
    grdviCdValue->setRowNote([this, notes = std::move(notes)](int row) {
        if (vtCdValue.allRows().size() != notes.size()) return QString();
        const int at = vtCdValue.rowIndexAt(row);
        return at >= 0 && size_t(at) < notes.size() ? notes[size_t(at)] : QString();
    });
}

void TForm1::btnApplyClick() {
    const int total = vtCdValue.recordCount();
    if (total == 0) {
        zuvo::ui::showMessage(kApplyNothingStaged);
        return;
    }
    // The plan reads the write host's latest state (a replica first catches
    // up with it), so it never plans from stale rows. What the apply will do
    // is decided before the question; the walk below carries out exactly this plan.
    zuvo::readFromLatest(db_zuvohr, qrysql);
    previewApply();
    if (!applyPreview.complete()) {
        // Nothing is written when a row's decision could not be read.
        ashStr = applyPreview.failedRead;
        zuvo::ui::showMessage("오류가 발생하였습니다.[" + ashStr + "](ERR:코드값 중복확인(2))");
        return;
    }
    if (zuvo::ui::ask(kApplyQuestion, zuvo::ui::Yes | zuvo::ui::No, zuvo::ui::Yes, zuvo::ui::Icon::Question) !=
        zuvo::ui::Yes) {
        zuvo::ui::showMessage(kApplyCancelled);
        return;
    }
    ApplyPlan plan = applyPreview;
    const int otherGroups = int(vtCdValue.allRows().size()) - total;

    // The grids and the value boxes follow the walk with the logs, not at
    // every row: their widget work per row cost more than the row's write.
    setViewSyncDeferred(true);
    const auto followAgain = qScopeGuard([this] { setViewSyncDeferred(false); });
    ApplyProgress progress(this, total, [this](const QStringList& lines) {
        syncPendingViews();
        if (!lines.isEmpty()) logLine(Memo1, lines.join(QLatin1Char('\n')));
    });

    // Every planned row in staging order: unchanged ones are skipped, refused
    // ones listed with their reason, the others written; a failed write is
    // listed and the walk goes on.
    ApplyTally tally;
    vtCdValue.first();
    const RowsSend sendMany = [&](const QStringList& sql, QStringList& out) {
        return zuvo::MySQL_UpDelMany(db_zuvohr, qrysql, sql, out);
    };
    const GroupRead reread = applyRead();
    // The rows go in runs of kRowsPerTrip: the new and changed rows of a run
    // in one round trip, a cancel between runs.
    for (size_t at = 0; at < plan.rows.size() && !vtCdValue.eof();) {
        if (progress.wasCanceled()) {
            const StagedValue& next = plan.rows[at].staged;
            progress.log(QStringLiteral("코드값일괄반영 중단: %1 / %2 행 처리 후 중단되었습니다 (다음 행 %3-%4 부터 반영되지 않았습니다)")
                             .arg(progress.done())
                             .arg(total)
                             .arg(next.codeId, next.codeValue));
            progress.finish();
            zuvo::ui::showMessage(tally.cancelledText());
            return;
        }
        const size_t end = std::min(plan.rows.size(), at + size_t(kRowsPerTrip));
        const RunWrites run = writeRun(plan.rows, at, end, false, session.staffCode, session.svrConn,
                                       zuvo::historyFor(session), sendMany, reread);
        for (size_t i = at; i < end && !vtCdValue.eof(); ++i) {
            const RowWrite* write = run.of(i - at);
            const QStringList lines = tally.take(plan.rows[i], write);
            if (write && !lines.isEmpty()) {
                ashSQL_bak = write->statements.recorded;
                ashSQL = write->statements.sent;
            }
            progress.log(lines);
            vtCdValue.next();
            progress.advance();
        }
        at = end;
        if (tally.noServer) {
            // The server cannot be reached: every further row would wait the
            // gateway's whole bound to fail the same way. The walk stops here.
            // Rows after this run, and rows of it not sent after the failed one.
            const QString text = tally.stoppedText(total - progress.done() + tally.notSent);
            progress.log(text);
            progress.finish();
            zuvo::ui::showMessage(text);
            return;
        }
    }
    // vtTemp holds the last row's lookup: the values stored for its pair
    // before its write, no row when the pair was new.
    if (!plan.rows.empty()) setLookupResult(vtTemp, plan.rows.back());
    progress.finish();
    if (otherGroups > 0) logLine(Memo1, applyOtherGroupsText(otherGroups));
    zuvo::ui::showMessage(tally.closingText(otherGroups));
}

void TForm1::btnExcelDownClick() {
    if (vtCd.recordCount() == 0) {
        zuvo::ui::showMessage(kExportNothing);
        return;
    }
    BusyCursor busy;
    // The grid's shown columns with their captions, all its rows.
    QList<ExportColumn> shown;
    if (grdviCd) {
        for (const VtModel::Column& c : grdviCd->columns())
            if (c.visible) shown << ExportColumn{c.caption, c.field};
    }
    const ExportTable table = exportTableOf(vtCd, shown);
    const ExportTarget target = exportTarget(
        exportFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : exportFolderOverride,
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // Written through the office, then a new workbook made from it, shown;
    // the shared instance stays open for the user.
    OfficeLayer* office = officeOrTell(busy);
    if (!office) return;
    if (!officeDone(office->exportAndShow(target.path, table.captions, table.rows), busy)) return;
    // The busy cursor ends with the handler.
    busy.restore();
    // Where the file is, said once it exists: in the group log and the status
    // bar, and in a message when it could not go beside the program.
    const QString note = target.fallback
                             ? QStringLiteral("엑셀출력: 프로그램 폴더에 쓸 수 없어 %1 에 저장했습니다.").arg(target.path)
                             : QStringLiteral("엑셀출력: %1 에 저장했습니다.").arg(target.path);
    logLine(Memo1, note);
    statusBar()->showMessage(note, 60000);
    if (target.fallback) zuvo::ui::showMessage(note);
}
