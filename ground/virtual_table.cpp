/*
 * Keeps tabular data in memory for grids and for code that walks it row by row. Each Row packs its
 * cell count, kinds, end offsets and cell bytes into one QByteArray, and converts a cell only when
 * it is read. A VirtualTable holds all its Rows in rows_ and keeps in visible_ the indices of
 * those that pass the master-detail filter; the cursor cur_ counts among visible rows. Cursor
 * moves go through setCurrent, which notifies observers and refilters every detail, so a chain of
 * linked tables follows its top master. A pending link-field edit is applied by post before each
 * move.
 */
#include "ground/virtual_table.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace zuvo {

// ---- Row -------------------------------------------------------------------

namespace {

// The block opens with the cell count as a quint16 in the machine's byte order; the kind bytes
// follow right after it.
constexpr int kHead = 2;  // quint16 cell count

// Zero for a default Row, whose block is empty, so size() and every range check treat it as having
// no cells.
int cellCount(const QByteArray& d) {
    if (d.size() < kHead) return 0;
    quint16 n;
    std::memcpy(&n, d.constData(), sizeof n);
    return n;
}

// The end of cell i, counted from the start of the cell bytes; there is no bounds check, so
// callers test i against n first.
quint32 endOf(const QByteArray& d, int n, int i) {
    quint32 e;
    std::memcpy(&e, d.constData() + kHead + n + 4 * i, sizeof e);
    return e;
}

// -1 unless both characters are digits, so the caller can test each parsed field for a negative
// value.
int twoDigits(const char* p) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// A value as it is kept: its kind and its text.
void encodeValue(const QVariant& v, Row::Kind& kind, QByteArray& bytes) {
    bytes.clear();
    // An invalid QVariant and a typed null both become a Null cell with no bytes.
    if (v.isNull() || !v.isValid()) {
        kind = Row::Kind::Null;
        return;
    }
    // Signed and unsigned integers are kept apart, so an unsigned value above the qint64 range
    // reads back unchanged; any type not listed here is stored as its toString text in UTF-8.
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Long:
    case QMetaType::Char: case QMetaType::SChar:
        kind = Row::Kind::Int;
        bytes = QByteArray::number(v.toLongLong());
        return;
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::ULong:
    case QMetaType::UChar:
        kind = Row::Kind::UInt;
        bytes = QByteArray::number(v.toULongLong());
        return;
    case QMetaType::Double: case QMetaType::Float:
        kind = Row::Kind::Float;
        // Seventeen significant digits are enough for the text to read back as the same double.
        bytes = QByteArray::number(v.toDouble(), 'g', 17);
        return;
    case QMetaType::QDateTime: {
        // Converted to local time to match parseServerDateTime's local reading; milliseconds are
        // written only when non-zero, so whole seconds keep the 19-character form.
        const QDateTime dt = v.toDateTime().toLocalTime();
        kind = Row::Kind::DateTime;
        bytes = dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                    .toLatin1();
        return;
    }
    case QMetaType::QByteArray:
        kind = Row::Kind::Bytes;
        bytes = v.toByteArray();
        return;
    default:
        kind = Row::Kind::Text;
        bytes = v.toString().toUtf8();
        return;
    }
}

// Lays out a whole block: header, one kind byte per cell, cumulative end offsets, then the cells
// back to back. Example: cells "ab", "" and "xyz" give ends 2, 2 and 5 behind a 17-byte header (2
// + 3 + 12), so "xyz" starts at byte 19.
QByteArray build(const QList<Row::Kind>& kinds, const QList<QByteArray>& cells) {
    const int n = int(kinds.size());
    qsizetype total = kHead + n + 4 * n;
    for (const QByteArray& c : cells) total += c.size();
    QByteArray d;
    d.reserve(total);
    const quint16 n16 = quint16(n);
    d.append(reinterpret_cast<const char*>(&n16), sizeof n16);
    for (Row::Kind k : kinds) d.append(char(k));
    quint32 end = 0;
    for (const QByteArray& c : cells) {
        end += quint32(c.size());
        d.append(reinterpret_cast<const char*>(&end), sizeof end);
    }
    for (const QByteArray& c : cells) d.append(c);
    return d;
}

}  // namespace

