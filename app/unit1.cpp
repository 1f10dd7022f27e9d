// Main form: layout, start-up and close, inquiry and master-detail reading,
// edit modes, keyboard and mouse-wheel handling.
#include "app/unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "app/busy_wait.h"
#include "app/message_box.h"
#include "app/vt_model.h"
#include "history/zuvohr_history.h"
#include "host/session_start.h"
#include "app/zuvohr_utils.h"
#include "ground/sql_text.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/app_control.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "sheet/exchange/code_sql.h"
#include "sheet/exchange/upload_workbook.h"

using zuvo::ControlRole;
using zuvo::VirtualTable;

namespace {

const QColor kTitleColour(48, 128, 191);
const QString kDiscardQuestion = QStringLiteral("입력 중인 내용이 저장되지 않았습니다.\r무시하고 종료하시겠습니까?");
const QColor kGridBackground(230, 243, 255);

// 굴림 when installed, else a font that has Hangul.
// The installed font families, listed once: the list is built anew on every call.
const QStringList& fontFamilies() {
    static const QStringList fams = QFontDatabase::families();
    return fams;
}

QString gulimFamily() {
    for (const QString& f : {QStringLiteral("굴림"), QStringLiteral("Gulim")})
        if (fontFamilies().contains(f)) return f;
    return QStringLiteral("NanumGothic");
}

QString tahomaFamily() {
    if (fontFamilies().contains(QStringLiteral("Tahoma"))) return QStringLiteral("Tahoma");
    return QStringLiteral("NanumGothic");
}

QFont pixelFont(const QString& family, int px, bool bold = false) {
    QFont f(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QToolButton* toolButton(QToolBar* bar, const QString& name, const QString& caption, int width, const QFont& font) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setFixedWidth(width);
    b->setFont(font);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// A number field shows the number as its digits (no separators), so the
// text the user sees and edits is the number the save writes.
zuvo::NumberEdit* numberField(QWidget* parent, const QString& name, int width) {
    auto* s = new zuvo::NumberEdit(parent);
    s->setObjectName(name);
    s->setFixedWidth(width);
    s->setAlignment(Qt::AlignRight);
    return s;
}

// ---- editor boxes, built from a description ----

// One labelled editor of a box; exactly one of the control pointers is set,
// and it says the kind. Fields are listed in tab order; a row's fields stand
// in that order, and the first label of each row has the common width.
struct EditorField {
    QLabel** label;
    const char* labelName;
    QString caption;
    const char* name;
    zuvo::ControlRole role;
    int row;
    int width = 0;                         // fixed width in pixels; unset keeps the kind's own
    QLineEdit** text = nullptr;            // text field
    zuvo::NumberEdit** number = nullptr;   // number field
    QComboBox** combo = nullptr;           // combo box with an editable text
    QCheckBox** check = nullptr;           // check box
    QStringList items = {};                // combo box items, item 0 selected
    bool checked = false;                  // check box state at start
};

// The five buttons of a box's toolbar, in order: 등록 수정 저장 취소 삭제.
struct EditorButton {
    QToolButton** button;
    const char* name;
};

struct EditorBox {
    QGroupBox** box;
    const char* name;
    QString caption;
    int height;
    QToolBar** toolbar;
    const char* toolbarName;
    std::array<EditorButton, 5> buttons;
    std::vector<EditorField> fields;
};

constexpr int kFirstLabelWidth = 62;
constexpr int kBoxButtonWidth = 49;

// Builds a box into parent, sets the form's pointer to each of its controls, chains the tab
// order of its fields and returns each field with its control role.
QList<std::pair<QWidget*, zuvo::ControlRole>> buildEditorBox(const EditorBox& d, QWidget* parent,
                                                             const QFont& buttonFont) {
    static const QString captions[5] = {QStringLiteral("  등록  "), QStringLiteral("수정"), QStringLiteral("저장"),
                                        QStringLiteral("취소"), QStringLiteral("삭제")};
    auto* box = new QGroupBox(d.caption, parent);
    *d.box = box;
    box->setObjectName(d.name);
    box->setFixedHeight(d.height);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    auto* bar = new QToolBar(box);
    *d.toolbar = bar;
    bar->setObjectName(d.toolbarName);
    for (size_t i = 0; i < d.buttons.size(); ++i)
        *d.buttons[i].button = toolButton(bar, d.buttons[i].name, captions[i], kBoxButtonWidth, buttonFont);
    layout->addWidget(bar);

    QList<std::pair<QWidget*, zuvo::ControlRole>> editors;
    QMap<int, QList<QWidget*>> rows;
    QWidget* previous = nullptr;
    for (const EditorField& f : d.fields) {
        QLabel* l = label(box, f.labelName, f.caption);
        *f.label = l;
        QWidget* control = nullptr;
        if (f.text) {
            auto* e = new QLineEdit(box);
            e->setObjectName(f.name);
            e->setFixedWidth(f.width);
            control = *f.text = e;
        } else if (f.number) {
            control = *f.number = numberField(box, f.name, f.width);
        } else if (f.combo) {
            auto* c = new QComboBox(box);
            c->setObjectName(f.name);
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->addItems(f.items);
            c->setCurrentIndex(0);
            c->setFixedWidth(f.width);
            control = *f.combo = c;
        } else {
            auto* c = new QCheckBox(box);
            c->setObjectName(f.name);
            c->setChecked(f.checked);
            control = *f.check = c;
        }
        if (rows[f.row].isEmpty()) l->setFixedWidth(kFirstLabelWidth);
        rows[f.row] << l << control;
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
        editors.append({control, f.role});
    }
    // One row of labelled fields, left-aligned.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        auto* h = new QHBoxLayout();
        h->setSpacing(6);
        for (QWidget* w : it.value()) h->addWidget(w);
        h->addStretch(1);
        grid->addLayout(h, it.key(), 0);
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    return editors;
}

}  // namespace

// ======================================================================
// Construction and layout
// ======================================================================

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    zuvo::ui::installMessageBoxes();
    buildUi();
    installHistoryViewer();
    installApplyPreview();
    wireTables();
    closerId_ = zuvo::addMainFormCloser([this] { close(); });
    db_zuvohr.gateway = &gateway;
    // A read sent to the write host because a replica lagged is noted in the group log.
    gateway.noticeSink = [this](const QString& line) { logLine(Memo1, line); };
    qApp->installEventFilter(this);
    busyWait = new BusyWait(this);
    FormCreate();
}

TForm1::~TForm1() {
    qApp->removeEventFilter(this);
    // Only this window's own registration: another window keeps its own.
    zuvo::removeMainFormCloser(closerId_);
    gateway.noticeSink = {};
    // The tables go before the child widgets: no view may reach them from here on.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    for (QObject* o : {static_cast<QObject*>(grdviCd), static_cast<QObject*>(grdviCdValue),
                       static_cast<QObject*>(grdCd->selectionModel()),
                       static_cast<QObject*>(grdCdValue->selectionModel())})
        QObject::disconnect(o, nullptr, this, nullptr);
}

namespace {

QLabel* panelTitle(QWidget* parent, const char* name, const QString& text) {
    QLabel* l = label(parent, name, text);
    l->setFont(pixelFont(gulimFamily(), 13, true));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kTitleColour);
    l->setPalette(p);
    return l;
}

