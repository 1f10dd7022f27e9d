#pragma once
// The office layer: what the window and zuvo-apply ask of the spreadsheet
// application. It lives in a library of its own (libzuvo_office.so) that is
// loaded at run time when an exchange feature is first used, so the programs
// start and work on a machine without the office; only the spreadsheet
// features need it.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "sheet/exchange/upload_workbook.h"

namespace zuvo::exchange {

// How a call of the office layer ended.
struct OfficeOutcome {
    enum Status { Done, NoOffice, Failed };
    Status status = Done;
    QString error;  // NoOffice: why the office cannot be used; Failed: the office's reason
};

class OfficeLayer {
public:
    virtual ~OfficeLayer() = default;
    // The upload's read: the active sheet of `file` through a hidden instance
    // of our own, which ends before the call returns. NoOffice when the
    // office cannot be started or reached.
    virtual OfficeOutcome readUpload(const QString& file, UploadBlock& block) = 0;
    // The export: captions and rows stored as a BIFF8 .xls at `path`, then a
    // new workbook made from it shown in the program-wide instance (started
    // when it is not running; it stays open for the user).
    virtual OfficeOutcome exportAndShow(const QString& path, const QStringList& captions,
                                        const QList<QList<QVariant>>& rows) = 0;
};

// The office layer, loaded on the first call (later calls give the same
// one); null when the library cannot be loaded, with the loader's reason in
// `why`. Looked for in ZUVO_OFFICE_MODULE when set, else beside the program,
// else in the installed library folder (../lib/zuvohr from the program).
OfficeLayer* officeLayer(QString* why = nullptr);

// The file name of the library and the entry point it offers.
inline constexpr char kOfficeModuleName[] = "libzuvo_office.so";
inline constexpr char kOfficeEntryPoint[] = "zuvo_office_layer";

}  // namespace zuvo::exchange