QDateTime parseServerDateTime(QByteArrayView t) {
    const char* p = t.data();
    const qsizetype n = t.size();
    // Only a date alone (ten characters) or a date with time (at least nineteen) is accepted; both
    // forms share the date part parsed here.
    if (n != 10 && n < 19) return {};
    int y = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] < '0' || p[i] > '9') return {};
        y = y * 10 + (p[i] - '0');
    }
    if (p[4] != '-' || p[7] != '-') return {};
    const int mo = twoDigits(p + 5), d = twoDigits(p + 8);
    const QDate date(y, mo, d);
    // A zero date fails isValid here, so it gives an invalid result.
    if (mo < 0 || d < 0 || !date.isValid()) return {};
    if (n == 10) return QDateTime(date, QTime(0, 0));
    if (p[10] != ' ' || p[13] != ':' || p[16] != ':') return {};
    const int h = twoDigits(p + 11), mi = twoDigits(p + 14), s = twoDigits(p + 17);
    int ms = 0;
    if (n > 19) {
        // Past the seconds, only a dot followed by at least one digit is accepted; any other
        // suffix makes the whole text invalid.
        if (p[19] != '.' || n == 20) return {};
        // The first fraction digit counts hundreds of milliseconds; from the fourth digit on,
        // scale is 0, so ".5" gives 500 and ".123456" gives 123.
        int scale = 100;
        for (qsizetype i = 20; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9') return {};
            ms += (p[i] - '0') * scale;
            scale /= 10;
        }
    }
    const QTime time(h, mi, s, ms);
    if (h < 0 || mi < 0 || s < 0 || !time.isValid()) return {};
    return QDateTime(date, time);
}

Row::Row(std::initializer_list<QVariant> values) : Row(QList<QVariant>(values)) {}

Row::Row(const QList<QVariant>& values) {
    QList<Kind> kinds;
    QList<QByteArray> cells;
    kinds.reserve(values.size());
    cells.reserve(values.size());
    for (const QVariant& v : values) {
        Kind k;
        QByteArray b;
        encodeValue(v, k, b);
        kinds.append(k);
        cells.append(std::move(b));
    }
    d_ = build(kinds, cells);
}

// Copies the fetched buffers straight into one block in a single pass, with no QVariant in
// between. A null data pointer marks SQL NULL: its kind becomes Null, it takes no bytes and
// repeats the previous end, so lengths 2, null and 3 give ends 2, 2 and 5.
Row Row::fromFetched(int n, const char* const* data, const unsigned long* lengths, const Kind* kinds) {
    qsizetype total = kHead + n + 4 * n;
    for (int i = 0; i < n; ++i)
        if (data[i]) total += qsizetype(lengths[i]);
    Row r;
    r.d_.resize(total);
    char* out = r.d_.data();
    const quint16 n16 = quint16(n);
    std::memcpy(out, &n16, sizeof n16);
    char* kindAt = out + kHead;
    char* endAt = kindAt + n;
    char* cell = endAt + 4 * n;
    quint32 end = 0;
    for (int i = 0; i < n; ++i) {
        kindAt[i] = char(data[i] ? kinds[i] : Kind::Null);
        if (data[i]) {
            std::memcpy(cell + end, data[i], lengths[i]);
            end += quint32(lengths[i]);
        }
        std::memcpy(endAt + 4 * i, &end, sizeof end);
    }
    return r;
}

int Row::size() const { return cellCount(d_); }

Row::Kind Row::kind(int i) const {
    const int n = cellCount(d_);
    // Out of range reads as Null, which value() and displayText() turn into a null QVariant and an
    // empty string.
    if (i < 0 || i >= n) return Kind::Null;
    return Kind(quint8(d_.at(kHead + i)));
}

