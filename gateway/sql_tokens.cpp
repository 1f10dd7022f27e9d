#include "gateway/sql_tokens.h"

#include <QSet>

#include "ground/quoted_text.h"

namespace zuvo {
namespace {

// The server's whitespace: blank, tab, line feed, vertical tab, form feed, carriage return.
bool isSpace(char16_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
// Identifier characters; everything beyond ASCII belongs to identifiers, as on the server.
bool isWordChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char16_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of an exponent ("e5", "E-2") at i, as the server reads one: a sign
// only with a digit after it; 0 when none stands there.
qsizetype exponentAt(const QString& s, qsizetype i) {
    auto at = [&](qsizetype k) -> char16_t { return k < s.size() ? s[k].unicode() : 0; };
    if (at(i) != 'e' && at(i) != 'E') return 0;
    qsizetype j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (!isDigit(at(j))) return 0;
    while (isDigit(at(j))) ++j;
    return j - i;
}

// A word beginning with a digit: hexadecimal and binary literals that hold
// nothing else are numbers, anything else glued to the digits is a name.
bool numericWord(const QString& w) {
    if (w.size() > 2 && w[0] == u'0' && (w[1] == u'x' || w[1] == u'b')) {
        for (qsizetype k = 2; k < w.size(); ++k)
            if (w[1] == u'x' ? !isHexDigit(w[k].unicode()) : (w[k] != u'0' && w[k] != u'1')) return false;
        return true;
    }
    for (const QChar c : w)
        if (!isDigit(c.unicode())) return false;
    return true;
}

// Strings in single or double quotes: a backslash and the character after it
// stand for that character (escape letters such as \n are not translated),
// and a quote written twice stands for one. Names in backticks know only the
// doubled backtick. An unclosed quote makes the text unreadable.
constexpr QuoteRules kStringQuotes{.openers = u"'\"", .backslashEscapes = true};
constexpr QuoteRules kNameQuotes{.openers = u"`"};

}  // namespace

SqlTokens tokenizeSql(const QString& sql) {
    SqlTokens out;
    auto& toks = out.tokens;
    const qsizetype n = sql.size();
    auto at = [&](qsizetype i) -> char16_t { return i < n ? sql[i].unicode() : 0; };
    qsizetype i = 0;
    qsizetype lastEnd = -1;  // where the last token ended
    size_t counted = 0;
    while (i < n) {
        if (toks.size() != counted) {
            counted = toks.size();
            lastEnd = i;
        }
        const char16_t c = at(i);
        if (isSpace(c)) { ++i; continue; }
        if (c == '#') {
            while (i < n && at(i) != '\n') ++i;
            continue;
        }
        if (c == '-' && at(i + 1) == '-' && (i + 2 >= n || isSpace(at(i + 2)) || at(i + 2) < 0x20)) {
            while (i < n && at(i) != '\n') ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            if (at(i + 2) == '!' || (at(i + 2) == 'M' && at(i + 3) == '!')) {
                out.unreadable = QStringLiteral("실행 주석");
                return out;
            }
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                out.unreadable = QStringLiteral("닫히지 않은 주석");
                return out;
            }
            i = end + 2;
            continue;
        }
        if (kStringQuotes.opens(c) || kNameQuotes.opens(c)) {
            const bool name = kNameQuotes.opens(c);
            const auto part = scanQuoted(sql, i, name ? kNameQuotes : kStringQuotes);
            if (!part) {
                out.unreadable = QStringLiteral("닫히지 않은 따옴표");
                return out;
            }
            if (name) toks.push_back({SqlToken::QuotedName, part->content, part->content});
            else toks.push_back({SqlToken::String, part->content, {}});
            i = part->end;
            continue;
        }
        // A dot right after a name separates a qualified name, and what
        // follows it is a name even when it begins with digits; elsewhere a
        // dot before a digit starts a number.
        const bool afterName = !toks.empty() && lastEnd == i &&
                               (toks.back().kind == SqlToken::Word || toks.back().kind == SqlToken::QuotedName);
        const bool nameAfterDot = toks.size() >= 2 && toks.back().kind == SqlToken::Punct && toks.back().text == u'.' &&
                                  (toks[toks.size() - 2].kind == SqlToken::Word ||
                                   toks[toks.size() - 2].kind == SqlToken::QuotedName);
        if (isDigit(c) && !nameAfterDot) {
            // Numbers as the server reads them: digits, a fraction ("1.",
            // "1.5") and an exponent end the number, whatever follows; digits
            // glued to other word characters make a name ("1abc", "0x1g").
            qsizetype j = i;
            while (isDigit(at(j))) ++j;
            if (at(j) == '.') {
                ++j;
                while (isDigit(at(j))) ++j;
                j += exponentAt(sql, j);
                toks.push_back({SqlToken::Number, sql.mid(i, j - i), {}});
                i = j;
                continue;
            }
            if (const qsizetype e = exponentAt(sql, j)) {
                j += e;
                toks.push_back({SqlToken::Number, sql.mid(i, j - i), {}});
                i = j;
                continue;
            }
            while (j < n && isWordChar(at(j))) ++j;
            const QString w = sql.mid(i, j - i);
            if (numericWord(w)) toks.push_back({SqlToken::Number, w, {}});
            else toks.push_back({SqlToken::Word, w.toLower(), w});
            i = j;
            continue;
        }
        if (c == '.' && isDigit(at(i + 1)) && !afterName) {
            qsizetype j = i + 1;
            while (isDigit(at(j))) ++j;
            j += exponentAt(sql, j);
            toks.push_back({SqlToken::Number, sql.mid(i, j - i), {}});
            i = j;
            continue;
        }
        if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(at(j))) ++j;
            const QString w = sql.mid(i, j - i);
            toks.push_back({SqlToken::Word, w.toLower(), w});
            i = j;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            out.unreadable = QStringLiteral("제어 문자");
            return out;
        }
        toks.push_back({SqlToken::Punct, QString(QChar(c)), {}});
        ++i;
    }
    return out;
}

