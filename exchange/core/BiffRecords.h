#pragma once
// The record types of .xls workbooks (BIFF) that our writer and reader use.
// A record is its type (2 bytes), its body's length (2 bytes) and its body;
// a body longer than 8,224 bytes goes on in CONTINUE records.

#include <cstdint>

namespace morvane::biff {

// Beginning and end of a substream (the workbook globals, a sheet). The BOF
// types of Excel 2.x, 3.0 and 4.0 come before the one of Excel 5.0 and later.
constexpr uint16_t kBof2 = 0x0009;
constexpr uint16_t kBof3 = 0x0209;
constexpr uint16_t kBof4 = 0x0409;
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;

// Workbook globals.
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;

// A sheet.
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kMulBlank = 0x00BE;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;

constexpr int kMaxRecordData = 8224;  // longest record body

}  // namespace morvane::biff
