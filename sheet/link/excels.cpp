/*
 * Drives the spreadsheet application as a DDE client through one conversation, normally on the
 * "System" topic. Cell writes, selections and macro runs become bracketed macro commands sent by
 * Exec, which paces them with CheckExecLimit and Wait; Wait polls the "Status" item. Block reads
 * and writes go through TransferRange, which switches the conversation to the active sheet's topic
 * and back to "System" afterwards. Between BatchStart and BatchSend or BatchCancel, PutStr gathers
 * cells in FLines through the batch routines and sends whole row blocks.
 */
#include "sheet/link/excels.h"

#include "platform/clock.h"
#include "platform/registry.h"
#include "sheet/link/dde_client.h"
#include "sheet/link/dde_wire.h"
#include "sheet/link/excel_batch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace zuvo {

using namespace exceltext;

// Returned by Request and GetCell when no text came back.
static const QString NoReply = QStringLiteral("*** No Reply ***");
// The DDE service used for every link, whatever ExeName is.
static const QString ServiceName = QStringLiteral("Excel");

TExcel::TExcel(QObject* AOwner) : QObject(AOwner) {
    FDDE = new TDdeClientConv(this);
    FDDE->setConnectMode(TDdeClientConv::ddeManual);
    AttachEvents();
    SetExeName(QStringLiteral("Excel"));
    FLastTime = zuvo::now();
    // With FLimit 99, the pacing check in CheckExecLimit runs on every 100th command.
    FLimit = 99;
    FDecimals = 2;
    FBatch = false;
    // By default, once more than 250 rows are buffered, an intermediate flush sends the first 200.
    FMin = 200;
    FMax = 250;
}

TExcel::~TExcel() {
    // The conversation closes its link as it goes; the owner's handlers are
    // not called into a component being destroyed.
    FDDE->OnOpen = nullptr;
    FDDE->OnClose = nullptr;
    delete FDDE;
    FDDE = nullptr;
    // The batch lists exist only between BatchStart and BatchCancel; deleting a null pointer does
    // nothing.
    delete FLines;
    delete FCells;
}

void TExcel::AttachEvents() {
    // These handlers keep FConnected in step with the link; TransferRange detaches them and
    // attaches them again around its topic switch.
    FDDE->OnOpen = [this] { DdeOpen(); };
    FDDE->OnClose = [this] { DdeClose(); };
}

void TExcel::DdeOpen() {
    FConnected = true;
    if (FOnOpen) FOnOpen(this);
}

void TExcel::DdeClose() {
    FConnected = false;
    if (FOnClose) FOnClose(this);
}

void TExcel::SetExeName(const QString& value) {
    // Any open link is closed first, so the next Connect uses the new program.
    Disconnect();
    FExeName = removeFileExt(value);
    FDDE->setServiceApplication(FExeName);
}

// Each limit is clamped by the other: with FMax 250, SetBatchMin(300) stores 250.
void TExcel::SetBatchMin(int value) { FMin = batch::clampMin(value, FMax); }
void TExcel::SetBatchMax(int value) { FMax = batch::clampMax(value, FMin); }

void TExcel::SetConnected(bool value) {
    if (value == FConnected) return;
    if (value) Connect();
    else Disconnect();
}

void TExcel::LinkSystem() { FDDE->SetLink(ServiceName, QStringLiteral("System")); }

// Tries the current ExeName first. If that fails, it looks the program up in the registry and
// tries twice more before throwing.
void TExcel::Connect() {
    if (FConnected) return;
    LinkSystem();
    if (FDDE->OpenLink()) return;
    FindExeName();
    if (FDDE->OpenLink()) return;
    if (FDDE->OpenLink()) return;
    throw ExcelError(QStringLiteral("Excel cannot be lunched\r") + FExeName);
}

void TExcel::Disconnect() {
    if (FConnected) FDDE->CloseLink();
}

void TExcel::FindExeName() {
    // The file class of .XLS names the class whose open command starts the
    // spreadsheet application; its program, when it exists, becomes ExeName.
    constexpr int MaxValueBytes = 511;
    Registry reg(Registry::Hive::ClassesRoot);
    if (!reg.openKey(QStringLiteral("\\.XLS"), false)) return;
    if (!reg.valueExists(QLatin1String(Registry::DefaultValue))) return;
    const QString cls = reg.readString(QLatin1String(Registry::DefaultValue));
    reg.closeKey();
    // Values over 511 UTF-8 bytes are ignored and leave ExeName unchanged.
    if (cls.toUtf8().size() > MaxValueBytes) return;
    if (!cls.contains(QLatin1Char('E'))) return;
    if (!reg.openKey(cls + QStringLiteral("\\Shell\\Open\\Command"), false)) return;
    if (!reg.valueExists(QLatin1String(Registry::DefaultValue))) return;
    const QString command = reg.readString(QLatin1String(Registry::DefaultValue));
    reg.closeKey();
    if (command.toUtf8().size() > MaxValueBytes) return;
    const QString program = commandProgram(command);
    // Only an existing file replaces ExeName; each failure along the way returns quietly.
    if (!program.isEmpty() && QFileInfo(program).isFile()) SetExeName(program);
}