namespace {

// Deepest nesting of brackets and table lists read; far beyond any statement
// of the suite, far below what the stack holds.
constexpr int kMaxNesting = 100;

const QSet<QString>& reservedAfterTable() {
    // Reserved words that can never be a table alias; anything else in the
    // alias slot is taken as the alias.
    static const QSet<QString> s{
        "where", "group", "having", "order", "limit", "union", "intersect", "except", "for", "lock", "into",
        "procedure", "set", "select", "values", "from", "with", "as", "on", "using", "join", "inner", "cross",
        "left", "right", "natural", "straight_join", "outer", "partition", "use", "force", "ignore", "and", "or",
        "not", "xor", "is", "like", "in", "between", "case", "when", "then", "else", "end", "by"};
    return s;
}

// Words that may end a table list once its last table has an alias.
const QSet<QString>& listEnders() {
    static const QSet<QString> s{"where", "group", "having", "order", "limit", "union", "intersect", "except",
                                 "lock", "into", "procedure", "set", "window", "returning", "offset", "fetch"};
    return s;
}

// Functions whose arguments may hold FROM without reading a table.
const QSet<QString>& fromFunctions() {
    static const QSet<QString> s{"extract", "trim", "substring", "substr", "mid", "overlay"};
    return s;
}

class ReferenceReader {
public:
    ReferenceReader(const std::vector<SqlToken>& t, StatementReferences& out) : t_(t), out_(out) {}