QTableView* panelGrid(QWidget* parent, const char* name) {
    auto* v = new QTableView(parent);
    v->setObjectName(name);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setTabKeyNavigation(false);  // Tab moves between controls; arrows move inside
    v->setStyleSheet(
        QStringLiteral("QHeaderView::section:horizontal { background-color: rgb(48,128,191); color: white;"
                       " font-family: \"%1\"; font-size: 13px; font-weight: bold; border: 1px solid rgb(200,220,240); }")
            .arg(gulimFamily()));
    v->setVerticalHeader(new FixedRowHeader(16, 20, v));
    v->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QPalette p = v->palette();
    p.setColor(QPalette::Base, kGridBackground);
    v->setPalette(p);
    return v;
}

}  // namespace

QVBoxLayout* TForm1::buildPanel(QWidget** panel, const char* panelName, QLabel** title, const char* titleName,
                                const QString& caption, QTableView** grid, const char* gridName,
                                QPlainTextEdit** memo, const char* memoName) {
    *panel = new QWidget(Splitter1);
    (*panel)->setObjectName(panelName);
    auto* layout = new QVBoxLayout(*panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    *title = panelTitle(*panel, titleName, caption);
    *grid = panelGrid(*panel, gridName);
    *memo = new QPlainTextEdit(*panel);
    (*memo)->setObjectName(memoName);
    (*memo)->setFixedHeight(90);
    layout->addWidget(*title);
    layout->addWidget(*grid, 1);
    layout->addWidget(*memo);
    return layout;
}

void TForm1::buildUi() {
    const QFont gulim13 = pixelFont(gulimFamily(), 13);
    setFont(pixelFont(tahomaFamily(), 11));
    setWindowTitle(QStringLiteral("HR공통코드관리"));
    resize(1264, 706);
    move(0, 0);
    buildToolBar(gulim13);
    buildPanels();
    // The hint stands first and keeps its width; the dry run's counts stand beside it.
    lblStatusHint = new QLabel(QStringLiteral("F1-도움말, F9-조회"), this);
    lblStatusHint->setObjectName("lblStatusHint");
    lblStatusHint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    lblStatusHint->setMinimumWidth(lblStatusHint->sizeHint().width());
    statusBar()->addPermanentWidget(lblStatusHint);
    statusBar()->setSizeGripEnabled(true);
    buildGridModels(gulim13);
    wireButtons();
}

void TForm1::buildToolBar(const QFont& gulim13) {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    btnInquiry = toolButton(ToolBar1, "btnInquiry", QStringLiteral("조회(F9)"), 98, gulim13);
    btnClose = toolButton(ToolBar1, "btnClose", QStringLiteral("   종료   "), 98, gulim13);
    auto* spacer = new QWidget(ToolBar1);
    spacer->setFixedWidth(629);
    ToolBar1->addWidget(spacer);
    btnExcelForm = toolButton(ToolBar1, "btnExcelForm", QStringLiteral("엑셀양식"), 98, gulim13);
    btnExcelUp = toolButton(ToolBar1, "btnExcelUp", QStringLiteral("엑셀업로드"), 98, gulim13);
    btnApply = toolButton(ToolBar1, "btnApply", QStringLiteral("코드값일괄반영"), 98, gulim13);
    btnExcelDown = toolButton(ToolBar1, "btnExcelDown", QStringLiteral("엑셀출력"), 98, gulim13);
}

void TForm1::buildPanels() {
    auto* central = new QWidget(this);
    auto* vbox = new QVBoxLayout(central);
    vbox->setContentsMargins(2, 2, 2, 2);
    vbox->setSpacing(2);
    setCentralWidget(central);

    // Search bar
    grpSearch = new QGroupBox(QStringLiteral("코드조회(F9)"), central);
    grpSearch->setObjectName("grpSearch");
    auto* sh = new QHBoxLayout(grpSearch);
    lblSearch = label(grpSearch, "lblSearch", QStringLiteral("코드명(코드ID)"));
    edtSearch = new QLineEdit(grpSearch);
    edtSearch->setObjectName("edtSearch");
    edtSearch->setFixedWidth(175);
    edtSearch->setClearButtonEnabled(true);
    // Emptying the box of a filtered grid (typing or its clear button) shows every group again.
    connect(edtSearch, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty() && !activeSearch_.isEmpty() && scrollLoadEnabled &&
            (panelMode == GroupBrowse || panelMode == ValueBrowse) && !(busyWait && busyWait->busy()))
            btnInquiryClick();
    });
    sh->addWidget(lblSearch);
    sh->addWidget(edtSearch);
    sh->addStretch(1);
    vbox->addWidget(grpSearch);

    // Two panels with a splitter
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    vbox->addWidget(Splitter1, 1);

    // Group panel
    QVBoxLayout* gl = buildPanel(&pnlCd, "pnlCd", &lblCdTitle, "lblCdTitle", QStringLiteral("코드내역"), &grdCd, "grdCd",
                                 &Memo1, "Memo1");

    groupEditors_ = buildEditorBox(
        {&grpCd, "grpCd", QStringLiteral(" 코드저장 "), 144, &tbCd, "tbCd",
         {{{&btnInsert, "btnInsert"}, {&btnUpdate, "btnUpdate"}, {&btnSave, "btnSave"}, {&btnInit, "btnInit"},
           {&btnDelete, "btnDelete"}}},
         {{.label = &Label1, .labelName = "Label1", .caption = QStringLiteral("코드ID"), .name = "edtId",
           .role = ControlRole::Key, .row = 0, .width = 200, .text = &edtId},
          {.label = &Label2, .labelName = "Label2", .caption = QStringLiteral("코드명"), .name = "edtName",
           .role = ControlRole::Required, .row = 0, .width = 215, .text = &edtName},
          {.label = &Label3, .labelName = "Label3", .caption = QStringLiteral("코드값형식"), .name = "cbValueAb",
           .role = ControlRole::Ordinary, .row = 1, .width = 120, .combo = &cbValueAb,
           .items = {QStringLiteral("A 숫자"), QStringLiteral("B 알파벳"), QStringLiteral("C 기타")}},
          {.label = &Label4, .labelName = "Label4", .caption = QStringLiteral("코드값길이"), .name = "edtLength",
           .role = ControlRole::Ordinary, .row = 1, .width = 109, .number = &edtLength},
          {.label = &Label5, .labelName = "Label5", .caption = QStringLiteral("사용여부"), .name = "chkUseYn",
           .role = ControlRole::Ordinary, .row = 1, .check = &chkUseYn, .checked = true},
          {.label = &Label6, .labelName = "Label6", .caption = QStringLiteral("메모"), .name = "edtMemo1",
           .role = ControlRole::Ordinary, .row = 2, .width = 514, .text = &edtMemo1},
          {.label = &Label8, .labelName = "Label8", .caption = QStringLiteral("관리자권한"), .name = "chkStaff",
           .role = ControlRole::Ordinary, .row = 1, .check = &chkStaff, .checked = false}}},
        pnlCd, font());
    gl->addWidget(grpCd);

    // Value panel
    QVBoxLayout* vl = buildPanel(&pnlCdValue, "pnlCdValue", &lblCdValueTitle, "lblCdValueTitle",
                                 QStringLiteral("코드상세내역"), &grdCdValue, "grdCdValue", &Memo2, "Memo2");

    valueEditors_ = buildEditorBox(
        {&grpCdValue, "grpCdValue", QStringLiteral("코드값저장"), 143, &tbCdValue, "tbCdValue",
         {{{&btnInsertValue, "btnInsertValue"}, {&btnUpdateValue, "btnUpdateValue"}, {&btnSaveValue, "btnSaveValue"},
           {&btnInitValue, "btnInitValue"}, {&btnDeleteValue, "btnDeleteValue"}}},
         {{.label = &Label9, .labelName = "Label9", .caption = QStringLiteral("코드값ID"), .name = "edtValueId",
           .role = ControlRole::Key, .row = 0, .width = 200, .text = &edtValueId},
          {.label = &Label10, .labelName = "Label10", .caption = QStringLiteral("코드값명"), .name = "edtValueName",
           .role = ControlRole::Required, .row = 0, .width = 230, .text = &edtValueName},
          {.label = &Label11, .labelName = "Label11", .caption = QStringLiteral("정렬순서"), .name = "edtValueSortSeq",
           .role = ControlRole::Ordinary, .row = 1, .width = 200, .number = &edtValueSortSeq},
          {.label = &Label12, .labelName = "Label12", .caption = QStringLiteral("사용여부"), .name = "chkValueUseYn",
           .role = ControlRole::Ordinary, .row = 1, .check = &chkValueUseYn, .checked = true},
          {.label = &Label13, .labelName = "Label13", .caption = QStringLiteral("메모"), .name = "edtMemo2",
           .role = ControlRole::Ordinary, .row = 2, .width = 515, .text = &edtMemo2}}},
        pnlCdValue, font());
    vl->addWidget(grpCdValue);

    pnlCd->setMinimumWidth(200);
    Splitter1->setSizes({630, 1264 - 630});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
}

