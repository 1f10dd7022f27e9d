/*
 * Reads a staged row from the staging table, builds the lookup of one pair and the read of a whole
 * group in the code-value table, and answers a bulk apply's lookups from those group reads.
 * GroupLookups keeps one Group per read: its rows, a LikeIndex over their code values, and whether
 * the key columns' collations let the read decide. find returns Stored or New only when that
 * answer is certain and AskServer otherwise, while written records pairs so that later like pairs
 * go to the server. setLookupResult fills a lookup table as a lookupSql read would, and the
 * remaining helpers build the failure lines and the stopped message.
 */
#include "sheet/exchange/apply_sql.h"

#include <QDateTime>

#include "ground/sql_text.h"

namespace zuvo::exchange {

namespace {

// Gives the text of `field` in the lookup's first row, or an empty text when the field is missing
// or the lookup read no row. A date-time value is written as yyyy-MM-dd hh:mm:ss, so comparisons
// see that one fixed form.
QString storedText(const VirtualTable& lookup, const QString& field) {
    const int i = lookup.fieldIndex(field);
    if (i < 0 || lookup.allRows().empty()) return {};
    const QVariant v = lookup.allRows().front().value(i);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

}  // namespace

// Reads the staging table's current row. Every field is trimmed, and an empty sort order becomes
// "0" so that a blank sort cell is planned as 0.
StagedValue stagedValueOf(const VirtualTable& staging) {
    StagedValue v;
    v.codeId = trimBlanks(staging.text(QStringLiteral("hr_code_id")));
    v.codeValue = trimBlanks(staging.text(QStringLiteral("hr_code_value")));
    v.name = trimBlanks(staging.text(QStringLiteral("hr_code_value_name")));
    v.sort = trimBlanks(staging.text(QStringLiteral("hr_sort_seq")));
    if (v.sort.isEmpty()) v.sort = QStringLiteral("0");
    v.use = trimBlanks(staging.text(QStringLiteral("hr_use_yn")));
    v.memo = trimBlanks(staging.text(QStringLiteral("hr_memo")));
    return v;
}

// Both keys are escaped with sqlEscape and put in double quotes. The four columns read are the
// ones that sameAsStored and storedTexts compare.
QString lookupSql(const StagedValue& v) {
    return "SELECT hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM hr_common_code_value WHERE hr_code_id = \"" +
           sqlEscape(v.codeId) + "\"" + " AND hr_code_value = \"" + sqlEscape(v.codeValue) + "\"";
}

bool lookupFoundRow(const VirtualTable& lookup) { return !lookup.allRows().empty(); }

// Uses exact QString comparison, so a stored text that differs only in letter case or trailing
// blanks counts as changed.
bool sameAsStored(const StagedValue& v, const VirtualTable& lookup) {
    return lookupFoundRow(lookup) && v.name == storedText(lookup, QStringLiteral("hr_code_value_name")) &&
           v.sort == storedText(lookup, QStringLiteral("hr_sort_seq")) &&
           v.use == storedText(lookup, QStringLiteral("hr_use_yn")) &&
           v.memo == storedText(lookup, QStringLiteral("hr_memo"));
}

// Reads the whole group, plus each row's COLLATION() of both key columns. addGroup uses those
// collations to decide whether answers from this read are certain.
QString groupLookupSql(const QString& codeId) {
    return "SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, "
           "COLLATION(hr_code_id) AS id_collation, COLLATION(hr_code_value) AS value_collation "
           "FROM hr_common_code_value WHERE hr_code_id = \"" +
           sqlEscape(codeId) + "\"";
}

namespace {

// Collations under which likeness below is certain: binary, or one weight
// per character with ASCII letters equal in either case.
bool knownCollation(const QString& c) {
    // A collation ending in _bin or _general_ci is known. Any other suffix is not, and neither is
    // the empty text cellText gives when the collation column was not read.
    return c.endsWith(QLatin1String("_bin")) || c.endsWith(QLatin1String("_general_ci"));
}

// Whether the server may take a and b as equal: trailing blanks do not
// count, lengths (in characters) must match, ASCII characters must be equal
// but for letter case, any other character may equal anything.
bool maybeEqual(const QString& a, const QString& b) {
    // Compares UCS-4 code points, so a character outside the BMP counts once, as in likeShape. For
    // example, "ab " and "AB" may be equal, and so may "a" and "é", because a non-ASCII character
    // matches anything; "ab" and "abc" cannot be equal.
    QList<uint> x = a.toUcs4(), y = b.toUcs4();
    while (!x.isEmpty() && x.back() == ' ') x.removeLast();
    while (!y.isEmpty() && y.back() == ' ') y.removeLast();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const uint p = x[i], q = y[i];
        if (p >= 0x80 || q >= 0x80) continue;
        const uint lp = (p >= 'A' && p <= 'Z') ? p + 32 : p, lq = (q >= 'A' && q <= 'Z') ? q + 32 : q;
        if (lp != lq) return false;
    }
    return true;
}

// Length in characters without trailing blanks, and the lower-case form when all ASCII.
qsizetype likeShape(const QString& t, QString* asciiKey) {
    // Only U+0020 counts as a trailing blank, the same rule maybeEqual uses.
    qsizetype end = t.size();
    while (end > 0 && t.at(end - 1) == QLatin1Char(' ')) --end;
    bool ascii = true;
    qsizetype length = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = t.at(i);
        if (c.unicode() >= 0x80) ascii = false;
        // A surrogate pair is one character: only its high half is counted.
        if (!c.isLowSurrogate()) ++length;
    }
    if (asciiKey) *asciiKey = ascii ? t.left(end).toLower() : QString();
    // Returns both facts in one value. "Ab " gives 2 with the key "ab", and "가a" gives -3, from a
    // length of 2. The -1 keeps every non-ASCII text negative, and callers recover the length as
    // -shape - 1.
    return ascii ? length : -length - 1;  // negative: not all ASCII
}

QString withoutTrailingBlanks(const QString& t) {
    qsizetype end = t.size();
    while (end > 0 && t.at(end - 1) == QLatin1Char(' ')) --end;
    return t.left(end);
}

QString cellText(const Row& r, int i) {
    if (i < 0) return {};
    return r.value(i).toString();
}

}  // namespace

