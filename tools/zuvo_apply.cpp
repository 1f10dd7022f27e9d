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

#include <optional>
#include <vector>

#include "history/zuvohr_history.h"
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
    "usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] [--format text|tsv] WORKBOOK\n"
    "\n"
    "Stages the active sheet of WORKBOOK (any file the office opens: .xls, .xlsx,\n"
    ".ods, .csv) by the window's upload rules and applies the staged code values\n"
    "as the window's bulk apply does, through the SQL gateway.\n"
    "\n"
    "The sheet: row 1 must hold the six headings below in order (blanks and\n"
    "letter case aside), else nothing is staged; rows 2 and below are taken by\n"
    "position, one code value a row (the text columns as each cell shows them):\n"
    "  A  코드ID      code group id (hr_code_id), up to 50 characters\n"
    "  B  코드값      code value (hr_code_value), up to 50 characters\n"
    "  C  코드값명    name (hr_code_value_name), up to 50 characters\n"
    "  D  정렬순서    sort order, a whole number (empty: 0)\n"
    "  E  사용여부    in use: Y or N (y and n taken as Y and N)\n"
    "  F  메모        memo, up to 200 characters\n"
    "  Further columns (변경사원, 변경일시 of an exported sheet) are read but not\n"
    "  written: the staff member comes from the session, the time from the server.\n"
    "  A row without a code id or code value is skipped and named; a cell the\n"
    "  rules refuse stops the run before anything is written. Each row is checked\n"
    "  against its code group (stored, the group's code value length and kind)\n"
    "  and refused with its reason when it does not fit.\n"
    "\n"
    "Options:\n"
    "  --dry-run     write nothing; print what the apply would do\n"
    "  --group ID    take only the rows of code group ID (letter case ignored);\n"
    "                a group that is not stored ends the run with status 1\n"
    "  --format tsv  the row lines as tab-separated fields, for scripts (the\n"
    "                summary then goes to standard error)\n"
    "  -h, --help    this text\n"
    "\n"
    "Standard output: one line \"new N, changed N, unchanged N, refused N\", then\n"
    "one line per skipped, new, changed (each field stored -> staged) and refused\n"
    "row (\"refused row R: CODEID-VALUE: reason\"). A run stopped for want of a\n"
    "server adds \"unknown row R: CODEID-VALUE: text\" for a row whose write may\n"
    "have been made and ends with \"stopped: ...; written N, unknown N, not tried\n"
    "N\" (also on standard error; with --format tsv there only); a run that went\n"
    "on past such a row ends with \"finished with unknown rows: ...\". Notes, the progress\n"
    "line (on a terminal) and the host shell's session lines go to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  every row applied or unchanged (--dry-run: no row would be refused)\n"
    "  1  a row refused, or a read or the start refused by the gateway\n"
    "  2  usage error; the workbook missing, a folder, unreadable, or not\n"
    "     stageable; the spreadsheet application not installed; unusable\n"
    "     settings (nothing is written)\n"
    "  3  started without the host shell (no session record)\n"
    "  4  the database or the gateway's servers cannot be reached\n"
    "     (at the start, or during the writes: the run stopped at that row)\n"
    "  5  every row was tried, but the outcome of some writes is unknown (their\n"
    "     reply was lost and the server could not be asked in time; it answered\n"
    "     again for the rows after them)\n";

constexpr char kUsageLine[] =
    "usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] [--format text|tsv] WORKBOOK (--help for more)\n";

