#include "SuperDialog.h"

bool TMultiInputBox::InputInteger(QWidget*, const QString&, const QString&, std::int32_t, std::int32_t, std::int32_t&) { return false; }
void TMultiInputBox::BuildDialog() {}
void TMultiInputBox::EditChange(QObject*) {}