// Files each text once. An all-ASCII text goes under its folded key and under its length; any
// other text goes under its length only. This lets candidates reach every text that maybeEqual
// could accept.
void GroupLookups::LikeIndex::add(const QString& text, int payload) {
    const int at = int(texts_.size());
    texts_.push_back(text);
    payloads_.push_back(payload);
    QString key;
    const qsizetype shape = likeShape(text, &key);
    if (shape >= 0) {
        ascii_[key].append(at);
        asciiByLength_[shape].append(at);
    } else {
        wild_[-shape - 1].append(at);
    }
}

// An ASCII query can only equal ASCII texts with the same folded key, or non-ASCII texts of the
// same length. A non-ASCII query may equal any text of its length. Every bucket entry is still
// checked with maybeEqual. No payload is taken twice, because a query reads either ascii_ or
// asciiByLength_, never both.
QList<int> GroupLookups::LikeIndex::candidates(const QString& text) const {
    QString key;
    const qsizetype shape = likeShape(text, &key);
    const qsizetype length = shape >= 0 ? shape : -shape - 1;
    QList<int> out;
    auto take = [&](const QList<int>& ats) {
        for (int at : ats)
            if (maybeEqual(texts_[size_t(at)], text)) out.append(payloads_[size_t(at)]);
    };
    if (shape >= 0) take(ascii_.value(key));
    else take(asciiByLength_.value(length));
    take(wild_.value(length));
    return out;
}

// Builds the Group for one groupLookupSql read. A missing key or value column makes the group
// uncertain, and so does any row whose id or value collation is not known. Every find on an
// uncertain group asks the server.
void GroupLookups::addGroup(const QString& codeId, const VirtualTable& read) {
    Group g;
    const int id = read.fieldIndex(QStringLiteral("hr_code_id")), value = read.fieldIndex(QStringLiteral("hr_code_value"));
    const int name = read.fieldIndex(QStringLiteral("hr_code_value_name")), sort = read.fieldIndex(QStringLiteral("hr_sort_seq"));
    const int use = read.fieldIndex(QStringLiteral("hr_use_yn")), memo = read.fieldIndex(QStringLiteral("hr_memo"));
    const int idColl = read.fieldIndex(QStringLiteral("id_collation"));
    const int valueColl = read.fieldIndex(QStringLiteral("value_collation"));
    if (id < 0 || value < 0 || name < 0 || sort < 0 || use < 0 || memo < 0) g.certain = false;
    g.fields[0] = name;
    g.fields[1] = sort;
    g.fields[2] = use;
    g.fields[3] = memo;
    // binary starts true only when there are rows, and stays true only if every row's value
    // collation ends in _bin. An empty read is not binary, but when its columns are present it
    // stays certain, so every pair of that group is New.
    g.binary = !read.allRows().empty();
    for (const Row& r : read.allRows()) {
        if (!knownCollation(cellText(r, idColl)) || !knownCollation(cellText(r, valueColl))) g.certain = false;
        if (!cellText(r, valueColl).endsWith(QLatin1String("_bin"))) g.binary = false;
        g.rows.push_back({cellText(r, id), cellText(r, value),
                          {cellText(r, name), cellText(r, sort), cellText(r, use), cellText(r, memo)}, r});
        // The payload is the row's index in g.rows, which find uses to reach the stored row.
        g.byValue.add(g.rows.back().codeValue, int(g.rows.size()) - 1);
    }
    groups_.emplace(codeId, std::move(g));
}

