#pragma once
// A tokenizer on the server's lexical rules and, from its tokens, the table
// references a statement reads or writes. It backs the guard's table-name
// extraction (statement.h) with a second, independent check: whatever it cannot read with
// certainty is reported as unreadable, and the guard refuses it.
#include <QString>
#include <vector>

namespace zuvo {

struct SqlToken {
    enum Kind { Word, QuotedName, String, Number, Punct };
    Kind kind = Punct;
    QString text;  // Word: lower case; QuotedName: the name without backticks; Punct: the character
    QString written;  // Word, QuotedName: as written (letter case kept)
};

struct SqlTokens {
    std::vector<SqlToken> tokens;
    QString unreadable;  // why the text cannot be read with certainty; empty when it can
};

// Every whitespace character the server accepts separates tokens; "#", "-- "
// (up to a line feed: a lone carriage return does not end them) and "/* */"
// comments are dropped; numbers end where the server ends them; an executable comment ("/*!", "/*M!"),
// an unclosed quote or comment, or a stray control character makes the text
// unreadable.
SqlTokens tokenizeSql(const QString& sql);

struct TableReference {
    QString db;    // as written before the dot; empty: the connection's database
    QString name;  // lower case
    bool target = false;  // the table an insert, update or delete writes
    QString writtenDb, writtenName;  // as written, letter case kept
};

struct StatementReferences {
    std::vector<TableReference> tables;  // in the order found, duplicates kept once
    QString unreadable;                  // why the statement cannot be read with certainty
    bool multiTableWrite = false;        // an update or delete of more than one plain table
    // What the statement does beside its tables:
    bool namesAccount = false;        // an information function that names the account (user(), current_user, ...)
    bool mayLeaveSessionState = false;  // user variables, advisory locks, a set last insert id
    bool duplicateKeyUpdate = false;  // INSERT ... ON DUPLICATE KEY UPDATE
    bool singleRowInsert = false;     // an insert of one VALUES row or of SET
};

// Table references of a select, insert, update or delete: FROM lists with
// aliases, every join form, parenthesised joins, derived tables and
// subqueries in any clause, set operations, WITH (its names are not tables),
// the sources of INSERT ... SELECT and the target of a write.
StatementReferences statementReferences(const QString& sql);

}  // namespace zuvo
