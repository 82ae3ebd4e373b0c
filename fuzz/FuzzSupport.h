#pragma once
// Shared by the fuzz harnesses: a scratch folder of the process's own and the
// input written to a file there, for readers that take a path.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// A fresh folder under the temporary folder, made once per process and
// removed at exit.
const QString& scratchFolder();

// Writes data to name inside the scratch folder and returns its path.
QString writeInput(const QString& name, const uint8_t* data, size_t size);

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Empties a folder (files only; the harnesses make no sub-folders).
void emptyFolder(const QString& folder);

// Stops the process with a message: a property the harness checks failed.
[[noreturn]] void fail(const char* what, const QString& detail = QString());


}  // namespace fuzz

// Every harness starts with the application object Qt wants for files and
// text codecs, and the fonts (defined once, in FuzzSupport.cpp).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
