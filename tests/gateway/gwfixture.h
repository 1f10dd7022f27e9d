#pragma once
// Fixtures of the gateway tests: a private copy of the settings file with
// some values changed, program registration through zuvo-registry, launch
// tokens in the registry stand-in, and a fresh gateway for each run.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "gateway/gateway_config.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "testdb.h"

namespace gwtest {

// The signed-in staff member of the tests' connections (component() points
// each connection at it); a test that speaks for another sets its code.
inline zuvo::Session session = [] {
    zuvo::Session s;
    s.staffCode = QStringLiteral("2017000001");
    return s;
}();

// Settings file of the run (scripts/db writes it) with "group/key" values replaced.
inline QString writeSettings(const QString& path, const QMap<QString, QString>& changes,
                             const QStringList& drop = {}) {
    QFile in(qEnvironmentVariable("ZUVO_GATEWAY_CONF_BASE", qEnvironmentVariable("ZUVO_GATEWAY_CONF")));
    if (!in.open(QIODevice::ReadOnly)) qFatal("cannot read the settings file");
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
    QString section;
    QStringList out;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith('[')) section = t.mid(1, t.size() - 2);
        const int eq = line.indexOf('=');
        if (!t.startsWith(';') && !t.startsWith('[') && eq > 0) {
            const QString key = section + "/" + line.left(eq).trimmed();
            if (drop.contains(key)) continue;
            if (changes.contains(key)) {
                out << line.left(eq) + "=\"" + changes.value(key) + "\"";
                continue;
            }
        }
        out << line;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the settings copy");
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(out.join('\n').toUtf8());
    return path;
}

// Switches the process to a settings file (empty: the run's own file).
inline void useSettings(const QString& path) {
    static const QByteArray base = qgetenv("ZUVO_GATEWAY_CONF");
    if (qEnvironmentVariableIsEmpty("ZUVO_GATEWAY_CONF_BASE")) qputenv("ZUVO_GATEWAY_CONF_BASE", base);
    qputenv("ZUVO_GATEWAY_CONF", path.isEmpty() ? base : path.toUtf8());
    zuvo::reloadGatewayConfig();
}

// Registers a program through zuvo-registry; extra arguments as the tool takes them.
inline void registerProgram(testdb::Admin& admin, const QString& program, const QStringList& extra) {
    const auto r = testdb::run("zuvo-registry", QStringList{"register", program} + extra);
    if (r.exitCode != 0) qFatal("zuvo-registry register failed: %s", qPrintable(r.err));
    admin.exec(r.out);
}

inline void writeToken(const QString& exeName, const QString& token) {
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    QVERIFY(reg.openKey("\\zuvo\\Handle", true));
    QVERIFY(reg.writeString(exeName, token));
}

inline void dropToken(const QString& exeName) {
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    if (reg.openKey("\\zuvo\\Handle", true)) reg.deleteValue(exeName);
}

inline bool tokenExists(const QString& exeName) {
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    return reg.openKey("\\zuvo\\Handle", false) && reg.valueExists(exeName);
}

// The gateways of the program runs a test plays; the last is the current
// one, which component() points each connection at.
inline std::vector<std::unique_ptr<zuvo::Gateway>>& runs() {
    static std::vector<std::unique_ptr<zuvo::Gateway>> r;
    return r;
}
// A new run: nothing of an earlier run's initialization, kept links, clock
// or last write carries over. Earlier gateways stay until endRuns(), so a
// connection still pointing at one never dangles.
inline zuvo::Gateway& freshGateway() {
    runs().push_back(std::make_unique<zuvo::Gateway>());
    return *runs().back();
}
inline zuvo::Gateway& gateway() { return runs().empty() ? freshGateway() : *runs().back(); }
// After each test (its connections are gone): closes every run's kept links.
inline void endRuns() { runs().clear(); }

// Records every message box and answers it with its default button.
struct Messages {
    QStringList texts;
    Messages() {
        zuvo::ui::setMessageHandler([this](const zuvo::ui::MessageRequest& r) {
            texts << r.text;
            return r.defaultButton;
        });
    }
    ~Messages() { zuvo::ui::setMessageHandler({}); }
};

// Local time fixed to today's date at the given time (or any date).
inline void setTime(const QTime& t, const QDate& d = QDate::currentDate()) {
    const QDateTime at(d, t);
    zuvo::setClock([at] { return at; });
}

}  // namespace gwtest
