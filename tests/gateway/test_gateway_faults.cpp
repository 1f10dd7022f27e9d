// The gateway's secrets and its registry under faults: after real statements
// on the private MariaDB, the process's own memory holds none of the gateway's
// plain passwords (in UTF-8 or UTF-16); the process is non-dumpable; a launch
// token that cannot be deleted is reported.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTest>
#include <array>

#include "gateway/cipher.h"
#include "gateway/connection.h"
#include "gateway/gateway_config.h"
#include "gateway/zuvo_sql_updel.h"
#include "gwfixture.h"
#include "platform/process_guard.h"

using namespace zuvo;

namespace {
const QString kToken = "[127.0.0.1][127.0.0.2][127.0.0.3]";

// A text to look for, kept masked so that the search itself puts no plain
// copy into the memory it searches.
constexpr char kMask = 0x5A;
struct Pattern {
    QString name;
    QByteArray masked;
};

void addPattern(std::vector<Pattern>& out, const QString& name, QString& plain) {
    QByteArray utf8 = plain.toUtf8();
    QByteArray utf16(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2);
    for (char& c : utf8) c ^= kMask;
    for (char& c : utf16) c ^= kMask;
    out.push_back({name + " (UTF-8)", utf8});
    out.push_back({name + " (UTF-16)", utf16});
    secureWipe(plain);
}

// Every readable mapping of this process, read through /proc/self/mem (open
// to the process itself even when it is non-dumpable); the names of the
// patterns found, with where.
QStringList searchOwnMemory(const std::vector<Pattern>& patterns) {
    std::array<std::vector<const Pattern*>, 256> byFirst;
    qsizetype longest = 0;
    for (const Pattern& p : patterns) {
        byFirst[quint8(p.masked.at(0) ^ kMask)].push_back(&p);
        longest = std::max(longest, p.masked.size());
    }
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return {"cannot read /proc/self/maps"};
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return {"cannot open /proc/self/mem"};
    QStringList found;
    std::vector<unsigned char> buf(1 << 20);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 2 || !f[1].startsWith('r') || line.contains("[vvar]") || line.contains("[vsyscall]")) continue;
        const QList<QByteArray> range = f[0].split('-');
        const quint64 begin = range[0].toULongLong(nullptr, 16), end = range[1].toULongLong(nullptr, 16);
        for (quint64 at = begin; at < end;) {
            const size_t want = size_t(std::min<quint64>(buf.size(), end - at));
            const ssize_t n = ::pread(mem, buf.data(), want, off_t(at));
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                for (const Pattern* p : byFirst[buf[size_t(i)]]) {
                    const qsizetype len = p->masked.size();
                    if (i + len > n) continue;
                    qsizetype k = 1;
                    while (k < len && char(buf[size_t(i + k)] ^ kMask) == p->masked.at(k)) ++k;
                    if (k == len)
                        found << p->name + " at " + QString::number(at + quint64(i), 16) + " in " +
                                     QString::fromLocal8Bit(f.value(5, "(anonymous)"));
                }
            // step on with an overlap, so a text across two reads is seen
            at += quint64(n) > quint64(longest) && quint64(n) == want && at + quint64(n) < end ? quint64(n - longest) : quint64(n);
        }
    }
    ::close(mem);
    found.removeDuplicates();
    return found;
}
}  // namespace

class TestGatewayFaults : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    QString exe;

    static void component(ZConnection& c) {
        c.session = &gwtest::session;
        c.gateway = &gwtest::gateway();
        c.hostName = "127.0.0.1";
        c.database = "gwtest";
        c.user = "ignored";
        c.password = "ignored";
        c.properties = QStringList{"codepage=utf8"};
    }
    QString start(ZConnection& conn) {
        conn.gateway = &gwtest::freshGateway();
        gwtest::dropToken(exe);
        gwtest::writeToken(exe, kToken);
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        return r;
    }

