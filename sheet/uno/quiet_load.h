#pragma once
// Loading outside files into the office without any dialog: the file type is
// detected first (only spreadsheets are loaded), an interaction handler
// declines every question the office would ask, macros follow the office's
// own security settings and are never confirmed, and failures come back as
// plain reasons (the file name, "password-protected", "not a spreadsheet"),
// never the office's internal messages.
#include <QString>

#include "sheet/uno/package_check.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "sheet/uno/lo_session.h"

namespace zuvo::uno {

// Why a quiet load was refused.
enum class LoadRefusal {
    None,
    Missing,         // no such file, or a relative path
    NotSpreadsheet,  // the detected type is not a spreadsheet
    Password,        // the file asks for a password
    Unreadable,      // damaged, unknown, or the text is in no supported encoding
    OfficeGone,      // the office ended during the load
};

struct QuietLoadError : LoError {
    QuietLoadError(LoadRefusal why, const QString& message)
        : LoError(message.toStdString()), reason(why) {}
    LoadRefusal reason;
};

struct QuietLoadOptions {
    bool hidden = true;
    bool readOnly = false;
    // true: macros never run (reading a workbook's cells); false: the office's
    // configured macro security decides, without asking anybody.
    bool noMacros = true;
    // When given: each sheet's first formula cell whose file holds no stored
    // result and how many sheets there are (.xlsx, .ods, .fods), found
    // before the office reads the file.
    WorkbookFacts* facts = nullptr;
    // Loaded hidden also when the file is known to hold one sheet (a text
    // file, or `facts` say so): then there is no other sheet to be the
    // active one, and a load without a view of its own costs far less.
    bool hiddenWhenOneSheet = false;
    // Plain text is read only from a file named .csv: text under another
    // name (a workbook's, say) is refused as no spreadsheet.
    bool textOnlyFromCsv = false;
};

// The type the office detects for the file ("calc8", "MS Excel 97", ...),
// empty when it recognises none. Never shows a dialog.
QString detectedType(const css::uno::Reference<css::uno::XComponentContext>& ctx, const QString& path,
                     bool* askedForPassword = nullptr);
// The detected type is one Calc loads as a spreadsheet.
bool isSpreadsheetType(const css::uno::Reference<css::uno::XComponentContext>& ctx, const QString& type);

// Loads an absolute path as a spreadsheet document without interaction.
// Throws QuietLoadError with a plain Korean message naming the file.
css::uno::Reference<css::lang::XComponent> loadSpreadsheetQuietly(LoSession& session, const QString& path,
                                                                   const QuietLoadOptions& options);

// Inside a catch block: a plain text for the office failure being handled,
// "the spreadsheet application ended" when the connection to it is gone,
// else `fallback`.
QString plainOfficeFailure(const QString& fallback);

}  // namespace zuvo::uno
