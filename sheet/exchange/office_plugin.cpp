// The office layer's library: the upload's read and the export through the
// office's automation object. Loaded at run time by officeLayer().
#include "sheet/exchange/office_layer.h"
#include "sheet/uno/spreadsheet_application.h"

using zuvo::uno::LoError;
using zuvo::uno::SpreadsheetApplication;

namespace zuvo::exchange {
namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

class UnoOfficeLayer final : public OfficeLayer {
public:
    OfficeOutcome readUpload(const QString& file, UploadBlock& block) override {
        SpreadsheetApplication excel;  // ends the hidden instance on every way out
        try {
            excel.create();
        } catch (const LoError& e) {
            return {OfficeOutcome::NoOffice, errorText(e)};
        }
        try {
            block = readUploadBlock(excel, file);
        } catch (const LoError& e) {
            return {OfficeOutcome::Failed, errorText(e)};
        }
        excel.quit();  // everything needed is read
        return {};
    }

    OfficeOutcome exportAndShow(const QString& path, const QStringList& captions,
                                const QList<QList<QVariant>>& rows) override {
        SpreadsheetApplication excel;  // the shared instance stays open for the user
        try {
            excel.createShared();
        } catch (const LoError& e) {
            return {OfficeOutcome::NoOffice, errorText(e)};
        }
        try {
            excel.exportXls(path, captions, rows);
            excel.addFromTemplate(path);
        } catch (const LoError& e) {
            return {OfficeOutcome::Failed, errorText(e)};
        }
        return {};
    }
};

}  // namespace
}  // namespace zuvo::exchange

extern "C" __attribute__((visibility("default"))) zuvo::exchange::OfficeLayer* zuvo_office_layer() {
    static zuvo::exchange::UnoOfficeLayer layer;
    return &layer;
}
