#pragma once
// A streaming reader of JSON text (no DOM): the packets, the replies and the requests.

#include <QString>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace ps {

class JsonReader {
 public:
  JsonReader(const char* begin, const char* end) : begin_(begin), p_(begin), end_(end) {}

  struct Error {
    QString why;
  };

  const char* Pos() const { return p_; }
  const char* End() const { return end_; }
  void Seek(const char* p) { p_ = p; }

  void Ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Peek(char c) {
    Ws();
    return p_ < end_ && *p_ == c;
  }
  char PeekChar() {
    Ws();
    return p_ < end_ ? *p_ : '\0';
  }
  void Expect(char c) {
    Ws();
    if (p_ >= end_ || *p_ != c) Fail(QStringLiteral("esperado '%1'").arg(QLatin1Char(c)));
    ++p_;
  }
  bool Accept(char c) {
    Ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  [[noreturn]] void Fail(const QString& what) const {
    throw Error{QStringLiteral("JSON inválido na posição %1: %2.").arg(p_ - begin_).arg(what)};
  }

  // A string at the cursor. raw/rawLen give the bytes between the quotes when the string
  // has no escape (for sharing equal texts), else raw is null.
  QString String(const char** raw = nullptr, size_t* rawLen = nullptr) {
    Expect('"');
    const char* start = p_;
    unsigned char high = 0;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c < 0x20) Fail(QStringLiteral("caractere de controle em texto"));
      high |= c;
      ++p_;
    }
    if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
    if (*p_ == '"') {
      if (raw) {
        *raw = start;
        *rawLen = static_cast<size_t>(p_ - start);
      }
      ++p_;
      const qsizetype n = p_ - 1 - start;
      return (high & 0x80) ? QString::fromUtf8(start, n) : QString::fromLatin1(start, n);
    }
    if (raw) *raw = nullptr;
    std::string buf(start, p_);
    while (true) {
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      char c = *p_++;
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20)
        Fail(QStringLiteral("caractere de controle em texto"));
      if (c != '\\') {
        buf += c;
        continue;
      }
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      char e = *p_++;
      switch (e) {
        case '"':
          buf += '"';
          break;
        case '\\':
          buf += '\\';
          break;
        case '/':
          buf += '/';
          break;
        case 'b':
          buf += '\b';
          break;
        case 'f':
          buf += '\f';
          break;
        case 'n':
          buf += '\n';
          break;
        case 'r':
          buf += '\r';
          break;
        case 't':
          buf += '\t';
          break;
        case 'u': {
          char32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && p_ + 1 < end_ && p_[0] == '\\' && p_[1] == 'u') {
            p_ += 2;
            char32_t lo = Hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            else {
              AppendUtf8(buf, 0xFFFD);
              cp = lo;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          AppendUtf8(buf, cp);
          break;
        }
        default:
          Fail(QStringLiteral("escape inválido"));
      }
    }
    return QString::fromUtf8(buf.data(), static_cast<qsizetype>(buf.size()));
  }

  // A number at the cursor (JSON grammar).
  double Number() {
    const char* start = SkipNumber();
    double v = 0;
    auto res = std::from_chars(start, p_, v);
    if (res.ec != std::errc() || res.ptr != p_) Fail(QStringLiteral("número inválido"));
    return v;
  }

  void Literal(const char* word) {
    Ws();
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
      Fail(QStringLiteral("valor inválido"));
    p_ += n;
  }

  // The bytes between the quotes of the string at the cursor, checked as String reads it
  // but not built; escaped tells whether they hold an escape (String decodes them).
  std::string_view StringBytes(bool* escaped) {
    Ws();
    const char* start = p_ + 1;
    SkipString();
    const std::string_view bytes(start, static_cast<size_t>(p_ - 1 - start));
    *escaped = bytes.find('\\') != bytes.npos;
    return bytes;
  }

  // Each member of the object at the cursor: read(name) reads its value.
  template <typename F>
  void Members(F&& read) {
    Expect('{');
    if (Accept('}')) return;
    do {
      const QString name = String();
      Expect(':');
      read(name);
    } while (Accept(','));
    Expect('}');
  }

  // Each element of the array at the cursor: read() reads it.
  template <typename F>
  void Elements(F&& read) {
    Expect('[');
    if (Accept(']')) return;
    do read();
    while (Accept(','));
    Expect(']');
  }

  // Reads the value at the cursor to its end, checking it as strictly as the value readers
  // (and UTF-8 in texts) without building any of it, and tells the handler what it meets:
  // Open(object, depth) for each object or array (it may Fail to refuse the depth),
  // Name(bytes, escaped) for each member name, Close() at the end of each.
  template <typename H>
  void Walk(H& handler, int depth = 0) {
    switch (PeekChar()) {
      case '"':
        SkipString();
        return;
      case '{':
        handler.Open(true, depth);
        ++p_;
        if (!Accept('}')) {
          do {
            bool escaped = false;
            const std::string_view name = StringBytes(&escaped);
            handler.Name(name, escaped);
            Expect(':');
            Walk(handler, depth + 1);
          } while (Accept(','));
          Expect('}');
        }
        handler.Close();
        return;
      case '[':
        handler.Open(false, depth);
        ++p_;
        if (!Accept(']')) {
          do Walk(handler, depth + 1);
          while (Accept(','));
          Expect(']');
        }
        handler.Close();
        return;
      case 't':
        Literal("true");
        return;
      case 'f':
        Literal("false");
        return;
      case 'n':
        Literal("null");
        return;
      default:
        SkipNumber();
        return;
    }
  }

  // Skips any value, as Walk reads it; text nested deeper than 256 is refused.
  void Skip() {
    struct TDepthLimit {
      JsonReader& in;
      void Open(bool, int depth) const {
        if (depth >= 256) in.Fail(QStringLiteral("aninhamento excessivo"));
      }
      static void Name(std::string_view, bool) {}
      static void Close() {}
    } limit{*this};
    Walk(limit);
  }

 private:
  // The text of a number at the cursor, checked against the JSON grammar (no leading
  // zeros, digits after the point and the exponent); returns where it starts.
  const char* SkipNumber() {
    Ws();
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_ || !IsDigit(*p_)) Fail(QStringLiteral("número inválido"));
    if (*p_ == '0')
      ++p_;
    else
      Digits();
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ >= end_ || !IsDigit(*p_)) Fail(QStringLiteral("número inválido"));
      Digits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !IsDigit(*p_)) Fail(QStringLiteral("número inválido"));
      Digits();
    }
    return start;
  }
  void Digits() {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // Bytes a text holds as they are: printable ASCII but the quote and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[size_t(c)] = c != '"' && c != '\\';
    return t;
  }();

  // A string at the cursor checked as String reads it, and its UTF-8, but not built.
  void SkipString() {
    if (p_ >= end_ || *p_ != '"') Fail(QStringLiteral("esperado '\"'"));
    ++p_;
    while (true) {
      while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) Fail(QStringLiteral("caractere de controle em texto"));
      if (c >= 0x80) {
        SkipUtf8();
        continue;
      }
      ++p_;  // the backslash
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      switch (*p_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u':
          Hex4();
          break;
        default:
          Fail(QStringLiteral("escape inválido"));
      }
    }
  }
  // One multi-byte UTF-8 sequence at the cursor: no overlong form, no surrogate, at most
  // U+10FFFF.
  void SkipUtf8() {
    const unsigned char c = static_cast<unsigned char>(*p_);
    int n = 0;
    char32_t cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, least = 0x10000;
    } else {
      Fail(QStringLiteral("UTF-8 inválido em texto"));
    }
    if (end_ - p_ <= n) Fail(QStringLiteral("UTF-8 inválido em texto"));
    for (int i = 1; i <= n; ++i) {
      const unsigned char k = static_cast<unsigned char>(p_[i]);
      if ((k & 0xC0) != 0x80) Fail(QStringLiteral("UTF-8 inválido em texto"));
      cp = (cp << 6) | (k & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      Fail(QStringLiteral("UTF-8 inválido em texto"));
    p_ += n + 1;
  }
  char32_t Hex4() {
    if (end_ - p_ < 4) Fail(QStringLiteral("escape \\u incompleto"));
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char h = *p_++;
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= h - '0';
      else if (h >= 'a' && h <= 'f')
        v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        v |= h - 'A' + 10;
      else
        Fail(QStringLiteral("escape \\u inválido"));
    }
    return v;
  }
  static void AppendUtf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace ps
