// The .xls reader on any bytes: it may refuse them, never crash, hang or
// read outside its buffers. The bytes go to the reader as they are, without
// a file between.

#include "SheetCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        fuzz::touchSheet(morvane::ReadXlsBytes(reinterpret_cast<const char*>(data), size, QStringLiteral("input.xls")));
    } catch (const morvane::WorkbookError&) {
    }
    return 0;
}
