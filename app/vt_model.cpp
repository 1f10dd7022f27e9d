/*
 * Presents a VirtualTable to Qt views as a read-only grid. Each column names a table field; that
 * name is turned into a field index at construction and again on every table reset, and cells read
 * their text straight from the table through that index. The constructor registers an observer on
 * the table. The observer turns resets into model resets, row-data changes into a dataChanged on
 * the current row, and current-row moves into vertical header repaints plus currentRowChanged.
 * holdCurrent defers those moves until it is released. FixedRowHeader is the fixed-size vertical
 * header that carries the current-row marker.
 */
#include "app/vt_model.h"

#include <QDateTime>
#include <algorithm>

VtModel::VtModel(zuvo::VirtualTable& table, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)) {
    // The fields are mapped before the observer is added, so fieldOf_ is already filled when the
    // first reset or paint arrives.
    mapFields();
    table_.addObserver([this](zuvo::VirtualTable::Change c) { tableChanged(c); });
}

void VtModel::mapFields() {
    fieldOf_.clear();
    // fieldOf_ is kept in column order, so fieldOf_[i] belongs to columns_[i]; a negative index
    // from fieldIndex makes that column's cells empty.
    for (const Column& c : columns_) fieldOf_.append(table_.fieldIndex(c.field));
}

int VtModel::columnOf(const QString& field) const {
    // The field name is matched case-insensitively and the first match wins, so "hr_code" finds a
    // column whose field is "HR_CODE".
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void VtModel::setColumnVisible(int i, bool visible) {
    if (i < 0 || i >= columns_.size()) return;
    columns_[i].visible = visible;
    // Only the flag and the signal change here; the model emits no layout change, so hiding the
    // column is up to whoever listens.
    emit columnVisibilityChanged(i, visible);
}

void VtModel::setContentStyle(const QColor& background, const QColor& text, const QFont& font) {
    background_ = background;
    text_ = text;
    font_ = font;
    // The style is wrapped in QVariants once here, so data() hands back the stored variants
    // instead of building one per cell and role.
    background_v_ = QVariant(background);
    text_v_ = QVariant(text);
    font_v_ = QVariant(font);
    styled_ = true;
}

void VtModel::setRowNote(std::function<QString(int row)> note) {
    rowNote_ = std::move(note);
    // The whole grid is reported because a note can change the colour and tool tip of any row;
    // with no rows nothing is emitted.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int VtModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.recordCount();
}

int VtModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QString VtModel::displayText(const QVariant& v) {
    if (v.isNull()) return {};
    // Only QDateTime gets the fixed pattern; dates, times and other types fall back to
    // QVariant::toString.
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd hh:mm:ss");
    return v.toString();
}

QVariant VtModel::data(const QModelIndex& index, int role) const {
    // An index outside the table's current record count or the column list yields no data.
    if (!index.isValid() || index.row() >= table_.recordCount() || index.column() >= columns_.size())
        return {};
    const Column& c = columns_[index.column()];
    switch (role) {
    case Qt::DisplayRole: {
        // Converted here, for the cells shown, straight from the table's storage.
        const int f = fieldOf_.value(index.column(), -1);
        return f < 0 ? QString() : table_.displayTextAt(index.row(), f);
    }
    case Qt::TextAlignmentRole:
        // A column's own horizontal alignment is kept and vertical centring is added to it; a
        // column with none is left aligned and vertically centred.
        if (c.align) return QVariant::fromValue(c.align | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        return styled_ ? background_v_ : QVariant();
    case Qt::ForegroundRole:
        // The note is computed once for this role and again for the tool tip; a non-empty note
        // turns the text grey, overriding the style's text colour.
        if (rowNote_ && !rowNote_(index.row()).isEmpty()) return QColor(Qt::gray);
        return styled_ ? text_v_ : QVariant();
    case Qt::ToolTipRole:
        return rowNote_ ? rowNote_(index.row()) : QString();
    case Qt::FontRole:
        return styled_ ? font_v_ : QVariant();
    default:
        return {};
    }
}

QVariant VtModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columns_.size()) return {};
        if (role == Qt::DisplayRole) return columns_[section].caption;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    // Row indicator: a marker on the current row only.
    if (role == Qt::DisplayRole) return section == table_.recNo() ? QStringLiteral("▶") : QString();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags VtModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // read-only
}

void VtModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columns_.size()) return;
    // The field index is looked up afresh here rather than taken from fieldOf_.
    table_.sortBy(table_.fieldIndex(columns_[column].field), order);
}

void VtModel::tableChanged(zuvo::VirtualTable::Change c) {
    switch (c) {
    case zuvo::VirtualTable::Change::Reset:
        beginResetModel();
        mapFields();
        endResetModel();
        // The old marker position is forgotten after a reset, so the next showCurrent does not
        // repaint a row that may now hold a different record.
        lastCurrent_ = -1;
        break;
    case zuvo::VirtualTable::Change::RowData:
        // Only the current row is refreshed; when there is no current row (-1) nothing is emitted.
        if (table_.recNo() >= 0)
            emit dataChanged(index(table_.recNo(), 0), index(table_.recNo(), columnCount() - 1));
        break;
    case zuvo::VirtualTable::Change::Current:
        // While held, the move is only noted; holdCurrent(false) replays it once.
        if (holdCurrent_)
            currentMoved_ = true;
        else
            showCurrent();
        break;
    }
}

void VtModel::showCurrent() {
    currentMoved_ = false;
    const int cur = table_.recNo();
    const int rows = rowCount();
    // First the old marker row is repainted, then the new one, each only when it lies inside the
    // row count; a move from 2 to 5 repaints sections 2 and 5.
    if (lastCurrent_ >= 0 && lastCurrent_ < rows) emit headerDataChanged(Qt::Vertical, lastCurrent_, lastCurrent_);
    if (cur >= 0 && cur < rows) emit headerDataChanged(Qt::Vertical, cur, cur);
    lastCurrent_ = cur;
    // The signal is emitted even when the row did not change or is -1.
    emit currentRowChanged(cur);
}

void VtModel::holdCurrent(bool hold) {
    holdCurrent_ = hold;
    if (!hold && currentMoved_) showCurrent();
}

FixedRowHeader::FixedRowHeader(int width, int rowHeight, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent), width_(width), rowHeight_(rowHeight) {
    // as the table view's own row header
    setSectionsClickable(true);
    setHighlightSections(true);
    setSectionResizeMode(QHeaderView::Fixed);
    // Every section gets the same fixed height, and the width is pinned, so moving the marker
    // never triggers a relayout.
    setDefaultSectionSize(rowHeight);
    setMinimumSectionSize(1);
    setFixedWidth(width);
}

// max(1, count()) keeps one row's height in the hint even for an empty table.
QSize FixedRowHeader::sizeHint() const { return QSize(width_, rowHeight_ * std::max(1, count())); }

// Section size ignores content, so a changed marker text never changes a section's size.
QSize FixedRowHeader::sectionSizeFromContents(int) const { return QSize(width_, rowHeight_); }
