#pragma once
// The signed-in staff member's session: who, through which connection slot,
// with which rights. Made once at start from the host's session record and
// handed to what speaks for the staff member: the window holds it, the
// gateway reads it through the connection it is given, the history entries
// name it. Nothing of it is process-wide, so a second window or a test makes
// its own.
#include <QString>

namespace zuvo {

// Insert, edit and print rights ("Y"/"N") and the salary class ("A"/"B").
struct StaffRights {
    QString insert = QStringLiteral("N");
    QString edit = QStringLiteral("N");
    QString print = QStringLiteral("N");
    QString salaryAb = QStringLiteral("A");
    bool operator==(const StaffRights&) const = default;
};

struct Session {
    QString staffCode;        // the staff member's code: statement tags, audit stamps, history entries
    QString staffName;        // the staff member's name: history entries
    int svrConn = 0;          // the connection slot (1-3), written into every chk_svr column
    QString promptFlag;       // "Z": the developer's debugging question at start
    bool adminStaff = false;  // one of the administrator codes; never set back within a session
    StaffRights rights;       // from the staff-rights rows, taken at start
};

}  // namespace zuvo
