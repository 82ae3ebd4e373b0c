// The .xls reader on any file: it may refuse the file, never crash, hang or
// read outside its buffers.

#include "FuzzSupport.h"
#include "SheetCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("input.xls"), data, size);
    try {
        fuzz::touchSheet(morvane::ReadXls(path));
    } catch (const morvane::WorkbookError&) {
    }
    return 0;
}
