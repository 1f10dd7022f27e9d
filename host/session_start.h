#pragma once
// What a program of the suite takes from the host's session record at start:
// the signed-in staff member as a Session, and the database connection slot
// the record names. Shared by the window and the command-line programs.
#include <QString>
#include <optional>

#include "ground/session.h"
#include "host/zuvo_dll.h"

namespace zuvo {

// Staff code, name, connection slot and prompt switch of the record; no
// rights and no administrator status yet (the program decides those).
Session sessionOf(const TZuvoDllData& record);

// Host, database, login and password of connection slot 1, 2 or 3 of the
// record; nothing for any other slot number.
struct ConnectionSlot {
    QString host, database, login, password;
};
std::optional<ConnectionSlot> connectionSlotOf(const TZuvoDllData& record, int slot);

}  // namespace zuvo
