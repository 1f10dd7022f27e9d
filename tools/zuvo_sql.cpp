// zuvo-sql: runs one statement through the gateway as a program of the suite.
// Started by the host shell like any program: the session record names the
// staff member and the connection slot; MySQL_Init checks the launch token
// and the program registry. Reads go through MySQL_Assign, everything else
// through MySQL_UpDel. Prints the output text, then for a read the rows.
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <cstdio>

#include "gateway/statement.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/process_guard.h"
#include "tools/suite_start.h"

namespace {

void usage() {
    std::fprintf(stderr,
        "usage: zuvo-shell [flags] -- zuvo-sql [--read|--write] [--lines | STATEMENT]\n"
        "  Runs STATEMENT (or standard input) through the gateway. Statements that\n"
        "  start with select, (selec or call are reads, others writes;\n"
        "  --read / --write force the path. Prints the output text, then for a\n"
        "  successful read a header line and the rows, tab-separated.\n"
        "  --lines: one statement per line of standard input, each its own call\n"
        "  in this process, each printed as above (empty lines are skipped).\n"
        "  Exit status 0 when every output text is a decimal number, 1 otherwise.\n");
}

void printLine(const QString& s) {
    const QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

QString cell(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd hh:mm:ss");
    if (v.typeId() == QMetaType::QByteArray) return QString::fromLatin1(v.toByteArray());
    QString s = v.toString();
    // One row per line: line breaks and tabs inside a value are written escaped.
    s.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
    return s;
}

// One statement through the gateway, its output block printed; true when
// the output text is a number.
bool runOne(zuvo::ZConnection& conn, zuvo::ZQuery& qry, const QString& statement, bool forceRead, bool forceWrite) {
    const QString trimmed = zuvo::trimStatement(statement);
    const bool read = forceRead || (!forceWrite && zuvo::isSelectKind(zuvo::head6(trimmed), zuvo::head4(trimmed)));
    QString out;
    zuvo::GatewayResult outcome;
    if (read) {
        zuvo::VirtualTable vt("vtSql");
        outcome = zuvo::MySQL_Assign(conn, qry, statement, out, vt);
        printLine(out);
        if (outcome.ok) {
            QStringList header;
            for (const auto& f : vt.fieldDefs()) header << f.name;
            printLine(header.join('\t'));
            for (int r = 0; r < vt.recordCount(); ++r) {
                QStringList line;
                for (int f = 0; f < vt.fieldCount(); ++f) line << cell(vt.valueAt(r, f));
                printLine(line.join('\t'));
            }
        }
    } else {
        outcome = zuvo::MySQL_UpDel(conn, qry, statement, out);
        printLine(out);
    }
    std::fflush(stdout);
    return outcome.ok;
}

}  // namespace

int main(int argc, char** argv) {
    zuvo::protectProcessMemory();  // no core file or outside reader sees the credentials
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zuvo-sql");
    QStringList args = app.arguments().mid(1);
    enum class Path { Auto, Read, Write } path = Path::Auto;
    QString statement;
    bool haveStatement = false, lines = false;
    for (const QString& a : args) {
        if (a == "--read") path = Path::Read;
        else if (a == "--write") path = Path::Write;
        else if (a == "--lines") lines = true;
        else if (a == "-h" || a == "--help") { usage(); return 0; }
        else if (!haveStatement) { statement = a; haveStatement = true; }
        else { usage(); return 2; }
    }
    if (lines && haveStatement) { usage(); return 2; }
    if (!haveStatement) statement = QTextStream(stdin).readAll();

    // The gateway outlives the connection, whose kept links it closes.
    zuvo::Gateway gateway;
    zuvo::ZConnection conn("db_zuvosql");
    zuvo::ZQuery qry(&conn);
    zuvo::Session session;
    int startFailure = 0;
    // Its statuses stay 0, 1 and 2: a server that cannot be reached at the start is a refusal here.
    if (!zuvo::tools::startSuiteProgram("zuvo-sql", conn, qry, session, gateway, startFailure))
        return startFailure == zuvo::tools::kExitNoServer ? zuvo::tools::kExitRefused : startFailure;

    const bool forceRead = path == Path::Read, forceWrite = path == Path::Write;
    if (!lines) return runOne(conn, qry, statement, forceRead, forceWrite) ? 0 : 1;
    bool allOk = true;
    for (const QString& line : statement.split(QLatin1Char('\n'))) {
        if (zuvo::trimStatement(line).isEmpty()) continue;
        if (!runOne(conn, qry, line, forceRead, forceWrite)) allOk = false;
    }
    return allOk ? 0 : 1;
}
