/*
 * Pure string rules of the gateway, with no state kept between calls. A caller trims a statement
 * with trimStatement, takes head6 and head4 from the trimmed text, and passes them to isSelectKind
 * or writeKindOf; the same trimmed text then goes to writeTargetTable and finalWriteStatement.
 * Table names are read from a normalized copy of the text. Permission texts, table lists, host
 * checks and version notices come from the bracketed "[item]" lists passed in as arguments.
 */
#include "gateway/statement.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

namespace zuvo {

// Nothing is trimmed here, so a caller must pass trimmed text or leading blanks shift the kind.
// Text shorter than six characters is returned whole: "call" gives "call".
QString head6(const QString& trimmed) { return trimmed.left(6).toLower(); }
QString head4(const QString& trimmed) { return trimmed.left(4).toLower(); }

// "exec" (EXECUTE, EXECUTE IMMEDIATE) runs a statement text that no check
// has read; only CALL of a stored procedure passes as a call.
bool isSelectKind(const QString& h6, const QString& h4) {
    // Each head is wrapped in brackets, so only a whole entry matches: "select" finds "[select]",
    // while "elect" or an empty head ("[]") finds nothing.
    return QStringLiteral("[(selec][select]").contains("[" + h6 + "]") || isProcedureCall(h4);
}

bool isProcedureCall(const QString& h4) { return h4 == QLatin1String("call"); }

namespace {
// One replace pass can leave a new match: three blanks become two, so the loop runs until none is
// left. It ends because every replacement used here is shorter than what it replaces.
void replaceAll(QString& text, const QString& from, const QString& to) {
    while (text.contains(from)) text.replace(from, to);
}
}  // namespace

QStringList extractTableNames(const QString& statement) {
    static const char* const keywords[] = {
        "from", "union", "inner join", "outer join", "left join", "right join", "left inner join",
        "left outer join", "right inner join", "right outer join", "natural join", "join"};
    QStringList names;
    // The text is lower-cased, so keywords match in any letter case and the names returned are in
    // lower case.
    QString normalized = trimStatement(statement).toLower();
    // Line breaks and tabs are blanks here: a keyword after a line break
    // must not let its table pass unchecked.
    for (QChar& ch : normalized)
        if (ch == u'\r' || ch == u'\n' || ch == u'\t') ch = u' ';
    // These passes join a comma list into one blank-free word ("a , b" becomes "a,b") and pull
    // brackets onto their words, so the word after a keyword holds the whole list.
    replaceAll(normalized, "  ", " ");
    replaceAll(normalized, "( ", "(");
    replaceAll(normalized, " )", ")");
    replaceAll(normalized, ", ", ",");
    replaceAll(normalized, " ,", ",");
    // One pass per keyword over the text, and a set of the names found: a
    // statement of many table names is read in time linear in its length.
    QSet<QString> seen;
    for (const char* kw : keywords) {
        // Blanks on both sides make the keyword match only as a whole word. " left join t " is
        // matched by both "left join" and "join"; the set below keeps t once.
        const QString needle = " " + QString::fromLatin1(kw) + " ";
        qsizetype pos = normalized.indexOf(needle);
        while (pos >= 0) {
            const qsizetype start = pos + needle.size();
            const qsizetype blank = normalized.indexOf(u' ', start);
            // The word runs from the keyword to the next blank, or to the end of the text.
            QString word = blank >= 0 ? normalized.mid(start, blank - start) : normalized.mid(start);
            // A word with "(" and ")" loses its first and last characters ("(t)" gives "t"). With
            // "(" alone, as in "(select", it is dropped, and the inner "from" is read by its own
            // match.
            if (word.contains(u'(')) word = word.contains(u')') ? word.mid(1, word.size() - 2) : QString();
            if (!word.isEmpty()) {
                QStringList found;
                // A trailing comma is ignored: "a,b," splits into "a", "b" and "", and the last
                // part is kept only when it is not empty.
                if (word.contains(u',')) {
                    const QStringList parts = word.split(u',');
                    for (int i = 0; i + 1 < parts.size(); ++i) found << parts[i];
                    if (!parts.last().isEmpty()) found << parts.last();
                } else {
                    found << word;
                }
                for (QString n : found) {
                    // Double quotes are removed from the name; backticks stay.
                    n.remove(u'"');
                    // "from (select a from t) x": the bracket that closes the
                    // subquery is not part of the name
                    while (n.endsWith(u')')) n.chop(1);
                    // Names are compared case-folded, but the name is stored as it was found.
                    const QString folded = n.toCaseFolded();
                    if (seen.contains(folded)) continue;
                    seen.insert(folded);
                    names << n;
                }
            }
            // The search resumes right after the matched keyword, so each occurrence is read once.
            pos = normalized.indexOf(needle, start);
        }
    }
    return names;
}

namespace {
// Accepts forms such as "20170424", "1e5" and "+.5", and rejects "12a".
bool readsAsNumber(const QString& s) {
    // Decimal floating-point syntax of the number conversion (sign, digits,
    // one decimal point, exponent).
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re.match(s).hasMatch();
}
}  // namespace

// The lengths 8, 6 and 4 are tried in that order, and the first numeric tail wins. "log_20170424"
// gives "log_00000000"; "t_abc" has no numeric tail and comes back unchanged.
QString genericTableName(const QString& name) {
    for (int n : {8, 6, 4}) {
        const QString tail = name.right(n).trimmed();
        if (readsAsNumber(tail)) {
            QString g = name;
            g.replace(tail, QString(n, u'0'));
            return g;
        }
    }
    return name;
}

namespace {
// The tag is a comment: a line break would end "#" early, "*/" would end
// "/* */", and what followed would run as SQL. Control characters are
// dropped (the tag only names who sent the statement) and "*/" is broken.
QString tagText(const QString& text, bool block) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) out += c;
    // Only the block form needs this: nothing but a line break can end a "#" comment.
    if (block) out.replace(QLatin1String("*/"), QLatin1String("* /"));
    return out;
}
}  // namespace

