#include "sheet/exchange/staging.h"

#include <QDateTime>
#include <QStringList>
#include <iterator>

namespace zuvo::exchange {

QString uploadSummaryText(const StagingOutcome& outcome, int otherGroups) {
    QString text = QStringLiteral("업로드: %1건").arg(outcome.appended);
    if (!outcome.skippedRows.empty()) {
        QStringList rows;
        for (int r : outcome.skippedRows) rows << QString::number(r);
        text += QStringLiteral(", 건너뜀 %1건 (%2행)").arg(outcome.skippedRows.size()).arg(rows.join(QStringLiteral(", ")));
    }
    const auto named = [&text](const char* what, const std::vector<int>& rows) {
        if (rows.empty()) return;
        QStringList first;
        for (size_t i = 0; i < rows.size() && i < 10; ++i) first << QString::number(rows[i]);
        text += QStringLiteral(", %1 %2건 (%3행%4)")
                    .arg(QString::fromUtf8(what))
                    .arg(rows.size())
                    .arg(first.join(QStringLiteral(", ")), rows.size() > 10 ? QStringLiteral(" …") : QString());
    };
    named("숨긴 행", outcome.hiddenRows);
    named("필터로 가린 행", outcome.filteredRows);
    if (otherGroups > 0) text += QStringLiteral(", 선택한 코드ID가 아닌 행 %1건").arg(otherGroups);
    return text;
}

QString columnLetter(int column) {
    QString s;
    for (int c = column; c > 0; c = (c - 1) / 26) s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

namespace {

QString where(int row, int column) {
    return QStringLiteral("%1행 %2열").arg(row).arg(columnLetter(column));
}

QDateTime parseDateTime(const QString& text) {
    static const char* const forms[] = {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd",
                                        "yyyy-MM-ddThh:mm:ss", "yyyy/MM/dd hh:mm:ss", "yyyy/MM/dd hh:mm",
                                        "yyyy/MM/dd", "yyyy.MM.dd hh:mm:ss", "yyyy.MM.dd", "hh:mm:ss"};
    for (const char* f : forms) {
        const QString form = QString::fromLatin1(f);
        QDateTime dt = QDateTime::fromString(text, form);
        if (dt.isValid()) {
            if (!form.contains(u'y')) dt.setDate(QDate(1899, 12, 30));  // a time alone
            return dt;
        }
    }
    return {};
}

}  // namespace

IntegerRange integerRangeOf(const FieldDef& field) {
    // The sort order goes into hr_sort_seq, an INT column: the server refuses
    // what lies outside its range.
    if (field.name == QLatin1String("hr_sort_seq")) return {-2147483648LL, 2147483647LL};
    return {};
}

bool toFieldValue(const FieldDef& field, const QString& cellText, QVariant& value, QString& problem) {
    problem.clear();
    // The line breaks of a cell of several lines are text; other control
    // characters are not, and nothing shows them in the grid. In the same
    // pass: whether the text is composed already (characters below U+0300
    // and precomposed Hangul syllables compose with nothing), so most texts
    // skip the normalisation.
    bool composed = true;
    for (const QChar ch : cellText) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F)) {
            problem = QStringLiteral("제어 문자(U+%1)가 있습니다").arg(QString::number(int(u), 16).toUpper().rightJustified(4, u'0'));
            return false;
        }
        if (u >= 0x0300 && (u < 0xAC00 || u > 0xD7A3)) composed = false;
    }
    const QString text = composed ? cellText : cellText.normalized(QString::NormalizationForm_C);
    // A replacement character means the text was read in the wrong encoding
    // somewhere before us; such text is never staged.
    if (text.contains(QChar(QChar::ReplacementCharacter))) {
        problem = QStringLiteral("깨진 문자(U+FFFD)가 있습니다(파일의 문자 인코딩을 확인하세요)");
        return false;
    }
    if (text.isEmpty()) {
        // An empty cell stages an empty value (the apply sends an empty sort order as 0).
        value = field.type == FieldType::Text ? QVariant(QString()) : QVariant();
        return true;
    }
    switch (field.type) {
    case FieldType::Integer: {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok) {
            problem = QStringLiteral("\"%1\"은(는) 정수가 아닙니다").arg(text);
            return false;
        }
        const IntegerRange range = integerRangeOf(field);
        if (n < range.min || n > range.max) {
            problem = QStringLiteral("%1은(는) 허용 범위(%2 ~ %3)를 벗어납니다").arg(text).arg(range.min).arg(range.max);
            return false;
        }
        value = n;
        return true;
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok) {
            problem = QStringLiteral("\"%1\"은(는) 숫자가 아닙니다").arg(text);
            return false;
        }
        value = d;
        return true;
    }
    case FieldType::DateTime: {
        const QDateTime dt = parseDateTime(text);
        if (!dt.isValid()) {
            problem = QStringLiteral("\"%1\"은(는) 날짜와 시간이 아닙니다").arg(text);
            return false;
        }
        value = dt;
        return true;
    }
    case FieldType::Text:
    case FieldType::Bytes:
    default: {
        // Widths count characters, as the database columns do.
        qsizetype length = text.size();
        for (const QChar ch : text)
            if (ch.isLowSurrogate()) --length;
        if (field.size > 0 && length > field.size) {
            problem = QStringLiteral("%1자로 최대 %2자를 넘습니다(잘라서 넣지 않습니다)").arg(length).arg(field.size);
            return false;
        }
        value = text;
        return true;
    }
    }
}

