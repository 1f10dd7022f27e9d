#pragma once
// In-process main windows for tests: a session record file named in
// ZUVO_SESSION (filled like the host shell does), the test program registered
// in the program registry with the code tables, its launch token, and the
// message boxes recorded and answered.
#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <memory>

#include "app/unit1.h"
#include "app/zuvohr_utils.h"
#include "gateway/zuvo_sql_updel.h"
#include "host/zuvo_dll.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "testdb.h"

namespace wintest {

inline const QString kAdmin = QStringLiteral("2017000001");
inline const QString kStaff = QStringLiteral("2017000003");  // no administrator

// Creates the session record file once per process (the host library maps it
// on the first GetZuvoData) and returns the live record.
inline TZuvoDllData* record() {
    static TZuvoDllData* rec = [] {
        const QString path = QDir::temp().filePath(
            QString("zuvo-test-session-%1").arg(QCoreApplication::applicationPid()));
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Truncate)) qFatal("cannot create the session record file");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(QByteArray(int(sizeof(TZuvoDllData)), '\0'));
        f.close();
        qputenv("ZUVO_SESSION", QFile::encodeName(path));
        PZuvoDllData p = nullptr;
        GetZuvoData(&p);
        QFile::remove(path);  // stays mapped; nothing left behind
        return p;
    }();
    return rec;
}

// Fills the record for a proper start in slot 1 with connection slot 1 of the
// demo profile.
inline void fillRecord(const QString& staff = kAdmin, const QString& name = QStringLiteral("김관리"),
                       const QString& prompt = QString()) {
    TZuvoDllData* r = record();
    std::memset(static_cast<void*>(r), 0, sizeof(TZuvoDllData));
    const zuvo::Settings& s = zuvo::Settings::instance();
    r->Main_Handle = 4242;
    r->menuclick = 1;
    r->SvrConn = 1;
    r->ProgramCount = 1;
    zuvo::writeShort(r->DBHost_1st, s.text("shell/slot1_host"));
    zuvo::writeShort(r->DBName_1st, s.text("shell/slot1_db"));
    zuvo::writeShort(r->DBLogin_1st, s.text("shell/slot1_login"));
    zuvo::writeShort(r->DBPassword_1st, s.text("shell/slot1_password"));
    zuvo::writeShort(r->mpst_code, staff);
    zuvo::writeShort(r->mpst_name, name);
    zuvo::writeShort(r->prompt_ab, prompt);
}

// The launch token the shell writes for each start of the program; each
// start's gateway reads and deletes it.
inline void writeLaunchToken() {
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    if (!reg.openKey("\\zuvo\\Handle", true) ||
        !reg.writeString(zuvo::currentExeName(), zuvo::Settings::instance().text("shell/token")))
        qFatal("cannot write the launch token");
}

// Registers this test program with the rights of the window on the code
// tables and writes its launch token.
inline void registerSelf(testdb::Admin& admin) {
    const QString exe = zuvo::currentExeName();
    const auto r = testdb::run("zuvo-registry",
        {"register", exe, "--manager", "2017000009", "--svr-id", "0", "--version", "20170424b",
         "--sel", "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]",
         "--ins", "[ins(zuvohr-hr_common_code)][ins(zuvohr-hr_common_code_value)]",
         "--upd", "[upd(zuvohr-hr_common_code)][upd(zuvohr-hr_common_code_value)]"});
    if (r.exitCode != 0) qFatal("zuvo-registry register failed: %s", qPrintable(r.err));
    admin.exec(r.out);
    writeLaunchToken();
}

// Records every message box and question; answers with a chosen button or the default.
struct Messages {
    QStringList texts;
    QList<zuvo::ui::MessageRequest> requests;
    std::function<zuvo::ui::Button(const zuvo::ui::MessageRequest&)> answer;
    Messages() {
        zuvo::ui::setMessageHandler([this](const zuvo::ui::MessageRequest& r) {
            texts << r.text;
            requests << r;
            return answer ? answer(r) : r.defaultButton;
        });
    }
    ~Messages() { zuvo::ui::setMessageHandler({}); }
    void clear() { texts.clear(); requests.clear(); }
};

// A main window started for a staff member (administrator by default), as
// the shell starts it: session record and launch token first.
inline std::unique_ptr<TForm1> newForm(const QString& staff = kAdmin, const QString& name = QStringLiteral("김관리"),
                                       const QString& prompt = QString()) {
    fillRecord(staff, name, prompt);
    writeLaunchToken();
    QFile::remove(TForm1::windowStateFile());  // each window starts as on a first run
    return std::make_unique<TForm1>();
}

}  // namespace wintest