// Any protocol whose name contains "mysql" in any letter case gets the "#" form. The two leading
// blanks keep the tag apart from the statement's last word.
QString statementTag(const QString& protocol, const QString& exeName, const QString& staff) {
    if (protocol.toLower().contains(QLatin1String("mysql")))
        return "  #" + tagText(exeName, false) + "[" + tagText(staff, false) + "]";
    return "  /*" + tagText(exeName, true) + "[" + tagText(staff, true) + "]*/";
}

// The kind is an exact match on the head, so anything else, such as "replac" from a replace
// statement, gives None.
WriteKind writeKindOf(const QString& h6, const QString& h4) {
    if (h6 == QLatin1String("insert")) return WriteKind::Insert;
    if (h6 == QLatin1String("update")) return WriteKind::Update;
    if (h6 == QLatin1String("delete")) return WriteKind::Delete;
    if (isProcedureCall(h4)) return WriteKind::Call;
    return WriteKind::None;
}

// The first six characters (the keyword) are skipped. Insert and delete also skip four more for
// "into" or "from". For "delete from T where x=1" the steps give "from T where..." and then "T
// where...", which yields "t". A name with no plain blank after it gives an empty result.
QString writeTargetTable(const QString& trimmed, WriteKind kind) {
    QString rest = trimStatement(trimmed.mid(6));
    if (kind == WriteKind::Insert || kind == WriteKind::Delete) rest = trimStatement(rest.mid(4));
    const qsizetype blank = rest.indexOf(u' ');
    if (blank < 0) return {};
    QString table = rest.left(blank).toLower();
    table.remove(u'"');
    return table;
}

