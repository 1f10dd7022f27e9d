/*
 * Turns the window's rules into plain values computed only from arguments and fixed texts and
 * colours; no widget is touched. staffRightsOf folds staff-rights rows into one StaffRights.
 * startCheckOf judges the session's start fields. groupSaveStart and valueSaveStart check a box's
 * input and pick the mode a save runs in, and groupSaveEnd and valueSaveEnd decide what follows
 * the write from the number of rows it changed. boxButtonsFor and controlLookFor give button and
 * control states per mode, and the form applies them.
 */
#include "app/window_rules.h"

namespace zuvo {

namespace {

using RightOf = QString StaffRightsRow::*;

// `withheld` when a row (of the class, when one is given) holds it in the
// right's field, else `granted`.
QString withheldUnless(const QList<StaffRightsRow>& rows, const QString* groupClass, RightOf right,
                       const QString& withheld, const QString& granted) {
    // The first matching row holding the withheld value decides the result. With insert values "Y"
    // then "N", the result is "N"; with no rows, or no match, the right is granted.
    for (const StaffRightsRow& r : rows)
        if ((!groupClass || r.obpAb == *groupClass) && r.*right == withheld) return withheld;
    return granted;
}

}  // namespace

StaffRights staffRightsOf(const QList<StaffRightsRow>& rows, const QString& groupClass,
                          const QString& groupCode) {
    StaffRights out;
    // An empty list gives a null code, so rows.front() is reached only when a row exists.
    const QString firstCode = rows.isEmpty() ? QString() : rows.front().obpCode;
    if (firstCode == QLatin1String("9999")) {
        // A first row of code "9999" copies the three rights as stored; salaryAb keeps
        // StaffRights' default.
        out.insert = rows.front().insert;
        out.edit = rows.front().edit;
        out.print = rows.front().print;
        return out;
    }
    if (groupClass.isEmpty() || groupCode.isEmpty()) {
        // With class "A" and an empty code, only rows whose obpAb is "A" are scanned; with an
        // empty class, every row is scanned.
        const QString* byClass = groupClass.isEmpty() ? nullptr : &groupClass;
        const QString no = QStringLiteral("N"), yes = QStringLiteral("Y");
        out.insert = withheldUnless(rows, byClass, &StaffRightsRow::insert, no, yes);
        out.edit = withheldUnless(rows, byClass, &StaffRightsRow::edit, no, yes);
        out.print = withheldUnless(rows, byClass, &StaffRightsRow::print, no, yes);
        // For the salary class, one "A" among the scanned rows wins over the "B" default.
        out.salaryAb = withheldUnless(rows, byClass, &StaffRightsRow::salaryAb, QStringLiteral("A"),
                                      QStringLiteral("B"));
        return out;
    }
    // The first row matching both class and code gives all four rights; when no row matches, the
    // default-constructed rights are returned.
    for (const StaffRightsRow& r : rows) {
        if (r.obpAb == groupClass && r.obpCode == groupCode) {
            out.insert = r.insert;
            out.edit = r.edit;
            out.print = r.print;
            out.salaryAb = r.salaryAb;
            break;
        }
    }
    return out;
}

namespace {

bool isGroupEditMode(int mode) { return mode == GroupInsert || mode == GroupUpdate || mode == GroupDelete; }
bool isValueEditMode(int mode) { return mode == ValueInsert || mode == ValueUpdate || mode == ValueDelete; }

const QString kNotInEditMode = QStringLiteral("등록, 수정 또는 삭제를 누른 후 저장하세요.");

SaveStart refused(const QString& text, SaveFocus focus) {
    SaveStart s;
    s.refusal = text;
    s.focus = focus;
    return s;
}

// The mode a save runs in, or a refusal that sends the box back to browsing.
SaveStart inEditMode(int panelMode, int boxMode, bool (*isEdit)(int), int browse) {
    SaveStart s;
    if (isEdit(panelMode)) {
        s.mode = panelMode;
    } else if (isEdit(boxMode)) {
        s.mode = boxMode;
    } else {
        s.refusal = kNotInEditMode;
        s.backTo = browse;
    }
    return s;
}

}  // namespace

StartCheck startCheckOf(qint32 mainHandle, qint32 menuclick, qint32 svrConn) {
    StartCheck c;
    // The main handle is checked before menuclick, and either refusal returns before takeRequest
    // is set.
    if (mainHandle == 0) c.refusal = QStringLiteral("정상적인 과정으로 사용을 하십시요(1)!!!");
    else if (menuclick == 0) c.refusal = QStringLiteral("정상적인 과정으로 사용을 하십시요(2)!!!");
    if (!c.refusal.isEmpty()) return c;
    // takeRequest is set once both fields are non-zero, even if the start is refused next; for
    // example, menuclick 4 with a server gives a refusal with takeRequest true.
    c.takeRequest = true;
    if (svrConn == 0) c.refusal = QStringLiteral("현재 연결된 서버가 없습니다!!!");
    else if (menuclick < 1 || menuclick > 3) c.refusal = QStringLiteral("잠시 후 다시 시도하십시요!!!");
    return c;
}

SaveStart groupSaveStart(const QString& id, const QString& name, int panelMode, int groupBoxMode) {
    // The key is checked before the name, so the cursor goes to the first empty field, and no mode
    // is looked at until both are filled.
    if (id.isEmpty()) return refused(QStringLiteral("코드ID 입력하세요!"), SaveFocus::Key);
    if (name.isEmpty()) return refused(QStringLiteral("코드명 입력하세요!"), SaveFocus::Name);
    return inEditMode(panelMode, groupBoxMode, isGroupEditMode, GroupBrowse);
}

SaveStart valueSaveStart(const QString& value, const QString& name, int panelMode, int valueBoxMode) {
    if (value.isEmpty()) return refused(QStringLiteral("코드값을  입력하세요!"), SaveFocus::Key);
    if (name.isEmpty()) return refused(QStringLiteral("코드값명을  입력하세요!"), SaveFocus::Name);
    return inEditMode(panelMode, valueBoxMode, isValueEditMode, ValueBrowse);
}

SaveEnd groupSaveEnd(int mode, qint64 rowsChanged, const QString& useWhenRead) {
    // Only a positive row count counts as written; zero and negative counts do not.
    const bool written = rowsChanged > 0;
    SaveEnd e;
    // An update that wrote nothing only shows a message; reread stays false, so the grids and the
    // input are left as they are.
    if (mode == GroupUpdate && !written) {
        // Changed elsewhere since it was read: nothing written, the input stays.
        e.message = QStringLiteral("다른 곳에서 먼저 변경된 코드입니다. 저장되지 않았습니다.\r다시 조회하여 현재 내용을 확인하세요.");
        return e;
    }
    e.reread = true;
    // Insert, update and any other mode except delete reread the grids and search for the group,
    // with no message.
    if (mode != GroupDelete) {
        e.searchFor = true;
        return e;
    }
    // A group that was active when read and is not retired now was changed
    // elsewhere: its values are left alone. A group already retired when
    // read retires its remaining active values.
    if (!written && useWhenRead == QLatin1String("Y")) {
        e.message = QStringLiteral("삭제된 코드가 없습니다.\r이미 삭제되었거나 다른 곳에서 먼저 변경된 코드입니다.");
        return e;
    }
    e.retireValues = true;
    e.message = QStringLiteral("삭제되었습니다.");
    return e;
}

SaveEnd valueSaveEnd(int mode, qint64 rowsChanged) {
    const bool written = rowsChanged > 0;
    SaveEnd e;
    if (mode == ValueUpdate && !written) {
        // Changed elsewhere since it was read: nothing written, the input stays.
        e.message =
            QStringLiteral("다른 곳에서 먼저 변경된 코드값입니다. 저장되지 않았습니다.\r다시 조회하여 현재 내용을 확인하세요.");
        return e;
    }
    e.reread = true;
    // Only a value delete gets a message, chosen by whether rows changed; inserts and updates just
    // reread.
    if (mode == ValueDelete)
        e.message = written ? QStringLiteral("삭제되었습니다.")
                            : QStringLiteral("삭제된 코드값이 없습니다.\r이미 삭제되었거나 다른 곳에서 먼저 변경된 코드값입니다.");
    return e;
}

BoxButtons boxButtonsFor(int mode, const StaffRights& rights, bool adminStaff) {
    const bool insertY = rights.insert == QLatin1String("Y");
    const bool editY = rights.edit == QLatin1String("Y");
    BoxButtons b;
    auto browse = [&](bool full) {
        // A full browse enables insert, update and remove. Otherwise only update is set, by the
        // edit right, and insert and remove keep their current state.
        if (full) {
            b.insert = true;
            b.update = true;
            b.remove = true;
        } else {
            b.update = editY;
        }
        b.save = false;
        b.cancel = false;
    };
    auto edit = [&] {
        b.insert = false;
        b.update = false;
        b.save = true;
        b.cancel = true;
        b.remove = false;
    };
    switch (mode) {
    case GroupBrowse:
        b.box = EditBox::Group;
        // The group box needs both the insert right and an administrator; with insert "Y", edit
        // "N" and no administrator, only update is set, to false.
        browse(insertY && adminStaff);
        break;
    case GroupInsert:
    case GroupUpdate:
    case GroupDelete:
        b.box = EditBox::Group;
        edit();
        break;
    case ValueBrowse:
        b.box = EditBox::Value;
        browse(insertY);
        break;
    case ValueInsert:
    case ValueUpdate:
    case ValueDelete:
        b.box = EditBox::Value;
        edit();
        break;
    // An unknown mode returns box None with every button left unset.
    default:
        break;
    }
    return b;
}

ControlLook controlLookFor(ControlKind kind, int state, ControlRole role) {
    ControlLook look;
    // Any state outside 0–3, such as a value-box mode, gives a look with nothing set.
    if (state < 0 || state > 3) return look;
    const bool locked = state == 0 || state == 3;
    // The update state locks only key-role controls; required and ordinary ones stay editable.
    const bool keyInUpdate = state == 2 && role == ControlRole::Key;
    // Key and required controls share the required colour whenever they are editable.
    const unsigned colour = role == ControlRole::Ordinary ? kWhite : kRequiredColour;
    switch (kind) {
    case ControlKind::Field:
        look.enabled = !(locked || keyInUpdate);
        look.colour = locked || keyInUpdate ? kLockedColour : colour;
        break;
    // Buttons and item views get only an enabled state; their colour is never set.
    case ControlKind::Button:  // check boxes keep their colour
    case ControlKind::ItemView:
        look.enabled = !(locked || keyInUpdate);
        break;
    case ControlKind::MultiLine:
        // A multi-line box becomes read-only only in locked states; a key-role one stays editable
        // in update.
        look.readOnly = locked;
        look.colour = locked ? kLockedColour : colour;
        break;
    case ControlKind::Box:
        // For a box only its children's state is given; the box's own enabled state is not set.
        look.childrenEnabled = !locked;
        break;
    case ControlKind::Other:
        break;
    }
    return look;
}

}  // namespace zuvo
