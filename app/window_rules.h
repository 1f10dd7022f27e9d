#pragma once
// The window's rules as plain data, without widgets: the staff rights taken
// from the staff-rights rows, what the session record allows at start, the
// enabled state of an editor box's buttons per edit mode, where a save
// begins and what follows its write, and how one control looks per control
// state and role. The form applies what these return; tests read them
// without a form.
#include <QList>
#include <QString>

#include <optional>

#include "ground/session.h"

// One edit mode for both editor boxes (0-3 group box, 4-7 value box).
enum PanelMode {
    GroupBrowse = 0,
    GroupInsert = 1,
    GroupUpdate = 2,
    GroupDelete = 3,
    ValueBrowse = 4,
    ValueInsert = 5,
    ValueUpdate = 6,
    ValueDelete = 7,
};

namespace zuvo {

// ---- staff rights ----

// One row of the staff-rights table (vtSuStaff).
struct StaffRightsRow {
    QString obpAb;     // hr_obp_ab: class of the group
    QString obpCode;   // hr_obp_code: code of the group, "9999" for every group
    QString insert;    // hr_insert
    QString edit;      // hr_edit
    QString print;     // hr_print
    QString salaryAb;  // hr_salary_ab
};

// The rights of the rows (in table order) for a group class and code: a
// first row of code "9999" decides the three rights alone; without a class
// (or with a class and no code) one "N" among the searched rows withholds a
// right and one "A" gives salary class A; with both, the row of that class
// and code gives all four, and without such a row the defaults stand.
StaffRights staffRightsOf(const QList<StaffRightsRow>& rows, const QString& groupClass,
                          const QString& groupCode);

// ---- start ----

// What the session record's start fields allow: a start through the host
// shell (a main handle and a start request naming program slot 1-3) with a
// server connected. The request is taken (the record's menuclick cleared)
// once the record shows a start through the shell, also when the start is
// then refused for want of a server or slot.
struct StartCheck {
    QString refusal;  // empty: the start goes on
    bool takeRequest = false;
    bool operator==(const StartCheck&) const = default;
};
StartCheck startCheckOf(qint32 mainHandle, qint32 menuclick, qint32 svrConn);

// ---- buttons of the editor boxes ----

enum class EditBox { None, Group, Value };

// The box a mode belongs to, and what each of its buttons becomes:
// true enabled, false disabled, no value: keeps the state it has.
struct BoxButtons {
    EditBox box = EditBox::None;
    std::optional<bool> insert, update, save, cancel, remove;
    bool operator==(const BoxButtons&) const = default;
};

// Browse: every button but 저장 and 취소 for a member with the insert right
// (for the group box also an administrator); otherwise only 수정, by the edit
// right. Insert, update and delete modes: only 저장 and 취소.
BoxButtons boxButtonsFor(int mode, const StaffRights& rights, bool adminStaff);

// ---- saving from the editor boxes ----

// Where a save begins, from the box's input and modes alone: refused with a
// message (and the field to put the cursor in, and a mode to go back to),
// or run in `mode`.
enum class SaveFocus { None, Key, Name };
struct SaveStart {
    QString refusal;  // shown when not empty; nothing is saved
    SaveFocus focus = SaveFocus::None;
    std::optional<int> backTo;  // the box's mode after a refusal
    int mode = -1;              // the mode the save runs in
    bool operator==(const SaveStart&) const = default;
};
// A box whose mode is not one of its edit modes saves in the mode it was
// left in when a mode of the other box began; without one there is nothing
// to save and the box goes back to browsing.
SaveStart groupSaveStart(const QString& id, const QString& name, int panelMode, int groupBoxMode);
SaveStart valueSaveStart(const QString& value, const QString& name, int panelMode, int valueBoxMode);

// What follows a save's write that the server took, from the mode and the
// rows it changed: a message, and whether the grids are read again. An
// update or retire that changed no row found the row changed elsewhere.
struct SaveEnd {
    QString message;            // shown when not empty
    bool reread = false;        // read the grids again
    bool retireValues = false;  // group retire: retire its active values first
    bool searchFor = false;     // group insert or update: search for the saved group
    bool operator==(const SaveEnd&) const = default;
};
// `useWhenRead`: the group's use flag when the box showed it.
SaveEnd groupSaveEnd(int mode, qint64 rowsChanged, const QString& useWhenRead);
SaveEnd valueSaveEnd(int mode, qint64 rowsChanged);

// ---- control states ----

// Colours of the edit modes.
inline constexpr unsigned kLockedColour = 0xFCFCFC;    // RGB(252,252,252)
inline constexpr unsigned kRequiredColour = 0xFFFED2;  // RGB(255,254,210)
inline constexpr unsigned kWhite = 0xFFFFFF;

enum class ControlRole { Key, Required, Ordinary };

enum class ControlKind {
    Field,      // text field, number field, combo box, list box
    Button,     // check box, radio button, push button
    MultiLine,  // multi-line text box
    ItemView,   // any other control of the grid toolkit
    Box,        // group box: its direct children
    Other,      // anything else: never changed
};

// What a control state (0 or 3 locked, 1 insert, 2 update) does to a control
// of a kind and role. Fields without a value are left as they are; a state
// above 3 (a mode of the other box) changes nothing.
struct ControlLook {
    std::optional<bool> enabled;
    std::optional<bool> readOnly;          // multi-line text boxes
    std::optional<unsigned> colour;        // background, RGB
    std::optional<bool> childrenEnabled;   // group boxes
    bool operator==(const ControlLook&) const = default;
};

ControlLook controlLookFor(ControlKind kind, int state, ControlRole role);

}  // namespace zuvo