// The states follow the server's quoting: inside quotes a backslash skips the next character, and
// a "-- " comment needs a blank or control character after the dashes, or the end of the text. For
// "update t set a=1 -- note" the result is true; for "a='#'" it is false.
bool endsInLineComment(const QString& sql) {
    enum { Code, Single, Double, Back, Line, Block } st = Code;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        const QChar n = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        switch (st) {
        case Code:
            if (c == u'\'') st = Single;
            else if (c == u'"') st = Double;
            else if (c == u'`') st = Back;
            else if (c == u'#') st = Line;
            else if (c == u'-' && n == u'-' && (i + 2 >= sql.size() || sql.at(i + 2).unicode() <= ' ')) st = Line;
            else if (c == u'/' && n == u'*') { st = Block; ++i; }
            break;
        case Single:
        case Double:
            if (c == u'\\') ++i;
            else if ((st == Single && c == u'\'') || (st == Double && c == u'"')) {
                // A doubled quote ('') is a literal quote, and the string goes on.
                if (n == c) ++i;  // doubled quote stays inside
                else st = Code;
            }
            break;
        case Back:
            if (c == u'`') st = Code;
            break;
        case Line:
            // Only a line feed ends the comment on the server; a lone
            // carriage return stays inside it.
            if (c == u'\n') st = Code;
            break;
        case Block:
            if (c == u'*' && n == u'/') { st = Code; ++i; }
            break;
        }
    }
    return st == Line;
}

// For "delete from t where id=1 # x" with a MySQL protocol, the result is the statement, a line
// feed, " Limit 1", then the tag. Other protocols instead get "Top (1) " after the first "update "
// or "delete " found in any letter case, written back as lower-case "update"/"delete".
QString finalWriteStatement(const QString& trimmed, WriteKind kind, const QString& protocol,
                            const QString& exeName, const QString& staff) {
    const QString tag = statementTag(protocol, exeName, staff);
    if (protocol.toLower().contains(QLatin1String("mysql"))) {
        // A statement that ends in a line comment would swallow the row
        // limit; the limit then starts a line of its own.
        if (kind == WriteKind::Update || kind == WriteKind::Delete)
            return trimmed + (endsInLineComment(trimmed) ? "\n Limit 1" : " Limit 1") + tag;
        return trimmed + tag;
    }
    QString s = trimmed;
    if (kind == WriteKind::Update) {
        const qsizetype p = s.indexOf(QLatin1String("update "), 0, Qt::CaseInsensitive);
        if (p >= 0) s.replace(p, 7, QStringLiteral("update Top (1) "));
    } else if (kind == WriteKind::Delete) {
        const qsizetype p = s.indexOf(QLatin1String("delete "), 0, Qt::CaseInsensitive);
        if (p >= 0) s.replace(p, 7, QStringLiteral("delete Top (1) "));
    }
    return s + tag;
}

namespace {
bool publicTestProgram(const QString& host, const QString& exeName, const QString& publicPrefix) {
    // The host, with "[" in front, must start with publicPrefix, so a prefix that begins with "["
    // anchors the match at the start of the host. The program's base name must start with "test_".
    return ("[" + host).startsWith(publicPrefix) && ("[" + exeName + "]").contains(QLatin1String("[test_"));
}
}  // namespace

// For a public test program, deletes are switched off by renaming their tokens, and so are inserts
// and updates unless the manager code is in writeKeepers. An empty allowed text becomes the full
// default after these steps.
QString selectPermissionText(const QString& allowed, const QString& host, const QString& exeName,
                             const QString& managerCode, const QString& publicPrefix,
                             const QString& writeKeepers) {
    QString perm = allowed;
    if (publicTestProgram(host, exeName, publicPrefix)) {
        perm.replace(QLatin1String("[del("), QLatin1String("[NODEL("));
        if (!writeKeepers.contains("[" + managerCode + "]")) {
            perm.replace(QLatin1String("[ins("), QLatin1String("[NOINS("));
            perm.replace(QLatin1String("[upd("), QLatin1String("[NOUPD("));
        }
    }
    if (perm.isEmpty()) perm = QStringLiteral("[sel()][ins()][upd()][del()]");
    return perm;
}

