#pragma once
// The outcome of one gateway call, typed: what the code after the call
// decides on. It lives at the bottom layer so rules that weigh outcomes (the
// bulk apply's plan) need not link the gateway; the gateway fills it, and its
// output text stays beside it for messages and logs.
#include <QString>

namespace zuvo {

// Why a call did not succeed: the guard's refusals (each output text ends
// with its message number, "(20170424b: 2080)!"; the select and write forms
// of a session check carry different numbers), then what else stops a call.
enum class Refusal {
    None,                  // it succeeded (or passed the guard)
    DbNotAccessible,       // the component has no credentials for the unregistered database
    DbLookupFailed,        // an unregistered database before any credentials were read
    HostNotAccessible,     // the launch token does not name the host
    ReinitFailed,          // the new day's initialization failed
    HostNotInitialized,    // the component's host did not pass initialization
    ManagerNotDeveloper,   // the program's manager is not a registered developer
    NoReadableTable,       // the program may read no table at all
    NotSelectKind,         // a read that is not a select
    TableNotSelectable,    // a table the program may not read
    NoCondition,           // an update or delete without a condition clause
    NotWriteKind,          // a write that is not an insert, update, delete or call
    NoInsertTable,         // the program may insert into no table
    NoUpdateTable,         // the program may update no table
    NoDeleteTable,         // the program may delete from no table
    InsertNotAllowed,      // a table the program may not insert into
    UpdateNotAllowed,      // a table the program may not update
    DeleteNotAllowed,      // a table the program may not delete from
    StatementUnreadable,   // the tokenizer cannot read the statement with certainty
    MultiTableWrite,       // an update or delete of more than one table
    NamesAccount,          // an information function that would name the gateway's login
    TooManyRows,           // a write of more than one row
    TooLong,               // a statement over the length the guard reads
    // Past the guard:
    Server,     // the server refused the statement; serverError holds its number
    Failed,     // another error while running it
    NoServer,   // the link was refused, lost, or silent until the call's bound ran out
    Cancelled,  // cancelled while it waited
    NotSent,    // MySQL_UpDelMany: not sent, as an earlier statement found no server
};

struct GatewayResult {
    bool ok = false;
    // The number the output text gives: the rows a read returned or a write
    // changed, or the new row's id where an insert's id is read back.
    qint64 number = 0;
    // The output text ("X:…" when refused).
    QString text;
    Refusal refusal = Refusal::None;
    // With NoServer or Cancelled: a write that may have been made; its reply
    // was lost and its outcome could not be looked up in time.
    bool unknown = false;
    // The server's error number of a statement it refused (kDuplicateKeyError, ...).
    unsigned serverError = 0;

    bool noServer() const { return refusal == Refusal::NoServer; }
    bool cancelled() const { return refusal == Refusal::Cancelled; }
    bool notSent() const { return refusal == Refusal::NotSent; }

    // An output text read once: a decimal number is a success with that
    // number; anything else failed, for the reason given.
    static GatewayResult of(const QString& output, Refusal whenFailed = Refusal::Failed);
};

// The server's error number of an insert whose key is stored already.
inline constexpr unsigned kDuplicateKeyError = 1062;

}  // namespace zuvo
