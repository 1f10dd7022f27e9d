// zuvo-apply: the bulk apply of a workbook from the command line, a program
// of the suite started through the host shell like any other. The workbook is
// staged by the window's upload rules, planned from one read per code group,
// and (without --dry-run) written through the guarded write with the same
// statements and history entries as the window's bulk apply.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <unistd.h>

#include "app/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/process_guard.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/upload_workbook.h"
#include "sheet/uno/spreadsheet_application.h"
#include "tools/suite_start.h"

using namespace zuvo::exchange;

namespace {

void usage() {
    std::fprintf(stderr,
        "usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] WORKBOOK\n"
        "  Stages the active sheet of WORKBOOK by the upload's rules and applies the\n"
        "  staged code values as the window's bulk apply does.\n"
        "  --dry-run   write nothing; print what the apply would do\n"
        "  --group ID  only the rows of code group ID\n"
        "  Prints \"new N, changed N, unchanged N, refused N\", then one line per\n"
        "  refused row. Exit status 0 when every row was applied or unchanged (with\n"
        "  --dry-run: when no row would be refused), 1 otherwise, 2 on a usage error,\n"
        "  or a workbook that cannot be read or staged.\n");
}

void printOut(const QString& s) {
    const QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void printErr(const QString& s) {
    const QByteArray b = ("zuvo-apply: " + s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// One line on standard error that rewrites itself, only on a terminal and a
// few times a second.
class Progress {
public:
    Progress() : shown_(isatty(STDERR_FILENO) == 1) { clock_.start(); }
    ~Progress() { clear(); }
    void show(const QString& text, bool force = false) {
        if (!shown_ || (!force && clock_.elapsed() < 100)) return;
        clock_.restart();
        const QByteArray b = ("\rzuvo-apply: " + text + "\033[K").toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
        std::fflush(stderr);
        dirty_ = true;
    }
    void clear() {
        if (!dirty_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        dirty_ = false;
    }

private:
    bool shown_;
    bool dirty_ = false;
    QElapsedTimer clock_;
};

void printResult(const ApplyCounts& counts, const std::vector<RowPlan>& rows) {
    printOut(summaryLine(counts));
    for (const RowPlan& r : rows)
        if (r.action == RowAction::Refused) printOut("refused " + rowName(r.staged) + ": " + r.reason);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    zuvo::protectProcessMemory();  // no core file or outside reader sees the credentials
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zuvo-apply");
    const QStringList args = app.arguments().mid(1);
    bool dryRun = false;
    bool haveGroup = false;
    QString group, workbook;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--group" && i + 1 < args.size()) {
            group = args[++i];
            haveGroup = true;
        } else if (a.startsWith("--group=")) {
            group = a.mid(8);
            haveGroup = true;
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.startsWith("--") && workbook.isEmpty()) {
            workbook = a;
        } else {
            usage();
            return 2;
        }
    }
    if (workbook.isEmpty() || (haveGroup && group.isEmpty())) {
        usage();
        return 2;
    }

    zuvo::ZConnection conn("db_zuvoapply");
    zuvo::ZQuery qry(&conn);
    int startFailure = 0;
    if (!zuvo::tools::startSuiteProgram("zuvo-apply", conn, qry, startFailure)) return startFailure;

    // The workbook, read as the window's upload reads it.
    Progress progress;
    progress.show(QStringLiteral("reading %1").arg(workbook), true);
    UploadBlock block;
    {
        zuvo::uno::SpreadsheetApplication excel;
        try {
            excel.create();
        } catch (const zuvo::uno::LoError&) {
            progress.clear();
            printErr(kNoSpreadsheetApp);
            return 2;
        }
        try {
            block = readUploadBlock(excel, workbook);
        } catch (const zuvo::uno::LoError& e) {
            progress.clear();
            printErr(QString::fromUtf8(e.what()));
            return 2;
        }
        excel.quit();
    }

    // Staged by the window's rules; a chosen group works like the window's
    // selected group row: the staging table shows only its rows.
    zuvo::VirtualTable vtCd(QStringLiteral("vtCd"));
    zuvo::VirtualTable vtCdValue(QStringLiteral("vtCdValue"));
    vtCdValue.setFieldDefs(codeValueFieldDefs());
    if (haveGroup) {
        std::vector<zuvo::Row> selected{zuvo::Row{group}};
        vtCd.assign({{QStringLiteral("hr_code_id"), zuvo::FieldType::Text, 50}}, std::move(selected));
        vtCd.open();
        // The window's link: group identifiers compare as their key does, without letter case.
        vtCdValue.setMaster(&vtCd, QStringLiteral("hr_code_id"), QStringLiteral("hr_code_id"), Qt::CaseInsensitive);
    }
    const StagingOutcome staged = stageUploadBlock(vtCdValue, block, [&](BlankCell which) {
        // Nobody to ask: the question's default answer skips the row.
        progress.clear();
        printErr((which == BlankCell::CodeId ? kAskBlankCodeId : kAskBlankCodeValue) + QStringLiteral(" -> 건너뜀"));
        return true;
    });
    if (staged.status != StagingOutcome::Finished) {
        progress.clear();
        printErr(staged.error);
        return 2;
    }
    const std::vector<StagedValue> rows = stagedValuesOf(vtCdValue);
    if (rows.empty()) printErr(QStringLiteral("no staged rows"));

    // The plan: one read per group.
    int groupsRead = 0;
    ApplyPlan plan = planApply(rows, [&](const QString& sql, zuvo::VirtualTable& into) {
        progress.show(QStringLiteral("reading code group %1").arg(++groupsRead));
        QString output;
        zuvo::MySQL_Assign(conn, qry, sql, output, into);
        return output;
    });
    if (!plan.complete()) {
        progress.clear();
        printOut(plan.failedRead);
        return 1;
    }
    if (dryRun) {
        progress.clear();
        const ApplyCounts counts = plan.counts();
        printResult(counts, plan.rows);
        return counts.refused == 0 ? 0 : 1;
    }

    // The writes, in staging order, with the window's statements.
    int done = 0;
    const int total = int(plan.rows.size());
    for (RowPlan& row : plan.rows) {
        progress.show(QStringLiteral("%1/%2").arg(++done).arg(total));
        if (row.action != RowAction::Insert && row.action != RowAction::Update) continue;
        const RowStatements s = statementsFor(row, zuvo::staffCode, zuvo::svrConn, zuvo::makeHistoryText);
        QString output;
        if (!zuvo::MySQL_UpDel(conn, qry, s.sent, output).ok) {
            row.action = RowAction::Refused;
            row.reason = output;
        }
    }
    progress.clear();
    const ApplyCounts counts = plan.counts();
    printResult(counts, plan.rows);
    return counts.refused == 0 ? 0 : 1;
}