// For a public test program whose manager is not a write keeper, the whole text is replaced by the
// three write tokens, whatever allowed held.
QString writePermissionText(const QString& allowed, const QString& host, const QString& exeName,
                            const QString& managerCode, const QString& publicPrefix,
                            const QString& writeKeepers) {
    QString perm = allowed;
    if (publicTestProgram(host, exeName, publicPrefix) && !writeKeepers.contains("[" + managerCode + "]"))
        perm = QStringLiteral("[ins()][upd()][del()]");
    if (perm.isEmpty()) perm = QStringLiteral("[sel()][ins()][upd()][del()]");
    return perm;
}

QString checkLetter(const QString& alphabet, const QString& exeName) {
    // The minus 4 takes off the ".exe" that exeNameOf appends. "ab.exe" gives base 2 and the
    // second letter of the alphabet; a name of four characters or fewer gives an empty result.
    const qsizetype base = exeName.size() - 4;
    if (base < 1 || base > alphabet.size()) return {};
    return alphabet.mid(base - 1, 1);
}

// The list must start with a comma, because each loop removes one leading character. ",a1,b2"
// gives "a1" and then "b2"; text with no comma gives no items.
QStringList tableListItems(const QByteArray& list) {
    QStringList items;
    QString text = QString::fromLatin1(list);
    while (text.contains(u',')) {
        text.remove(0, 1);
        const qsizetype comma = text.indexOf(u',');
        if (comma >= 0) {
            items << text.left(comma);
            text.remove(0, comma);
        } else {
            items << text;
            break;
        }
    }
    return items;
}

// The deciphered items are joined with no separator. The exception quotes at most the first 40
// characters of the bad item, and an empty list gives empty output.
QByteArray decodeTableList(const QByteArray& list, quint16 key, CipherConstants c) {
    QByteArray out;
    for (const QString& item : tableListItems(list)) {
        bool ok = false;
        const QByteArray bytes = fromHex(item, &ok);
        if (!ok)
            throw std::invalid_argument(("The table list holds an item that is not hex form: \"" +
                                         item.left(40) + "\".").toStdString());
        out += decipher(bytes, key, c).toLatin1();
    }
    return out;
}

// Each token is written as "," plus hex, the same comma form that tableListItems splits.
QByteArray encodeTableList(const QStringList& tokens, quint16 key, CipherConstants c) {
    QByteArray out;
    for (const QString& t : tokens) out += "," + hexForm(encipher(t, key, c)).toLatin1();
    return out;
}

// True when the local list holds both addresses, or when the host is exactly the public address;
// the private-address case adds nothing that onServer does not already give.
bool mrpUsesServerLogin(const QString& localAddresses, const QString& host,
                        const QString& privateAddress, const QString& publicAddress) {
    const bool onServer = localAddresses.contains("[" + privateAddress + "]") &&
                          localAddresses.contains("[" + publicAddress + "]");
    const bool namesPublic = ("[" + publicAddress + "]").contains("[" + host + "]");
    const bool namesPrivate = ("[" + privateAddress + "]").contains("[" + host + "]");
    return onServer || namesPublic || (namesPrivate && onServer);
}

