/*
 * Declares TExcel, a QObject whose Qt properties ExeName, ExecLimit, Decimals, BatchMin and
 * BatchMax read and write the fields FExeName, FLimit, FDecimals, FMin and FMax. The link is a
 * dde::DdeClientConv held by pointer and exposed through DDE(), with Connected and SetConnected
 * for its state. Batched writes open with BatchStart, which takes the block's first row and
 * column, and close with BatchSend or BatchCancel; BatchOn tells whether one is open. The number,
 * integer and date puts and the connection, executable and exec-limit checks are virtual, so a
 * subclass can replace them.
 */
#pragma once
// TExcel: drives the spreadsheet application over one conversation with the
// service "Excel" (topic "System" between operations): status and selection
// requests, macro commands, single-cell writes, batched block writes, block
// reads, workbook and sheet lists, and a macro workbook.
#include "sheet/link/excel_text.h"

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

namespace zuvo {

namespace dde {
class DdeClientConv;
}
using TDdeClientConv = dde::DdeClientConv;
using TNotifyEvent = std::function<void(QObject* Sender)>;

class TExcel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ExeName READ ExeName WRITE SetExeName)
    Q_PROPERTY(int ExecLimit READ ExecLimit WRITE SetExecLimit)
    Q_PROPERTY(int Decimals READ Decimals WRITE SetDecimals)
    Q_PROPERTY(int BatchMin READ BatchMin WRITE SetBatchMin)
    Q_PROPERTY(int BatchMax READ BatchMax WRITE SetBatchMax)

public:
    explicit TExcel(QObject* AOwner = nullptr);
    ~TExcel() override;

    // Published properties.
    QString ExeName() const { return FExeName; }
    void SetExeName(const QString& value);
    int ExecLimit() const { return FLimit; }
    // Stored as given with no range check; the default is 99.
    void SetExecLimit(int value) { FLimit = value; }
    int Decimals() const { return FDecimals; }
    // Also stored unchecked; the default is 2.
    void SetDecimals(int value) { FDecimals = value; }
    int BatchMin() const { return FMin; }
    void SetBatchMin(int value);
    int BatchMax() const { return FMax; }
    void SetBatchMax(int value);
    TNotifyEvent OnClose() const { return FOnClose; }
    void SetOnClose(TNotifyEvent e) { FOnClose = std::move(e); }
    TNotifyEvent OnOpen() const { return FOnOpen; }
    void SetOnOpen(TNotifyEvent e) { FOnOpen = std::move(e); }

    // Public properties.
    TDdeClientConv* DDE() const { return FDDE; }
    bool Connected() const { return FConnected; }
    void SetConnected(bool value);
    bool Ready();
    QString Selection();
    // Read-only view of FLines, which starts as nullptr, so a caller must check for null before
    // using it.
    const QStringList* Lines() const { return FLines; }
    int FirstRow() const { return FFirstRow; }
    int FirstCol() const { return FFirstCol; }
    int LastCol() const { return FLastCol; }
    void SetLastCol(int value) { FLastCol = value; }
    bool BatchOn() const { return FBatch; }

    void Connect();
    void Disconnect();
    void Wait();
    virtual void ProcessMessages();
    QString Request(const QString& Item);
    void Exec(const QString& Cmd);
    void Run(const QString& Mn);
    void Select(int Row, int Col);
    void PutStr(int Row, int Col, const QString& s);
    virtual void PutExt(int Row, int Col, long double e);
    virtual void PutInt(int Row, int Col, int i);
    virtual void PutDay(int Row, int Col, const QDateTime& d);
    // These parameter names shadow the FirstRow and FirstCol getters within this declaration only.
    void BatchStart(int FirstRow, int FirstCol);
    void BatchCancel();
    void BatchSend();
    void GetBooks(QStringList& Books);
    void GetSheets(const QString& Book, QStringList& Sheets);
    // R: Left first column, Top first row, Right last column, Bottom last row.
    void GetRange(const QRect& R, QStringList& Lines);
    QString GetCell(int Row, int Col);
    void OpenMacroFile(const QString& Fn, bool Hide);
    void CloseMacroFile();

protected:
    virtual void CheckConnection();
    virtual void FindExeName();
    virtual void CheckExecLimit();

private:
    void TransferRange(int Row1, int Col1, int Row2, int Col2, QStringList& Lines, bool Read);
    void LinkSystem();
    void DdeOpen();
    void DdeClose();
    void StoreCell(int Row, int Col, const QString& s);
    void FlushBatch();
    void AttachEvents();

    QString FMacro;
    QString FMacroPath;
    TDdeClientConv* FDDE = nullptr;
    bool FConnected = false;
    QString FExeName;
    int FDecimals = 2;
    TNotifyEvent FOnClose;
    TNotifyEvent FOnOpen;
    bool FBatch = false;
    // Defaults behind BatchMin and BatchMax; the setters for these two are not inline, unlike
    // SetExecLimit.
    int FMin = 200;
    int FMax = 250;
    int FFirstRow = 0;
    int FFirstCol = 0;
    int FLastCol = 0;
    // Both lists are held by raw pointer and start null.
    QStringList* FLines = nullptr;
    QStringList* FCells = nullptr;
    QDateTime FLastTime;
    int FCounter = 0;
    int FLimit = 99;
};

}  // namespace zuvo