void TForm1::buildGridModels(const QFont& gulim13) {
    using Col = VtModel::Column;
    const Qt::Alignment centre = Qt::AlignHCenter;
    grdviCd = new VtModel(vtCd,
        {Col{QStringLiteral("코드ID"), "hr_code_id", 100, {}, true},
         Col{QStringLiteral("코드명"), "hr_code_id_name", 150, {}, true},
         Col{QStringLiteral("코드값형식"), "hr_code_value_ab", 100, centre, true},
         Col{QStringLiteral("코드값길이"), "hr_code_value_length", 100, {}, true},
         Col{QStringLiteral("관리자권한"), "hr_admin_yn", 100, centre, true},
         Col{QStringLiteral("사용유무"), "hr_use_yn", 100, centre, true},
         Col{QStringLiteral("메모"), "hr_memo", 300, {}, true},
         Col{QStringLiteral("최종변경사원"), "mpst_name", 100, centre, true},
         Col{QStringLiteral("최종변경일시"), "p_day", 100, centre, true}},
        this);
    grdviCd->setObjectName("grdviCd");
    grdviCdValue = new VtModel(vtCdValue,
        {Col{QStringLiteral("코드값"), "hr_code_value", 100, {}, true},
         Col{QStringLiteral("코드값명(코드값의미)"), "hr_code_value_name", 150, {}, true},
         Col{QStringLiteral("정렬순서"), "hr_sort_seq", 100, {}, true},
         Col{QStringLiteral("사용여부"), "hr_use_yn", 100, centre, true},
         Col{QStringLiteral("메모"), "hr_memo", 300, {}, true},
         Col{QStringLiteral("최종변경사원"), "mpst_name", 100, centre, true},
         Col{QStringLiteral("최종변경일시"), "p_day", 100, centre, true}},
        this);
    grdviCdValue->setObjectName("grdviCdValue");
    for (auto [view, model] : {std::pair{grdCd, grdviCd}, std::pair{grdCdValue, grdviCdValue}}) {
        model->setContentStyle(kGridBackground, Qt::black, gulim13);
        view->setModel(model);
        for (int i = 0; i < model->columnCount(); ++i) view->setColumnWidth(i, model->column(i).width);
        // 최종변경일시 shows the date and the time: never narrower than its text.
        const int stamp = model->columnOf("p_day");
        const int stampWidth = QFontMetrics(gulim13).horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
        if (stamp >= 0 && view->columnWidth(stamp) < stampWidth) view->setColumnWidth(stamp, stampWidth);
        QTableView* v = view;
        connect(model, &VtModel::columnVisibilityChanged, v,
                [v](int c, bool visible) { v->setColumnHidden(c, !visible); });
        v->viewport()->installEventFilter(this);
        // A click on a heading orders the rows by it, the next click the other way round.
        QHeaderView* header = v->horizontalHeader();
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(true);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        VtModel* sorted = model;
        connect(header, &QHeaderView::sortIndicatorChanged, sorted,
                [sorted](int column, Qt::SortOrder order) { sorted->sort(column, order); });
    }
    ToolBar1->installEventFilter(this);
}

void TForm1::wireButtons() {
    connect(btnInquiry, &QToolButton::clicked, this, [this] { btnInquiryClick(); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnExcelForm, &QToolButton::clicked, this, [this] { btnExcelFormClick(); });
    connect(btnExcelUp, &QToolButton::clicked, this, [this] { btnExcelUpClick(); });
    connect(btnApply, &QToolButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnExcelDown, &QToolButton::clicked, this, [this] { btnExcelDownClick(); });
    connect(btnInsert, &QToolButton::clicked, this, [this] { btnInsertClick(); });
    connect(btnUpdate, &QToolButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnInit, &QToolButton::clicked, this, [this] { btnInitClick(); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnInsertValue, &QToolButton::clicked, this, [this] { btnInsertValueClick(); });
    connect(btnUpdateValue, &QToolButton::clicked, this, [this] { btnUpdateValueClick(); });
    connect(btnSaveValue, &QToolButton::clicked, this, [this] { btnSaveValueClick(); });
    connect(btnInitValue, &QToolButton::clicked, this, [this] { btnInitValueClick(); });
    connect(btnDeleteValue, &QToolButton::clicked, this, [this] { btnDeleteValueClick(); });
    connect(grdCd, &QTableView::clicked, this, [this] { grdviCdCellClick(); });

    // Ctrl+F goes to the search; Ctrl+C on a grid copies its selected rows.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        edtSearch->setFocus(Qt::ShortcutFocusReason);
        edtSearch->selectAll();
    });
    addAction(find);
    for (QTableView* view : {grdCd, grdCdValue}) {
        auto* copy = new QAction(view);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        connect(copy, &QAction::triggered, this, [this, view] { copySelectedRows(view); });
        view->addAction(copy);
    }

    // Screen's active-form change
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { OnScreenActiveFormChange(); });
}

