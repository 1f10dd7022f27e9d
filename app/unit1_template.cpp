// Upload template written into the spreadsheet application.
#include "app/unit1.h"

void TForm1::btnExcelFormClick() {}