namespace {

// Rows are collected aside and handed to the table in one step: a table shown
// in a grid redraws on every appended row, which makes a large sheet slow.
// The result is the same as appending one by one: the rows in sheet order,
// filtered by the master-detail link, the last visible row current.
class StagedRows {
public:
    explicit StagedRows(VirtualTable& table) : table_(table) {}
    ~StagedRows() { flush(); }
    void add(QList<QVariant> values) {
        Row r;
        for (int i = 0; i < table_.fieldCount(); ++i) r.append(i < values.size() ? values[i] : QVariant());
        pending_.push_back(std::move(r));
    }
    void flush() {
        if (pending_.empty()) return;
        std::vector<Row> rows = table_.allRows();
        rows.insert(rows.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
        pending_.clear();
        table_.assign(table_.fieldDefs(), std::move(rows));
        if (table_.recordCount() > 0) table_.last();
    }

private:
    VirtualTable& table_;
    std::vector<Row> pending_;
};

}  // namespace

QString askSkipManyText(int count, const QList<int>& firstRows) {
    QStringList rows;
    for (int r : firstRows) rows << QString::number(r);
    return QStringLiteral("코드ID나 코드값이 없는 행이 %1건 있습니다(%2행%3). 모두 건너뛰고 계속하시겠습니까?")
        .arg(count)
        .arg(rows.join(QStringLiteral(", ")), count > firstRows.size() ? QStringLiteral(" …") : QString());
}

namespace {

// Blanks that show as nothing or as a space: no-break, the typographic
// spaces, zero-width ones, the ideographic space, the byte-order mark.
bool isUnicodeBlank(char16_t u) {
    return u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200D) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x2060 || u == 0x3000 || u == 0xFEFF;
}

// The text without spaces at its ends, ASCII and Unicode ones alike
// (control characters stay, to be refused).
QString trimAllBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c.unicode() == u' ' || isUnicodeBlank(c.unicode()); };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

}  // namespace

StagingOutcome stageUpload(VirtualTable& table, int rows, int columns, const CellReader& readCell,
                           const SkipQuestion& skip, const SkipManyQuestion& skipMany) {
    // Unicode blanks at a cell's ends go as ASCII ones do.
    const auto cell = [&readCell](int r, int c) { return trimAllBlanks(readCell(r, c)); };
    StagingOutcome out;
    table.clear();
    const QList<FieldDef> fields = table.fieldDefs();
    StagedRows staged(table);
    // Many rows without a code id or code value: one question for all of them.
    int blankRows = 0;
    QList<int> firstBlank;
    if (skipMany) {
        for (int r = 2; r <= rows; ++r) {
            if (!cell(r, 1).isEmpty() && !cell(r, 2).isEmpty()) continue;
            ++blankRows;
            if (firstBlank.size() < kFirstRowsNamed) firstBlank << r;
        }
    }
    const bool askOnce = blankRows > kAskOnceAbove;
    bool skipAll = false;
    // Rows staged so far are in the table before any question is shown.
    auto ask = [&](BlankCell which) {
        if (skipAll) return true;
        staged.flush();
        if (askOnce) return skipAll = skipMany(blankRows, firstBlank);
        return skip(which);
    };
    for (int r = 2; r <= rows; ++r) {
        if (!table.isOpen()) table.open();
        if (cell(r, 1).isEmpty()) {
            if (ask(BlankCell::CodeId)) {
                out.skippedRows.push_back(r);
                continue;
            }
            out.status = StagingOutcome::Cancelled;
            return out;
        }
        if (cell(r, 2).isEmpty()) {
            if (ask(BlankCell::CodeValue)) {
                out.skippedRows.push_back(r);
                continue;
            }
            out.status = StagingOutcome::Cancelled;
            return out;
        }
        QList<QVariant> values;
        values.reserve(columns);
        for (int c = 1; c <= columns; ++c) {
            const QString text = c <= fields.size() ? cell(r, c) : QString();
            if (c > fields.size()) {
                out.status = StagingOutcome::Failed;
                out.error = QStringLiteral("업로드할 수 없습니다: %1 - 업로드 양식은 %2열까지입니다.")
                                .arg(where(r, c))
                                .arg(fields.size());
                return out;
            }
            QVariant v;
            QString problem;
            // Inside a code value a Unicode blank would make an invisible twin of another value.
            if (fields[c - 1].name == QLatin1String("hr_code_value")) {
                for (const QChar ch : text)
                    if (isUnicodeBlank(ch.unicode())) {
                        out.status = StagingOutcome::Failed;
                        out.error = QStringLiteral("업로드할 수 없습니다: %1(%2) - 보이지 않는 공백 문자(U+%3)가 있습니다.")
                                        .arg(where(r, c), fields[c - 1].name)
                                        .arg(QString::number(ch.unicode(), 16).toUpper().rightJustified(4, u'0'));
                        return out;
                    }
            }
            if (!toFieldValue(fields[c - 1], text, v, problem)) {
                out.status = StagingOutcome::Failed;
                out.error = QStringLiteral("업로드할 수 없습니다: %1(%2) - %3.")
                                .arg(where(r, c), fields[c - 1].name, problem);
                return out;
            }
            values << v;
        }
        staged.add(std::move(values));
        out.sheetRows.push_back(r);
        ++out.appended;
    }
    return out;
}

}  // namespace zuvo::exchange