void TForm1::wireTables() {
    vtCd.setFieldDefs({{"hr_code_id", zuvo::FieldType::Text, 50},
                       {"hr_code_id_name", zuvo::FieldType::Text, 50},
                       {"hr_code_value_length", zuvo::FieldType::Integer, 0},
                       {"hr_code_value_ab", zuvo::FieldType::Text, 1},
                       {"hr_admin_yn", zuvo::FieldType::Text, 1},
                       {"hr_use_yn", zuvo::FieldType::Text, 1},
                       {"hr_memo", zuvo::FieldType::Text, 200},
                       {"hr_mpst_code", zuvo::FieldType::Text, 10},
                       {"p_day", zuvo::FieldType::DateTime, 0}});
    vtCdValue.setFieldDefs(zuvo::exchange::codeValueFieldDefs());
    vtSuStaff.setFieldDefs({{"hr_obp_ab", zuvo::FieldType::Text, 1},
                            {"hr_obp_code", zuvo::FieldType::Text, 4},
                            {"hr_insert", zuvo::FieldType::Text, 1},
                            {"hr_edit", zuvo::FieldType::Text, 1},
                            {"hr_print", zuvo::FieldType::Text, 1},
                            {"hr_salary_ab", zuvo::FieldType::Text, 1}});
    vtSuStaff.open();
    // Group identifiers compare as the database key does: without letter case
    // (the key's collation), so the grid shows every value the read returns.
    vtCdValue.setMaster(&vtCd, "hr_code_id", "hr_code_id", Qt::CaseInsensitive);
    vtCd.afterOpen = [this](VirtualTable& t) { vtAfterOpen(t); };
    vtCdValue.afterOpen = [this](VirtualTable& t) { vtAfterOpen(t); };
    vtCd.afterScroll = [this](VirtualTable& t) { vtAfterScrollCd(t); };
    vtCdValue.afterScroll = [this](VirtualTable& t) { vtAfterScrollCdv(t); };

    // Keep the grids' focused row and the tables' current row together.
    connect(grdviCd, &VtModel::currentRowChanged, this, [this] { syncViewToTable(grdCd, vtCd); });
    connect(grdviCdValue, &VtModel::currentRowChanged, this,
            [this] { syncViewToTable(grdCdValue, vtCdValue); });
    connect(grdviCd, &QAbstractItemModel::modelReset, this, [this] { syncViewToTable(grdCd, vtCd); });
    connect(grdviCdValue, &QAbstractItemModel::modelReset, this,
            [this] { syncViewToTable(grdCdValue, vtCdValue); });
    for (auto [view, table] : {std::pair{grdCd, &vtCd}, std::pair{grdCdValue, &vtCdValue}}) {
        VirtualTable* t = table;
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, t](const QModelIndex& cur) {
                    if (syncingView_ || !cur.isValid() || cur.row() == t->recNo()) return;
                    t->moveTo(cur.row());
                });
    }
}

void TForm1::setViewSyncDeferred(bool deferred) {
    viewSyncDeferred_ = deferred;
    syncPendingViews();
}

void TForm1::syncPendingViews() {
    // The grids mark their current rows and their views follow; the value
    // boxes show the current value.
    for (VtModel* m : {grdviCd, grdviCdValue}) {
        if (!m) continue;
        m->holdCurrent(false);
        m->holdCurrent(viewSyncDeferred_);
    }
    if (std::exchange(valueRowPending_, false) && scrollLoadEnabled) showValueRow();
}

void TForm1::syncViewToTable(QTableView* view, VirtualTable& table) {
    if (syncingView_) return;
    syncingView_ = true;
    const int row = table.recNo();
    QItemSelectionModel* sel = view->selectionModel();
    if (row < 0) {
        sel->clear();
    } else {
        const QModelIndex idx = view->model()->index(row, std::max(0, view->currentIndex().column()));
        sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(idx);
    }
    syncingView_ = false;
}

void TForm1::logLine(QPlainTextEdit* memo, const QString& line) {
    if (memo) memo->appendPlainText(line);
}

bool TForm1::guardedRead(zuvo::VirtualTable& table, int errorNumber) {
    const zuvo::GatewayResult result = zuvo::MySQL_Assign(db_zuvohr, qrysql, ashSQL, ashStr, table);
    if (result.ok) {
        // Rows read anew stand in the server's order: no heading claims another.
        QTableView* view = &table == &vtCd ? grdCd : &table == &vtCdValue ? grdCdValue : nullptr;
        if (view) {
            const QSignalBlocker quiet(view->horizontalHeader());
            view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        }
        return true;
    }
    if (result.noServer()) logLine(Memo1, ashStr);  // the client library's own words, for the log
    zuvo::ui::showMessage(zuvo::withSentence(
        zuvo::failedCallSentence(result, zuvo::CallKind::Read),
        QStringLiteral("오류가 발생하였습니다. [") + zuvo::clerkOutputText(result, ashStr) + QStringLiteral("] (ERR : ")
            + QString::number(errorNumber) + QLatin1Char(')')));
    return false;
}

// ======================================================================
// Start-up and close
// ======================================================================

void TForm1::refuseStart(const QString& message) {
    zuvo::ui::showMessage(message);
    close();
    if (!formClosed_) FormClose();
    zuvo::requestTermination(1);
}

void TForm1::FormCreate() {
    if (!takeStartRequest()) return;
    if (!takeSession()) return;
    pointConnectionAtSlot();
    initGateway();
    setUpFrame();
    session.rights = zuvo::setGroupRightYn(vtSuStaff, Memo1, QString(), QString());
    // (Message boxes are made topmost by the message routine itself.)
    positionMainWindow();
    showAdministratorControls();
}

bool TForm1::takeStartRequest() {
    // The session record; its menuclick names this program's slot.
    GetZuvoData(&ZuvoData);
    ThisHandleNum = ZuvoData->menuclick;
    const zuvo::StartCheck check = zuvo::startCheckOf(ZuvoData->Main_Handle, ZuvoData->menuclick, ZuvoData->SvrConn);
    if (check.takeRequest) ZuvoData->menuclick = 0;
    if (!check.refusal.isEmpty()) {
        refuseStart(check.refusal);
        return false;
    }
    // The program slot records the window handle (X11 window id, else the process id).
    std::int32_t handle = 0;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        handle = static_cast<std::int32_t>(winId());
    else
        handle = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    std::int32_t* handles[] = {&ZuvoData->Handle1, &ZuvoData->Handle2, &ZuvoData->Handle3};
    *handles[ThisHandleNum - 1] = handle;
    return true;
}

bool TForm1::takeSession() {
    // The signed-in staff member, for this window and the gateway's calls on its connection.
    session = zuvo::sessionOf(*ZuvoData);
    db_zuvohr.session = &session;
    QString developerCode;
    try {
        developerCode = zuvo::Settings::instance().text("app/developer_code");
    } catch (const zuvo::SettingsError& e) {
        refuseStart(QString::fromUtf8(e.what()));
        return false;
    }
    // The developer may start with the debugging prompt.
    if (session.staffCode == developerCode && session.promptFlag == QLatin1String("Z")) {
        if (zuvo::ui::ask(QStringLiteral("디버깅모드로 실행하시겠습니까?"), zuvo::ui::No | zuvo::ui::Ok,
                          zuvo::ui::Ok, zuvo::ui::Icon::Question) == zuvo::ui::No)
            session.promptFlag.clear();
    }
    return true;
}

