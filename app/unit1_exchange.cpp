// Spreadsheet upload, bulk apply of staged values and export of the group grid.
#include "app/unit1.h"

void TForm1::btnExcelUpClick() {}

void TForm1::btnApplyClick() {}

void TForm1::btnExcelDownClick() {}
