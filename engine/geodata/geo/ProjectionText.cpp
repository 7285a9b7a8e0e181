/*
 * Checks PROJ.4 and WKT texts by walking over them once from the front, and answers an empty
 * string or the first problem found. The PROJ.4 check is a single loop over parameters. The WKT
 * check limits the length first and then runs a recursive-descent reader whose methods share one
 * cursor: each moves it past what it accepts, and a false answer ends the whole descent. Neither
 * check knows any keyword or parameter name; only the form counts.
 */
#include "engine/geodata/geo/ProjectionText.h"

#include <cstring>

namespace projection_text {

namespace {

// These plain ASCII comparisons do not depend on the locale, and bytes above 127, negative where
// char is signed, belong to no class.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isKeyChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
// strchr also finds the terminating zero of its list, so without the test for '\0' a zero byte
// inside a std::string would pass as a value character.
bool isValueChar(char c) { return isKeyChar(c) || (c != '\0' && std::strchr(".,:;+-/@", c) != nullptr); }

// A recursive-descent reader of one WKT element.
class WktReader {
public:
  explicit WktReader(const char* text) : m_at(text) {}

  std::string read() {
    skipSpace();
    if (!element(1))
      return m_problem;
    skipSpace();
    if (*m_at != '\0')
      return "text after the end of the WKT element";
    return std::string();
  }

private:
  bool fail(const char* problem) {
    if (m_problem.empty())
      m_problem = problem;
    return false;
  }
  void skipSpace() {
    while (isSpace(*m_at))
      ++m_at;
  }
  bool keyword() {
    if (!isLetter(*m_at) && *m_at != '_')
      return fail("a WKT keyword expected");
    while (isKeyChar(*m_at))
      ++m_at;
    return true;
  }
  // The outermost element has depth 1, so A[B[1]] reaches 2. The limit bounds the recursion and
  // with it the stack use. At least one item is required, and one after each comma: A[] and A[1,]
  // both fail in item().
  bool element(std::size_t depth) {
    if (depth > kMaxWktDepth)
      return fail("WKT nested too deep");
    if (!keyword())
      return false;
    skipSpace();
    const char open = *m_at;
    if (open != '[' && open != '(')
      return fail("a WKT keyword without its bracket");
    // The closing bracket must be of the kind that opened this element, so A[1) is refused.
    const char close = open == '[' ? ']' : ')';
    ++m_at;
    for (;;) {
      skipSpace();
      if (!item(depth))
        return false;
      skipSpace();
      if (*m_at == ',') {
        ++m_at;
        continue;
      }
      if (*m_at == close) {
        ++m_at;
        return true;
      }
      return fail("a WKT item without a comma or the closing bracket after it");
    }
  }
  bool item(std::size_t depth) {
    const char c = *m_at;
    if (c == '"')
      return quoted();
    if (isDigit(c) || c == '-' || c == '+' || c == '.')
      return number();
    if (isLetter(c) || c == '_') {
      // Whether a keyword stands alone or opens an element shows only after it. The cursor
      // therefore goes back to the start and element() reads the keyword again; nothing else is
      // read twice.
      const char* start = m_at;
      keyword();
      skipSpace();
      if (*m_at != '[' && *m_at != '(')
        return true;  // a bare keyword such as an axis direction
      m_at = start;
      return element(depth + 1);
    }
    return fail("an unexpected character in a WKT text");
  }
  bool quoted() {
    ++m_at;
    for (;;) {
      if (*m_at == '\0')
        return fail("an unterminated quoted WKT text");
      if (*m_at == '"') {
        // Two quotes in a row stand for one inside the text, so both are skipped. Looking one
        // character ahead is within bounds because the current one is not the terminator.
        if (m_at[1] != '"') {
          ++m_at;
          return true;
        }
        ++m_at;
      }
      ++m_at;
    }
  }
  // Digits on either side of the point are enough: .5 and 5. pass, while a lone sign or point
  // fails. In 12abc the cursor stops after 12, and element() then misses the comma or bracket.
  bool number() {
    if (*m_at == '-' || *m_at == '+')
      ++m_at;
    bool digits = false;
    while (isDigit(*m_at)) {
      ++m_at;
      digits = true;
    }
    if (*m_at == '.') {
      ++m_at;
      while (isDigit(*m_at)) {
        ++m_at;
        digits = true;
      }
    }
    if (!digits)
      return fail("a malformed WKT number");
    if (*m_at == 'e' || *m_at == 'E') {
      ++m_at;
      if (*m_at == '-' || *m_at == '+')
        ++m_at;
      if (!isDigit(*m_at))
        return fail("a malformed WKT number");
      while (isDigit(*m_at))
        ++m_at;
    }
    return true;
  }

  const char* m_at;
  std::string m_problem;
};

} // namespace

std::string proj4Problem(const std::string& text) {
  if (text.size() > kMaxProj4Bytes)
    return "a PROJ.4 text longer than " + std::to_string(kMaxProj4Bytes) + " bytes";
  std::size_t parameters = 0;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && isSpace(text[at]))
      ++at;
    if (at == text.size())
      break;
    if (++parameters > kMaxProj4Parameters)
      return "a PROJ.4 text of more than " + std::to_string(kMaxProj4Parameters) + " parameters";
    if (text[at] == '+')
      ++at;
    const std::size_t key = at;
    while (at < text.size() && isKeyChar(text[at]))
      ++at;
    if (at == key)
      return "a PROJ.4 parameter without a name";
    if (at < text.size() && text[at] == '=') {
      const std::size_t value = ++at;
      while (at < text.size() && isValueChar(text[at]))
        ++at;
      if (at == value)
        return "a PROJ.4 parameter with an empty value";
    }
    // A parameter must end at white space or the end of the text. Thus +a+b is refused, whereas
    // +a=1+b passes as one parameter, since a plus sign may be part of a value.
    if (at < text.size() && !isSpace(text[at]))
      return "an unexpected character in a PROJ.4 text";
  }
  return std::string();
}

std::string wktProblem(const char* text) {
  if (!text)
    return "no WKT text";
  // Counting stops one byte past the limit, which is enough to tell that a text is too long
  // without running through all of it.
  const std::size_t length = strnlen(text, kMaxWktBytes + 1);
  if (length > kMaxWktBytes)
    return "a WKT text longer than " + std::to_string(kMaxWktBytes) + " bytes";
  return WktReader(text).read();
}

} // namespace projection_text