    void statement() {
        if (t_.empty()) return fail(QStringLiteral("빈 문장"));
        scopes_.emplace_back();
        const QString first = word(0);
        if (first == QLatin1String("insert") || first == QLatin1String("replace")) insertHead();
        else if (first == QLatin1String("update")) updateHead();
        else if (first == QLatin1String("delete")) deleteHead();
        if (failed()) return;
        level(false);
        if (failed()) return;
        if (i_ < t_.size()) fail(QStringLiteral("짝이 맞지 않는 괄호"));
    }

private:
    const std::vector<SqlToken>& t_;
    StatementReferences& out_;
    size_t i_ = 0;
    std::vector<QStringList> scopes_;  // names of WITH per parenthesis level
    QSet<QString> added_;              // keys of the references in out_.tables
    QString writtenDb_, writtenName_;  // the last table name read, as written
    int depth_ = 0;                   // nesting of levels and table lists being read
    bool inTarget_ = false;           // reading the table list of an update
    int targetTables_ = 0;
    bool targetNotPlain_ = false;

    bool failed() const { return !out_.unreadable.isEmpty(); }
    void fail(const QString& why) {
        if (out_.unreadable.isEmpty()) out_.unreadable = why;
        i_ = t_.size();
    }
    QString word(size_t k) const { return k < t_.size() && t_[k].kind == SqlToken::Word ? t_[k].text : QString(); }
    bool isPunct(size_t k, char16_t c) const {
        return k < t_.size() && t_[k].kind == SqlToken::Punct && t_[k].text.size() == 1 && t_[k].text[0] == c;
    }
    bool isName(size_t k) const {
        return k < t_.size() && (t_[k].kind == SqlToken::QuotedName ||
                                 (t_[k].kind == SqlToken::Word && !reservedAfterTable().contains(t_[k].text)));
    }
    bool isCte(const QString& name) const {
        for (const QStringList& s : scopes_)
            if (s.contains(name)) return true;
        return false;
    }
    // Adds the table tableName read last (db and name as it gave them).
    void add(QString db, QString name, bool target) {
        name = name.toLower();
        // A set of what was added keeps the reading linear however many
        // references a statement makes.
        const QString key = db + QChar(0) + name + QChar(0) + writtenDb_ + QChar(0) + writtenName_ +
                            QChar(0) + QLatin1Char(target ? 't' : 'r');
        if (added_.contains(key)) return;
        added_.insert(key);
        out_.tables.push_back({db, name, target, writtenDb_, writtenName_});
    }
    void skip(std::initializer_list<const char*> words) {
        for (;;) {
            bool any = false;
            for (const char* w : words)
                if (word(i_) == QLatin1String(w)) { ++i_; any = true; }
            if (!any) return;
        }
    }

    // Reads "name", "db.name" or ".name" at the cursor; false when none stands there.
    bool tableName(QString& db, QString& name) {
        db.clear();
        writtenDb_.clear();
        if (isPunct(i_, '.') && isName(i_ + 1)) {
            name = t_[i_ + 1].text;
            writtenName_ = t_[i_ + 1].written;
            i_ += 2;
            return true;
        }
        if (!isName(i_)) return false;
        name = t_[i_].text;
        writtenName_ = t_[i_].written;
        ++i_;
        if (isPunct(i_, '.')) {
            if (i_ + 1 < t_.size() && (t_[i_ + 1].kind == SqlToken::Word || t_[i_ + 1].kind == SqlToken::QuotedName)) {
                db = name;
                writtenDb_ = writtenName_;
                name = t_[i_ + 1].text;
                writtenName_ = t_[i_ + 1].written;
                i_ += 2;
            } else {
                fail(QStringLiteral("표 이름"));
                return false;
            }
        }
        return true;
    }

    // ---- statement heads ---------------------------------------------------
    void insertHead() {
        ++i_;
        skip({"low_priority", "delayed", "high_priority", "ignore"});
        if (word(i_) == QLatin1String("into")) ++i_;
        QString db, name;
        if (!tableName(db, name)) return fail(QStringLiteral("입력 대상"));
        add(db, name, true);
        if (word(i_) == QLatin1String("partition")) {
            ++i_;
            if (!isPunct(i_, '(')) return fail(QStringLiteral("파티션"));
            ++i_;
            level(false);
            if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
            ++i_;
        }
    }