void TExcel::ProcessMessages() { QCoreApplication::processEvents(); }

void TExcel::CheckConnection() {
    if (!FConnected) throw ExcelError(QStringLiteral("Excel not connected"));
    // Pending events, such as link notifications, are handled before each request or command.
    ProcessMessages();
}

void TExcel::CheckExecLimit() {
    ++FCounter;
    if (FCounter <= FLimit) return;
    FCounter = 0;
    const QDateTime previous = FLastTime;
    // If 100 commands took under 1.728 s, Exec waits until the application reports Ready.
    FLastTime = zuvo::now();
    // 0.00002 day = 1.728 s
    if (previous.msecsTo(FLastTime) < 1728) Wait();
}

// Up to 64 Status requests, each after handling pending events; throws if none returns "Ready".
void TExcel::Wait() {
    for (int i = 0; i < 64; ++i) {
        ProcessMessages();
        if (Ready()) return;
    }
    throw ExcelError(QStringLiteral("Excel not responding"));
}

bool TExcel::Ready() { return Request(QStringLiteral("Status")) == QLatin1String("Ready"); }

QString TExcel::Selection() {
    QString s = Request(QStringLiteral("Selection"));
    // 'My Sheet'!R1C1 comes back as My Sheet!R1C1.
    s.remove(QLatin1Char('\''));
    return s;
}

QString TExcel::Request(const QString& Item) {
    CheckConnection();
    const auto reply = FDDE->RequestData(dde::toWire(Item));
    // A failed request returns the NoReply text instead of throwing.
    if (!reply) return NoReply;
    // The reply is a zero-terminated text.
    QByteArray text = *reply;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return dde::fromWire(text);
}

