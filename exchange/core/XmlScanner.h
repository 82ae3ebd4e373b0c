#pragma once
// A small pull reader for the XML parts of a workbook: UTF-8 documents read
// in pieces from a source, giving start tags (with their attributes), end
// tags and text, with names stripped of their namespace prefix. It checks
// that tags nest, at most 256 levels deep, and resolves the predefined and numeric character
// references; it skips comments and processing instructions, reads CDATA
// sections as text, and refuses a document type declaration. It is several times faster than a
// general parser on a sheet of millions of cells, which is all it is for.

#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class XmlScanner {
public:
    enum Token { StartElement, EndElement, Characters, EndDocument };

    // read(buffer, size) fills up to size bytes and returns how many; 0 at
    // the end. It may raise. `name` is used in error texts.
    using Source = std::function<qint64(char*, qint64)>;
    XmlScanner(Source source, QString name);

    // The next token; raises WorkbookError for a document that is not well formed.
    Token next();

    // The local name of the element just started or ended.
    std::string_view name() const { return name_; }
    // An attribute of the element just started, by local name; empty when missing.
    std::string value(std::string_view localName) const;
    bool hasAttribute(std::string_view localName) const;
    // Character data (references resolved, line ends as LF), valid until next().
    std::string_view text() const { return text_; }

private:
    struct Attribute {
        std::string_view name;
        std::string_view raw;
    };
    // Reads more into the buffer; the unread bytes move to its start, so
    // every view into the buffer and every offset not taken from pos_ is
    // stale afterwards. False at the end of the input.
    bool fill();
    void start();
    // Where `closing` begins, at least `from` bytes past pos_, reading more
    // as needed; each byte is searched once however often the buffer is refilled.
    size_t need(std::string_view closing, size_t from);
    [[noreturn]] void fail(const QString& problem) const;
    void decode(std::string_view raw, std::string& out) const;
    void parseStartTag(std::string_view inside);

    Source source_;
    QString partName_;
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    char* data() const { return buffer_.get(); }
    // Bytes [0, end_) are read, [pos_, end_) not yet scanned. Not a string:
    // room read into later is not written twice and not paged in before.
    std::unique_ptr<char, Free> buffer_;
    size_t capacity_ = 0;
    size_t end_ = 0;
    size_t pos_ = 0;
    bool started_ = false;
    bool eof_ = false;
    bool pendingEnd_ = false;
    bool seenRoot_ = false;
    std::string_view name_;
    std::string nameCopy_;  // the name of an element that closes itself
    std::vector<Attribute> attributes_;
    std::string_view text_;
    std::string scratch_;
    std::string stack_;            // open element names, one after the other
    std::vector<size_t> starts_;   // where each open name begins in stack_
};

}  // namespace morvane
