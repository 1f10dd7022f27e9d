// Registry stand-in, settings file and message routing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "testdb.h"

using zuvo::Registry;

// Every test shares the one temporary folder dir_ for the whole run, so hive files written by one
// test are still there for later ones: registryReadOnlyFile, for example, opens the Handle key
// that earlier tests created. The tests rely on the registry and settings taking their paths from
// XDG_CONFIG_HOME.
class TestPlatform : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // The permissions are set only after the file is written and closed, so a read-only mode such
    // as ReadOwner does not stop the write itself. Any failure to open the file ends the whole run
    // through qFatal, not just this test.
    QString writeIni(const QString& name, const QByteArray& text, QFile::Permissions perms) {
        const QString p = dir_.filePath(name);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(p));
        f.write(text);
        f.close();
        f.setPermissions(perms);
        return p;
    }

private slots:
    // This runs before every test function and every data row. It points the configuration home
    // back at dir_/config, which undoes the changes that registryUnwritable and registryTextForms
    // make to XDG_CONFIG_HOME.
    void init() { qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8()); }

    void registryRoundTrip() {
        Registry reg(Registry::Hive::CurrentUser);
        // Opening with create set to false fails on a key that does not exist yet; the next line,
        // with create set to true, makes the key.
        QVERIFY(!reg.openKey("\\zuvo\\Missing", false));
        QVERIFY(reg.openKey("\\zuvo\\Handle", true));
        QVERIFY(!reg.valueExists("a.exe"));
        QVERIFY(reg.writeString("a.exe", "[127.0.0.1][10.0.0.1]"));
        reg.closeKey();

        Registry other(Registry::Hive::CurrentUser);  // another reader sees the write
        QVERIFY(other.openKey("\\zuvo\\Handle", false));
        QCOMPARE(other.readString("a.exe"), QString("[127.0.0.1][10.0.0.1]"));
        QVERIFY(other.deleteValue("a.exe"));
        QVERIFY(!other.valueExists("a.exe"));
        // A second delete of the same value reports failure, because the value is already gone.
        QVERIFY(!other.deleteValue("a.exe"));
        // The key outlives its last value.
        QVERIFY(other.openKey("\\zuvo\\Handle", false));
    }

    // ClassesRoot and CurrentUser are kept apart, so a key made in one hive cannot be opened in
    // the other.
    void registryHivesAreSeparate() {
        Registry cr(Registry::Hive::ClassesRoot);
        QVERIFY(cr.openKey("\\.XLS", true));
        QVERIFY(cr.writeString(Registry::DefaultValue, "Excel.Sheet.8"));
        Registry cu(Registry::Hive::CurrentUser);
        QVERIFY(!cu.openKey("\\.XLS", false));
    }

    void registryUnwritable() {
        // The configuration folder is taken by a plain file: nothing can be created.
        const QString blocker = writeIni("blocker", "x", QFile::ReadOwner | QFile::WriteOwner);
        // The variable now names a regular file, so no folder can be created beneath it. Both the
        // create-open and the write that follows it must fail.
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        Registry reg(Registry::Hive::CurrentUser);
        QVERIFY(!reg.openKey("\\zuvo\\Handle", true));
        QVERIFY(!reg.writeString("x.exe", "y"));
    }

    // Values of every shape survive the file, and the file stays in the INI
    // form the hives always had: what QSettings wrote reads the same, and
    // what the registry writes reads the same through QSettings.
    void registryTextForms_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << "zuvo-sql.exe" << "[127.0.0.1][127.0.0.2]";
        QTest::newRow("default value") << "(Default)" << "ZuvoSheet.Exchange";
        QTest::newRow("quoted command") << "(Default)" << "\"/opt/zuvo sheet/zuvo-sheet\" --headless";
        QTest::newRow("separators") << "a b;c=d" << "x,y;z=w";
        QTest::newRow("blanks at the ends") << "blank" << "  both  ";
        QTest::newRow("backslashes") << "back" << "C:\\zuvo\\x.exe";
        // The literal is split after \x01 because "\x012" would read as one hex escape; split, it
        // stays \x01 followed by the digit 2.
        QTest::newRow("control characters") << "ctl" << "a\tb\r\nc\x01" "2";
        // This value looks like the @-prefixed type notation of QSettings, yet it must come back
        // as plain text in both directions.
        QTest::newRow("at sign") << "at" << "@String(x)";
        QTest::newRow("hangul") << "코드.exe" << "[한글]";
        // An empty value must survive the file as an empty string.
        QTest::newRow("empty") << "empty" << "";
    }
    // Each row checks three paths: a registry write read back by the registry, the same write read
    // through QSettings, and a QSettings write in a fresh folder read by the registry.
    void registryTextForms() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        Registry reg(Registry::Hive::ClassesRoot);
        QVERIFY(reg.openKey("\\Forms\\Sub", true));
        QVERIFY2(reg.writeString(name, value), qPrintable(reg.lastError()));
        // A separate Registry opens the key without create, which shows the key is on disk and not
        // only in reg.
        QCOMPARE(Registry(Registry::Hive::ClassesRoot).openKey("\\Forms\\Sub", false), true);
        QCOMPARE(reg.readString(name), value);
        {
            QSettings qs(Registry::fileOf(Registry::Hive::ClassesRoot), QSettings::IniFormat);
            // In QSettings the key path loses its leading backslash and uses '/' as separator, so
            // \Forms\Sub plus the name becomes Forms/Sub/name.
            QCOMPARE(qs.value("Forms/Sub/" + name).toString(), value);
        }
        const QString legacy = dir_.filePath("legacy");
        // With the configuration home changed, fileOf names a hive in the legacy folder, so the
        // QSettings write below is the only source for the next read.
        qputenv("XDG_CONFIG_HOME", legacy.toUtf8());
        {
            QSettings qs(Registry::fileOf(Registry::Hive::ClassesRoot), QSettings::IniFormat);
            qs.setValue("Forms/Sub/" + name, value);
        }
        Registry old(Registry::Hive::ClassesRoot);
        QVERIFY(old.openKey("\\Forms\\Sub", false));
        QCOMPARE(old.readString(name), value);
        // The legacy hive is removed so that the next row's QSettings write starts from an empty
        // file and is not mixed with the values of earlier rows.
        QFile::remove(Registry::fileOf(Registry::Hive::ClassesRoot));
    }

    // Processes writing and deleting different values at once, all starting
    // together: none is lost. Without the hive's lock this size loses values
    // in every run.
    void registryConcurrentProcesses() {
        constexpr int processes = 8, each = 50;
        const QString go = dir_.filePath("go");
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < processes; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each worker receives its index, its value count and the path of the go file. All
            // workers are started before that file exists.
            p->start(testdb::bin("registry_worker"), {"stress", QString::number(i), QString::number(each), go});
            QVERIFY(p->waitForStarted());
            workers.push_back(std::move(p));
        }
        // Creating the empty go file is the signal for all the already started workers to begin at
        // the same moment.
        QFile signal(go);
        QVERIFY(signal.open(QIODevice::WriteOnly));
        signal.close();
        for (auto& p : workers) {
            // Each worker gets up to 300000 ms, that is five minutes, to finish.
            QVERIFY(p->waitForFinished(300000));
            QCOMPARE(p->exitCode(), 0);
        }
        Registry reg(Registry::Hive::CurrentUser);
        QVERIFY(reg.openKey("\\zuvo\\Stress", false));
        QFile f(Registry::fileOf(Registry::Hive::CurrentUser));
        QVERIFY(f.open(QIODevice::ReadOnly));
        int stress = 0;
        // The hive file is parsed directly and its entries under zuvo/Stress/ are counted.
        for (const auto& e : zuvo::ini::parse(f.readAll())) stress += e.key.startsWith("zuvo/Stress/") ? 1 : 0;
        // With 8 processes of 50 values each, the file must hold 8 × 50 / 2 = 200 kept values plus
        // one marker, so 201 entries.
        QCOMPARE(stress, 1 + processes * each / 2);  // the key's marker and every even value
        for (int i = 0; i < processes; ++i)
            for (int j = 0; j < each; ++j) {
                const QString name = QString("w%1_%2").arg(i).arg(j);
                // Odd-numbered values were deleted. Each even one must hold its own text: for
                // example w3_4 must read [v3_4].
                if (j % 2 == 1) QVERIFY2(!reg.valueExists(name), qPrintable(name));
                else QCOMPARE(reg.readString(name), QString("[v%1_%2]").arg(i).arg(j));
            }
    }

    // A lock that stays taken ends the wait with a message; nothing changes.
    void registryLockWaitIsBounded() {
        Registry reg(Registry::Hive::CurrentUser);
        QVERIFY(reg.openKey("\\zuvo\\Handle", true));
        const QByteArray lock = QFile::encodeName(Registry::lockFileOf(Registry::Hive::CurrentUser));
        // The test takes an exclusive flock on the hive's lock file through its own descriptor.
        // flock locks belong to the open file description, so the registry's own lock attempt
        // conflicts with it even inside this same process.
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QElapsedTimer t;
        t.start();
        QVERIFY(!reg.writeString("locked.exe", "[x]"));
        const qint64 waited = t.elapsed();
        ::close(fd);
        // The failed write must have waited for about the whole bound; 100 ms of slack is allowed
        // for timer granularity.
        QVERIFY2(waited >= Registry::lockWaitMs - 100, qPrintable(QString::number(waited)));
        QVERIFY2(reg.lastError().contains("stayed locked") &&
                     reg.lastError().contains(QString("process %1").arg(::getpid())),
                 qPrintable(reg.lastError()));
        // After the timed-out write nothing was stored. Once the descriptor is closed the lock is
        // free, and the same write then succeeds.
        QVERIFY(!reg.valueExists("locked.exe"));
        QVERIFY(reg.writeString("locked.exe", "[x]"));  // free again
    }

    // A read-only hive is reported, on writes and on deletes.
    void registryReadOnlyFile() {
        Registry reg(Registry::Hive::CurrentUser);
        QVERIFY(reg.openKey("\\zuvo\\Handle", true));
        QVERIFY(reg.writeString("ro.exe", "[x]"));
        const QString file = Registry::fileOf(Registry::Hive::CurrentUser);
        // The hive is made readable by its owner only. Writes and deletes must now report
        // read-only, while reads still work.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        QVERIFY(!reg.deleteValue("ro.exe"));
        QVERIFY2(reg.lastError().contains("read-only"), qPrintable(reg.lastError()));
        QVERIFY(!reg.writeString("ro2.exe", "[y]"));
        QVERIFY(reg.lastError().contains("read-only"));
        QCOMPARE(reg.readString("ro.exe"), QString("[x]"));
        // Deleting a value that does not exist still returns false while the file is read-only.
        QVERIFY(!reg.deleteValue("absent.exe"));
        // Write permission is restored because later tests share this hive file.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    }

    // Hives, locks and settings that are not regular files are refused at once.
    void nonRegularFilesRefused_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("fifo");
        QTest::newRow("hive fifo") << "hive" << true;
        QTest::newRow("hive folder") << "hive" << false;
        QTest::newRow("lock fifo") << "lock" << true;
        QTest::newRow("settings fifo") << "settings" << true;
        QTest::newRow("settings folder") << "settings" << false;
    }
    void nonRegularFilesRefused() {
        QFETCH(QString, which);
        QFETCH(bool, fifo);
        // The registry folder must exist so that mkfifo or mkdir at the hive or lock path has a
        // parent folder.
        QDir().mkpath(Registry::folder());
        const QString path = which == "hive"   ? Registry::fileOf(Registry::Hive::ClassesRoot)
                             : which == "lock" ? Registry::lockFileOf(Registry::Hive::ClassesRoot)
                                               : dir_.filePath("settings-odd.ini");
        const QByteArray native = QFile::encodeName(path);
        // Any regular file left at this path by earlier tests is removed so that mkfifo or mkdir
        // can succeed.
        QFile::remove(path);
        QVERIFY(fifo ? ::mkfifo(native.constData(), 0600) == 0 : ::mkdir(native.constData(), 0700) == 0);
        QElapsedTimer t;
        t.start();
        if (which == "settings") {
            try {
                zuvo::Settings s(path);
                QFAIL("odd settings file accepted");
            } catch (const zuvo::SettingsError& e) {
                QVERIFY2(QString(e.what()).contains("not a regular file"), e.what());
            }
        } else {
            Registry reg(Registry::Hive::ClassesRoot);
            // Because of short-circuiting, opened is false when either the open or the write
            // fails. The message checked below must name the odd path.
            const bool opened = reg.openKey("\\.XLS", true) && reg.writeString(Registry::DefaultValue, "x");
            QVERIFY(!opened);
            QVERIFY2(reg.lastError().contains("not a regular file") && reg.lastError().contains(path),
                     qPrintable(reg.lastError()));
        }
        // Finishing within lockWaitMs shows that the odd file was refused directly, without going
        // through the bounded lock wait.
        QVERIFY(t.elapsed() < Registry::lockWaitMs);  // refused, not waited on
        // The FIFO or folder is removed so that the following rows and tests find the path free.
        QVERIFY(fifo ? ::unlink(native.constData()) == 0 : ::rmdir(native.constData()) == 0);
    }

    void settingsValues() {
        const QString p = writeIni("ok.ini",
                                   "[lists]\ndevelopers=\"[A1]=Kim,[B2]=Lee\"\nkey=0x1F2E\nbad=12x\nbig=70000\n",
                                   QFile::ReadOwner | QFile::WriteOwner);
        zuvo::Settings s(p);
        QCOMPARE(s.text("lists/developers"), QString("[A1]=Kim,[B2]=Lee"));
        // The hex text 0x1F2E is accepted by word and equals 7982.
        QCOMPARE(int(s.word("lists/key")), 0x1F2E);
        // "12x" has trailing letters, so integer refuses it. word refuses 70000 from the big key.
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, s.integer("lists/bad"));
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, s.word("lists/big"));
        try {
            s.text("lists/absent");
            QFAIL("missing key accepted");
        } catch (const zuvo::SettingsError& e) {
            // The error message names the missing key.
            QVERIFY(QString(e.what()).contains("lists/absent"));
        }
    }

    void settingsRefusesOpenFile() {
        // A file that other users may read is refused, and so is a file that does not exist.
        const QString p = writeIni("open.ini", "[a]\nb=1\n",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Braces are used because Settings(p) inside the macro would parse as the declaration of a
        // variable named p rather than the construction of a temporary.
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, zuvo::Settings{p});
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, zuvo::Settings{dir_.filePath("none.ini")});
    }

    // A missing settings file: the message tells where the template is and
    // where the per-user copy belongs.
    void settingsMissingNamesTemplate() {
        const QString missing = dir_.filePath("none.ini");
        try {
            zuvo::Settings s(missing);
            QFAIL("missing settings file accepted");
        } catch (const zuvo::SettingsError& e) {
            // The per-user path in the message comes from XDG_CONFIG_HOME, which init set to
            // dir_/config, giving dir_/config/zuvo/gateway.ini.
            const QString expected = "Settings file " + missing +
                                     " does not exist. Copy the template /etc/zuvohr/gateway.ini with the site's values to " +
                                     dir_.filePath("config") +
                                     "/zuvo/gateway.ini (owner-only: install -m 0600), or name another file in "
                                     "ZUVO_GATEWAY_CONF.";
            QCOMPARE(QString(e.what()), expected);
        }
    }

    void batchLine() {
        // Carriage return and line feed become the two-character escapes \r and \n, and a
        // backslash is doubled, so the whole result stays on one line.
        QCOMPARE(zuvo::ui::escapedLine("a\r\nb\\c"), QString("a\\r\\nb\\\\c"));
        qputenv("ZUVO_BATCH", "1");
        // With ZUVO_BATCH set, ask returns Cancel, the third argument, for the Ok|Cancel question.
        QCOMPARE(zuvo::ui::ask("q?", zuvo::ui::Ok | zuvo::ui::Cancel, zuvo::ui::Cancel), zuvo::ui::Cancel);
        // The variable is unset so that later tests do not run in batch mode.
        qunsetenv("ZUVO_BATCH");
    }
};

// The guiless main creates a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