void TExcel::Exec(const QString& Cmd) {
    CheckConnection();
    CheckExecLimit();
    const QByteArray buffer = commandBytes(Cmd);
    // The command is first sent with false. If that fails, Wait() polls until Ready, the command
    // is sent once more with true, and events are pumped until WaitStat() turns false.
    if (FDDE->ExecuteMacro(buffer, false)) {
        ProcessMessages();
        return;
    }
    Wait();
    if (!FDDE->ExecuteMacro(buffer, true))
        throw ExcelError(QStringLiteral("\"") + Cmd + QStringLiteral("\" not accepted by Excel"));
    // The completion arrives through the event loop.
    while (FDDE->WaitStat()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TExcel::Run(const QString& Mn) {
    if (FMacro.isEmpty()) throw ExcelError(QStringLiteral("Macro is not opened"));
    // For example, Start in macros.xls gives [RUN("macros.xls!Start";FALSE)].
    Exec(QStringLiteral("[RUN(\"") + FMacro + QStringLiteral("!") + Mn + QStringLiteral("\";FALSE)]"));
}

void TExcel::Select(int Row, int Col) { Exec(selectCommand(Row, Col)); }

void TExcel::PutStr(int Row, int Col, const QString& s) {
    // Only cells at or below FFirstRow and at or right of FFirstCol are buffered; any other cell
    // is written at once.
    if (FBatch && Col >= FFirstCol && Row >= FFirstRow) {
        StoreCell(Row, Col, s);
        return;
    }
    Exec(formulaCommand(s, Row, Col));
}

void TExcel::PutExt(int Row, int Col, long double e) {
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fixed FDecimals places in the system locale without grouping: 1234.5 gives "1234.50", or
    // "1234,50" where the decimal sign is a comma.
    PutStr(Row, Col, loc.toString(double(e), 'f', FDecimals));
}

void TExcel::PutInt(int Row, int Col, int i) { PutStr(Row, Col, QString::number(i)); }

void TExcel::PutDay(int Row, int Col, const QDateTime& d) {
    PutStr(Row, Col, QLocale::system().toString(d.date(), QLocale::ShortFormat));
}

// Calling it again while a batch is open discards what was buffered.
void TExcel::BatchStart(int FirstRow, int FirstCol) {
    if (FLines) FLines->clear();
    else FLines = new QStringList;
    if (FCells) FCells->clear();
    else FCells = new QStringList;
    FFirstRow = FirstRow;
    FFirstCol = FirstCol;
    FLastCol = FirstCol;
    FBatch = true;
}

void TExcel::BatchCancel() {
    delete FLines;
    delete FCells;
    FLines = nullptr;
    FCells = nullptr;
    FBatch = false;
}

void TExcel::StoreCell(int Row, int Col, const QString& s) {
    batch::storeCell(
        {*FLines, *FCells, FFirstRow, FFirstCol, FLastCol, FMin, FMax}, Row, Col, s,
        [this](int r1, int c1, int r2, int c2, QStringList& lines) { TransferRange(r1, c1, r2, c2, lines, false); },
        [this](int r, int c, const QString& text) { Exec(formulaCommand(text, r, c)); });
}

void TExcel::FlushBatch() {
    batch::flushBatch({*FLines, *FCells, FFirstRow, FFirstCol, FLastCol, FMin, FMax},
                      [this](int r1, int c1, int r2, int c2, QStringList& lines) {
                          TransferRange(r1, c1, r2, c2, lines, false);
                      });
}

void TExcel::BatchSend() {
    // The block starts at FFirstRow, already moved on by intermediate flushes, and reaches
    // FLastCol, the widest column written.
    if (FLines && !FLines->isEmpty())
        TransferRange(FFirstRow, FFirstCol, FFirstRow + FLines->size() - 1, FLastCol, *FLines, false);
    BatchCancel();
}

void TExcel::TransferRange(int Row1, int Col1, int Row2, int Col2, QStringList& Lines, bool Read) {
    Select(1, 1);
    const QString sel = Selection();
    const int bang = sel.indexOf(QLatin1Char('!'));
    if (bang < 0) throw ExcelError(QStringLiteral("Table is not opened"));
    // After Select(1,1) the selection reads like Sheet1!R1C1; the letters one and three past '!'
    // ("R" and "C") are used to build the range.
    const QString rowLetter = sel.mid(bang + 1, 1);
    const QString colLetter = sel.mid(bang + 3, 1);

    // Detached so that closing the System link for the switch neither clears FConnected nor calls
    // the owner's OnClose.
    FDDE->OnOpen = nullptr;
    FDDE->OnClose = nullptr;
    // Back on "System" whatever happens; without it the component is disconnected.
    struct Restore {
        TExcel* self;
        ~Restore() {
            self->LinkSystem();
            if (!self->FDDE->OpenLink()) {
                self->FConnected = false;
                if (self->FOnClose) self->FOnClose(self);
            }
            self->AttachEvents();
        }
    } restore{this};

    // The topic is the text before '!', the active sheet.
    FDDE->SetLink(ServiceName, sel.left(bang));
    if (!FDDE->OpenLink()) throw ExcelError(QStringLiteral("Excel cannot linked"));
    // Rows 2..5 and columns 1..3 give "R2C1:R5C3".
    const QString range = QStringLiteral("%1%2%3%4:%5%6%7%8")
                              .arg(rowLetter).arg(Row1).arg(colLetter).arg(Col1)
                              .arg(rowLetter).arg(Row2).arg(colLetter).arg(Col2);
    ProcessMessages();
    const QByteArray item = dde::toWire(range);
    if (Read) {
        const auto reply = FDDE->RequestData(item);
        if (reply) {
            QByteArray text = *reply;
            const qsizetype nul = text.indexOf('\0');
            if (nul >= 0) text.truncate(nul);
            // Lines is replaced only when a reply came; otherwise it stays as passed in.
            Lines = textLines(dde::fromWire(text));
        }
        return;
    }
    // The poke is tried twice before throwing.
    if (!FDDE->PokeDataLines(item, Lines) && !FDDE->PokeDataLines(item, Lines))
        throw ExcelError(QStringLiteral("\"Block ") + range + QStringLiteral("\" not accepted by Excel"));
    ProcessMessages();
    // Answered only once the application has taken the poke.
    FDDE->RequestData(dde::toWire(range.left(range.indexOf(QLatin1Char(':')))));
}

void TExcel::GetRange(const QRect& R, QStringList& Lines) {
    TransferRange(R.top(), R.left(), R.bottom(), R.right(), Lines, true);
}

QString TExcel::GetCell(int Row, int Col) {
    QStringList lines;
    TransferRange(Row, Col, Row, Col, lines, true);
    // A cell whose line break is inside quotes still comes back as one line; any other line count
    // gives NoReply.
    return lines.size() == 1 ? lines.first() : NoReply;
}

void TExcel::GetBooks(QStringList& Books) {
    CheckConnection();
    const auto reply = FDDE->RequestData(QByteArrayLiteral("Topics"));
    if (!reply) return;
    parseBooks(*reply, Books);
}

void TExcel::GetSheets(const QString& Book, QStringList& Sheets) {
    CheckConnection();
    const auto reply = FDDE->RequestData(QByteArrayLiteral("Topics"));
    if (!reply) return;
    parseSheets(*reply, Book, Sheets);
}

void TExcel::OpenMacroFile(const QString& Fn, bool Hide) {
    // Opening the same path again does nothing; a different path closes the current macro file
    // first.
    if (Fn == FMacroPath) return;
    CloseMacroFile();
    Exec(QStringLiteral("[OPEN(\"") + Fn + QStringLiteral("\")]"));
    if (Hide) Exec(QStringLiteral("[HIDE()]"));
    FMacroPath = Fn;
    FMacro = fileNamePart(Fn);
}

void TExcel::CloseMacroFile() {
    if (FMacro.isEmpty()) return;
    // The guard clears both names even when an Exec throws, so the same file is not closed a
    // second time.
    struct Forget {
        TExcel* self;
        ~Forget() {
            self->FMacro.clear();
            self->FMacroPath.clear();
        }
    } forget{this};
    Exec(QStringLiteral("[UNHIDE(\"") + FMacro + QStringLiteral("\")]"));
    Exec(QStringLiteral("[ACTIVATE(\"") + FMacro + QStringLiteral("\")]"));
    Exec(QStringLiteral("[CLOSE(FALSE)]"));
}

}  // namespace zuvo
