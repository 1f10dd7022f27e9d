// Saving and retiring code groups and code values.
#include "app/unit1.h"

void TForm1::btnSaveClick() {}

void TForm1::edtIdKeyPress(QObject*, QChar&) {}

void TForm1::btnSaveValueClick() {}