void TForm1::pointConnectionAtSlot() {
    // The form's connection points at the session's connection slot.
    db_zuvohr.properties = QStringList{QStringLiteral("codepage=utf8")};
    if (const auto slot = zuvo::connectionSlotOf(*ZuvoData, session.svrConn)) {
        db_zuvohr.hostName = slot->host;
        db_zuvohr.database = slot->database;
        db_zuvohr.user = slot->login;
        db_zuvohr.password = slot->password;
    }
    db_zuvohr.protocol = QStringLiteral("mysql-5");
}

void TForm1::setUpFrame() {
    // Size limits: from a size that fits common screens up to the screen's available area.
    minSize = QPoint(1280, 680);
    if (QScreen* s = QGuiApplication::primaryScreen())
        maxSize = QPoint(s->availableGeometry().width(), s->availableGeometry().height());
    // Caption with the program file's build stamp.
    const QChar sep = zuvo::dateSeparatorOf(QLocale::system().dateFormat(QLocale::ShortFormat));
    setWindowTitle(zuvo::mainCaption(QCoreApplication::applicationName().isEmpty()
                                         ? QStringLiteral("HR공통코드관리")
                                         : QCoreApplication::applicationName(),
                                     QCoreApplication::applicationFilePath(), sep));
}

void TForm1::showAdministratorControls() {
    try {
        if (zuvo::isAdminCode(session.staffCode)) session.adminStaff = true;
        ToolBar1DblClick(ToolBar1);
    } catch (const zuvo::SettingsError& e) {
        refuseStart(QString::fromUtf8(e.what()));
        return;
    }
    btnInsert->setEnabled(session.adminStaff);
    grdviCd->setColumnVisible(grdviCd->columnOf("hr_code_id"), session.adminStaff);
}

void TForm1::initGateway() {
    QString result;
    // A start that ends for want of a server says, before the ending message,
    // which server did not answer and what to do; the gateway's own cause
    // (the client library's text) goes to the group log and standard error.
    QString failedAddress;
    const auto sink = gateway.noticeSink;
    gateway.noticeSink = [&failedAddress, sink](const QString& line) {
        static const QRegularExpression serverOn(QStringLiteral("server on '([^']+)'"));
        if (const auto m = serverOn.match(line); m.hasMatch()) failedAddress = m.captured(1);
        if (sink) sink(line);
    };
    zuvo::ui::setMessageAmender([this, &failedAddress](const zuvo::ui::MessageRequest& r) {
        if (!gateway.state.initFoundNoServer || !r.text.contains(QStringLiteral("종료합니다"))) return r.text;
        return zuvo::startNoServerText(failedAddress.isEmpty() ? db_zuvohr.hostName : failedAddress,
                                       db_zuvohr.port) +
               QStringLiteral("\r\n\r\n") + r.text;
    });
    const auto restore = qScopeGuard([this, sink] {
        zuvo::ui::setMessageAmender({});
        gateway.noticeSink = sink;
    });
    try {
        zuvo::MySQL_Init(db_zuvohr, qrysql, result);
    } catch (const zuvo::SettingsError& e) {
        // An unusable gateway configuration does not stop the start-up: the
        // window opens and every read and save is refused. Say so once here;
        // the message names the key, never its value.
        zuvo::ui::showMessage("The SQL gateway cannot be used: " + QString::fromUtf8(e.what()) +
                              "\r\n\r\nThe window opens, but every read and save is refused until the "
                              "settings file is corrected.");
    } catch (const std::exception& e) {
        zuvo::ui::showMessage(QString::fromUtf8(e.what()));
    }
}

void TForm1::FormClose() {
    if (formClosed_) return;
    formClosed_ = true;
    // A window that was shown remembers its place, splitter and columns.
    if (wasShown_) saveWindowState();
    qrysql.close();
    db_zuvohr.disconnect();
    if (!ZuvoData) return;
    switch (ThisHandleNum) {
    case 1: ZuvoData->Handle1 = 0; ZuvoData->Program1.len = 0; break;
    case 2: ZuvoData->Handle2 = 0; ZuvoData->Program2.len = 0; break;
    case 3: ZuvoData->Handle3 = 0; ZuvoData->Program3.len = 0; break;
    default: break;
    }
    ZuvoData->ProgramCount -= 1;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window does not close under a waiting gateway call.
    if (busyWait && busyWait->busy()) {
        event->ignore();
        return;
    }
    // Typed changes of an edit mode are not dropped without asking.
    if (!formClosed_ && !zuvo::terminationRequested() && hasUnsavedEdits() &&
        zuvo::ui::ask(kDiscardQuestion, zuvo::ui::Yes | zuvo::ui::No, zuvo::ui::No) != zuvo::ui::Yes) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TForm1::btnCloseClick() { close(); }

// ---- editing helpers: focus, unsaved changes, copying rows ----

QStringList TForm1::editorValues(const QList<std::pair<QWidget*, ControlRole>>& editors) {
    QStringList values;
    for (const auto& [w, role] : editors) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) values << e->text();
        else if (auto* c = qobject_cast<QComboBox*>(w)) values << c->currentText();
        else if (auto* b = qobject_cast<QCheckBox*>(w)) values << (b->isChecked() ? "1" : "0");
        else values << QString();
    }
    return values;
}

void TForm1::beginEditing(const QList<std::pair<QWidget*, ControlRole>>& editors, QStringList& snapshot) {
    snapshot = editorValues(editors);
    // The focus goes to the box's first field that takes input.
    for (const auto& [w, role] : editors) {
        auto* e = qobject_cast<QLineEdit*>(w);
        if (w->isEnabled() && w->isVisibleTo(this) && !(e && e->isReadOnly())) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

bool TForm1::hasUnsavedEdits() const {
    const bool groupEditing = groupBoxMode_ == GroupInsert || groupBoxMode_ == GroupUpdate;
    const bool valueEditing = valueBoxMode_ == ValueInsert || valueBoxMode_ == ValueUpdate;
    return (groupEditing && editorValues(groupEditors_) != groupSnapshot_) ||
           (valueEditing && editorValues(valueEditors_) != valueSnapshot_);
}

void TForm1::copySelectedRows(QTableView* view) {
    auto* model = qobject_cast<VtModel*>(view->model());
    if (!model) return;
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows << i.row();
    if (rows.isEmpty() && view->currentIndex().isValid()) rows << view->currentIndex().row();
    std::sort(rows.begin(), rows.end());
    QList<int> columns;  // shown columns in their visual order
    const QHeaderView* header = view->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!view->isColumnHidden(c)) columns << c;
    }
    // Tabs and line breaks inside a cell would split it: they become blanks.
    const auto cell = [](QString t) {
        t.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1String("\r\n"), QLatin1String(" "));
        t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return t;
    };
    QStringList lines;
    QStringList heads;
    for (int c : columns) heads << cell(model->headerData(c, Qt::Horizontal).toString());
    lines << heads.join(QLatin1Char('\t'));
    for (int r : rows) {
        QStringList cells;
        for (int c : columns) cells << cell(model->data(model->index(r, c)).toString());
        lines << cells.join(QLatin1Char('\t'));
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TForm1::OnScreenActiveFormChange() {
    // Message boxes are topmost; one that appears without the flag gets it.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
    if (box && !(box->windowFlags() & Qt::WindowStaysOnTopHint)) {
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box->show();
    }
}

void TForm1::positionMainWindow() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    if (restoreWindowState()) {
        fitIntoScreen();
        return;
    }
    move(zuvo::mainWindowPosition(s->geometry().size(), frameGeometry().size()));
    fitIntoScreen();
}

