#include "history/zuvohr_history.h"

#include "ground/sql_text.h"
#include "platform/clock.h"

namespace zuvo {
namespace {

QString localStamp() {
    return now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

}  // namespace

QString makeHistoryText(const Session& session, const QString& recorded) {
    QString s = trimBlanks(recorded);

    // The clock is read once per occurrence. The search ignores letter case
    // but keeps the length of the text, so positions stay valid.
    const QString nowCall = QStringLiteral("NOW()");
    for (qsizetype at = s.indexOf(nowCall, 0, Qt::CaseInsensitive); at >= 0;
         at = s.indexOf(nowCall, at, Qt::CaseInsensitive)) {
        const QString stamp = QLatin1Char('"') + localStamp() + QLatin1Char('"');
        s.replace(at, nowCall.size(), stamp);
        at += stamp.size();
    }

    // No quote survives, so the entry can sit between quotes of the statement.
    const QChar doubleIntegral(0x222C);
    s.replace(QLatin1Char('"'), doubleIntegral);
    s.replace(QLatin1Char('\''), doubleIntegral);

    const QString crlf = QStringLiteral("\r\n");
    return session.staffName + QLatin1Char('[') + session.staffCode + QStringLiteral("]-(") + localStamp()
           + QLatin1Char(')') + crlf + s + crlf;
}

std::function<QString(const QString&)> historyFor(const Session& session) {
    return [&session](const QString& recorded) { return makeHistoryText(session, recorded); };
}

QString ynOf(bool value) { return value ? QStringLiteral("Y") : QStringLiteral("N"); }

}  // namespace zuvo