    void updateHead() {
        ++i_;
        skip({"low_priority", "ignore"});
        inTarget_ = true;
        tableList();
        inTarget_ = false;
        if (failed()) return;
        if (targetTables_ != 1 || targetNotPlain_) out_.multiTableWrite = true;
        if (word(i_) != QLatin1String("set")) fail(QStringLiteral("수정 대상"));
    }

    void deleteHead() {
        ++i_;
        skip({"low_priority", "quick", "ignore"});
        if (word(i_) != QLatin1String("from")) {
            // "delete t1 from t1 join t2 ...": the multi-table form
            out_.multiTableWrite = true;
            return fail(QStringLiteral("여러 테이블 삭제"));
        }
        ++i_;
        QString db, name;
        if (!tableName(db, name)) return fail(QStringLiteral("삭제 대상"));
        add(db, name, true);
        afterTable();
        if (failed()) return;
        if (isPunct(i_, ',') || word(i_) == QLatin1String("using") || joinStarts(i_)) {
            out_.multiTableWrite = true;
            fail(QStringLiteral("여러 테이블 삭제"));
        }
    }

    // ---- table lists ---------------------------------------------------------
    bool joinStarts(size_t k) const {
        const QString w = word(k);
        return w == QLatin1String("join") || w == QLatin1String("straight_join") || w == QLatin1String("inner") ||
               w == QLatin1String("cross") || w == QLatin1String("left") || w == QLatin1String("right") ||
               w == QLatin1String("natural");
    }

    // Nesting is bounded: a deeper statement is refused as unreadable
    // before the reading could run out of stack.
    struct Nesting {
        ReferenceReader& r;
        explicit Nesting(ReferenceReader& reader) : r(reader) {
            if (++r.depth_ > kMaxNesting) r.fail(QStringLiteral("너무 깊은 중첩"));
        }
        ~Nesting() { --r.depth_; }
    };

    // A FROM list (or an update's table list) from the cursor to its end.
    void tableList() {
        const Nesting nesting(*this);
        for (;;) {
            tableFactor();
            if (failed()) return;
            for (;;) {
                if (isPunct(i_, ',')) {
                    if (inTarget_) targetNotPlain_ = true;
                    ++i_;
                    break;  // next table
                }
                if (joinStarts(i_)) {
                    if (inTarget_) targetNotPlain_ = true;
                    skip({"natural", "inner", "cross", "left", "right", "outer"});
                    if (word(i_) != QLatin1String("join") && word(i_) != QLatin1String("straight_join"))
                        return fail(QStringLiteral("조인"));
                    ++i_;
                    break;  // next table
                }
                if (word(i_) == QLatin1String("on")) {
                    ++i_;
                    condition();
                    if (failed()) return;
                    continue;
                }
                if (word(i_) == QLatin1String("using")) {
                    ++i_;
                    if (!isPunct(i_, '(')) return fail(QStringLiteral("조인 조건"));
                    continue;  // the column list is read as an expression
                }
                if (isPunct(i_, '(')) {
                    // only the column list of USING stands here
                    if (i_ == 0 || word(i_ - 1) != QLatin1String("using")) return fail(QStringLiteral("표 목록"));
                    ++i_;
                    level(false);
                    if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
                    ++i_;
                    continue;
                }
                return;  // the end of the list; afterTable made sure of what follows
            }
        }
    }

    // A table, a parenthesised table list or a derived table, with what may follow it.
    void tableFactor() {
        if (isPunct(i_, '(')) {
            if (inTarget_) targetNotPlain_ = true;
            ++i_;
            const QString w = word(i_);
            scopes_.emplace_back();
            if (w == QLatin1String("select") || w == QLatin1String("with") || w == QLatin1String("values")) {
                level(false);
            } else {
                tableList();
            }
            scopes_.pop_back();
            if (failed()) return;
            if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
            ++i_;
            afterTable();
            return;
        }
        if (word(i_) == QLatin1String("dual")) {
            ++i_;
            afterTable();
            return;
        }
        QString db, name;
        if (!tableName(db, name)) return fail(QStringLiteral("표 이름"));
        if (isPunct(i_, '(')) {
            // a table function: its name counts as a table, its arguments as an expression
            add(db, name, false);
            ++i_;
            level(false);
            if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
            ++i_;
        } else if (db.isEmpty() && isCte(name.toLower())) {
            // a name of WITH
        } else {
            add(db, name, inTarget_);
            if (inTarget_) ++targetTables_;
        }
        afterTable();
    }