// ---- remembered window state, per user under the config folder ----

QString TForm1::windowStateFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zuvo/hr_common_code-window.ini");
}

bool TForm1::restoreWindowState() {
    if (!QFileInfo::exists(windowStateFile())) return false;
    QSettings st(windowStateFile(), QSettings::IniFormat);
    Splitter1->restoreState(st.value(QStringLiteral("splitter")).toByteArray());
    grdCd->horizontalHeader()->restoreState(st.value(QStringLiteral("groupColumns")).toByteArray());
    grdCdValue->horizontalHeader()->restoreState(st.value(QStringLiteral("valueColumns")).toByteArray());
    // The size of the window's inside and the place of its frame, in logical
    // pixels; fitIntoScreen then keeps them on the screen of today.
    const QSize size = st.value(QStringLiteral("size")).toSize();
    if (!size.isValid()) return false;
    resize(size);
    move(st.value(QStringLiteral("position")).toPoint());
    return true;
}

void TForm1::saveWindowState() {
    QSettings st(windowStateFile(), QSettings::IniFormat);
    st.setValue(QStringLiteral("size"), size());
    st.setValue(QStringLiteral("position"), frameGeometry().topLeft());
    st.setValue(QStringLiteral("splitter"), Splitter1->saveState());
    st.setValue(QStringLiteral("groupColumns"), grdCd->horizontalHeader()->saveState());
    st.setValue(QStringLiteral("valueColumns"), grdCdValue->horizontalHeader()->saveState());
    st.sync();
}

QString TForm1::fileDialogFolder() const {
    QSettings st(windowStateFile(), QSettings::IniFormat);
    const QString folder = st.value(QStringLiteral("fileFolder")).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TForm1::rememberFileDialogFolder(const QString& chosenFile) {
    if (chosenFile.isEmpty()) return;
    QSettings st(windowStateFile(), QSettings::IniFormat);
    st.setValue(QStringLiteral("fileFolder"), QFileInfo(chosenFile).absolutePath());
}

// The frame inside the available area of the window's screen: moved, and
// shrunk when it is larger (the grids give way first).
void TForm1::fitIntoScreen() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    // While the window manager puts its frame on, the frame's geometry can
    // be empty for a moment: nothing is fitted to that.
    if (frame.width() < width() || frame.height() < height()) return;
    const QRect fitted = zuvo::fitIntoArea(area, frame);
    if (fitted == frame) return;
    const QSize border = frame.size() - size();
    if (fitted.size() != frame.size()) resize(fitted.size() - border);
    // A shown window is placed by its client area (the frame's margins are
    // known then): placing by the frame is rounded differently at fractional scales.
    if (isVisible() && windowHandle() && !border.isNull())
        windowHandle()->setPosition(fitted.topLeft() + (geometry().topLeft() - frame.topLeft()));
    else
        move(fitted.topLeft());
}

void TForm1::WMGetMinMaxInfo() {
    if (!isVisible()) return;
    // Track sizes include the frame; Qt's limits are client sizes.
    const QSize frame = frameGeometry().size() - size();
    // Under a window manager the frame comes a moment after the window is
    // shown, and while it is put on its geometry can be empty: the limits
    // wait for a frame around the window (a limit without it, or from an
    // empty one, would grow the window).
    if (frame.width() < 0 || frame.height() < 0) return;
    if (frame.isNull() && QGuiApplication::platformName() == QLatin1String("xcb")) return;
    QSize minTrack(minSize.x(), minSize.y());
    // On a screen smaller than that, the available area is the smallest size:
    // the frame never leaves the screen.
    if (QScreen* s = screen()) minTrack = minTrack.boundedTo(s->availableGeometry().size());
    const QSize minClient = minTrack - frame;
    QSize maxClient = QSize(maxSize.x(), maxSize.y()) - frame;
    maxClient = maxClient.expandedTo(minClient);
    setMinimumSize(minClient);
    setMaximumSize(maxClient);
    limitsApplied_ = true;
    limitsFrame_ = frame;
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window manager's frame becomes known after the window is mapped.
    if (isVisible() && frameGeometry().size() - size() != limitsFrame_) {
        WMGetMinMaxInfo();
        fitIntoScreen();
    } else if (isVisible() && frameSettled_ && !fitting_ && screen() &&
               frameGeometry().top() < screen()->availableGeometry().top()) {
        // A title bar above the screen could not be taken hold of: back inside.
        fitting_ = true;
        fitIntoScreen();
        fitting_ = false;
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    wasShown_ = true;
    WMGetMinMaxInfo();
    fitIntoScreen();
    // Once the window manager has framed the window: limits and place again.
    QTimer::singleShot(300, this, [this] {
        frameSettled_ = true;
        WMGetMinMaxInfo();
        fitIntoScreen();
    });
}

void TForm1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (limitsApplied_) {
        // While invisible the system's defaults stand.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        limitsApplied_ = false;
    }
}

// ======================================================================
// Inquiry and master-detail
// ======================================================================

void TForm1::btnInquiryClick() {
    vtCdValue.clear();
    const QString search = zuvo::trimBlanks(edtSearch->text());
    ashSQL = zuvo::codesql::groupInquiry(search);
    logLine(Memo1, ashSQL);
    if (!guardedRead(vtCd, 631)) return;
    setPanelMode(GroupBrowse);
    setPanelMode(ValueBrowse);
    scrollLoadEnabled = true;
    resetSearch();
}

void TForm1::loadCodeValues() {
    if (vtCd.recordCount() == 0) return;
    ashSQL = zuvo::codesql::valueInquiry(vtCd.text("hr_code_id"));
    logLine(Memo2, ashSQL);
    scrollLoadEnabled = false;
    ++valueReads_;
    if (!guardedRead(vtCdValue, 473)) return;
    setPanelMode(GroupBrowse);
    setPanelMode(ValueBrowse);
    scrollLoadEnabled = true;
}

void TForm1::edtSearchKeyPress(QObject*, QChar& Key) {
    if (Key == QChar(13)) btnInquiryClick();
}

void TForm1::vtAfterScrollCd(VirtualTable&) {
    if (!scrollLoadEnabled) return;
    showGroupRow();
    loadCodeValues();
}

void TForm1::vtAfterScrollCdv(VirtualTable&) {
    if (!scrollLoadEnabled) return;
    if (viewSyncDeferred_) {
        valueRowPending_ = true;  // shown when the views catch up
        return;
    }
    showValueRow();
}

void TForm1::vtAfterOpen(VirtualTable&) { scrollLoadEnabled = false; }

void TForm1::grdviCdCellClick() {
    // A click on another row has read that row's values through the row
    // change already; a click on the current row reads them here.
    const bool readByRowChange = valueReadsAtPress_ >= 0 && valueReads_ != valueReadsAtPress_;
    valueReadsAtPress_ = -1;
    if (readByRowChange) return;
    if (vtCd.recordCount() > 0) loadCodeValues();
}