void printOut(const QString& s) {
    const QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

QString skippedReason() { return QStringLiteral("code id or code value blank"); }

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

// A field of a tab-separated line: tabs, line breaks and backslashes escaped.
QString tsvField(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

QString actionWord(RowAction a) {
    switch (a) {
    case RowAction::Insert: return QStringLiteral("new");
    case RowAction::Update: return QStringLiteral("changed");
    case RowAction::Unchanged: return QStringLiteral("unchanged");
    case RowAction::Refused: return QStringLiteral("refused");
    }
    return {};
}

QString quoted(const QString& s) { return "\"" + s + "\""; }

// One line per row the run takes notice of: skipped at staging, new,
// changed (each changed field as stored -> staged) and refused (with why).
void printRows(const std::vector<int>& skipped, const std::vector<RowPlan>& rows, bool tsv) {
    if (tsv) {
        printOut(QStringLiteral("action\trow\tcode_id\tcode_value\tname\tsort\tuse\tmemo\tstored_name\tstored_sort\t"
                                "stored_use\tstored_memo\treason"));
        for (int r : skipped)
            printOut(QStringLiteral("skipped\t%1\t\t\t\t\t\t\t\t\t\t\t%2").arg(r).arg(tsvField(skippedReason())));
    } else {
        for (int r : skipped) printOut(QStringLiteral("skipped row %1: %2").arg(r).arg(skippedReason()));
    }
    for (const RowPlan& r : rows) {
        if (r.action == RowAction::Unchanged) continue;
        const StagedValue& v = r.staged;
        if (tsv) {
            const bool stored = r.action == RowAction::Update || !r.stored.codeValue.isEmpty();
            QStringList f{actionWord(r.action), QString::number(r.sheetRow), v.codeId, v.codeValue, v.name, v.sort,
                          v.use, v.memo};
            if (stored) f << r.stored.name << r.stored.sort << r.stored.use << r.stored.memo;
            else f << QString() << QString() << QString() << QString();
            f << r.reason;
            for (QString& x : f) x = tsvField(x);
            printOut(f.join(u'\t'));
            continue;
        }
        QString line = actionWord(r.action) + " row " + QString::number(r.sheetRow) + ": " + rowName(v);
        if (r.action == RowAction::Insert) {
            line += QStringLiteral(" (name %1, sort %2, use %3, memo %4)")
                        .arg(quoted(v.name), v.sort, v.use, quoted(v.memo));
        } else if (r.action == RowAction::Update) {
            QStringList changes;
            for (const FieldChange& c : changedFields(r))
                changes << c.caption + " " + quoted(c.stored) + " -> " + quoted(c.staged);
            line += " (" + changes.join(QStringLiteral(", ")) + ")";
        } else {
            line += ": " + r.reason;
        }
        printOut(line);
    }
}

void printResult(const ApplyCounts& counts, const std::vector<int>& skipped, const std::vector<RowPlan>& rows,
                 bool tsv) {
    if (tsv) printErr(summaryLine(counts));
    else printOut(summaryLine(counts));
    printRows(skipped, rows, tsv);
    std::fflush(stdout);
}

// The run went on to its end, but rows' writes may or may not have been made.
constexpr int kExitUnknown = 5;

// How a run that lost its server ended.
struct StopTally {
    bool stopped = false;
    int written = 0, notTried = 0;
    std::vector<std::pair<RowPlan, QString>> unknown;  // rows whose write may have been made, with the gateway's text
};

// The closing line of a run that stopped for want of a server, or of one
// that went on to its end with rows whose outcome is unknown.
QString stopLine(const StopTally& t) {
    if (!t.stopped)
        return QStringLiteral("finished with unknown rows: the server answered again; written %1, unknown %2")
            .arg(t.written)
            .arg(t.unknown.size());
    return QStringLiteral("stopped: the server could not be reached; written %1, unknown %2, not tried %3")
        .arg(t.written)
        .arg(t.unknown.size())
        .arg(t.notTried);
}

void printStop(const StopTally& t, bool tsv) {
    for (const auto& [row, text] : t.unknown) {
        if (tsv)
            printOut(QStringLiteral("unknown\t%1\t%2\t%3\t\t\t\t\t\t\t\t\t%4")
                         .arg(row.sheetRow)
                         .arg(tsvField(row.staged.codeId), tsvField(row.staged.codeValue), tsvField(text)));
        else
            printOut(QStringLiteral("unknown row %1: %2: %3").arg(row.sheetRow).arg(rowName(row.staged), text));
    }
    const QString line = stopLine(t);
    if (!tsv) printOut(line);
    std::fflush(stdout);
    printErr(line);
}

// A file name the locale cannot spell (Latin-1 bytes under UTF-8) reads
// with replacement characters; the file is then opened by the name's own
// bytes and named by its descriptor. Other names are returned as they are.
QString openableName(const QString& name, const std::vector<QByteArray>& rawArgs) {
    if (!name.contains(QChar(QChar::ReplacementCharacter))) return name;
    for (const QByteArray& raw : rawArgs) {
        if (QFile::decodeName(raw) != name) continue;
        const int fd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) return QStringLiteral("/proc/self/fd/%1").arg(fd);  // open until the run ends
    }
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    zuvo::protectProcessMemory();  // no core file or outside reader sees the credentials
    const std::vector<QByteArray> rawArgs(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zuvo-apply");
    const QStringList args = app.arguments().mid(1);
    bool dryRun = false;
    bool haveGroup = false;
    bool tsv = false;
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
        } else if (a == "--format" || a.startsWith("--format=")) {
            if (a == "--format" && i + 1 >= args.size()) return usageError(QStringLiteral("--format needs text or tsv"));
            const QString f = a == "--format" ? args[++i] : a.mid(9);
            if (f != "tsv" && f != "text") return usageError(QStringLiteral("--format takes text or tsv, not %1").arg(f));
            tsv = f == "tsv";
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
    workbook = openableName(workbook, rawArgs);
    if (haveGroup && group.isEmpty()) return usageError(QStringLiteral("--group needs a code group id"));
    // The workbook is checked before the start, so nothing is asked of the
    // servers for a file that cannot be read.
    if (const QString problem = workbookProblem(workbook); !problem.isEmpty()) {
        printErr(problem);
        return 2;
    }

    // The gateway outlives the connection, whose kept links it closes.
    zuvo::Gateway gateway;
    zuvo::ZConnection conn("db_zuvoapply");
    zuvo::ZQuery qry(&conn);
    zuvo::Session session;
    int startFailure = 0;
    if (!zuvo::tools::startSuiteProgram("zuvo-apply", conn, qry, session, gateway, startFailure)) return startFailure;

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
    const std::vector<int> sheetRows = visibleSheetRows(vtCdValue, staged.sheetRows);
    const int otherGroups = int(vtCdValue.allRows().size()) - int(rows.size());
    if (haveGroup && otherGroups > 0)
        printErr(QStringLiteral("%1 staged rows of other code groups than %2 left out").arg(otherGroups).arg(group));
    // Rows the sheet does not show are staged as the window stages them, and
    // counted as its summary counts them.
    if (!staged.hiddenRows.empty() || !staged.filteredRows.empty()) {
        progress.clear();
        printErr(uploadSummaryText(staged, otherGroups));
    }

    // The plan: one read per group, of the write host's latest state (a
    // replica first catches up with it), so it never plans from stale rows.
    zuvo::readFromLatest(conn, qry);
    int groupsRead = 0;
    const GroupRead readGroup = [&](const QString& sql, zuvo::VirtualTable& into) {
        progress.show(QStringLiteral("reading code group %1").arg(++groupsRead));
        QString output;
        return zuvo::MySQL_Assign(conn, qry, sql, output, into);
    };
    if (rows.empty()) {
        progress.clear();
        printErr(QStringLiteral("no staged rows"));
        if (haveGroup) {
            // A chosen group that is not stored is a mistake, not an empty run.
            zuvo::VirtualTable rule(QStringLiteral("vtTemp"));
            const zuvo::GatewayResult ruleRead = readGroup(groupRuleSql(group), rule);
            if (!ruleRead.ok) {
                printOut(ruleRead.text);
                return 1;
            }
            if (rule.allRows().empty()) {
                printErr(QStringLiteral("code group %1 is not stored").arg(group));
                return 1;
            }
        }
    }
    ApplyPlan plan = planApply(rows, readGroup, sheetRows);
    if (!plan.complete()) {
        progress.clear();
        printOut(plan.failedRead);
        return 1;
    }
    if (dryRun) {
        progress.clear();
        const ApplyCounts counts = plan.counts();
        printResult(counts, staged.skippedRows, plan.rows, tsv);
        return counts.refused == 0 ? 0 : 1;
    }

    // The writes, in staging order, with the window's statements. The first
    // write that fails for want of a server (refused, lost, or silent through
    // the call's bound) stops the run: the rows after it are not tried, each
    // at the cost of another whole bound. A write whose outcome is unknown
    // stops it only when the server does not answer a read after it.
    int done = 0;
    const int total = int(plan.rows.size());
    StopTally stop;
    const RowsSend sendMany = [&](const QStringList& sql, QStringList& out) {
        return zuvo::MySQL_UpDelMany(conn, qry, sql, out);
    };
    const GroupRead reread = [&](const QString& sql, zuvo::VirtualTable& into) {
        QString output;
        return zuvo::MySQL_Assign(conn, qry, sql, output, into);
    };
    std::vector<RowPlan> applied;  // what the summary counts: rows planned and tried
    applied.reserve(plan.rows.size());
    // The new and changed rows of each run of kRowsPerTrip go in one round trip.
    for (size_t at = 0; at < plan.rows.size();) {
        const size_t end = std::min(plan.rows.size(), at + size_t(kRowsPerTrip));
        const RowPlan* unknownInRun = nullptr;
        // The rows of the run not sent after a write that found no server:
        // the first of them, how many, what the summary held then, and
        // whether a row after it was sent all the same.
        std::optional<size_t> notSentFrom;
        int notSent = 0;
        size_t appliedBefore = 0;
        bool sentAfter = false;
        const RunWrites run = writeRun(plan.rows, at, end, stop.stopped, session.staffCode, session.svrConn,
                                       zuvo::historyFor(session), sendMany, reread);
        for (size_t i = at; i < end; ++i) {
            RowPlan& row = plan.rows[i];
            done = int(i) + 1;
            const bool planned = row.action == RowAction::Insert || row.action == RowAction::Update;
            if (!run.of(i - at)) {
                if (stop.stopped && planned) ++stop.notTried;
                else applied.push_back(row);
                continue;
            }
            const RowWrite& write = *run.of(i - at);
            const WriteOutcome outcome = writeOutcomeOf(row, write.result);
            sentAfter = sentAfter || (notSentFrom && outcome != WriteOutcome::NotSent);
            switch (outcome) {
            case WriteOutcome::NotSent:
                if (!notSentFrom) {
                    notSentFrom = i;
                    appliedBefore = applied.size();
                }
                ++notSent;
                continue;
            case WriteOutcome::Unchanged:
            case WriteOutcome::Refused:
                break;  // planned again: counted as the plan now says
            case WriteOutcome::Written:
                ++stop.written;
                break;
            case WriteOutcome::Unknown:
                // Neither written nor refused for all anybody knows: told apart.
                // Whether the run goes on is settled after this run of rows.
                stop.unknown.emplace_back(row, write.output);
                unknownInRun = &row;
                continue;
            case WriteOutcome::Failed:
                stop.stopped = stop.stopped || write.result.noServer();
                row.action = RowAction::Refused;
                row.reason = write.output;
                break;
            }
            applied.push_back(row);
        }
        // A write whose reply was lost and whose look-up could not be made:
        // the run goes on only while the server answers, from the rows this
        // run did not send.
        if (unknownInRun && !stop.stopped) {
            zuvo::VirtualTable probe(QStringLiteral("vtTemp"));
            stop.stopped = reread(groupRuleSql(unknownInRun->staged.codeId), probe).noServer();
        }
        if (unknownInRun && !stop.stopped && notSentFrom && !sentAfter) {
            applied.erase(applied.begin() + std::ptrdiff_t(appliedBefore), applied.end());  // taken again
            at = *notSentFrom;
            continue;
        }
        stop.notTried += notSent;
        progress.show(QStringLiteral("%1/%2").arg(done).arg(total));
        at = end;
    }
    progress.clear();
    const ApplyCounts counts = countsOf(applied);
    printResult(counts, staged.skippedRows, applied, tsv);
    if (stop.stopped) {
        printStop(stop, tsv);
        return zuvo::tools::kExitNoServer;  // as when the start finds no server
    }
    if (!stop.unknown.empty()) {
        printStop(stop, tsv);
        return kExitUnknown;
    }
    return counts.refused == 0 ? 0 : 1;
}