    // Partition, alias and index hints after a table, then one of the tokens
    // that may follow a table in a list; anything else is unreadable.
    void afterTable() {
        bool alias = false;
        for (;;) {
            const QString w = word(i_);
            if (w == QLatin1String("partition")) {
                ++i_;
                if (!isPunct(i_, '(')) return fail(QStringLiteral("파티션"));
                ++i_;
                level(false);
                if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
                ++i_;
                continue;
            }
            if (w == QLatin1String("for")) {
                const QString next = word(i_ + 1);
                if (next == QLatin1String("system_time") || next == QLatin1String("portion"))
                    return fail(QStringLiteral("기간 조건"));
                return;  // FOR UPDATE and the like end the list
            }
            if (!alias && w == QLatin1String("as")) {
                ++i_;
                if (!(i_ < t_.size() && (t_[i_].kind == SqlToken::Word || t_[i_].kind == SqlToken::QuotedName)))
                    return fail(QStringLiteral("별칭"));
                ++i_;
                alias = true;
                continue;
            }
            if (!alias && isName(i_)) {
                ++i_;
                alias = true;
                continue;
            }
            if (w == QLatin1String("use") || w == QLatin1String("force") || w == QLatin1String("ignore")) {
                ++i_;
                if (word(i_) != QLatin1String("index") && word(i_) != QLatin1String("key"))
                    return fail(QStringLiteral("인덱스 힌트"));
                ++i_;
                if (word(i_) == QLatin1String("for")) {
                    ++i_;
                    if (word(i_) == QLatin1String("join")) ++i_;
                    else if ((word(i_) == QLatin1String("order") || word(i_) == QLatin1String("group")) && word(i_ + 1) == QLatin1String("by")) i_ += 2;
                    else return fail(QStringLiteral("인덱스 힌트"));
                }
                if (!isPunct(i_, '(')) return fail(QStringLiteral("인덱스 힌트"));
                ++i_;
                level(false);
                if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
                ++i_;
                alias = true;  // no alias after a hint
                continue;
            }
            break;
        }
        if (i_ >= t_.size() || isPunct(i_, ',') || isPunct(i_, ')') || isPunct(i_, ';') || joinStarts(i_)) return;
        const QString w = word(i_);
        if (w == QLatin1String("on") || w == QLatin1String("using") || w == QLatin1String("select") ||
            w == QLatin1String("values") || listEnders().contains(w))
            return;
        fail(QStringLiteral("표 뒤의 [") + t_[i_].text + "]");
    }

    // A join condition: up to a comma, a join, ON, USING or the end of the list.
    void condition() {
        while (i_ < t_.size()) {
            if (isPunct(i_, ',') || isPunct(i_, ')') || isPunct(i_, ';') || joinStarts(i_)) return;
            const QString w = word(i_);
            if (w == QLatin1String("on") || w == QLatin1String("using") || w == QLatin1String("for") ||
                listEnders().contains(w))
                return;
            if (!step(false)) return;
        }
    }

    // ---- expressions and query blocks --------------------------------------
    // Reads tokens up to the ")" that closes this level (not consumed) or the end.
    void level(bool functionArgs) {
        const Nesting nesting(*this);
        while (i_ < t_.size() && !failed()) {
            if (isPunct(i_, ')')) return;
            if (!step(functionArgs)) return;
        }
    }

