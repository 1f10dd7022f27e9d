/*
 * An in-memory table with a cursor. rows_ holds every row, visible_ holds the indexes of rows that
 * pass the master filter, and cur_ indexes into visible_. A table linked by setMaster shows only
 * rows whose link field equals, as text, the master's current value. Every cursor move goes
 * through setCurrent, which refilters each detail through masterMoved, so moves cascade down a
 * chain of details. Writing the link field only marks the row; post, which every move and append
 * runs first, then drops it from the view if it no longer matches.
 */
#include "gateway/virtual_table.h"

#include <QDateTime>

#include <algorithm>

namespace zuvo {

VirtualTable::VirtualTable(QString name) : name_(std::move(name)) {}

// All rows are dropped along with the old definitions; the cursor is set without firing
// afterScroll.
void VirtualTable::setFieldDefs(QList<FieldDef> defs) {
    defs_ = std::move(defs);
    rows_.clear();
    refilter();
    setCurrent(visible_.empty() ? -1 : 0, false);
    notify(Change::Reset);
}

int VirtualTable::fieldIndex(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// afterOpen runs before the cursor is placed on the first row.
void VirtualTable::open() {
    open_ = true;
    refilter();
    notify(Change::Reset);
    if (afterOpen) afterOpen(*this);
    for (VirtualTable* d : details_) d->masterMoved();
    setCurrent(visible_.empty() ? -1 : 0);
}

// While the master is closed, matches accepts every row, so the refiltered details show all of
// their rows.
void VirtualTable::close() {
    open_ = false;
    cur_ = -1;
    eof_ = true;
    notify(Change::Reset);
    for (VirtualTable* d : details_) d->masterMoved();
}

void VirtualTable::clear() {
    rows_.clear();
    visible_.clear();
    cur_ = -1;
    eof_ = true;
    notify(Change::Reset);
    for (VirtualTable* d : details_) d->masterMoved();
}

// The cursor is set directly: no Current notice, no detail refresh and no afterScroll.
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
    post();
    setCurrent(visible_.empty() ? -1 : 0);
    return !visible_.empty();
}

// With 3 visible rows and the cursor on the last, a posted link change removes that row. The count
// drops to 2, so the cursor moves to row 1 and eof is set.
bool VirtualTable::next() {
    if (post()) {  // the posted row left: its successor now stands at the same place
        if (cur_ >= recordCount()) {
            setCurrent(recordCount() - 1);
            eof_ = true;
            return false;
        }
        setCurrent(cur_);
        return true;
    }
    if (cur_ < 0 || cur_ + 1 >= recordCount()) {
        eof_ = true;
        return false;
    }
    setCurrent(cur_ + 1);
    return true;
}

bool VirtualTable::prior() {
    post();
    // Unlike next, staying on the first row does not set eof.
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
    if (i < 0 || i >= recordCount()) return false;
    setCurrent(i);
    return true;
}

// The new row starts as all nulls. When the master is open, its link field takes the master's
// current value so the row matches this view. If it still does not match (an empty master), the
// cursor stays where it was, within range.
void VirtualTable::append() {
    post();
    Row r;
    r.reserve(defs_.size());
    for (int i = 0; i < defs_.size(); ++i) r.append(QVariant());
    const int link = master_ ? fieldIndex(detailField_) : -1;
    if (link >= 0 && master_->isOpen()) r[link] = masterValue();
    rows_.push_back(std::move(r));
    if (matches(rows_.back())) visible_.push_back(int(rows_.size()) - 1);
    notify(Change::Reset);
    setCurrent(matches(rows_.back()) ? recordCount() - 1 : std::min(cur_, recordCount() - 1));
}

QVariant VirtualTable::value(int field) const {
    // A row shorter than the field definitions gives a null value through QList::value.
    if (cur_ < 0 || cur_ >= recordCount() || field < 0 || field >= defs_.size()) return {};
    return rows_[visible_[cur_]].value(field);
}

QVariant VirtualTable::value(const QString& field) const { return value(fieldIndex(field)); }

QString VirtualTable::text(const QString& field) const {
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd hh:mm:ss");
    return v.toString();
}

qint64 VirtualTable::integer(const QString& field) const {
    bool ok = false;
    const qint64 n = value(field).toLongLong(&ok);
    // A value that does not convert to an integer gives 0.
    return ok ? n : 0;
}

void VirtualTable::setValue(int field, const QVariant& v) {
    if (cur_ < 0 || cur_ >= recordCount() || field < 0 || field >= defs_.size()) return;
    Row& r = rows_[visible_[cur_]];
    while (r.size() <= field) r.append(QVariant());
    r[field] = v;
    // The row stays visible until the next post, so the cursor does not jump while the row is
    // being edited.
    if (master_ && field == fieldIndex(detailField_)) linkChanged_ = true;
    notify(Change::RowData);
}

bool VirtualTable::post() {
    if (!linkChanged_) return false;
    linkChanged_ = false;
    // A row that still matches, such as one with its old value written back, stays in view.
    if (cur_ < 0 || cur_ >= recordCount() || matches(rows_[visible_[cur_]])) return false;
    // The row now belongs to another master row: it leaves this view.
    visible_.erase(visible_.begin() + cur_);
    notify(Change::Reset);
    return true;
}

void VirtualTable::setValue(const QString& field, const QVariant& v) { setValue(fieldIndex(field), v); }

QVariant VirtualTable::valueAt(int visibleRow, int field) const {
    if (visibleRow < 0 || visibleRow >= recordCount()) return {};
    return rows_[visible_[visibleRow]].value(field);
}

// The table is first removed from its old master's detail list. A null master unlinks it, and then
// every row shows.
void VirtualTable::setMaster(VirtualTable* master, const QString& masterField, const QString& detailField,
                             Qt::CaseSensitivity linkCase) {
    if (master_) {
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    master_ = master;
    masterField_ = masterField;
    detailField_ = detailField;
    linkCase_ = linkCase;
    if (master_) master_->details_.push_back(this);
    masterMoved();
}

QVariant VirtualTable::masterValue() const {
    return master_ ? master_->value(masterField_) : QVariant();
}

// An open master with no rows hides everything. Values are compared as text with linkCase_, so a
// link value 7 matches a master value "7".
bool VirtualTable::matches(const Row& r) const {
    if (!master_ || !master_->isOpen()) return true;
    if (master_->recordCount() == 0) return false;
    const int link = fieldIndex(detailField_);
    if (link < 0) return true;  // field list without the link field: nothing to filter on
    return r.value(link).toString().compare(masterValue().toString(), linkCase_) == 0;
}

void VirtualTable::refilter() {
    // The view is rebuilt from the current values, so a pending link change has nothing left to
    // remove.
    linkChanged_ = false;
    visible_.clear();
    visible_.reserve(rows_.size());
    for (int i = 0; i < int(rows_.size()); ++i)
        if (matches(rows_[i])) visible_.push_back(i);
}

void VirtualTable::masterMoved() {
    refilter();
    notify(Change::Reset);
    // afterScroll fires only when this table is open.
    setCurrent(visible_.empty() ? -1 : 0, open_);
}

void VirtualTable::setCurrent(int visibleIndex, bool fireScroll) {
    cur_ = visibleIndex;
    eof_ = visibleIndex < 0;
    notify(Change::Current);
    for (VirtualTable* d : details_) d->masterMoved();
    if (fireScroll && open_ && afterScroll) afterScroll(*this);
}

void VirtualTable::notify(Change c) {
    for (auto& o : observers_) o(c);
}

}  // namespace zuvo
