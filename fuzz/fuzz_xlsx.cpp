// The .xlsx reader on any file: it may refuse the file, never crash, hang or
// read outside its buffers.

#include "SheetCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::readWorkbookInput(QStringLiteral("input.xlsx"), data, size,
                                   [](const QString& path) { return morvane::ReadXlsx(path); });
}