    // One token (or construct) inside a level; false to stop the level.
    bool step(bool functionArgs) {
        const SqlToken& tok = t_[i_];
        if (tok.kind == SqlToken::Punct) {
            const QChar c = tok.text[0];
            if (c == u'(') {
                const bool fn = i_ > 0 && t_[i_ - 1].kind == SqlToken::Word && fromFunctions().contains(t_[i_ - 1].text) &&
                                !(i_ > 1 && isPunct(i_ - 2, '.'));
                ++i_;
                scopes_.emplace_back();
                level(fn);
                scopes_.pop_back();
                if (failed()) return false;
                if (!isPunct(i_, ')')) {
                    fail(QStringLiteral("짝이 맞지 않는 괄호"));
                    return false;
                }
                ++i_;
                return true;
            }
            if (c == u'.') {
                ++i_;
                // a name after a dot is a name, never a keyword
                if (i_ < t_.size() && (t_[i_].kind == SqlToken::Word || t_[i_].kind == SqlToken::QuotedName)) ++i_;
                return true;
            }
            if (c == u';') {
                if (i_ + 1 < t_.size()) {
                    fail(QStringLiteral("여러 문장"));
                    return false;
                }
                ++i_;
                return true;
            }
            ++i_;
            return true;
        }
        if (tok.kind != SqlToken::Word) {
            ++i_;
            return true;
        }
        const QString& w = tok.text;
        if (functionArgs && (w == QLatin1String("select") || w == QLatin1String("with"))) {
            fail(QStringLiteral("함수 인자 속 조회"));
            return false;
        }
        if (w == QLatin1String("from")) {
            ++i_;
            if (functionArgs) return true;  // extract(year from d), trim(x from s)
            tableList();
            return !failed();
        }
        if (w == QLatin1String("straight_join") && i_ > 0 &&
            QStringList{"select", "all", "distinct", "distinctrow", "high_priority"}.contains(word(i_ - 1))) {
            ++i_;  // the select option, not a join
            return true;
        }
        if (w == QLatin1String("join") || w == QLatin1String("straight_join")) {
            // a join outside a table list: its table is still a table
            ++i_;
            tableList();
            return !failed();
        }
        if (w == QLatin1String("with")) {
            ++i_;
            if (word(i_) == QLatin1String("rollup")) {
                ++i_;
                return true;
            }
            withClause();
            return !failed();
        }
        if ((w == QLatin1String("nextval") || w == QLatin1String("lastval") || w == QLatin1String("setval")) &&
            isPunct(i_ + 1, '(')) {
            i_ += 2;
            QString db, name;
            if (!tableName(db, name)) {
                fail(QStringLiteral("시퀀스"));
                return false;
            }
            add(db, name, false);
            level(false);
            if (!isPunct(i_, ')')) {
                fail(QStringLiteral("짝이 맞지 않는 괄호"));
                return false;
            }
            ++i_;
            return true;
        }
        if ((w == QLatin1String("next") || w == QLatin1String("previous")) && word(i_ + 1) == QLatin1String("value") &&
            word(i_ + 2) == QLatin1String("for")) {
            i_ += 3;
            QString db, name;
            if (!tableName(db, name)) {
                fail(QStringLiteral("시퀀스"));
                return false;
            }
            add(db, name, false);
            return true;
        }
        ++i_;
        return true;
    }

