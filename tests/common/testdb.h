#pragma once
// Test support: an administrative connection to the private instance (as the
// database root user, through the socket) for fixtures and checks, and a
// runner for the suite's programs.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

typedef struct st_mysql MYSQL;

namespace testdb {

class Admin {
public:
    Admin();                       // connects through ZUVO_DB_SOCKET; aborts the test program on failure
    explicit Admin(const QByteArray& socket);  // another instance of the run (replicated topology)
    ~Admin();
    void exec(const QString& sql); // QFAIL-free: throws std::runtime_error with the server's message
    std::vector<QStringList> rows(const QString& sql);  // NULL reads as an empty text
    QString scalar(const QString& sql);                  // first field of the first row, "" when none
    bool isNull(const QString& sql);                     // first field of the first row is NULL
private:
    MYSQL* m_ = nullptr;
};

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};
// Runs a program of $ZUVO_BIN with the given arguments and extra environment.
RunResult run(const QString& program, const QStringList& args,
              const QProcessEnvironment& extraEnv = {}, int timeoutMs = 60000,
              const QByteArray& stdinData = {});
QString bin(const QString& program);  // full path in $ZUVO_BIN

}  // namespace testdb