QByteArrayView Row::raw(int i) const {
    const int n = cellCount(d_);
    if (i < 0 || i >= n) return {};
    // Cell i runs from the previous cell's end (0 for the first cell) to its own end, both counted
    // from the cell bytes that follow the 2 + 5n header bytes.
    const quint32 b = i == 0 ? 0 : endOf(d_, n, i - 1), e = endOf(d_, n, i);
    return QByteArrayView(d_.constData() + kHead + 5 * n + b, qsizetype(e - b));
}

QVariant Row::value(int i) const {
    const QByteArrayView r = raw(i);
    switch (kind(i)) {
    case Kind::Null:
        return QVariant();
    case Kind::Text:
        return QVariant(QString::fromUtf8(r));
    case Kind::Int:
        // Numbers are parsed from their decimal text on each read; text that does not parse gives
        // 0.
        return QVariant(qlonglong(r.toByteArray().toLongLong()));
    case Kind::UInt:
        return QVariant(qulonglong(r.toByteArray().toULongLong()));
    case Kind::Float:
        return QVariant(r.toByteArray().toDouble());
    case Kind::DateTime: {
        // The full parse is tried first; when it fails on a longer text, only the first nineteen
        // characters are tried.
        const QDateTime dt = parseServerDateTime(r);
        if (dt.isValid()) return QVariant(dt);
        if (r.size() > 19) {  // a fraction or an offset the fixed reader does not take
            const QDateTime head = parseServerDateTime(r.first(19));
            if (head.isValid()) return QVariant(head);
        }
        return QVariant(QString::fromLatin1(r));  // zero dates stay text
    }
    case Kind::Bytes:
        return QVariant(r.toByteArray());
    }
    return QVariant();
}

QString Row::displayText(int i) const {
    const QByteArrayView r = raw(i);
    switch (kind(i)) {
    case Kind::Null:
        return {};
    case Kind::Text:
        return QString::fromUtf8(r);
    case Kind::DateTime: {
        // The server's own form is the shown form; only a valid date is cut to
        // seconds or given its midnight.
        const QByteArrayView head = r.size() > 19 ? r.first(19) : r;
        if (!parseServerDateTime(head).isValid()) return QString::fromLatin1(r);
        return head.size() == 10 ? QString::fromLatin1(head) + QStringLiteral(" 00:00:00") : QString::fromLatin1(head);
    }
    case Kind::Bytes:
        return QString::fromUtf8(r);  // as QVariant(QByteArray).toString() shows it
    default:
        return value(i).toString();
    }
}

// Rebuilds the whole block, copying every other cell's kind and bytes, so each call costs the
// row's full size. Indices past the end read as Null with no bytes, so set(4, v) on a two-cell row
// adds two null cells before the new one; a negative index changes nothing.
void Row::set(int i, const QVariant& v) {
    if (i < 0) return;
    const int n = std::max(size(), i + 1);
    QList<Kind> kinds;
    QList<QByteArray> cells;
    kinds.reserve(n);
    cells.reserve(n);
    for (int k = 0; k < n; ++k) {
        if (k == i) {
            Kind kk;
            QByteArray b;
            encodeValue(v, kk, b);
            kinds.append(kk);
            cells.append(std::move(b));
        } else {
            kinds.append(kind(k));
            cells.append(raw(k).toByteArray());
        }
    }
    d_ = build(kinds, cells);
}

// ---- VirtualTable ------------------------------------------------------------

VirtualTable::VirtualTable(QString name) : name_(std::move(name)) {}

// Rows are dropped because they no longer fit the new field list; the cursor goes to -1 or 0
// without firing afterScroll.
void VirtualTable::setFieldDefs(QList<FieldDef> defs) {
    defs_ = std::move(defs);
    rows_.clear();
    refilter();
    setCurrent(visible_.empty() ? -1 : 0, false);
    notify(Change::Reset);
}

