#pragma once
// Main form of the code administration window: code groups on the left, the
// current group's code values on the right, an editor box under each grid.
#include <QMainWindow>
#include <QPointer>
#include <QPoint>
#include <QString>
#include <utility>

#include "app/window_rules.h"
#include "gateway/connection.h"
#include "gateway/gateway.h"
#include "ground/virtual_table.h"
#include "host/zuvo_dll.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/staging.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QFont;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QVBoxLayout;
class QToolBar;
class QToolButton;
class QWidget;

namespace zuvo { class TExcel; class NumberEdit; }
class VtModel;
class BusyWait;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Runs FormCreate. A refused start leaves the form closed and the
    // application's termination requested (zuvo::terminationRequested()).
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- session ----
    PZuvoDllData ZuvoData = nullptr;
    int ThisHandleNum = 0;
    // The signed-in staff member, taken at start; the gateway's calls on
    // db_zuvohr speak for it.
    zuvo::Session session;

    // ---- database components ----
    // The window's gateway: its initialization, kept links and last write.
    // Declared before the connection, which hands its links back to it.
    zuvo::Gateway gateway;
    zuvo::ZConnection db_zuvohr{QStringLiteral("db_zuvohr")};
    zuvo::ZQuery qrysql{&db_zuvohr};

    // ---- in-memory tables ----
    zuvo::VirtualTable vtCd{QStringLiteral("vtCd")};
    zuvo::VirtualTable vtCdValue{QStringLiteral("vtCdValue")};  // detail of vtCd on hr_code_id
    zuvo::VirtualTable vtSuStaff{QStringLiteral("vtSuStaff")};
    zuvo::VirtualTable vtTemp{QStringLiteral("vtTemp")};

    // ---- working texts and state ----
    QString ashSQL;      // statement being sent
    QString ashSQL_bak;  // recorded statement (without history)
    QString ashStr;      // result text of the last guarded select
    int panelMode = GroupBrowse;
    bool scrollLoadEnabled = false;
    QPoint minSize;      // smallest track size while visible
    QPoint maxSize;      // largest track size (primary screen), taken at start

    // Spreadsheet link, created on first use by the template handler.
    zuvo::TExcel* Excel1 = nullptr;

    // ---- main toolbar ----
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnInquiry = nullptr;    // "조회(F9)"
    QToolButton* btnClose = nullptr;      // "   종료   "
    QToolButton* btnExcelForm = nullptr;  // "엑셀양식"
    QToolButton* btnExcelUp = nullptr;    // "엑셀업로드"
    QToolButton* btnApply = nullptr;      // "코드값일괄반영"
    QToolButton* btnExcelDown = nullptr;  // "엑셀출력"

    // ---- search bar ----
    QGroupBox* grpSearch = nullptr;       // "코드조회(F9)"
    QLabel* lblSearch = nullptr;          // "코드명(코드ID)"
    QLineEdit* edtSearch = nullptr;

    // ---- panels ----
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlCd = nullptr;             // group panel, 630 wide
    QWidget* pnlCdValue = nullptr;        // value panel
    QLabel* lblCdTitle = nullptr;         // "코드내역"
    QLabel* lblCdValueTitle = nullptr;    // "코드상세내역"

    // ---- grids: the view widget and its column/data model over the table ----
    QTableView* grdCd = nullptr;
    VtModel* grdviCd = nullptr;
    QTableView* grdCdValue = nullptr;
    VtModel* grdviCdValue = nullptr;

    // ---- logs (administrators only) ----
    QPlainTextEdit* Memo1 = nullptr;      // group log
    QPlainTextEdit* Memo2 = nullptr;      // value log

    // ---- code group editor box " 코드저장 " ----
    QGroupBox* grpCd = nullptr;
    QToolBar* tbCd = nullptr;
    QToolButton* btnInsert = nullptr;     // "  등록  "
    QToolButton* btnUpdate = nullptr;     // "수정"
    QToolButton* btnSave = nullptr;       // "저장"
    QToolButton* btnInit = nullptr;       // "취소"
    QToolButton* btnDelete = nullptr;     // "삭제"
    QLabel* Label1 = nullptr;             // 코드ID
    QLineEdit* edtId = nullptr;
    QLabel* Label2 = nullptr;             // 코드명
    QLineEdit* edtName = nullptr;
    QLabel* Label3 = nullptr;             // 코드값형식
    QComboBox* cbValueAb = nullptr;
    QLabel* Label4 = nullptr;             // 코드값길이
    zuvo::NumberEdit* edtLength = nullptr;
    QLabel* Label5 = nullptr;             // 사용여부
    QCheckBox* chkUseYn = nullptr;
    QLabel* Label6 = nullptr;             // 메모
    QLineEdit* edtMemo1 = nullptr;
    QLabel* Label8 = nullptr;             // 관리자권한
    QCheckBox* chkStaff = nullptr;

    // ---- code value editor box "코드값저장" ----
    QGroupBox* grpCdValue = nullptr;
    QToolBar* tbCdValue = nullptr;
    QToolButton* btnInsertValue = nullptr;  // "  등록  "
    QToolButton* btnUpdateValue = nullptr;  // "수정"
    QToolButton* btnSaveValue = nullptr;    // "저장"
    QToolButton* btnInitValue = nullptr;    // "취소"
    QToolButton* btnDeleteValue = nullptr;  // "삭제"
    QLabel* Label9 = nullptr;             // 코드값ID
    QLineEdit* edtValueId = nullptr;
    QLabel* Label10 = nullptr;            // 코드값명
    QLineEdit* edtValueName = nullptr;
    QLabel* Label11 = nullptr;            // 정렬순서
    zuvo::NumberEdit* edtValueSortSeq = nullptr;
    QLabel* Label12 = nullptr;            // 사용여부
    QCheckBox* chkValueUseYn = nullptr;
    QLabel* Label13 = nullptr;            // 메모
    QLineEdit* edtMemo2 = nullptr;

    // ---- lifecycle (unit1.cpp) ----
    void FormCreate();
    void FormClose();
    void OnScreenActiveFormChange();
    void WMGetMinMaxInfo();               // applies the size limits while visible
    void positionMainWindow();
    // Moves (and if need be shrinks) the frame into the screen's available area.
    void fitIntoScreen();
    // Window size and place, splitter, column widths and the file dialogs'
    // last folder, per user under the config folder.
    static QString windowStateFile();
    bool restoreWindowState();   // false when nothing was remembered yet
    void saveWindowState();
    QString fileDialogFolder() const;
    void rememberFileDialogFolder(const QString& chosenFile);
    void initGateway();                   // start-up's gateway initialization
    // The steps of FormCreate: the start request and this program's slot in
    // the record; the session and the debugging question; the connection
    // slot; caption and size limits; the administrator-only controls.
    bool takeStartRequest();
    bool takeSession();
    void pointConnectionAtSlot();
    void setUpFrame();
    void showAdministratorControls();
    void btnCloseClick();
    // Whether a box in its insert or update mode holds typed changes.
    bool hasUnsavedEdits() const;
    // Copies the grid's selected rows (or its current row), with the headings
    // of its shown columns, as tab-separated lines to the clipboard.
    void copySelectedRows(QTableView* view);
    QLabel* lblStatusHint = nullptr;       // status bar: "F1-도움말, F9-조회"

    // ---- inquiry and master-detail (unit1.cpp) ----
    void btnInquiryClick();
    void loadCodeValues();
    void edtSearchKeyPress(QObject* Sender, QChar& Key);
    void vtAfterScrollCd(zuvo::VirtualTable& DataSet);
    void vtAfterScrollCdv(zuvo::VirtualTable& DataSet);
    void vtAfterOpen(zuvo::VirtualTable& DataSet);
    void grdviCdCellClick();
    void resetSearch();
    void dsCdDataChange();

    // ---- edit modes (unit1.cpp) ----
    void setPanelMode(int mode);
    void updatePanelButtons();
    void showGroupRow();
    void showValueRow();
    void clearEditFields();
    void btnInsertClick();
    void btnUpdateClick();
    void btnInitClick();
    void btnDeleteClick();
    void btnInsertValueClick();
    void btnUpdateValueClick();
    void btnInitValueClick();
    void btnDeleteValueClick();

    // ---- keyboard and window (unit1.cpp) ----
    // Key is a Qt key code; setting it to 0 consumes the key.
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void grdviMouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, const QPoint& MousePos,
                         int WheelDelta, bool& Handled);
    void ToolBar1DblClick(QObject* Sender);

    // ---- saves (unit1_save.cpp) ----
    void btnSaveClick();
    // Key filter of edtId: called with each character typed into it (after
    // FormKeyDown); setting Key to QChar(0) drops the character.
    void edtIdKeyPress(QObject* Sender, QChar& Key);
    void btnSaveValueClick();

    // ---- spreadsheet exchange (unit1_template.cpp, unit1_exchange.cpp) ----
    void btnExcelFormClick();
    void btnExcelUpClick();
    void btnApplyClick();
    void btnExcelDownClick();
    // When set, the upload takes this file instead of asking (tests).
    QString uploadFileOverride;
    // When set, the export takes this as the program folder (tests).
    QString exportFolderOverride;

    // ---- history viewer (unit1_history.cpp) ----
    QAction* actHistoryCd = nullptr;       // "변경이력" (Ctrl+H) on the group grid
    QAction* actHistoryCdValue = nullptr;  // the same on the value grid
    void installHistoryViewer();
    // Context menu of either grid at a position of its viewport.
    void grdContextPopup(QObject* Sender, const QPoint& pos);
    // Opens the history of the grid's current row (group or value).
    void showRowHistory(QObject* Sender);

    // ---- dry run before the bulk apply (unit1_preview.cpp) ----
    QLabel* lblApplyPreview = nullptr;         // status bar: the dry run's counts
    QAction* actApplyPreviewDialog = nullptr;  // value grid's menu: show changed rows before the question
    zuvo::exchange::ApplyPlan applyPreview;    // the last dry run
    std::vector<int> stagedSheetRows;          // the last upload: the sheet row of each staged row
    // The value grid marks the staged rows the sheet hides or filters out.
    void markUnseenRows(const zuvo::exchange::StagingOutcome& outcome);
    void installApplyPreview();
    // Works out what the apply would do with the staged rows and reports it
    // in the value log and the status bar (and the dialog, when chosen).
    void previewApply();
    // The plan's reads through the gateway, each logged in the value log.
    zuvo::exchange::GroupRead applyRead();

    // Waits of the gateway: busy panel, held input, 취소 (busy_wait.h).
    BusyWait* busyWait = nullptr;

    // Appends one line to a log (Memo1 or Memo2).
    static void logLine(QPlainTextEdit* memo, const QString& line);
    // Reads ashSQL through MySQL_Assign into table (output text in ashStr).
    // On failure shows the read error with its number, "(ERR : n)", and
    // returns false.
    bool guardedRead(zuvo::VirtualTable& table, int errorNumber);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The window's controls, by part: the main toolbar, the search bar and
    // the two panels (each: title, grid, log, editor box), the grids' models,
    // the buttons' handlers.
    void buildUi();
    void buildToolBar(const QFont& gulim13);
    void buildPanels();
    QVBoxLayout* buildPanel(QWidget** panel, const char* panelName, QLabel** title, const char* titleName,
                            const QString& caption, QTableView** grid, const char* gridName, QPlainTextEdit** memo,
                            const char* memoName);
    void buildGridModels(const QFont& gulim13);
    void wireButtons();
    void wireTables();
    void refuseStart(const QString& message);
    bool templateRunning_ = false;  // 엑셀양식 is writing the upload template
    void syncViewToTable(QTableView* view, zuvo::VirtualTable& table);
    // While set, the grids and the value boxes follow their tables' current
    // row only when syncPendingViews() is called (a long walk over a table
    // costs no widget work per row); clearing it syncs what is pending.
    void setViewSyncDeferred(bool deferred);
    void syncPendingViews();
    void setBoxButtons(int mode);  // the buttons of the box that mode belongs to
    // Takes a save's start: runs it in its mode, or shows its refusal.
    bool beginSave(const zuvo::SaveStart& start, QWidget* key, QWidget* name);
    // The editors of each box with their control roles, in tab order.
    QList<std::pair<QWidget*, zuvo::ControlRole>> groupEditors_;
    QList<std::pair<QWidget*, zuvo::ControlRole>> valueEditors_;
    // The boxes' fields as an edit mode began; a close compares against them.
    QStringList groupSnapshot_;
    QStringList valueSnapshot_;
    static QStringList editorValues(const QList<std::pair<QWidget*, zuvo::ControlRole>>& editors);
    void beginEditing(const QList<std::pair<QWidget*, zuvo::ControlRole>>& editors, QStringList& snapshot);

    // The row an editor box last showed, as read: the saves write an update
    // or retire only while the row still carries this last-change stamp.
    struct ShownRow {
        bool valid = false;
        bool stampNull = true;
        QString stamp;  // p_day as read, "yyyy-MM-dd hh:mm:ss"
        QString use;    // hr_use_yn as read
    };
    static ShownRow shownRowOf(const zuvo::VirtualTable& table);
    // " AND p_day = \"...\"" (or IS NULL) for the row an editor box shows.
    static QString stampCondition(const ShownRow& row);
    ShownRow groupShown_;
    ShownRow valueShown_;

    // Each box's own last mode: a box left in an edit mode while the other
    // box's mode began saves in that mode.
    int groupBoxMode_ = GroupBrowse;
    int valueBoxMode_ = ValueBrowse;

    // Value reads so far; a click that already read the clicked group's
    // values through its row change does not read them again.
    int valueReads_ = 0;
    int valueReadsAtPress_ = -1;
    bool handleKeyPress(QObject* watched, QKeyEvent* event);

    bool formClosed_ = false;
    QString activeSearch_;  // the search of the last inquiry (empty: all groups)
    int closerId_ = 0;  // this window's registration as a main form
    bool wasShown_ = false;
    bool syncingView_ = false;
    bool viewSyncDeferred_ = false;
    bool valueRowPending_ = false;  // the value boxes wait for the deferred views
    bool limitsApplied_ = false;
    bool frameSettled_ = false;  // the check after showing has run
    bool fitting_ = false;
    QSize limitsFrame_;  // frame size the limits were computed with
    // The key press last handled, to handle it once while it travels up to
    // the parents of a control that ignored it.
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QObject> lastKeyReceiver_;
    quint64 lastKeyTime_ = 0;
    int lastKey_ = 0;
    Qt::KeyboardModifiers lastModifiers_;
};
