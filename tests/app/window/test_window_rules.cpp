// The window's rules without a form: staff rights from the staff-rights rows,
// the editor boxes' buttons per edit mode, a control's look per state and
// role, where a save begins and what follows its write.
#include <QTest>

#include "app/window_rules.h"

using namespace zuvo;

// Registers both enums with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// ControlKind and ControlRole values in the controlLook data rows.
Q_DECLARE_METATYPE(zuvo::ControlKind)
Q_DECLARE_METATYPE(zuvo::ControlRole)

namespace {

// Rows "ab,code,ins,edit,print,salary" separated by ";".
QList<StaffRightsRow> staffRows(const QString& rows) {
    QList<StaffRightsRow> out;
    // SkipEmptyParts makes an empty text give no rows at all, which is how the "empty table" cases
    // reach staffRightsOf with an empty list.
    for (const QString& r : rows.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = r.split(',');
        // value() returns an empty string for a field past the end instead of indexing out of
        // range. For example, "X,0001,,,," splits into six parts: class X, code 0001 and four
        // empty strings for the flags and the salary class.
        out.append({f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5)});
    }
    return out;
}

// '1' enabled, '0' disabled, '-' left as it is.
QChar buttonText(const std::optional<bool>& b) { return !b ? '-' : *b ? '1' : '0'; }

// Each optional part that is set adds one word, always in the order enabled, read-only, colour,
// children. A look with nothing set reads "unchanged". The colour is printed as upper-case hex, so
// a field in state 1 with the ordinary role reads "enabled FFFFFF".
QString lookText(const ControlLook& look) {
    QStringList parts;
    if (look.enabled) parts << (*look.enabled ? "enabled" : "disabled");
    if (look.readOnly) parts << (*look.readOnly ? "read-only" : "writable");
    if (look.colour) parts << QString::number(*look.colour, 16).toUpper();
    if (look.childrenEnabled) parts << (*look.childrenEnabled ? "children enabled" : "children disabled");
    return parts.isEmpty() ? QStringLiteral("unchanged") : parts.join(' ');
}

// An empty refusal means the save may go ahead and prints only the mode. Otherwise the refusal
// text is followed by the focus word and, if set, the mode to return to, as in "코드ID 입력하세요! focus
// key" or "... back to 4".
QString startText(const SaveStart& s) {
    if (s.refusal.isEmpty()) return QStringLiteral("mode %1").arg(s.mode);
    // Indexed by int(s.focus), so the focus value must convert to 0, 1 or 2: none, the key field
    // or the name field.
    const char* focus[] = {"", " focus key", " focus name"};
    return s.refusal + focus[int(s.focus)] + (s.backTo ? QStringLiteral(" back to %1").arg(*s.backTo) : QString());
}

// Parts are joined with ", " in a fixed order: retire, message, search, reread. An empty result
// means the write needs no follow-up at all.
QString endText(const SaveEnd& e) {
    QStringList parts;
    if (e.retireValues) parts << "retire values";
    // Only the message's first line is kept. When there is no '\r', indexOf gives -1 and left(-1)
    // returns the whole string.
    if (!e.message.isEmpty()) parts << e.message.left(e.message.indexOf('\r'));
    if (e.searchFor) parts << "search";
    if (e.reread) parts << "reread";
    return parts.join(", ");
}

}  // namespace