void TForm1::resetSearch() {
    // The text that filters the grid stays in view; typing replaces it.
    activeSearch_ = zuvo::trimBlanks(edtSearch->text());
    edtSearch->selectAll();
    edtSearch->setFocus();
}

void TForm1::dsCdDataChange() {}

// ======================================================================
// Edit modes
// ======================================================================

void TForm1::setPanelMode(int mode) {
    panelMode = mode;
    if (mode >= GroupBrowse && mode <= GroupDelete) groupBoxMode_ = mode;
    if (mode >= ValueBrowse && mode <= ValueDelete) valueBoxMode_ = mode;
    // A state above 3 leaves a control alone: value modes do not touch the group box.
    for (const auto& [control, role] : groupEditors_) zuvo::applyControlState(control, mode, role);
    if (mode >= ValueBrowse && mode <= ValueDelete)
        for (const auto& [control, role] : valueEditors_) zuvo::applyControlState(control, mode - 4, role);
    updatePanelButtons();
    showGroupRow();
    showValueRow();
}

void TForm1::updatePanelButtons() { setBoxButtons(panelMode); }

void TForm1::setBoxButtons(int mode) {
    const zuvo::BoxButtons rule = zuvo::boxButtonsFor(mode, session.rights, session.adminStaff);
    if (rule.box == zuvo::EditBox::None) return;
    const bool group = rule.box == zuvo::EditBox::Group;
    const std::pair<QToolButton*, std::optional<bool>> buttons[] = {
        {group ? btnInsert : btnInsertValue, rule.insert}, {group ? btnUpdate : btnUpdateValue, rule.update},
        {group ? btnSave : btnSaveValue, rule.save},       {group ? btnInit : btnInitValue, rule.cancel},
        {group ? btnDelete : btnDeleteValue, rule.remove}};
    for (const auto& [button, enabled] : buttons)
        if (enabled) button->setEnabled(*enabled);
}

TForm1::ShownRow TForm1::shownRowOf(const VirtualTable& table) {
    ShownRow r;
    r.valid = true;
    r.stampNull = table.value("p_day").isNull();
    r.stamp = table.text("p_day");
    r.use = table.text("hr_use_yn");
    return r;
}

QString TForm1::stampCondition(const ShownRow& row) {
    if (!row.valid || row.stampNull) return QStringLiteral(" AND p_day IS NULL");
    return " AND p_day = \"" + zuvo::sqlEscape(row.stamp) + "\"";
}

// The editor boxes show the grids' current rows and nothing else: with no
// row to show, a box in browse or update mode is emptied. A box left in its
// insert or update mode while the other box's mode is on keeps its input.
void TForm1::showGroupRow() {
    if (panelMode == GroupInsert) return;
    if (panelMode > GroupDelete && (groupBoxMode_ == GroupInsert || groupBoxMode_ == GroupUpdate)) return;
    if (vtCd.recordCount() == 0) {
        edtId->clear();
        edtName->clear();
        edtMemo1->clear();
        edtLength->setValue(0);
        cbValueAb->setCurrentIndex(0);
        chkUseYn->setChecked(true);
        chkStaff->setChecked(false);
        groupShown_ = {};
        return;
    }
    edtId->setText(vtCd.text("hr_code_id"));
    edtName->setText(vtCd.text("hr_code_id_name"));
    edtLength->setValue(vtCd.integer("hr_code_value_length"));
    // A letter outside the list is shown as it is stored, so an update keeps it.
    const QString letter = vtCd.text("hr_code_value_ab");
    const int item = zuvo::indexOfCodeLetter(letter, cbValueAb);
    if (zuvo::splitPiece(cbValueAb->itemText(item), 1, " ") == letter) {
        cbValueAb->setCurrentIndex(item);
    } else {
        cbValueAb->setCurrentIndex(-1);
        cbValueAb->setEditText(letter);
    }
    edtMemo1->setText(vtCd.text("hr_memo"));
    chkUseYn->setChecked(zuvo::isYes(vtCd.text("hr_use_yn")));
    chkStaff->setChecked(zuvo::isYes(vtCd.text("hr_admin_yn")));
    groupShown_ = shownRowOf(vtCd);
}

void TForm1::showValueRow() {
    if (panelMode == ValueInsert) return;
    if (panelMode < ValueBrowse && (valueBoxMode_ == ValueInsert || valueBoxMode_ == ValueUpdate)) return;
    if (vtCdValue.recordCount() == 0) {
        edtValueId->clear();
        edtValueName->clear();
        edtMemo2->clear();
        edtValueSortSeq->setValue(0);
        chkValueUseYn->setChecked(true);
        valueShown_ = {};
        return;
    }
    edtValueId->setText(vtCdValue.text("hr_code_value"));
    edtValueName->setText(vtCdValue.text("hr_code_value_name"));
    edtValueSortSeq->setValue(vtCdValue.integer("hr_sort_seq"));
    chkValueUseYn->setChecked(zuvo::isYes(vtCdValue.text("hr_use_yn")));
    edtMemo2->setText(vtCdValue.text("hr_memo"));
    valueShown_ = shownRowOf(vtCdValue);
}

void TForm1::clearEditFields() {
    if (panelMode == GroupInsert) {
        edtId->clear();
        edtName->clear();
        edtMemo1->clear();
        edtLength->setValue(0);
        cbValueAb->setCurrentIndex(0);
        chkUseYn->setChecked(true);
        chkStaff->setChecked(false);
        groupShown_ = {};
    }
    valueShown_ = {};
    edtValueId->clear();
    edtValueName->clear();
    edtMemo2->clear();
    edtValueSortSeq->setValue(0);
    chkValueUseYn->setChecked(true);
}

namespace {
const QString kAdminOnlyUpdate = QStringLiteral("해당 코드는 관리자만 수정가능합니다.\r변경할 수 없습니다");
const QString kAdminOnlyDelete = QStringLiteral("해당 코드는 관리자만 삭제가능합니다.\r변경할 수 없습니다");
const QString kAdminOnlyInsert = QStringLiteral("해당 코드는 관리자만 등록가능합니다.\r변경할 수 없습니다");
const QString kInquireFirst = QStringLiteral("조회 후 사용하세요.");
}  // namespace

void TForm1::btnInsertClick() {
    setPanelMode(GroupInsert);
    clearEditFields();
    beginEditing(groupEditors_, groupSnapshot_);
}

void TForm1::btnUpdateClick() {
    if (!session.adminStaff && chkStaff->isChecked()) {
        zuvo::ui::showMessage(kAdminOnlyUpdate);
        return;
    }
    if (vtCd.recordCount() == 0) {
        zuvo::ui::showMessage(kInquireFirst);
        return;
    }
    setPanelMode(GroupUpdate);
    beginEditing(groupEditors_, groupSnapshot_);
}

void TForm1::btnInitClick() { setPanelMode(GroupBrowse); }

void TForm1::btnDeleteClick() {
    if (!session.adminStaff && chkStaff->isChecked()) {
        zuvo::ui::showMessage(kAdminOnlyDelete);
        return;
    }
    setPanelMode(GroupDelete);
    btnSaveClick();
}

