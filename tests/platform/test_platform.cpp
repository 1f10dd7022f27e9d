// Registry stand-in, settings file and message routing.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/settings.h"

using zuvo::Registry;

class TestPlatform : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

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
    void init() { qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8()); }

    void registryRoundTrip() {
        Registry reg(Registry::Hive::CurrentUser);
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
        QVERIFY(!other.deleteValue("a.exe"));
        // The key outlives its last value.
        QVERIFY(other.openKey("\\zuvo\\Handle", false));
    }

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
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        Registry reg(Registry::Hive::CurrentUser);
        QVERIFY(!reg.openKey("\\zuvo\\Handle", true));
        QVERIFY(!reg.writeString("x.exe", "y"));
    }

    void settingsValues() {
        const QString p = writeIni("ok.ini",
                                   "[lists]\ndevelopers=\"[A1]=Kim,[B2]=Lee\"\nkey=0x1F2E\nbad=12x\nbig=70000\n",
                                   QFile::ReadOwner | QFile::WriteOwner);
        zuvo::Settings s(p);
        QCOMPARE(s.text("lists/developers"), QString("[A1]=Kim,[B2]=Lee"));
        QCOMPARE(int(s.word("lists/key")), 0x1F2E);
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, s.integer("lists/bad"));
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, s.word("lists/big"));
        try {
            s.text("lists/absent");
            QFAIL("missing key accepted");
        } catch (const zuvo::SettingsError& e) {
            QVERIFY(QString(e.what()).contains("lists/absent"));
        }
    }

    void settingsRefusesOpenFile() {
        const QString p = writeIni("open.ini", "[a]\nb=1\n",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, zuvo::Settings{p});
        QVERIFY_THROWS_EXCEPTION(zuvo::SettingsError, zuvo::Settings{dir_.filePath("none.ini")});
    }

    void batchLine() {
        QCOMPARE(zuvo::ui::escapedLine("a\r\nb\\c"), QString("a\\r\\nb\\\\c"));
        qputenv("ZUVO_BATCH", "1");
        QCOMPARE(zuvo::ui::ask("q?", zuvo::ui::Ok | zuvo::ui::Cancel, zuvo::ui::Cancel), zuvo::ui::Cancel);
        qunsetenv("ZUVO_BATCH");
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