// A linear, case-insensitive search; when two names differ only in case, the first one wins.
int VirtualTable::fieldIndex(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// afterOpen runs after the rows are refiltered but before the cursor is placed, so it sees the old
// recNo. Details are refiltered after it, now that this master counts as open, and setCurrent then
// moves to the first row and fires afterScroll.
void VirtualTable::open() {
    open_ = true;
    refilter();
    notify(Change::Reset);
    if (afterOpen) afterOpen(*this);
    for (VirtualTable* d : details_) d->masterMoved();
    setCurrent(visible_.empty() ? -1 : 0);
}

// visible_ is kept, and observers get Reset but no Current. Details refilter and, with their
// master closed, show all their rows again.
void VirtualTable::close() {
    open_ = false;
    cur_ = -1;
    eof_ = true;
    notify(Change::Reset);
    for (VirtualTable* d : details_) d->masterMoved();
}

// Only Reset is sent. Details are refiltered: while this table is open and now empty they show no
// rows; while it is closed they show all of theirs.
void VirtualTable::clear() {
    rows_.clear();
    visible_.clear();
    cur_ = -1;
    eof_ = true;
    notify(Change::Reset);
    for (VirtualTable* d : details_) d->masterMoved();
}

// The cursor is set directly, not through setCurrent, so no Current notice, no afterScroll and no
// detail refilter follow; open_ is left as it is.
void VirtualTable::assign(QList<FieldDef> defs, std::vector<Row> rows) {
    defs_ = std::move(defs);
    rows_ = std::move(rows);
    refilter();
    cur_ = visible_.empty() ? -1 : 0;
    eof_ = visible_.empty();
    notify(Change::Reset);
}

int VirtualTable::recordCount() const { return int(visible_.size()); }

bool VirtualTable::first() {
    // Each move calls post first, so a pending link edit is applied before the cursor leaves its
    // row.
    post();
    setCurrent(visible_.empty() ? -1 : 0);
    return !visible_.empty();
}

bool VirtualTable::next() {
    if (post()) {  // the posted row left: its successor now stands at the same place
        // When the posted row was the last visible one, the cursor falls back to the new last row
        // and eof is set. Example: three visible rows, current 2; posting leaves two, so the
        // cursor goes to 1 and next returns false.
        if (cur_ >= recordCount()) {
            setCurrent(recordCount() - 1);
            eof_ = true;
            return false;
        }
        setCurrent(cur_);
        return true;
    }
    // At the last row, or with no row, eof is set without moving and without any notice.
    if (cur_ < 0 || cur_ + 1 >= recordCount()) {
        eof_ = true;
        return false;
    }
    setCurrent(cur_ + 1);
    return true;
}

bool VirtualTable::prior() {
    post();
    if (cur_ <= 0) return false;
    setCurrent(cur_ - 1);
    return true;
}

bool VirtualTable::last() {
    post();
    setCurrent(recordCount() - 1);
    return !visible_.empty();
}

bool VirtualTable::moveTo(int i) {
    post();
    // The range is checked after posting, since posting may remove a row and shrink the count.
    if (i < 0 || i >= recordCount()) return false;
    setCurrent(i);
    return true;
}

void VirtualTable::append() {
    post();
    // Every cell starts null; the link field takes the master's current value only while the
    // master is open.
    QList<QVariant> cells(defs_.size());
    const int link = master_ ? fieldIndex(detailField_) : -1;
    if (link >= 0 && master_->isOpen()) cells[link] = masterValue();
    Row r(cells);
    rows_.push_back(std::move(r));
    // A row that fails the filter, as under an open master with no rows, is stored but not shown,
    // and the cursor stays where it was, clamped to the last visible row.
    if (matches(rows_.back())) visible_.push_back(int(rows_.size()) - 1);
    notify(Change::Reset);
    setCurrent(matches(rows_.back()) ? recordCount() - 1 : std::min(cur_, recordCount() - 1));
}

QVariant VirtualTable::value(int field) const {
    if (cur_ < 0 || cur_ >= recordCount() || field < 0 || field >= defs_.size()) return {};
    return rows_[visible_[cur_]].value(field);
}

QVariant VirtualTable::value(const QString& field) const { return value(fieldIndex(field)); }

QString VirtualTable::text(const QString& field) const {
    const int f = fieldIndex(field);
    if (cur_ < 0 || cur_ >= recordCount() || f < 0 || f >= defs_.size()) return {};
    const Row& r = rows_[visible_[cur_]];
    // Dates as "yyyy-MM-dd hh:mm:ss"; other values as their QVariant text.
    return r.kind(f) == Row::Kind::DateTime ? r.displayText(f) : r.value(f).toString();
}

qint64 VirtualTable::integer(const QString& field) const {
    bool ok = false;
    // A null value, or text that is not a whole number, fails conversion and gives 0.
    const qint64 n = value(field).toLongLong(&ok);
    return ok ? n : 0;
}

void VirtualTable::setValue(int field, const QVariant& v) {
    if (cur_ < 0 || cur_ >= recordCount() || field < 0 || field >= defs_.size()) return;
    rows_[visible_[cur_]].set(field, v);
    // A change to the link field is only flagged here, so the row stays visible and current until
    // post runs at the next move. The flag is set even when the new value equals the old one.
    if (master_ && field == fieldIndex(detailField_)) linkChanged_ = true;
    notify(Change::RowData);
}

bool VirtualTable::post() {
    if (!linkChanged_) return false;
    linkChanged_ = false;
    // The flag is cleared first, so a row that still matches is not checked again.
    if (cur_ < 0 || cur_ >= recordCount() || matches(rows_[visible_[cur_]])) return false;
    // The row now belongs to another master row: it leaves this view.
    visible_.erase(visible_.begin() + cur_);
    notify(Change::Reset);
    // Only visible_ shrinks; the row stays in rows_, and cur_ now points at its successor or one
    // past the end, so each caller places the cursor itself.
    return true;
}

void VirtualTable::setValue(const QString& field, const QVariant& v) { setValue(fieldIndex(field), v); }

// Reads any visible row without moving the cursor or posting a pending edit.
QVariant VirtualTable::valueAt(int visibleRow, int field) const {
    if (visibleRow < 0 || visibleRow >= recordCount()) return {};
    return rows_[visible_[visibleRow]].value(field);
}

QString VirtualTable::displayTextAt(int visibleRow, int field) const {
    if (visibleRow < 0 || visibleRow >= recordCount()) return {};
    return rows_[visible_[visibleRow]].displayText(field);
}

void VirtualTable::setMaster(VirtualTable* master, const QString& masterField, const QString& detailField,
                             Qt::CaseSensitivity linkCase) {
    // The table leaves its old master's detail list before joining the new one, so the old master
    // no longer refilters it; a null master only detaches it.
    if (master_) {
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    master_ = master;
    masterField_ = masterField;
    detailField_ = detailField;
    linkCase_ = linkCase;
    if (master_) master_->details_.push_back(this);
    // The view follows the new link at once; afterScroll fires only if this table is open.
    masterMoved();
}

QVariant VirtualTable::masterValue() const {
    return master_ ? master_->value(masterField_) : QVariant();
}

int VirtualTable::rowIndexAt(int visibleRow) const {
    return visibleRow >= 0 && visibleRow < int(visible_.size()) ? visible_[size_t(visibleRow)] : -1;
}

// The rules apply in order: no master or a closed master shows every row, an open master with no
// rows shows none, and otherwise the link texts are compared with linkCase_. A null cell and a
// null master value both compare as empty text.
bool VirtualTable::matches(const Row& r) const {
    if (!master_ || !master_->isOpen()) return true;
    if (master_->recordCount() == 0) return false;
    const int link = fieldIndex(detailField_);
    if (link < 0) return true;  // field list without the link field: nothing to filter on
    return r.value(link).toString().compare(masterValue().toString(), linkCase_) == 0;
}

void VirtualTable::refilter() {
    // A pending link edit is dropped, because the view is rebuilt from the rows' present values.
    linkChanged_ = false;
    visible_.clear();
    visible_.reserve(rows_.size());
    const int link = master_ ? fieldIndex(detailField_) : -1;
    // Cases without a usable link value fall back to matches, which decides them without comparing
    // texts.
    if (!master_ || !master_->isOpen() || master_->recordCount() == 0 || link < 0) {
        for (int i = 0; i < int(rows_.size()); ++i)
            if (matches(rows_[i])) visible_.push_back(i);
        return;
    }
    // The master's value once; with exact comparison text cells compare as bytes.
    const QString want = masterValue().toString();
    const QByteArray wantUtf8 = want.toUtf8();
    const bool exact = linkCase_ == Qt::CaseSensitive;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const Row& r = rows_[i];
        const bool ok = exact && r.kind(link) == Row::Kind::Text
                            ? r.raw(link) == QByteArrayView(wantUtf8)
                            : r.value(link).toString().compare(want, linkCase_) == 0;
        if (ok) visible_.push_back(i);
    }
}

void VirtualTable::sortBy(int field, Qt::SortOrder order) {
    if (field < 0 || field >= fieldCount()) return;
    // The current row is remembered by its index in rows_, since its visible index changes when
    // the rows move.
    const int currentRow = cur_ >= 0 && cur_ < int(visible_.size()) ? visible_[cur_] : -1;
    std::vector<int> order_(rows_.size());
    for (int i = 0; i < int(order_.size()); ++i) order_[i] = i;
    const bool text = defs_[field].type == FieldType::Text;
    // Nulls sort before values, and two nulls compare equal. Text fields compare by locale; other
    // fields compare by QVariant::compare, where an unordered pair counts as not less.
    const auto less = [&](int a, int b) {
        const QVariant va = rows_[a].value(field), vb = rows_[b].value(field);
        if (va.isNull() || vb.isNull()) return va.isNull() && !vb.isNull();
        if (text) return va.toString().localeAwareCompare(vb.toString()) < 0;
        return QVariant::compare(va, vb) == QPartialOrdering::Less;
    };
    // Descending order swaps the arguments rather than negating the result, so rows with equal
    // keys keep their old order either way.
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int a, int b) { return order == Qt::AscendingOrder ? less(a, b) : less(b, a); });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    int newCurrentRow = -1;
    for (int i = 0; i < int(order_.size()); ++i) {
        if (order_[i] == currentRow) newCurrentRow = i;
        sorted.push_back(std::move(rows_[order_[i]]));
    }
    rows_ = std::move(sorted);
    // refilter clears the pending link flag; it is restored so that an unposted edit to the
    // current row is still posted at the next move.
    const bool linkChanged = linkChanged_;
    refilter();
    linkChanged_ = linkChanged;
    cur_ = -1;
    for (int v = 0; v < int(visible_.size()); ++v)
        if (visible_[v] == newCurrentRow) cur_ = v;
    // If the current row is no longer visible after refiltering, the cursor falls back to the
    // first visible row.
    if (cur_ < 0 && !visible_.empty()) cur_ = 0;
    eof_ = cur_ < 0;
    // Reset and Current are sent, but details are not refiltered and afterScroll does not fire.
    notify(Change::Reset);
    notify(Change::Current);
}

// Called by a master whenever its cursor, open state or rows change. afterScroll fires only if
// this table is open, and setCurrent passes the change on to this table's own details.
void VirtualTable::masterMoved() {
    refilter();
    notify(Change::Reset);
    setCurrent(visible_.empty() ? -1 : 0, open_);
}

// There is no range check: callers pass -1 or a valid visible index. Details are refiltered on
// every call, even when the index is unchanged.
void VirtualTable::setCurrent(int visibleIndex, bool fireScroll) {
    cur_ = visibleIndex;
    eof_ = visibleIndex < 0;
    notify(Change::Current);
    for (VirtualTable* d : details_) d->masterMoved();
    if (fireScroll && open_ && afterScroll) afterScroll(*this);
}

void VirtualTable::notify(Change c) {
    // Observers are called in the order they were added.
    for (auto& o : observers_) o(c);
}

}  // namespace zuvo