void TForm1::btnInsertValueClick() {
    if (!session.adminStaff && chkStaff->isChecked()) {
        zuvo::ui::showMessage(kAdminOnlyInsert);
        return;
    }
    setPanelMode(ValueInsert);
    clearEditFields();
    beginEditing(valueEditors_, valueSnapshot_);
}

void TForm1::btnUpdateValueClick() {
    if (vtCd.recordCount() == 0) {
        zuvo::ui::showMessage(kInquireFirst);
        return;
    }
    if (!session.adminStaff && chkStaff->isChecked()) {
        zuvo::ui::showMessage(kAdminOnlyUpdate);
        return;
    }
    setPanelMode(ValueUpdate);
    beginEditing(valueEditors_, valueSnapshot_);
}

void TForm1::btnInitValueClick() { setPanelMode(ValueBrowse); }

void TForm1::btnDeleteValueClick() {
    if (!session.adminStaff && chkStaff->isChecked()) {
        zuvo::ui::showMessage(kAdminOnlyDelete);
        return;
    }
    setPanelMode(ValueDelete);
    btnSaveValueClick();
}

// ======================================================================
// Keyboard, mouse wheel, toolbar double-click
// ======================================================================

void TForm1::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers Shift) {
    const Qt::KeyboardModifiers mods = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                Qt::MetaModifier);
    if (mods == Qt::AltModifier || mods == Qt::ControlModifier) return;
    // The button's click runs its handler; a disabled button swallows the key.
    auto clickIfEnabled = [&](QToolButton* b) {
        Key = 0;
        if (b->isEnabled()) b->click();
    };
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        focusNextChild();
        Key = 0;
        break;
    case Qt::Key_F1:
        Key = 0;
        zuvo::ui::showMessage(QStringLiteral("도움말 준비중입니다."));
        break;
    case Qt::Key_F2: clickIfEnabled(btnInsert); break;
    case Qt::Key_F3: clickIfEnabled(btnUpdate); break;
    case Qt::Key_F4: clickIfEnabled(btnSave); break;
    case Qt::Key_F5: clickIfEnabled(btnInit); break;
    case Qt::Key_F6: clickIfEnabled(btnDelete); break;
    case Qt::Key_F9: clickIfEnabled(btnInquiry); break;
    case Qt::Key_F12: Key = 0; break;
    default: break;
    }
}

void TForm1::grdviMouseWheel(QObject* Sender, Qt::KeyboardModifiers, const QPoint&, int WheelDelta, bool& Handled) {
    Handled = true;
    QTableView* view = Sender == grdCdValue ? grdCdValue : grdCd;
    VirtualTable& table = view == grdCd ? vtCd : vtCdValue;
    view->selectionModel()->clearSelection();
    if (WheelDelta < 0)
        table.next();
    else
        table.prior();
    syncViewToTable(view, table);  // visible and selected, also when it did not move
}

void TForm1::ToolBar1DblClick(QObject*) {
    for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(Memo2),
                       static_cast<QWidget*>(btnExcelUp), static_cast<QWidget*>(btnExcelForm),
                       static_cast<QWidget*>(btnExcelDown), static_cast<QWidget*>(btnApply),
                       static_cast<QWidget*>(chkStaff), static_cast<QWidget*>(Label8)})
        zuvo::toggleAdminControl(w, session.staffCode);
}

bool TForm1::handleKeyPress(QObject* watched, QKeyEvent* ke) {
    // Escape in an edit mode is the box's 취소.
    if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier) {
        if (panelMode == GroupInsert || panelMode == GroupUpdate) {
            if (btnInit->isEnabled()) btnInit->click();
            return true;
        }
        if (panelMode == ValueInsert || panelMode == ValueUpdate) {
            if (btnInitValue->isEnabled()) btnInitValue->click();
            return true;
        }
    }
    int key = ke->key();
    // A held function key acts once per press: its repeats are consumed.
    if (ke->isAutoRepeat() && key >= Qt::Key_F1 && key <= Qt::Key_F12) return true;
    FormKeyDown(watched, key, ke->modifiers());
    const bool consumed = key == 0;
    // The character of the key then reaches the key filter of the control
    // that received it, also when the form consumed the key itself.
    QChar ch;
    if (!ke->text().isEmpty())
        ch = ke->text().at(0);
    else if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
        ch = QChar(13);
    // Tab moves the focus and Delete edits in place: neither is a typed character.
    if (!ch.isNull() && ch != QChar(0x7f) && ch != QChar(9)) {
        if (watched == edtId) {
            edtIdKeyPress(watched, ch);
            if (ch.isNull()) return true;
        } else if (watched == edtSearch) {
            edtSearchKeyPress(watched, ch);
            if (ch.isNull()) return true;
        }
    }
    return consumed;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        // Key preview: every key for a control of this form comes here first.
        if (!w || w->window() != this) break;
        // A key that a control ignores travels up to its parents as the same
        // event: handle it once. A new press can reuse the address of the last
        // one (and its release may have gone to a message box or been held
        // back during a wait), so the same press is also the same time stamp,
        // arriving at a parent of the control that had it.
        auto* ke = static_cast<QKeyEvent*>(event);
        auto* last = qobject_cast<QWidget*>(lastKeyReceiver_.data());
        if (event == lastKeyEvent_ && ke->key() == lastKey_ && ke->modifiers() == lastModifiers_ &&
            ke->timestamp() == lastKeyTime_ && last && w != last && w->isAncestorOf(last))
            break;
        lastKeyEvent_ = event;
        lastKeyReceiver_ = w;
        lastKeyTime_ = ke->timestamp();
        lastKey_ = ke->key();
        lastModifiers_ = ke->modifiers();
        if (handleKeyPress(watched, ke)) return true;
        break;
    }
    case QEvent::KeyRelease:
        lastKeyEvent_ = nullptr;
        break;
    case QEvent::InputMethod:
        if (watched == edtId) {
            // Composed text (Hangul, for example) passes the key filter one character at a time.
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (!im->commitString().isEmpty()) {
                QString kept;
                for (QChar c : im->commitString()) {
                    edtIdKeyPress(watched, c);
                    if (!c.isNull()) kept += c;
                }
                if (kept != im->commitString()) {
                    QInputMethodEvent filtered(im->preeditString(), im->attributes());
                    filtered.setCommitString(kept, im->replacementStart(), im->replacementLength());
                    QCoreApplication::sendEvent(watched, &filtered);
                    return true;
                }
            }
        }
        break;
    case QEvent::Wheel:
        if (watched == grdCd->viewport() || watched == grdCdValue->viewport()) {
            auto* we = static_cast<QWheelEvent*>(event);
            bool handled = false;
            QObject* sender = watched == grdCd->viewport() ? static_cast<QObject*>(grdCd) : grdCdValue;
            grdviMouseWheel(sender, we->modifiers(), we->position().toPoint(), we->angleDelta().y(), handled);
            if (handled) return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // Before the press moves the group grid's current row.
        if (watched == grdCd->viewport()) valueReadsAtPress_ = valueReads_;
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == ToolBar1) {
            ToolBar1DblClick(ToolBar1);
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