// A test machine is checked against the office public address. Any other machine must hold both
// the local and the public address. Only after these pass are the LAN and server lists checked.
// Each failure text starts with "X:" and carries the version and a fixed number.
QString hostGuard(const HostGuardInput& in, const QString& testAddress, const QString& localAddress,
                  const QString& publicAddress, QString* endProgram) {
    const QString v = QLatin1String(kGatewayVersion);
    QString fail;
    const bool testMachine = in.localAddresses.contains("[" + testAddress + "]");
    if (testMachine) {
        if (!in.officePublicAddress.contains("[" + in.clientHost + "]"))
            fail = "X:[" + in.title + "](은)는 접속불가한 테스트 로컬입니다(" + v + ": 1239)!";
    } else if (!in.localAddresses.contains("[" + localAddress + "]")) {
        fail = "X:[" + in.title + "](은)는 접속불가한 실작업 로컬입니다(" + v + ": 1244)!";
    } else if (!in.localAddresses.contains("[" + publicAddress + "]")) {
        fail = "X:[" + in.title + "](은)는 접속불가한 실작업 공인입니다(1)(" + v + ": 1248)!";
    }
    if (fail.isEmpty()) {
        // The alternate LAN list is used only on a non-test machine whose svrId is not "0".
        const QString lan = (!testMachine && in.svrId != QLatin1String("0")) ? in.lanListAlt : in.lanListDefault;
        if (testMachine && !in.hostName.startsWith(in.lanPrefix))
            fail = "X:[" + in.title + "](은)는 현재 테스트에서 실행되었습니다(" + v + ": 1262)!";
        // Only databases in registeredDbs are checked: the host name must then appear in the
        // chosen LAN list or in the server list.
        if (fail.isEmpty() && in.registeredDbs.contains("[" + in.db + "]") &&
            !(lan + in.serverList).contains("[" + in.hostName + "]"))
            fail = "X:[" + in.title + "](은)는 접속불가한 서버 호스트입니다(" + v + ": 1267)!";
    }
    // This rule leaves the failure text empty and only fills endProgram, and only when the caller
    // passes one; the first three characters of the host name are compared.
    if (fail.isEmpty() && testMachine && !in.hostPrefixList.contains("[" + in.hostName.left(3) + "]")) {
        if (endProgram)
            *endProgram = v + "[1276]: 종료합니다.\r\n\r\n작업PC에서는 접속불가한 서버 호스트[" + in.hostName + "]입니다!";
    }
    return fail;
}

// Core developers get notices that never end the program. Anyone else maps to a pair entry
// "group=..." that contains them, or to themselves, and is notified only when that group holds the
// manager code. "Newer" is a plain string comparison, so "20170425a" ends the program when the
// version is "20170424b".
VersionNotice versionNotice(const QString& staff, const QString& managerCode, const QString& latest,
                            const QString& updelVer, const QString& coreDevelopers, const QStringList& developerPairs) {
    const QString v = QLatin1String(kGatewayVersion);
    const QString update = "[메인화면-프로그램업데이트]에서 [UpDel버전입력]을 갱신하십시요[" + latest + "]!";
    const bool same = latest.compare(v, Qt::CaseInsensitive) == 0;
    if (coreDevelopers.contains("[" + staff + "]")) {
        if (!same) return {"현재 [UpDel]의\r\n\r\n최종 버전은 [" + latest + "]입니다!", false};
        if (coreDevelopers.contains("[" + managerCode + "]") && updelVer != latest) return {update, false};
        return {};
    }
    QString own = "[" + staff + "]";
    for (const QString& entry : developerPairs)
        if (entry.contains("[" + staff + "]")) own = entry.left(entry.indexOf(u'='));
    if (!own.contains("[" + managerCode + "]")) return {};
    if (!same && latest > v)
        return {v + "[1793]: 종료합니다.\r\n\r\n현재 [UpDel]의 최종 버전은 [" + latest + "]입니다!", true};
    if (same && updelVer != latest) return {update, false};
    return {};
}

// "C:/x/App.EXE" gives "app.exe" and "tool" gives "tool.exe". An ".exe" anywhere in the name
// counts, so "a.exe.bak" stays as it is.
QString exeNameOf(const QString& filePath) {
    QString n = QFileInfo(filePath).fileName().toLower();
    if (!n.contains(QLatin1String(".exe"))) n += QLatin1String(".exe");
    return n;
}

}  // namespace zuvo
