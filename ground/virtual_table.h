#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <vector>

namespace zuvo {

enum class FieldType { Text, Integer, Float, DateTime, Bytes };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;  // characters for text fields, 0 when not limited
};

// One row's cells in one block of memory. Cells fetched from the server stay
// in the server's text form (UTF-8, dates as "yyyy-MM-dd hh:mm:ss") and are
// converted only when they are read; a row is copied by sharing its block.
class Row {
public:
    enum class Kind : quint8 { Null, Text, Int, UInt, Float, DateTime, Bytes };

    Row() = default;
    Row(std::initializer_list<QVariant> values);
    explicit Row(const QList<QVariant>& values);

    int size() const;
    bool isEmpty() const { return size() == 0; }
    Kind kind(int i) const;
    QByteArrayView raw(int i) const;     // the cell's stored bytes
    QVariant value(int i) const;          // null QVariant when out of range
    QVariant operator[](int i) const { return value(i); }
    QString displayText(int i) const;     // as a grid shows it: dates "yyyy-MM-dd hh:mm:ss", nulls empty

    void set(int i, const QVariant& v);   // grows the row with nulls as needed
    void append(const QVariant& v) { set(size(), v); }
    Row& operator<<(const QVariant& v) { append(v); return *this; }

    // Row of a fetched result: n cells, data[i] null for SQL NULL.
    static Row fromFetched(int n, const char* const* data, const unsigned long* lengths, const Kind* kinds);

    // Same cells: same kinds and the same stored bytes.
    friend bool operator==(const Row& a, const Row& b) { return a.d_ == b.d_; }

    // Memory this row holds beyond the Row object itself.
    qsizetype heapBytes() const { return d_.capacity(); }

private:
    QByteArray d_;  // [quint16 n][n kinds][n quint32 end offsets][cell bytes]
};

// The server's fixed date-time text ("yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss",
// optionally with a fraction) as a local QDateTime; invalid for anything else
// (zero dates included).
QDateTime parseServerDateTime(QByteArrayView text);

// In-memory table with named, typed fields, a current row and an optional
// master-detail link: while the master is open, the detail shows, counts and
// walks only the rows whose link field equals the master's current value.
class VirtualTable {
public:
    enum class Change { Reset, Current, RowData };

    explicit VirtualTable(QString name = {});

    const QString& name() const { return name_; }

    // Structure
    void setFieldDefs(QList<FieldDef> defs);  // drops the rows
    const QList<FieldDef>& fieldDefs() const { return defs_; }
    int fieldCount() const { return int(defs_.size()); }
    int fieldIndex(const QString& name) const;  // -1 when absent (case-insensitive)

    // State
    bool isOpen() const { return open_; }
    void open();    // fires afterOpen, then positions on the first row
    void close();
    void clear();   // removes every row (all rows, not only the visible ones)
    // Replaces field list and rows with a result set; the table stays closed.
    void assign(QList<FieldDef> defs, std::vector<Row> rows);

    // Visible rows (after the master-detail filter)
    int recordCount() const;
    int recNo() const { return cur_; }  // 0-based among visible rows, -1 when none
    bool isEmpty() const { return recordCount() == 0; }
    bool first();
    bool next();
    bool prior();
    bool last();
    bool moveTo(int visibleIndex);
    bool eof() const { return eof_; }

    // Appends an empty row and makes it current. While the master is open the
    // link field starts with the master's current value.
    void append();

    // Field access on the current row ("" / 0 / null when there is none)
    QVariant value(int field) const;
    QVariant value(const QString& field) const;
    QString text(const QString& field) const;
    qint64 integer(const QString& field) const;  // 0 for null or non-numeric text
    // Changing the link field keeps the row current until the cursor moves on
    // (the row is posted then); only after that does it leave the detail view.
    void setValue(int field, const QVariant& v);
    void setValue(const QString& field, const QVariant& v);

    // Access by visible row, for grids
    QVariant valueAt(int visibleRow, int field) const;
    QString displayTextAt(int visibleRow, int field) const;  // no copy of the row
    int rowIndexAt(int visibleRow) const;  // its index in allRows(), -1 when out of range

    // Orders all rows by one field (nulls first; texts by their letters,
    // numbers and times by value; equal values keep their order). The current
    // row stays current wherever it lands, so no row change is reported and a
    // detail keeps its rows.
    void sortBy(int field, Qt::SortOrder order);

    // Master-detail link
    // linkCase: how the link field's texts are compared (as the database key
    // that joins the two tables compares them).
    void setMaster(VirtualTable* master, const QString& masterField, const QString& detailField,
                   Qt::CaseSensitivity linkCase = Qt::CaseSensitive);
    VirtualTable* master() const { return master_; }

    // Events
    std::function<void(VirtualTable&)> afterOpen;
    std::function<void(VirtualTable&)> afterScroll;
    void addObserver(std::function<void(Change)> obs) { observers_.push_back(std::move(obs)); }

    // All rows, filter ignored (tests, export)
    const std::vector<Row>& allRows() const { return rows_; }

private:
    bool matches(const Row& r) const;
    void refilter();
    void setCurrent(int visibleIndex, bool fireScroll = true);
    void notify(Change c);
    void masterMoved();
    bool post();  // applies a pending link-field change; true when the current row left the view
    QVariant masterValue() const;

    QString name_;
    QList<FieldDef> defs_;
    std::vector<Row> rows_;
    std::vector<int> visible_;  // indices into rows_
    int cur_ = -1;
    bool eof_ = true;
    bool open_ = false;
    bool linkChanged_ = false;  // the current row's link field changed and is not posted yet
    VirtualTable* master_ = nullptr;
    QString masterField_, detailField_;
    Qt::CaseSensitivity linkCase_ = Qt::CaseSensitive;
    std::vector<VirtualTable*> details_;
    std::vector<std::function<void(Change)>> observers_;
};

}  // namespace zuvo