private slots:
    void initTestCase() {
        QVERIFY(protectProcessMemory());
        admin = std::make_unique<testdb::Admin>();
        exe = currentExeName();
        admin->exec("CREATE TABLE IF NOT EXISTS gwtest.gwf_t (k INT PRIMARY KEY, a VARCHAR(10)) ENGINE=InnoDB;"
                    "DELETE FROM gwtest.gwf_t; INSERT INTO gwtest.gwf_t VALUES (1, 'a'), (2, 'b');");
        gwtest::registerProgram(*admin, exe, {"--manager", "2017000009", "--sel", "[sel(gwtest-gwf_t)]",
                                              "--upd", "[upd(gwtest-gwf_t)]"});
    }
    void cleanup() { gwtest::endRuns(); }
    void cleanupTestCase() {
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        gwtest::dropToken(exe);
    }

    // No core file, and no other process reads this one's memory.
    void nonDumpable() {
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        rlimit core {};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(quint64(core.rlim_cur), quint64(0));
        QCOMPARE(quint64(core.rlim_max), quint64(0));
    }

    // After the initialization, a read and a write, none of the gateway's
    // plain passwords is anywhere in this process's memory.
    void credentialsLeaveNoTrace() {
        std::vector<Pattern> patterns;
        {
            PlainCredentials p = assemblePlainCredentials(gatewayConfig());
            addPattern(patterns, "base password", p.basePassword);
            addPattern(patterns, "mrp password", p.mrpPassword);
            addPattern(patterns, "scm_pda password", p.scmPdaPassword);
            for (QString* s : {&p.baseLogin, &p.mrpLogin, &p.mrpServerLogin, &p.scmPdaLogin}) secureWipe(*s);
        }
        // The search finds what is there: a plain copy made on purpose is seen.
        {
            PlainCredentials p = assemblePlainCredentials(gatewayConfig());
            QVERIFY(!searchOwnMemory(patterns).isEmpty());
            for (QString* s : {&p.baseLogin, &p.basePassword, &p.mrpLogin, &p.mrpServerLogin, &p.mrpPassword,
                               &p.scmPdaLogin, &p.scmPdaPassword})
                secureWipe(*s);
        }
        {
            ZConnection conn("db_gwf");
            component(conn);
            QCOMPARE(start(conn), QString("Success: 20170424b"));
            ZQuery q(&conn);
            VirtualTable vt;
            QString out;
            MySQL_Assign(conn, q, "select k, a from gwf_t order by k", out, vt);
            QCOMPARE(out, QString("2"));
            MySQL_UpDel(conn, q, "update gwf_t set a=\"c\" where k=1", out);
            QCOMPARE(out, QString("1"));
        }
        const QStringList found = searchOwnMemory(patterns);
        QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
    }

    // The launch token is read but cannot be deleted: the user is told why,
    // and the start goes on with the token read.
    void tokenDeletionFailureReported_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("read-only registry") << "read-only" << "is read-only";
        QTest::newRow("registry locked") << "locked" << "stayed locked";
    }
    void tokenDeletionFailureReported() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        gwtest::freshGateway();
        gwtest::dropToken(exe);
        gwtest::writeToken(exe, kToken);
        const QString file = Registry::fileOf(Registry::Hive::CurrentUser);
        int lock = -1;
        if (fault == "read-only") {
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        } else {
            lock = ::open(QFile::encodeName(Registry::lockFileOf(Registry::Hive::CurrentUser)).constData(), O_RDWR);
            QVERIFY(lock >= 0);
            QCOMPARE(::flock(lock, LOCK_EX), 0);
        }
        gwtest::Messages messages;
        ZConnection conn("db_gwf");
        component(conn);
        ZQuery q(&conn);
        QString result;
        MySQL_Init(conn, q, result);
        if (lock >= 0) ::close(lock);
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(result, QString("Success: 20170424b"));
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].contains("launch token of " + exe + " could not be deleted") &&
                     messages.texts[0].contains(text),
                 qPrintable(messages.texts[0]));
        gwtest::dropToken(exe);
    }
};

QTEST_GUILESS_MAIN(TestGatewayFaults)
#include "test_gateway_faults.moc"
