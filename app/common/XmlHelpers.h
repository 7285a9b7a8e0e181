#pragma once
// Element-by-element reading with QXmlStreamReader: each helper looks at the
// reader's current start element and reads it only when its name fits.
//
//   while (reader.readNextStartElement())
//     xmlhelpers::ChainedRead(reader).read("lat", lat).read("lon", lon);
//
// An element that no read of the chain matched is skipped with its children;
// one whose text did not convert is passed over.

#include "app/common/ConvertQString.h"

#include <QString>

class QByteArray;
class QDomDocument;
class QXmlStreamReader;

namespace xmlhelpers {

// Whether a document from outside may be given to a tree reader
// (QDomDocument), which recurses once per level, as its destructor does: it
// must be well-formed, without a DTD (whose entities could nest further) and
// nested at most `maxDepth` elements deep. Read as a stream, so any depth
// is safe here. `why` gets the reason of a refusal.
//
// Bytes are decoded once, as their byte-order mark or their XML declaration
// says (else UTF-8), and the check reads those characters: the stream reader
// and the tree reader each sniff an encoding of their own from bytes, and
// they do not agree on every document.
constexpr int kMaxTreeDepth = 128;
bool fitsTreeReader(const QByteArray& data, QString* why = nullptr, int maxDepth = kMaxTreeDepth);

// The characters of a document from outside, decoded as fitsTreeReader
// decodes them, for a stream reader of our own; false with the reason in
// `why` when the named encoding is unknown.
bool decodeDocument(const QByteArray& data, QString& text, QString* why = nullptr);

// fitsTreeReader, then the same decoded characters into `document`; never
// the bytes, so the tree is the one that was checked. False with the reason
// in `why` (where a document is not well-formed, "line:column:message").
bool readTree(const QByteArray& data, QDomDocument& document, QString* why = nullptr,
              int maxDepth = kMaxTreeDepth);

// When the current element is `name`: its text into `out` (a child element
// is a reader error) and true. Otherwise false, and the reader stays put.
bool readElementText(QXmlStreamReader& reader, const QString& name, QString& out);

// readElementText, then convertQString for T; `out` changes only on success.
template <typename T> bool readElement(QXmlStreamReader& reader, const QString& name, T& out) {
  QString text;
  if (!readElementText(reader, name, text))
    return false;
  const boost::optional<T> value = convertQString<T>(text);
  if (!value)
    return false;
  out = *value;
  return true;
}

class ChainedRead {
public:
  explicit ChainedRead(QXmlStreamReader& reader) : m_reader(reader) {}
  // Skips the element when nothing matched and skipping is on.
  ~ChainedRead();
  ChainedRead(const ChainedRead&) = delete;
  ChainedRead& operator=(const ChainedRead&) = delete;

  template <typename T> ChainedRead& read(const QString& name, T& out) {
    if (!m_matched && readElement(m_reader, name, out))
      m_matched = true;
    return *this;
  }

  bool matched() const { return m_matched; }
  // For callers that read an unmatched element themselves.
  void setSkipUnmatched(bool skip) { m_skipUnmatched = skip; }
  void skipElement();

private:
  bool m_matched = false;
  bool m_skipUnmatched = true;
  QXmlStreamReader& m_reader;
};

} // namespace xmlhelpers