// Runs the window's pure rule functions directly, with no form, and prints each result as short
// text so that the data tables can spell the expected outcome.
class TestWindowRules : public QObject {
    Q_OBJECT
private slots:
    // Each expected value is the four rights separated by spaces: insert, edit, print and salary
    // class.
    void staffRights_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("groupClass");
        QTest::addColumn<QString>("groupCode");
        QTest::addColumn<QString>("expected");  // insert edit print salary
        // With no rows, the outcome depends on the arguments. No class and no code grants
        // everything with salary class B, while a class and code with no matching row withholds
        // everything with salary class A.
        QTest::newRow("empty table, no arguments") << "" << "" << "" << "Y Y Y B";
        QTest::newRow("empty table, class and code") << "" << "X" << "0001" << "N N N A";
        // When the first row's code is 9999, its insert, edit and print flags decide alone and the
        // salary class is always A. Later rows and the class and code arguments are ignored.
        QTest::newRow("first row 9999 with N wins") << "X,9999,N,N,N,B;X,0001,Y,Y,Y,B" << "" << "" << "N N N A";
        QTest::newRow("first row 9999 with Y, salary stays A") << "X,9999,Y,Y,Y,B;X,0001,N,N,N,A" << "" << "" << "Y Y Y A";
        QTest::newRow("first row 9999 beats class and code") << "X,9999,Y,N,Y,B;Z,0002,N,Y,N,B" << "Z" << "0002"
                                                             << "Y N Y A";
        // A 9999 row that is not first gets no special treatment. It simply joins the any-row
        // rules below, so its N still withholds insert.
        QTest::newRow("9999 in a later row counts as any row") << "X,0001,Y,Y,Y,B;X,9999,N,Y,Y,B" << "" << ""
                                                               << "N Y Y B";
        // Without a class, every row counts. A right is withheld when any row holds exactly "N",
        // and the salary class becomes A when any row holds A, otherwise B.
        QTest::newRow("one N withholds insert") << "X,0001,Y,Y,Y,B;X,0002,N,Y,Y,B" << "" << "" << "N Y Y B";
        QTest::newRow("one N withholds print") << "X,0001,Y,Y,N,B;X,0002,Y,Y,Y,B" << "" << "" << "Y Y N B";
        // Only an upper-case "N" withholds, so a lower-case n or an empty flag still grants the
        // right.
        QTest::newRow("lower-case n grants edit") << "X,0001,Y,n,Y,B" << "" << "" << "Y Y Y B";
        QTest::newRow("empty flags grant") << "X,0001,,,," << "" << "" << "Y Y Y B";
        QTest::newRow("one A gives salary class A") << "X,0001,Y,Y,Y,B;X,0002,Y,Y,Y,A" << "" << "" << "Y Y Y A";
        QTest::newRow("code without class searches every row") << "X,0001,N,Y,Y,A;Z,0002,Y,Y,Y,B" << "" << "0002"
                                                               << "N Y Y A";
        // With a class but no code, only rows of that class count. If the class has no rows at
        // all, everything is granted with salary class B.
        QTest::newRow("class only: other classes ignored") << "X,0001,N,N,N,A;Z,0002,Y,Y,Y,B" << "Z" << "" << "Y Y Y B";
        QTest::newRow("class only: N of that class") << "X,0001,Y,Y,Y,B;Z,0002,Y,N,Y,B" << "Z" << "" << "Y N Y B";
        QTest::newRow("class only: no row of the class") << "X,0001,N,N,N,A" << "Z" << "" << "Y Y Y B";
        // With both a class and a code, the first row that matches both supplies all four values
        // exactly as they are stored.
        QTest::newRow("class and code match") << "X,0001,Y,N,Y,B;Z,0002,N,Y,N,A" << "Z" << "0002" << "N Y N A";
        QTest::newRow("class and code: first matching row") << "Z,0002,Y,Y,Y,B;Z,0002,N,N,N,A" << "Z" << "0002"
                                                            << "Y Y Y B";
        // Nothing is normalised in this case. The empty print flag shows as two spaces in a row in
        // the expected text.
        QTest::newRow("class and code: flags taken as stored") << "Z,0002,y,1,,C" << "Z" << "0002" << "y 1  C";
        QTest::newRow("class and code without a row") << "X,0001,Y,Y,Y,B" << "Z" << "0002" << "N N N A";
    }
    void staffRights() {
        QFETCH(QString, rows);
        QFETCH(QString, groupClass);
        QFETCH(QString, groupCode);
        QFETCH(QString, expected);
        const StaffRights r = staffRightsOf(staffRows(rows), groupClass, groupCode);
        QCOMPARE(QStringList({r.insert, r.edit, r.print, r.salaryAb}).join(' '), expected);
    }

    // Each expected string has one character per button, in the order 등록, 수정, 저장, 취소, 삭제.
    void boxButtons_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("insertRight");
        QTest::addColumn<QString>("editRight");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<int>("box");           // EditBox
        QTest::addColumn<QString>("expected");  // 등록 수정 저장 취소 삭제
        const int group = int(EditBox::Group), value = int(EditBox::Value), none = int(EditBox::None);
        // In a browse mode, a full right ("11001") needs insert to be exactly "Y". The group box
        // also needs the administrator flag, but the value box does not. Failing that, insert and
        // delete are left as they are, and update follows whether edit is exactly "Y".
        QTest::newRow("group browse, insert Y, admin") << int(GroupBrowse) << "Y" << "N" << true << group << "11001";
        QTest::newRow("group browse, insert N, admin") << int(GroupBrowse) << "N" << "Y" << true << group << "-100-";
        QTest::newRow("group browse, no admin, edit Y") << int(GroupBrowse) << "Y" << "Y" << false << group << "-100-";
        QTest::newRow("group browse, no admin, edit N") << int(GroupBrowse) << "Y" << "N" << false << group << "-000-";
        QTest::newRow("group browse, lower-case y is no right") << int(GroupBrowse) << "y" << "y" << true << group
                                                                << "-000-";
        // Every edit mode gives "00110", whatever the rights: only save and cancel are enabled.
        QTest::newRow("group insert") << int(GroupInsert) << "Y" << "Y" << true << group << "00110";
        QTest::newRow("group update") << int(GroupUpdate) << "Y" << "Y" << true << group << "00110";
        QTest::newRow("group delete, no rights") << int(GroupDelete) << "N" << "N" << false << group << "00110";
        QTest::newRow("value browse, insert Y, no admin") << int(ValueBrowse) << "Y" << "N" << false << value
                                                         << "11001";
        QTest::newRow("value browse, insert N, edit Y") << int(ValueBrowse) << "N" << "Y" << true << value << "-100-";
        QTest::newRow("value browse, insert N, edit N") << int(ValueBrowse) << "N" << "N" << true << value << "-000-";
        QTest::newRow("value insert") << int(ValueInsert) << "Y" << "Y" << true << value << "00110";
        QTest::newRow("value update") << int(ValueUpdate) << "N" << "N" << false << value << "00110";
        QTest::newRow("value delete") << int(ValueDelete) << "Y" << "Y" << false << value << "00110";
        // A mode below or above the known modes chooses no box and leaves every button unchanged.
        QTest::newRow("no mode below") << -1 << "Y" << "Y" << true << none << "-----";
        QTest::newRow("no mode above") << 8 << "Y" << "Y" << true << none << "-----";
    }
    void boxButtons() {
        QFETCH(int, mode);
        QFETCH(QString, insertRight);
        QFETCH(QString, editRight);
        QFETCH(bool, administrator);
        QFETCH(int, box);
        QFETCH(QString, expected);
        // Print "N" and salary class "A" are fixed here, because only the insert and edit rights
        // affect the buttons in these cases.
        const BoxButtons b = boxButtonsFor(mode, StaffRights{insertRight, editRight, "N", "A"}, administrator);
        QCOMPARE(int(b.box), box);
        const QString got = QString() + buttonText(b.insert) + buttonText(b.update) + buttonText(b.save)
                            + buttonText(b.cancel) + buttonText(b.remove);
        QCOMPARE(got, expected);
    }

    // States 0 to 3 are browse, insert, update and delete. A field is enabled only in insert and
    // update, and a key field only in insert. When enabled, a key or required field is coloured
    // FFFED2 and an ordinary one FFFFFF. When disabled, every field is FCFCFC.
    void controlLook_data() {
        QTest::addColumn<ControlKind>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<ControlRole>("role");
        QTest::addColumn<QString>("expected");
        using K = ControlKind;
        using R = ControlRole;
        QTest::newRow("field browse key") << K::Field << 0 << R::Key << "disabled FCFCFC";
        QTest::newRow("field browse ordinary") << K::Field << 0 << R::Ordinary << "disabled FCFCFC";
        QTest::newRow("field delete required") << K::Field << 3 << R::Required << "disabled FCFCFC";
        QTest::newRow("field insert key") << K::Field << 1 << R::Key << "enabled FFFED2";
        QTest::newRow("field insert required") << K::Field << 1 << R::Required << "enabled FFFED2";
        QTest::newRow("field insert ordinary") << K::Field << 1 << R::Ordinary << "enabled FFFFFF";
        QTest::newRow("field update key") << K::Field << 2 << R::Key << "disabled FCFCFC";
        QTest::newRow("field update required") << K::Field << 2 << R::Required << "enabled FFFED2";
        QTest::newRow("field update ordinary") << K::Field << 2 << R::Ordinary << "enabled FFFFFF";
        QTest::newRow("button browse") << K::Button << 0 << R::Ordinary << "disabled";
        QTest::newRow("button delete") << K::Button << 3 << R::Ordinary << "disabled";
        QTest::newRow("button insert key") << K::Button << 1 << R::Key << "enabled";
        QTest::newRow("button update key") << K::Button << 2 << R::Key << "disabled";
        QTest::newRow("button update required") << K::Button << 2 << R::Required << "enabled";
        // A multi-line control is made read-only instead of disabled, and a key role stays
        // writable in update.
        QTest::newRow("multi-line browse") << K::MultiLine << 0 << R::Ordinary << "read-only FCFCFC";
        QTest::newRow("multi-line insert ordinary") << K::MultiLine << 1 << R::Ordinary << "writable FFFFFF";
        QTest::newRow("multi-line insert required") << K::MultiLine << 1 << R::Required << "writable FFFED2";
        QTest::newRow("multi-line update key stays writable") << K::MultiLine << 2 << R::Key << "writable FFFED2";
        // Buttons and item views get only enabled or disabled, and a box changes only its
        // children. Any other kind, and any state outside 0 to 3, is left unchanged.
        QTest::newRow("item view browse") << K::ItemView << 0 << R::Ordinary << "disabled";
        QTest::newRow("item view insert") << K::ItemView << 1 << R::Key << "enabled";
        QTest::newRow("item view update key") << K::ItemView << 2 << R::Key << "disabled";
        QTest::newRow("group box browse") << K::Box << 0 << R::Ordinary << "children disabled";
        QTest::newRow("group box update key") << K::Box << 2 << R::Key << "children enabled";
        QTest::newRow("other kind insert") << K::Other << 1 << R::Required << "unchanged";
        QTest::newRow("field, state of the other box") << K::Field << 4 << R::Key << "unchanged";
        QTest::newRow("field, state 7") << K::Field << 7 << R::Ordinary << "unchanged";
        QTest::newRow("button, negative state") << K::Button << -1 << R::Ordinary << "unchanged";
    }
    void controlLook() {
        QFETCH(ControlKind, kind);
        QFETCH(int, state);
        QFETCH(ControlRole, role);
        QFETCH(QString, expected);
        QCOMPARE(lookText(controlLookFor(kind, state, role)), expected);
    }

    // The record's start fields: a start through the host shell, with a
    // server connected and a program slot of 1 to 3.
    void startCheck_data() {
        // Refusal text is empty when the start may go on. takeRequest records whether menuclick is
        // taken as a start request. It is false only in the no-main-handle and no-request rows, so
        // a refused start with no server or a bad slot still takes the request.
        QTest::addColumn<int>("mainHandle");
        QTest::addColumn<int>("menuclick");
        QTest::addColumn<int>("svrConn");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("takeRequest");
        QTest::newRow("through the shell") << 7 << 2 << 1 << "" << true;
        QTest::newRow("no main handle") << 0 << 2 << 1 << "정상적인 과정으로 사용을 하십시요(1)!!!" << false;
        QTest::newRow("no start request") << 7 << 0 << 1 << "정상적인 과정으로 사용을 하십시요(2)!!!" << false;
        QTest::newRow("no server") << 7 << 2 << 0 << "현재 연결된 서버가 없습니다!!!" << true;
        // Slots outside 1 to 3, whether 4 or negative, give the "try again later" refusal.
        QTest::newRow("slot 4") << 7 << 4 << 1 << "잠시 후 다시 시도하십시요!!!" << true;
        QTest::newRow("negative slot") << 7 << -1 << 1 << "잠시 후 다시 시도하십시요!!!" << true;
    }
    void startCheck() {
        QFETCH(int, mainHandle);
        QFETCH(int, menuclick);
        QFETCH(int, svrConn);
        QFETCH(QString, refusal);
        QFETCH(bool, takeRequest);
        // The extra parentheses keep the brace list's comma from splitting QCOMPARE's macro
        // arguments.
        QCOMPARE(startCheckOf(mainHandle, menuclick, svrConn), (StartCheck{refusal, takeRequest}));
    }

    // A save's input is checked in order (key, name, mode); a box not in an
    // edit mode saves in the mode it was left in, or goes back to browsing.
    void saveStart_data() {
        // The group box's edit modes are 1 to 3, and the value box's are 5 to 7 with 4 as browse.
        // If panelMode is not one of the box's own edit modes, boxMode is tried next. If neither
        // is, the save is refused and the box goes back to its browse mode.
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("panelMode");
        QTest::addColumn<int>("boxMode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group without id") << true << "" << "" << 1 << 0 << "코드ID 입력하세요! focus key";
        QTest::newRow("group without name") << true << "A" << "" << 1 << 0 << "코드명 입력하세요! focus name";
        QTest::newRow("group in its mode") << true << "A" << "a" << 2 << 0 << "mode 2";
        // Panel mode 5 belongs to the value box, so the group box saves in the mode it was left
        // in, 3.
        QTest::newRow("group left in its mode") << true << "A" << "a" << 5 << 3 << "mode 3";
        QTest::newRow("group browsing") << true << "A" << "a" << 0 << 0
                                        << "등록, 수정 또는 삭제를 누른 후 저장하세요. back to 0";
        // Value-box mode 6 is not accepted for a group save, so with box mode 0 the save is
        // refused with a return to 0.
        QTest::newRow("group, value box in a mode") << true << "A" << "a" << 6 << 0
                                                    << "등록, 수정 또는 삭제를 누른 후 저장하세요. back to 0";
        // The value messages keep the double space exactly as the rule returns it.
        QTest::newRow("value without value") << false << "" << "v" << 5 << 4 << "코드값을  입력하세요! focus key";
        QTest::newRow("value without name") << false << "1" << "" << 5 << 4 << "코드값명을  입력하세요! focus name";
        QTest::newRow("value in its mode") << false << "1" << "v" << 7 << 4 << "mode 7";
        QTest::newRow("value left in its mode") << false << "1" << "v" << 1 << 6 << "mode 6";
        QTest::newRow("value browsing") << false << "1" << "v" << 4 << 4
                                        << "등록, 수정 또는 삭제를 누른 후 저장하세요. back to 4";
    }
    void saveStart() {
        QFETCH(bool, group);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(int, panelMode);
        QFETCH(int, boxMode);
        QFETCH(QString, expected);
        const SaveStart s = group ? groupSaveStart(key, name, panelMode, boxMode)
                                  : valueSaveStart(key, name, panelMode, boxMode);
        QCOMPARE(startText(s), expected);
    }

    // After the write: an update or retire that changed no row was changed
    // elsewhere; a group active when read keeps its values then.
    void saveEnd_data() {
        // For a group, an insert (1) or an update (2) that wrote a row is followed by a search and
        // a reread. An update that wrote no row gives only the "changed elsewhere" message, with
        // no reread.
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("useWhenRead");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group inserted") << true << 1 << 1 << "" << "search, reread";
        QTest::newRow("group updated") << true << 2 << 1 << "Y" << "search, reread";
        QTest::newRow("group changed elsewhere") << true << 2 << 0 << "Y"
                                                 << "다른 곳에서 먼저 변경된 코드입니다. 저장되지 않았습니다.";
        QTest::newRow("group retired") << true << 3 << 1 << "Y" << "retire values, 삭제되었습니다., reread";
        // A retire (3) that wrote no row means nothing was retired only if the group was active
        // when read ("Y"). With "N", the outcome is the same as a successful retire, including
        // retiring the values.
        QTest::newRow("active group not retired") << true << 3 << 0 << "Y"
                                                  << "삭제된 코드가 없습니다., reread";
        QTest::newRow("group retired before") << true << 3 << 0 << "N" << "retire values, 삭제되었습니다., reread";
        // Value modes 5 to 7 never search and never retire values. An update with no row written
        // still skips the reread.
        QTest::newRow("value inserted") << false << 5 << 1 << "" << "reread";
        QTest::newRow("value updated") << false << 6 << 1 << "" << "reread";
        QTest::newRow("value changed elsewhere") << false << 6 << 0 << ""
                                                 << "다른 곳에서 먼저 변경된 코드값입니다. 저장되지 않았습니다.";
        QTest::newRow("value retired") << false << 7 << 1 << "" << "삭제되었습니다., reread";
        QTest::newRow("value not retired") << false << 7 << 0 << "" << "삭제된 코드값이 없습니다., reread";
    }
    void saveEnd() {
        QFETCH(bool, group);
        QFETCH(int, mode);
        QFETCH(int, rows);
        QFETCH(QString, useWhenRead);
        QFETCH(QString, expected);
        QCOMPARE(endText(group ? groupSaveEnd(mode, rows, useWhenRead) : valueSaveEnd(mode, rows)), expected);
    }
};

// The rules need no windows, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestWindowRules)
#include "test_window_rules.moc"