    // WITH [RECURSIVE] name [(columns)] AS (query) [, ...]; the names hold for this level.
    void withClause() {
        const bool recursive = word(i_) == QLatin1String("recursive");
        if (recursive) ++i_;
        for (;;) {
            if (!(i_ < t_.size() && (t_[i_].kind == SqlToken::Word || t_[i_].kind == SqlToken::QuotedName)))
                return fail(QStringLiteral("WITH"));
            const QString name = t_[i_].text.toLower();
            ++i_;
            if (recursive) scopes_.back() << name;
            if (isPunct(i_, '(')) {
                ++i_;
                level(false);
                if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
                ++i_;
            }
            if (word(i_) != QLatin1String("as") || !isPunct(i_ + 1, '(')) return fail(QStringLiteral("WITH"));
            i_ += 2;
            scopes_.emplace_back();
            level(false);
            scopes_.pop_back();
            if (failed()) return;
            if (!isPunct(i_, ')')) return fail(QStringLiteral("짝이 맞지 않는 괄호"));
            ++i_;
            if (!recursive) scopes_.back() << name;
            if (!isPunct(i_, ',')) return;
            ++i_;
        }
    }
};

// What a statement does beside reading and writing tables, from its tokens.
void readEffects(const std::vector<SqlToken>& t, StatementReferences& out) {
    auto word = [&](size_t k) { return k < t.size() && t[k].kind == SqlToken::Word ? t[k].text : QString(); };
    auto punct = [&](size_t k, char16_t c) {
        return k < t.size() && t[k].kind == SqlToken::Punct && t[k].text.size() == 1 && t[k].text[0] == c;
    };
    static const QSet<QString> accountFunctions{"user", "session_user", "system_user", "current_user"};
    static const QSet<QString> lockFunctions{"get_lock", "release_lock", "release_all_locks"};
    int depth = 0;
    qsizetype rowsStart = -1;  // the VALUES or SET of an insert, at the outer level
    for (size_t k = 0; k < t.size(); ++k) {
        if (punct(k, '(')) ++depth;
        else if (punct(k, ')')) --depth;
        // "@name" is a user variable; "@@name" reads a system variable and leaves nothing
        else if (punct(k, '@') && !punct(k + 1, '@') && !(k > 0 && punct(k - 1, '@'))) out.mayLeaveSessionState = true;
        const QString w = word(k);
        if (w.isEmpty() || (k > 0 && punct(k - 1, '.'))) continue;  // a name after a dot is a name
        const bool call = punct(k + 1, '(');
        if (accountFunctions.contains(w) && (call || w == QLatin1String("current_user"))) out.namesAccount = true;
        if (call && lockFunctions.contains(w)) out.mayLeaveSessionState = true;
        if (call && w == QLatin1String("last_insert_id") && !punct(k + 2, ')')) out.mayLeaveSessionState = true;
        // A write's RETURNING clause hands back rows the row count does not
        // tell: such a write is not read as one.
        if (depth == 0 && w == QLatin1String("returning") && out.unreadable.isEmpty() &&
            (word(0) == QLatin1String("insert") || word(0) == QLatin1String("replace") ||
             word(0) == QLatin1String("delete")))
            out.unreadable = QStringLiteral("RETURNING");
        if (w == QLatin1String("on") && word(k + 1) == QLatin1String("duplicate") && word(k + 2) == QLatin1String("key") &&
            word(k + 3) == QLatin1String("update"))
            out.duplicateKeyUpdate = true;
        if (depth == 0 && rowsStart < 0 &&
            (w == QLatin1String("values") || w == QLatin1String("value") || w == QLatin1String("set") ||
             w == QLatin1String("select") || w == QLatin1String("with") || w == QLatin1String("table")))
            rowsStart = qsizetype(k);
    }
    if (word(0) != QLatin1String("insert") || rowsStart < 0) return;
    const QString head = word(size_t(rowsStart));
    if (head == QLatin1String("set")) {
        out.singleRowInsert = true;
    } else if ((head == QLatin1String("values") || head == QLatin1String("value")) && punct(size_t(rowsStart) + 1, '(')) {
        // one parenthesised row, and no second one after it
        int d = 0;
        size_t k = size_t(rowsStart) + 1;
        for (; k < t.size(); ++k) {
            if (punct(k, '(')) ++d;
            else if (punct(k, ')') && --d == 0) break;
        }
        out.singleRowInsert = k < t.size() && !punct(k + 1, ',');
    }
}

}  // namespace

StatementReferences statementReferences(const QString& sql) {
    StatementReferences out;
    const SqlTokens toks = tokenizeSql(sql);
    if (!toks.unreadable.isEmpty()) {
        out.unreadable = toks.unreadable;
        return out;
    }
    ReferenceReader(toks.tokens, out).statement();
    readEffects(toks.tokens, out);
    return out;
}

}  // namespace zuvo