GroupLookups::Answer GroupLookups::find(const StagedValue& v, QStringList* stored, Row* lookupRow) const {
    const auto it = groups_.constFind(v.codeId);
    // An unknown or uncertain group asks the server. So does a pair like one written since the
    // read, because the read no longer shows that pair.
    if (it == groups_.cend() || !it->certain) return Answer::AskServer;
    for (int w : written_.candidates(v.codeValue))
        if (maybeEqual(writtenIds_[size_t(w)], v.codeId)) return Answer::AskServer;
    const StoredRow* match = nullptr;
    int candidates = 0;
    for (int at : it->byValue.candidates(v.codeValue)) {
        const StoredRow& r = it->rows[size_t(at)];
        // Under a binary collation, only texts equal apart from trailing blanks can match, which
        // narrows the case-folded candidates.
        if (it->binary && withoutTrailingBlanks(r.codeValue) != withoutTrailingBlanks(v.codeValue)) continue;
        ++candidates;
        // A match must be exact in both keys. A like row that differs in case or in blanks is
        // counted as a candidate but not matched.
        if (r.codeValue == v.codeValue && r.codeId == v.codeId) match = &r;
    }
    if (candidates == 0) return Answer::New;
    // Answers Stored only when exactly one like row exists and it is the exact pair. Under
    // _general_ci, staged "a" with stored "A" gives one candidate and no match, so the server
    // decides. Stored "a" and "A" together give two candidates, which also asks. lookupRow keeps
    // the read's values with their types, in name, sort, use, memo order.
    if (candidates == 1 && match) {
        if (stored) *stored = match->values;
        if (lookupRow)
            *lookupRow = Row({match->row.value(it->fields[0]), match->row.value(it->fields[1]),
                              match->row.value(it->fields[2]), match->row.value(it->fields[3])});
        return Answer::Stored;
    }
    return Answer::AskServer;
}

// Keeps the code id apart from the indexed code value, so that find can require both keys to be
// maybe equal.
void GroupLookups::written(const StagedValue& v) {
    writtenIds_.push_back(v.codeId);
    written_.add(v.codeValue, int(writtenIds_.size()) - 1);
}

// Gives four texts in name, sort, use, memo order, each empty when the lookup holds no row.
QStringList storedTexts(const VirtualTable& lookup) {
    return {storedText(lookup, QStringLiteral("hr_code_value_name")), storedText(lookup, QStringLiteral("hr_sort_seq")),
            storedText(lookup, QStringLiteral("hr_use_yn")), storedText(lookup, QStringLiteral("hr_memo"))};
}

// The field definitions come from the group read, so each column keeps its type and a date-time is
// still formatted by storedText. A column the read lacks becomes a Text field. The table is closed
// before its rows are replaced, then reopened on its first row.
void setLookupResult(VirtualTable& lookup, const VirtualTable& groupRead, bool found, const Row& row) {
    QList<FieldDef> defs;
    for (const char* name : {"hr_code_value_name", "hr_sort_seq", "hr_use_yn", "hr_memo"}) {
        const int i = groupRead.fieldIndex(QString::fromLatin1(name));
        defs.append(i >= 0 ? groupRead.fieldDefs()[i] : FieldDef{QString::fromLatin1(name), FieldType::Text, 0});
    }
    std::vector<Row> rows;
    if (found) rows.push_back(row);
    lookup.close();
    lookup.clear();
    lookup.assign(defs, std::move(rows));
    lookup.open();
    lookup.first();
}

bool sameAsStoredTexts(const StagedValue& v, const QStringList& stored) {
    // A list of any other size, such as an empty one, never compares equal.
    return stored.size() == 4 && v.name == stored[0] && v.sort == stored[1] && v.use == stored[2] && v.memo == stored[3];
}

QString failureLine(const StagedValue& v) { return v.codeId + "-" + v.codeValue + "\r"; }

// simplified() turns the line breaks in the reason into single spaces, so one row stays on one
// line. For example, "A01", "3" and "dup\nkey" give "A01-3 (dup key)\r".
QString failureLine(const StagedValue& v, const QString& reason) {
    return v.codeId + "-" + v.codeValue + " (" + reason.simplified() + ")\r";
}

QString applyStoppedText(int written, const QString& unknownList, int notTried, const QString& failures) {
    // Counts the rows of unknownList by the \r that ends each failure line.
    const int unknown = int(unknownList.count(QLatin1Char('\r')));
    QString text = QStringLiteral("서버에 연결할 수 없어 일괄반영을 중단하였습니다.\r반영 %1건, 반영여부 불명 %2건, 미처리 %3건")
                       .arg(written)
                       .arg(unknown)
                       .arg(notTried);
    // The unknown list comes first, then the failure list under kApplyFailedHead, each added only
    // when it is not empty.
    if (!unknownList.isEmpty()) text += QStringLiteral("\r반영여부 불명\r") + unknownList;
    if (!failures.isEmpty()) text += "\r" + kApplyFailedHead + failures;
    return text;
}

}  // namespace zuvo::exchange
