#pragma once
// The "Excel" service carried out on LibreOffice Calc: topics, items, macro
// commands and cell blocks of the conversation, done through UNO on the
// office this bridge starts and ends.
#include "sheet/bridge/bridge_text.h"
#include "sheet/link/dde_server.h"
#include "sheet/uno/lo_session.h"

#include <QHash>
#include <QSet>

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>

namespace zuvo::sheet {

namespace css = com::sun::star;

class CalcBridge : public dde::DdeServerHandler {
public:
    struct Options {
        bool visible = false;    // show Calc when a display exists
        bool minimized = false;  // started minimised, without taking the focus
    };
    explicit CalcBridge(Options options);
    ~CalcBridge() override;

    // Starts Calc with one empty workbook; throws uno::LoError.
    void start();
    void stop();
    // False once the office has gone away.
    bool officeAlive();
    // The office this bridge drives (for bounding its end).
    uno::LoSession* session() { return &session_; }

    bool acceptTopic(const QString& topic) override;
    std::optional<QByteArray> request(const QString& topic, const QByteArray& item) override;
    bool poke(const QString& topic, const QByteArray& item, const QByteArray& data) override;
    bool execute(const QString& topic, const QByteArray& command) override;
    QString refusalReason() override { return refusal_; }
    bool acceptsAtOnce(const QString& topic) override;

private:
    using Model = css::uno::Reference<css::frame::XModel>;
    using Sheet = css::uno::Reference<css::sheet::XSpreadsheet>;
    struct Book {
        Model model;
        QString name;
    };
    QList<Book> books();
    Model findBook(const QString& name);
    QString bookName(const Model& m);
    Model activeBook();
    Sheet activeSheet(const Model& m, QString* name = nullptr);
    Sheet sheetOf(const Model& m, const QString& name);
    void setActiveSheet(const Model& m, const Sheet& s);
    void activateBook(const Model& m);
    QString selectionKey(const Model& m, const QString& sheet);

    bool run(const MacroCommand& cmd);
    bool cmdSelect(const MacroCommand& cmd);
    bool cmdFormula(const MacroCommand& cmd);
    bool cmdFormatNumber(const MacroCommand& cmd);
    bool cmdInsert(const MacroCommand& cmd);
    bool cmdOpen(const MacroCommand& cmd);
    bool cmdHide(bool hide, const MacroCommand& cmd);
    bool cmdActivate(const MacroCommand& cmd);
    bool cmdActivateSheet(const MacroCommand& cmd);
    bool cmdClose(const MacroCommand& cmd);
    bool cmdRun(const MacroCommand& cmd);

    Options options_;
    uno::LoSession session_;
    Model active_;
    QHash<QString, QString> activeSheetNames_;  // book -> sheet, where the book has no view
    QHash<QString, CellBlock> selections_;      // book + sheet -> selection
    QSet<QString> hidden_;
    QString refusal_;  // why the last call was refused
    bool refuse(const QString& why) {
        refusal_ = why;
        return false;
    }
};

}  // namespace zuvo::sheet
