// zuvo-apply: the bulk apply of a workbook from the command line, a program
// of the suite started through the host shell like any other. The workbook is
// staged by the window's upload rules, planned from one read per code group,
// and (without --dry-run) written through the guarded write with the same
// statements and history entries as the window's bulk apply.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/process_guard.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/office_layer.h"
#include "sheet/exchange/upload_workbook.h"
#include "tools/suite_start.h"

using namespace zuvo::exchange;

namespace {

// The whole description, on standard output for --help.
const char kHelp[] =
    "usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] WORKBOOK\n"
    "\n"
    "Stages the active sheet of WORKBOOK (any file the office opens: .xls, .xlsx,\n"
    ".ods, .csv) by the window's upload rules and applies the staged code values\n"
    "as the window's bulk apply does, through the SQL gateway.\n"
    "\n"
    "The sheet: row 1 holds the headings and is not read; rows 2 and below are\n"
    "taken by position, one code value a row:\n"
    "  A  코드ID      code group id (hr_code_id), up to 50 characters\n"
    "  B  코드값      code value (hr_code_value), up to 50 characters\n"
    "  C  코드값명    name (hr_code_value_name), up to 50 characters\n"
    "  D  정렬순서    sort order, a whole number (empty: 0)\n"
    "  E  사용여부    in use, one character (Y or N)\n"
    "  F  메모        memo, up to 200 characters\n"
    "  Further columns (변경사원, 변경일시 of an exported sheet) are read but not\n"
    "  written: the staff member comes from the session, the time from the server.\n"
    "  A row without a code id or code value is skipped, with a note on standard\n"
    "  error; a cell the rules refuse stops the run before anything is written.\n"
    "\n"
    "Options:\n"
    "  --dry-run     write nothing; print what the apply would do\n"
    "  --group ID    take only the rows of code group ID (letter case ignored)\n"
    "  -h, --help    this text\n"
    "\n"
    "Standard output: one line \"new N, changed N, unchanged N, refused N\", then\n"
    "\"refused CODEID-VALUE: reason\" for each refused row. Notes, the progress\n"
    "line (on a terminal) and the host shell's session lines go to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  every row applied or unchanged (--dry-run: no row would be refused)\n"
    "  1  a row refused, or a read or the start refused by the gateway\n"
    "  2  usage error; the workbook missing, a folder, unreadable, or not\n"
    "     stageable; the spreadsheet application not installed; unusable\n"
    "     settings (nothing is written)\n"
    "  3  started without the host shell (no session record)\n"
    "  4  the database or the gateway's servers cannot be reached\n";

constexpr char kUsageLine[] = "usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] WORKBOOK (--help for more)\n";

void printOut(const QString& s) {
    const QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void printErr(const QString& s) {
    const QByteArray b = ("zuvo-apply: " + s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// A usage error: what is wrong, then the short usage line.
int usageError(const QString& what) {
    printErr(what);
    std::fputs(kUsageLine, stderr);
    return 2;
}

// Why the workbook cannot be read, told apart: missing, a folder, not a
// regular file, unreadable. Empty when it can be opened for reading.
QString workbookProblem(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("%1: no such file").arg(path)
                               : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(st.st_mode)) return QStringLiteral("%1: is a folder, not a workbook").arg(path);
    if (!S_ISREG(st.st_mode)) return QStringLiteral("%1: is not a regular file").arg(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("%1: cannot be read (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return {};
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
        } else if (a == "--group") {
            if (i + 1 >= args.size()) return usageError(QStringLiteral("--group needs a code group id"));
            group = args[++i];
            haveGroup = true;
        } else if (a.startsWith("--group=")) {
            group = a.mid(8);
            haveGroup = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--") {
            // The one argument after it is the workbook, even when it begins with "-".
            if (!workbook.isEmpty() || i + 2 != args.size()) return usageError(QStringLiteral("one workbook after --"));
            workbook = args[++i];
        } else if (a.startsWith("-") && a != "-") {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        } else if (workbook.isEmpty()) {
            workbook = a;
        } else {
            return usageError(QStringLiteral("one workbook only (%1, %2)").arg(workbook, a));
        }
    }
    if (workbook.isEmpty()) return usageError(QStringLiteral("no workbook given"));
    if (haveGroup && group.isEmpty()) return usageError(QStringLiteral("--group needs a code group id"));
    // The workbook is checked before the start, so nothing is asked of the
    // servers for a file that cannot be read.
    if (const QString problem = workbookProblem(workbook); !problem.isEmpty()) {
        printErr(problem);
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
    QString why;
    OfficeLayer* office = officeLayer(&why);
    const OfficeOutcome read = office ? office->readUpload(workbook, block) : OfficeOutcome{OfficeOutcome::NoOffice, why};
    if (read.status != OfficeOutcome::Done) {
        progress.clear();
        printErr(read.status == OfficeOutcome::NoOffice ? kNoSpreadsheetApp : read.error);
        if (read.status == OfficeOutcome::NoOffice) printErr(read.error);
        return 2;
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
    // Nobody to ask: the question's default answer skips the row. The first
    // few skips are told, then only their count.
    constexpr int kSkipLinesShown = 10;
    int skipped = 0;
    const StagingOutcome staged = stageUploadBlock(vtCdValue, block, [&](BlankCell which) {
        if (++skipped <= kSkipLinesShown) {
            progress.clear();
            printErr((which == BlankCell::CodeId ? kAskBlankCodeId : kAskBlankCodeValue) + QStringLiteral(" -> 건너뜀"));
        }
        return true;
    });
    if (skipped > kSkipLinesShown)
        printErr(QStringLiteral("코드ID나 코드값이 없는 행 %1건을 건너뛰었습니다(처음 %2건만 표시).").arg(skipped).arg(kSkipLinesShown));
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
