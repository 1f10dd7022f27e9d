/*
 * Copies the host's session record into the suite's own types: sessionOf takes the staff code and
 * name, the SvrConn number and prompt_ab, and connectionSlotOf returns one of the first three
 * database slots.
 */
#include "host/session_start.h"

namespace zuvo {

Session sessionOf(const TZuvoDllData& record) {
    Session s;
    s.staffCode = readShort(record.mpst_code);
    s.staffName = readShort(record.mpst_name);
    s.svrConn = record.SvrConn;
    s.promptFlag = readShort(record.prompt_ab);
    return s;
}

std::optional<ConnectionSlot> connectionSlotOf(const TZuvoDllData& record, int slot) {
    auto of = [](const ShortString& host, const ShortString& db, const ShortString& login, const ShortString& pw) {
        return ConnectionSlot{readShort(host), readShort(db), readShort(login), readShort(pw)};
    };
    // Only 1, 2 and 3 map to fields; 0, negatives and 4 or more give nullopt.
    switch (slot) {
    case 1: return of(record.DBHost_1st, record.DBName_1st, record.DBLogin_1st, record.DBPassword_1st);
    case 2: return of(record.DBHost_2nd, record.DBName_2nd, record.DBLogin_2nd, record.DBPassword_2nd);
    case 3: return of(record.DBHost_3rd, record.DBName_3rd, record.DBLogin_3rd, record.DBPassword_3rd);
    default: return std::nullopt;
    }
}

}  // namespace zuvo
