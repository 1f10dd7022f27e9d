#pragma once
// Read-only grid model over a VirtualTable: a fixed list of columns (caption,
// field, width, alignment, visibility), the table's visible rows, and a row
// indicator on the current row.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>

#include "ground/virtual_table.h"

class VtModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        QString field;
        int width = 100;
        Qt::Alignment align = {};  // empty: not set (toolkit default)
        bool visible = true;
    };

    VtModel(zuvo::VirtualTable& table, QList<Column> columns, QObject* parent = nullptr);

    zuvo::VirtualTable& table() const { return table_; }
    const QList<Column>& columns() const { return columns_; }
    const Column& column(int i) const { return columns_[i]; }
    int columnOf(const QString& field) const;  // -1 when absent
    void setColumnVisible(int i, bool visible);

    // Content style of the grid (background, text colour, font).
    void setContentStyle(const QColor& background, const QColor& text, const QFont& font);
    // A note on some of the shown rows (by their position): such a row's
    // text shows grey and the note is its cells' tool tip. Empty: no note.
    void setRowNote(std::function<QString(int row)> note);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the table's rows by the column's field; the current row stays current.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Text shown in a cell: date-times as yyyy-MM-dd hh:mm:ss, nulls empty.
    static QString displayText(const QVariant& v);

    // While held, moves of the table's current row are only noted; letting go
    // shows the last one, so a long walk over the table costs the row
    // indicator and the view nothing per row.
    void holdCurrent(bool hold);

signals:
    void currentRowChanged(int row);            // the table's current row moved (-1: none)
    void columnVisibilityChanged(int column, bool visible);

private:
    void tableChanged(zuvo::VirtualTable::Change c);
    void showCurrent();
    void mapFields();

    zuvo::VirtualTable& table_;
    QList<Column> columns_;
    QList<int> fieldOf_;  // table field of each column, negative for a column the table lacks; mapped when the table's fields change
    QVariant background_v_, text_v_, font_v_;
    QColor background_, text_;
    QFont font_;
    bool styled_ = false;
    std::function<QString(int row)> rowNote_;
    int lastCurrent_ = -1;
    bool holdCurrent_ = false, currentMoved_ = false;
};

// Row indicator of the grids: its size is fixed, so marking another current
// row repaints one section and costs no layout.
class FixedRowHeader : public QHeaderView {
    Q_OBJECT
public:
    FixedRowHeader(int width, int rowHeight, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int width_, rowHeight_;
};
