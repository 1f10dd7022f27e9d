// History viewer of the main window: the context menu entry 변경이력 and
// Ctrl+H on either grid open the current row's history, read through the
// guarded select like every other read.
#include <QAction>
#include <QMenu>
#include <QTableView>

#include "app/history_dialog.h"
#include "app/unit1.h"
#include "ground/sql_text.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/msgbox.h"
#include "sheet/exchange/code_sql.h"

using zuvo::VirtualTable;

void TForm1::installHistoryViewer() {
    auto make = [this](QTableView* view, const char* name) {
        auto* act = new QAction(QStringLiteral("변경이력"), view);
        act->setObjectName(QLatin1String(name));
        act->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
        act->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view->addAction(act);
        connect(act, &QAction::triggered, this, [this, view] { showRowHistory(view); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { grdContextPopup(view, pos); });
        return act;
    };
    actHistoryCd = make(grdCd, "actHistoryCd");
    actHistoryCdValue = make(grdCdValue, "actHistoryCdValue");
}

void TForm1::grdContextPopup(QObject* Sender, const QPoint& pos) {
    QTableView* view = Sender == grdCdValue ? grdCdValue : grdCd;
    const bool group = view == grdCd;
    QAction* history = group ? actHistoryCd : actHistoryCdValue;
    history->setEnabled((group ? vtCd : vtCdValue).recordCount() > 0);
    QMenu menu(view);
    menu.addAction(history);
    if (!group && actApplyPreviewDialog) {
        menu.addSeparator();
        menu.addAction(actApplyPreviewDialog);
    }
    menu.exec(view->viewport()->mapToGlobal(pos));
    history->setEnabled(true);  // the shortcut checks the row itself
}

void TForm1::showRowHistory(QObject* Sender) {
    const bool group = Sender != grdCdValue;
    VirtualTable& table = group ? vtCd : vtCdValue;
    // A count result (the duplicate checks) holds no code row.
    if (table.recordCount() == 0 || table.fieldIndex(QStringLiteral("hr_code_id")) < 0) return;
    QString sql, row;
    if (group) {
        sql = zuvo::codesql::groupHistoryRead(vtCd.text("hr_code_id"));
        row = QStringLiteral("코드 ") + vtCd.text("hr_code_id_name");
    } else {
        if (vtCdValue.fieldIndex(QStringLiteral("hr_code_value")) < 0) return;
        sql = zuvo::codesql::valueHistoryRead(vtCdValue.text("hr_code_id"), vtCdValue.text("hr_code_value"));
        row = QStringLiteral("코드값 ") + vtCdValue.text("hr_code_value") + " " + vtCdValue.text("hr_code_value_name");
    }
    logLine(group ? Memo1 : Memo2, sql);
    VirtualTable vtHistory(QStringLiteral("vtHistory"));
    QString output;
    if (!zuvo::MySQL_Assign(db_zuvohr, qrysql, sql, output, vtHistory).ok) {
        zuvo::ui::showMessage("변경이력을 읽지 못했습니다. [" + output + "]");
        return;
    }
    // A staged row that is not stored yet has no history.
    const QString history = vtHistory.recordCount() > 0 ? vtHistory.text("history") : QString();
    auto* dialog = new THistoryDialog(row, history, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
