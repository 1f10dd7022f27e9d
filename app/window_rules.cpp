#include "app/window_rules.h"

namespace zuvo {

namespace {

using RightOf = QString StaffRightsRow::*;

// `withheld` when a row (of the class, when one is given) holds it in the
// right's field, else `granted`.
QString withheldUnless(const QList<StaffRightsRow>& rows, const QString* groupClass, RightOf right,
                       const QString& withheld, const QString& granted) {
    for (const StaffRightsRow& r : rows)
        if ((!groupClass || r.obpAb == *groupClass) && r.*right == withheld) return withheld;
    return granted;
}

}  // namespace

StaffRights staffRightsOf(const QList<StaffRightsRow>& rows, const QString& groupClass,
                          const QString& groupCode) {
    StaffRights out;
    const QString firstCode = rows.isEmpty() ? QString() : rows.front().obpCode;
    if (firstCode == QLatin1String("9999")) {
        out.insert = rows.front().insert;
        out.edit = rows.front().edit;
        out.print = rows.front().print;
        return out;
    }
    if (groupClass.isEmpty() || groupCode.isEmpty()) {
        const QString* byClass = groupClass.isEmpty() ? nullptr : &groupClass;
        const QString no = QStringLiteral("N"), yes = QStringLiteral("Y");
        out.insert = withheldUnless(rows, byClass, &StaffRightsRow::insert, no, yes);
        out.edit = withheldUnless(rows, byClass, &StaffRightsRow::edit, no, yes);
        out.print = withheldUnless(rows, byClass, &StaffRightsRow::print, no, yes);
        out.salaryAb = withheldUnless(rows, byClass, &StaffRightsRow::salaryAb, QStringLiteral("A"),
                                      QStringLiteral("B"));
        return out;
    }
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

BoxButtons boxButtonsFor(int mode, const QString& insertRight, const QString& editRight, bool adminStaff) {
    const bool insertY = insertRight == QLatin1String("Y");
    const bool editY = editRight == QLatin1String("Y");
    BoxButtons b;
    auto browse = [&](bool full) {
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
    default:
        break;
    }
    return b;
}

ControlLook controlLookFor(ControlKind kind, int state, ControlRole role) {
    ControlLook look;
    if (state < 0 || state > 3) return look;
    const bool locked = state == 0 || state == 3;
    const bool keyInUpdate = state == 2 && role == ControlRole::Key;
    const unsigned colour = role == ControlRole::Ordinary ? kWhite : kRequiredColour;
    switch (kind) {
    case ControlKind::Field:
        look.enabled = !(locked || keyInUpdate);
        look.colour = locked || keyInUpdate ? kLockedColour : colour;
        break;
    case ControlKind::Button:  // check boxes keep their colour
    case ControlKind::ItemView:
        look.enabled = !(locked || keyInUpdate);
        break;
    case ControlKind::MultiLine:
        look.readOnly = locked;
        look.colour = locked ? kLockedColour : colour;
        break;
    case ControlKind::Box:
        look.childrenEnabled = !locked;
        break;
    case ControlKind::Other:
        break;
    }
    return look;
}

}  // namespace zuvo
