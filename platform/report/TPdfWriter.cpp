// The reports' own PDF writer.

#include "report/TPdfWriter.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ps::report {

namespace {

// ---- numbers and strings as PDF writes them ----------------------------------------------

// A number with at most two decimals, without trailing zeros ("12.5", "-3", "0.06"), worked
// out in whole hundredths.
void Num(std::string& out, double value) {
  // PDF has no notation for infinity or NaN, and the limit keeps the hundredfold value within a
  // long long; such values are written as 0.
  if (!std::isfinite(value) || std::abs(value) > 1e15) value = 0;
  long long hundredths = std::llround(value * 100);
  // The sign is written apart because the whole part alone would lose it: -0.5 is -50 hundredths,
  // giving the sign, then 0, then .5. A value that rounds to zero gets no sign.
  if (hundredths < 0) {
    out += '-';
    hundredths = -hundredths;
  }
  char buf[24];
  out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, hundredths / 100).ptr - buf));
  const int fraction = int(hundredths % 100);
  if (fraction == 0) return;
  out += '.';
  // The tens digit is written even when it is zero, so 6 hundredths become 0.06, while 50 drop the
  // last digit and become .5.
  out += char('0' + fraction / 10);
  if (fraction % 10) out += char('0' + fraction % 10);
}

void Int(std::string& out, long long value) {
  char buf[24];
  out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

void Nums(std::string& out, std::initializer_list<double> values) {
  for (double v : values) {
    // A space follows each number, the last one too, so an operator can be appended directly.
    Num(out, v);
    out += ' ';
  }
}

void Hex(std::string& out, unsigned value, int digits) {
  static const char* const hex = "0123456789ABCDEF";
  // The highest digit comes first and the width is fixed: 0x41 in four digits gives 0041. Bits
  // above the asked width are dropped.
  for (int i = digits - 1; i >= 0; --i) out += hex[(value >> (4 * i)) & 15];
}

// A text string of the document's information: UTF-16BE with its byte order mark, in hex.
std::string TextString(const QString& text) {
  std::string out = "<FEFF";
  for (const QChar c : text) Hex(out, c.unicode(), 4);
  out += '>';
  return out;
}

QString XmlEscaped(const QString& text) {
  return text.toHtmlEscaped();
}

// The colour as sRGB fractions.
void Rgb(std::string& out, const QColor& color, const char* op) {
  // The operator chooses what is coloured: rg sets the fill, which text uses too, and RG the
  // stroke. The two are separate in PDF's graphics state.
  const QColor c = color.toRgb();
  Nums(out, {std::round(c.redF() * 1000) / 1000, std::round(c.greenF() * 1000) / 1000,
             std::round(c.blueF() * 1000) / 1000});
  out += op;
  out += '\n';
}

std::string Deflated(const std::string& data) {
  // compressBound gives the largest size the result can have; compress2 then sets size to the real
  // one, and the string is cut to it.
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  // The fastest level: a long report's text compresses to a tenth all the same.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()),
                Z_BEST_SPEED) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// ---- TrueType tables ----------------------------------------------------------------------

quint16 U16(const QByteArray& t, qsizetype at) {
  // Reading past the end gives 0, so a missing or short table reads as zeros and the callers'
  // fallbacks take over.
  if (at + 2 > t.size()) return 0;
  return quint16((quint8(t[at]) << 8) | quint8(t[at + 1]));
}
qint16 S16(const QByteArray& t, qsizetype at) {
  return qint16(U16(t, at));
}
quint32 U32(const QByteArray& t, qsizetype at) {
  // TrueType numbers are big-endian: the high half is read first.
  return (quint32(U16(t, at)) << 16) | U16(t, at + 2);
}
void Put16(QByteArray& t, qsizetype at, quint16 v) {
  // There is no range check here; the caller makes sure the two bytes exist.
  t[at] = char(v >> 8);
  t[at + 1] = char(v & 0xff);
}
void Append32(QByteArray& t, quint32 v) {
  for (int s = 24; s >= 0; s -= 8) t += char((v >> s) & 0xff);
}
void Append16(QByteArray& t, quint16 v) {
  t += char(v >> 8);
  t += char(v & 0xff);
}
quint32 CheckSum(const QByteArray& t) {
  quint32 sum = 0;
  for (qsizetype i = 0; i < t.size(); i += 4) {
    quint32 word = 0;
    // The table is summed as big-endian 32-bit words with wrap-around, and a last partial word is
    // filled with zeros. The bytes 00 00 00 01 80 give 1 + 0x80000000 = 0x80000001.
    for (int b = 0; b < 4; ++b) word = (word << 8) | (i + b < t.size() ? quint8(t[i + b]) : 0);
    sum += word;
  }
  return sum;
}

// One embedded font: the glyphs used so far and what each reads as.
struct TFont {
  // The size of this raw font plays no part in what is embedded; Text writes the size with each
  // font selection.
  QRawFont raw;
  int number = 0;    // resource name /F<number>
  int typeZero = 0;  // object numbers
  // One flag per glyph number. Text sets them while pages are drawn, Subset adds the parts of
  // composites, and End reads them for widths and the glyph set.
  std::vector<char> used;
  std::vector<char32_t> unicode;  // what each glyph reads as; 0: nothing known
  bool trueType = false;          // glyph outlines in "glyf"; else a CFF table
  int unitsPerEm = 1000;
  int numGlyphs = 0;
  // The widths table holds longMetrics entries of four bytes, advance first; Width reads it for
  // each used glyph.
  QByteArray hmtx;
  int longMetrics = 0;

  explicit TFont(const QRawFont& font, int n) : raw(font), number(n) {
    const QByteArray maxp = raw.fontTable("maxp");
    numGlyphs = U16(maxp, 4);
    const QByteArray head = raw.fontTable("head");
    // The lower limit keeps Width and the descriptor in End from dividing by zero when the head
    // table is missing.
    unitsPerEm = std::max(16, int(U16(head, 18)));
    longMetrics = U16(raw.fontTable("hhea"), 34);
    hmtx = raw.fontTable("hmtx");
    trueType = !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty();
    // There is at least one entry even for a font that reports no glyphs, so that glyph 0 can be
    // marked.
    used.assign(size_t(std::max(numGlyphs, 1)), 0);
    unicode.assign(used.size(), 0);
  }
  // The glyph's advance in thousandths of the em.
  int Width(quint32 glyph) const {
    if (longMetrics <= 0) return 1000;
    // Glyphs past the last full entry share its advance, as in fixed-width fonts. An advance of
    // 1366 in an em of 2048 gives 667.
    const int i = int(std::min<quint32>(glyph, quint32(longMetrics - 1)));
    return int(std::lround(U16(hmtx, 4 * i) * 1000.0 / unitsPerEm));
  }
  void Use(quint32 glyph, char32_t c) {
    // A glyph number the font does not have is ignored, so the two vectors are not indexed past
    // their end.
    if (glyph >= used.size()) return;
    used[glyph] = 1;
    // The first known character stays. A glyph used for two characters therefore reads as the one
    // drawn first.
    if (unicode[glyph] == 0) unicode[glyph] = c;
  }
  QString PostScriptName() const {
    QString name = raw.familyName() + QLatin1Char('-') + raw.styleName();
    name.remove(QLatin1Char(' '));
    QString out;
    // Only printable ASCII without PDF's delimiters may stand unescaped in a name object; a family
    // name with nothing left becomes Font.
    for (const QChar c : name)
      if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("()<>[]{}/%#").contains(c))
        out += c;
    return out.isEmpty() ? QStringLiteral("Font") : out;
  }
  // The font program with only the glyphs used (and the parts of composite glyphs), every
  // glyph keeping its number; the tables a PDF reader needs.
  QByteArray Subset() {
    const QByteArray head = raw.fontTable("head");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    const bool longLoca = S16(head, 50) == 1;
    const auto offset = [&](int g) -> quint32 {
      // The short form of the table stores offsets halved, in two bytes. Entry g + 1 marks the end
      // of glyph g, so the table has one entry more than there are glyphs.
      return longLoca ? U32(loca, 4 * g) : quint32(U16(loca, 2 * g)) * 2;
    };
    // Components of composite glyphs are glyphs used too.
    std::vector<int> work;
    for (int g = 0; g < int(used.size()); ++g)
      if (used[size_t(g)]) work.push_back(g);
    used[0] = 1;  // .notdef
    // The list grows while it is worked through, so a composite made of composites is followed to
    // its end. A part already marked is not added again, which also ends any cycle.
    while (!work.empty()) {
      const int g = work.back();
      work.pop_back();
      const quint32 from = offset(g), to = offset(g + 1);
      // A glyph's header takes ten bytes, so a shorter one has no outline to look at, and one
      // reaching past the table is left alone.
      if (to <= from + 10 || to > quint32(glyf.size())) continue;
      // The header starts with the number of contours, which is negative for a composite.
      if (S16(glyf, from) >= 0) continue;  // a simple glyph
      qsizetype at = from + 10;
      for (;;) {
        const quint16 flags = U16(glyf, at);
        const quint16 part = U16(glyf, at + 2);
        if (part < used.size() && !used[part]) {
          used[part] = 1;
          work.push_back(part);
        }
        // A component is its flags and glyph number, then two offsets as words or bytes, then an
        // optional scale of 2, 4 or 8 bytes. Each length must be stepped over exactly or the next
        // component is read from the wrong place.
        at += 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008)
          at += 2;
        else if (flags & 0x0040)
          at += 4;
        else if (flags & 0x0080)
          at += 8;
        // Flag 0x20 says another component follows. The end of the glyph stops the walk too, in
        // case the flags run on.
        if (!(flags & 0x0020) || at >= to) break;
      }
    }
    QByteArray newGlyf, newLoca;
    for (int g = 0; g < numGlyphs; ++g) {
      // The start is recorded before the glyph is judged, so a dropped glyph gets the same start
      // and end, which TrueType reads as empty. This is how the others keep their numbers.
      Append32(newLoca, quint32(newGlyf.size()));
      const quint32 from = offset(g), to = offset(g + 1);
      if (!used[size_t(g)] || to <= from || to > quint32(glyf.size())) continue;
      newGlyf += glyf.mid(from, to - from);
      while (newGlyf.size() % 4) newGlyf += '\0';
    }
    Append32(newLoca, quint32(newGlyf.size()));
    QByteArray newHead = head;
    if (newHead.size() >= 54) {
      // The new offsets are written as 32-bit values whatever the font used before, so the head
      // table has to announce the long form.
      Put16(newHead, 50, 1);                        // long offsets
      for (int i = 8; i < 12; ++i) newHead[i] = 0;  // checksum adjustment
    }
    // The map sorts the tags by their bytes, the order the table directory needs for its binary
    // search.
    std::map<QByteArray, QByteArray> tables = {{"cvt ", raw.fontTable("cvt ")},
                                               {"fpgm", raw.fontTable("fpgm")},
                                               {"glyf", newGlyf},
                                               {"head", newHead},
                                               {"hhea", raw.fontTable("hhea")},
                                               {"hmtx", hmtx},
                                               {"loca", newLoca},
                                               {"maxp", raw.fontTable("maxp")},
                                               {"prep", raw.fontTable("prep")}};
    // Empty tables go before the count is taken, since the header, the directory and the first
    // offset all depend on it.
    std::erase_if(tables, [](const auto& t) { return t.second.isEmpty(); });
    const int n = int(tables.size());
    int power = 1, log2 = 0;
    // The header wants the largest power of two not above the table count. Nine tables give 8 and
    // 3, written as 128, 3 and 16.
    while (power * 2 <= n) {
      power *= 2;
      ++log2;
    }
    QByteArray out;
    Append32(out, 0x00010000);
    Append16(out, quint16(n));
    Append16(out, quint16(power * 16));
    Append16(out, quint16(log2));
    Append16(out, quint16(n * 16 - power * 16));
    // Table data starts after the 12-byte header and 16 bytes per directory entry: nine tables put
    // it at 156.
    quint32 at = quint32(12 + 16 * n);
    QByteArray body;
    for (const auto& [tag, data] : tables) {
      out += tag;
      Append32(out, CheckSum(data));
      // The offset is taken before the data is added. The length written is the unpadded one,
      // although the body is filled up to four bytes.
      Append32(out, at + quint32(body.size()));
      Append32(out, quint32(data.size()));
      body += data;
      while (body.size() % 4) body += '\0';
    }
    return out + body;
  }
};

// ---- the painter on a page: Qt's drawing as PDF path, text and image commands ------------

class TPageEngine;

// Painter device with one page's size, at 72 dots per inch so that a painter unit is a PDF point.
// It holds no drawing of its own: its engine appends to the page content in TState.
class TPageDevice : public QPaintDevice {
 public:
  TPageDevice(TPdfWriter::TState& state, const QSizeF& size);
  ~TPageDevice() override;
  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  QSizeF size_;
  std::unique_ptr<TPageEngine> engine_;
};

}  // namespace

// ---- the file -------------------------------------------------------------------------------

struct TPdfWriter::TState {
  // State shared by the drawing calls and the writing thread. The mutex guards the job queue, its
  // flags and the offsets; page content, fonts and images belong to the drawing side. The byte
  // count belongs to the writing thread until Finish has joined it.
  QString file;
  QFile out;
  bool ok = true;
  bool begun = false;
  bool ended = false;
  qint64 written = 0;
  std::vector<qint64> offsets{0};  // by object number; 0 unused
  QSizeF pageSize;                 // the whole page, points
  QPointF origin;                  // the paint area's top left on it
  int pagesObject = 0, resourcesObject = 0;
  std::vector<int> pages;
  // Text, shapes and painter drawings are appended here in drawing order; EndPage moves the whole
  // string into a stream object.
  std::string content;  // the page being drawn
  bool inText = false;
  // The text line's start on the page, while the text matrix is level.
  bool lineIdentity = false;
  double lineX = 0, lineY = 0;
  // The font, size and colour last written are remembered so that a repeated one costs no bytes.
  // They must be forgotten wherever the PDF state they mirror is reset or restored.
  const TFont* textFont = nullptr;
  double textSize = 0;
  QColor textColor;
  // Held by pointer so that a font's address stays valid when the vector grows; the map, lastFont
  // and textFont refer to it.
  std::vector<std::unique_ptr<TFont>> fonts;
  std::map<QString, TFont*> fontsByName;
  std::vector<std::pair<int, int>> images;  // resource number, object
  int imageCount = 0;

  // The file is written in order by a thread of its own, which also compresses the streams:
  // the page being drawn never waits for the last one to be packed. Objects are handed to it
  // as they are made; a few at most wait, so memory stays bounded.
  struct TJob {
    int number = 0;  // 0: bytes written as they are
    std::string head;
    std::string data;
    bool stream = false;
    bool compress = false;
  };
  std::mutex mutex;
  std::condition_variable ready, room;
  std::deque<TJob> jobs;
  bool closing = false;
  bool idle = false;      // the writing thread waits for work
  bool waitRoom = false;  // the drawing thread waits for room
  std::thread thread;

  // Hands out the next object number, the first being 1. Objects can so refer to others not
  // written yet, but each number reserved must be written before the cross-reference table is
  // made.
  int Reserve() {
    std::lock_guard lock(mutex);
    offsets.push_back(0);
    return int(offsets.size() - 1);
  }
  void Start() {
    thread = std::thread([this] { Run(); });
  }
  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      idle = true;
      // Closing does not end the loop by itself: the thread leaves only when the queue is empty
      // too, so jobs handed over before Finish are still written.
      ready.wait(lock, [this] { return closing || !jobs.empty(); });
      idle = false;
      if (jobs.empty()) return;
      TJob job = std::move(jobs.front());
      jobs.pop_front();
      // The flag is read under the lock, after the job has left the queue, so a waiting Hand finds
      // room when it is woken.
      const bool wake = waitRoom;
      lock.unlock();
      if (wake) room.notify_all();
      // Compressing and writing run without the lock; otherwise the drawing thread would stand
      // still for each object.
      Put(job);
      lock.lock();
    }
  }
  // Waits until every object handed over is in the file, and the thread has ended.
  void Finish() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    ready.notify_all();
    // The check makes a second call harmless: End and the destructor both call this, and after a
    // failed Begin there was no thread at all.
    if (thread.joinable()) thread.join();
  }
  void Hand(TJob job) {
    bool wake = false;
    {
      std::unique_lock lock(mutex);
      // The lock is held until the wait really starts, so the writing thread sees this flag set
      // only while someone waits.
      waitRoom = true;
      // With eight jobs queued the caller blocks until one is taken, so the thread must have been
      // started before.
      room.wait(lock, [this] { return jobs.size() < 8; });
      waitRoom = false;
      jobs.push_back(std::move(job));
      // A busy writing thread needs no signal, as it looks at the queue again before it sleeps.
      wake = idle;
    }
    if (wake) ready.notify_one();
  }
  void Write(const char* data, size_t size) {
    if (!ok) return;
    // After the first short write nothing more is written, and End reports the failure through ok.
    if (out.write(data, qint64(size)) != qint64(size)) ok = false;
    written += qint64(size);
  }
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  // On the writing thread.
  void Put(TJob& job) {
    if (job.number == 0) {
      Write(job.head);
      return;
    }
    if (job.stream) {
      // Compression comes before the dictionary is built, because Length has to be the size of the
      // bytes really stored.
      if (job.compress) job.data = Deflated(job.data);
      std::string dict = "<< /Length ";
      Int(dict, (long long)job.data.size());
      if (job.compress) dict += " /Filter /FlateDecode";
      if (!job.head.empty()) dict += ' ' + job.head;
      dict += " >>";
      job.head = std::move(dict);
    }
    {
      // Reserve may enlarge this vector on the drawing thread at the same moment, so even this
      // single store needs the lock. The offset is that of the object's first byte.
      std::lock_guard lock(mutex);
      offsets[size_t(job.number)] = written;
    }
    std::string head;
    Int(head, job.number);
    head += " 0 obj\n";
    Write(head);
    Write(job.head);
    if (job.stream) {
      // These explicit counts match the literals; the line ends around the data are not part of
      // the stream's Length.
      Write("\nstream\n", 8);
      Write(job.data);
      Write("\nendstream", 10);
    }
    Write("\nendobj\n", 8);
  }
  void Raw(std::string bytes) { Hand({0, std::move(bytes), {}, false, false}); }
  // Object n as dict text.
  void Object(int n, std::string dict) { Hand({n, std::move(dict), {}, false, false}); }
  // A stream object (extra: more of its dictionary), compressed unless told otherwise.
  void Stream(int n, std::string data, std::string extra = {}, bool compressed = true) {
    Hand({n, std::move(extra), std::move(data), true, compressed});
  }

  // The last font asked for, since a page asks for the same one cell after cell.
  QRawFont lastRaw;
  TFont* lastFont = nullptr;
  TFont& FontOf(const QRawFont& raw) {
    // Two raw fonts differ when their sizes do, so a new size goes on to Register, which still
    // finds the same embedded font.
    if (lastFont && raw == lastRaw) return *lastFont;
    lastRaw = raw;
    lastFont = &Register(raw);
    return *lastFont;
  }
  TFont& Register(const QRawFont& raw) {
    // The size is left out of the key on purpose: one embedded font serves all sizes of a face,
    // and weight and style keep its variants apart.
    const QString key = raw.familyName() + QLatin1Char('/') + raw.styleName() + QLatin1Char('/') +
                        QString::number(raw.weight()) + QLatin1Char('/') +
                        QString::number(int(raw.style()));
    auto it = fontsByName.find(key);
    if (it != fontsByName.end()) return *it->second;
    fonts.push_back(std::make_unique<TFont>(raw, int(fonts.size() + 1)));
    fontsByName[key] = fonts.back().get();
    return *fonts.back();
  }

  void EndText() {
    // Calling this outside a text object does nothing, so each drawing step can call it first.
    if (!inText) return;
    content += "ET\n";
    inText = false;
  }

  // Glyphs as a string of two-byte codes (the glyph numbers, Identity-H).
  void GlyphString(std::span<const quint32> glyphs) {
    content += '(';
    for (const quint32 g : glyphs)
      for (const char byte : {char((g >> 8) & 0xff), char(g & 0xff)}) {
        // A parenthesis or backslash byte would end or alter the string. Glyph 0x0028 is written
        // as a zero byte, a backslash and the parenthesis.
        if (byte == '(' || byte == ')' || byte == '\\') {
          content += '\\';
          content += byte;
        } else if (byte == '\r') {
          // PDF reads a bare carriage return inside a string as a line feed, which would turn the
          // code into another glyph's.
          content += "\\r";
        } else {
          content += byte;
        }
      }
    content += ')';
  }

  void Text(const QRawFont& raw, std::span<const quint32> glyphs, const QPointF& at,
            const QString& text, const QColor& color, const QTransform& frame) {
    if (glyphs.empty()) return;
    TFont& font = FontOf(raw);
    // One glyph per character of text (by code point) gives each its Unicode.
    const qsizetype characters = text.size() - std::count_if(text.begin(), text.end(), [](QChar c) {
                                   return c.isLowSurrogate();
                                 });
    qsizetype at16 = 0;
    for (const quint32 g : glyphs) {
      char32_t c = 0;
      if (characters == qsizetype(glyphs.size()) && at16 < text.size()) {
        c = text[at16++].unicode();
        if (QChar::isHighSurrogate(c) && at16 < text.size())
          c = QChar::surrogateToUcs4(char16_t(c), text[at16++].unicode());
      }
      font.Use(g, c);
    }
    if (!inText) {
      content += "BT\n";
      inText = true;
      // BT resets the text matrix, so the line start is forgotten as well. The font is selected
      // again because a Q in between may have restored an older one.
      textFont = nullptr;
      lineIdentity = false;
    }
    if (color != textColor) {
      Rgb(content, color, "rg");
      textColor = color;
    }
    const double size = raw.pixelSize();
    if (textFont != &font || textSize != size) {
      content += "/F";
      Int(content, font.number);
      content += ' ';
      Num(content, size);
      content += " Tf\n";
      textFont = &font;
      textSize = size;
    }
    // Upright in the page's downward y, then placed by the frame. Level text moves from the
    // last line's start, which takes fewer bytes than a whole matrix each time.
    if (frame.isIdentity()) {
      // The first level text of a text object sets a matrix that turns y over once; the glyphs
      // would stand on their heads in the page's downward y.
      if (!lineIdentity) {
        content += "1 0 0 -1 0 0 Tm ";
        lineX = lineY = 0;
        lineIdentity = true;
      }
      // The move is relative and in the flipped text space, hence the swapped y. From a line at
      // (10, 20) to one at (10, 32) it is 0 -12, which is 12 down the page.
      Nums(content, {at.x() - lineX, lineY - at.y()});
      content += "Td ";
      lineX = at.x();
      lineY = at.y();
    } else {
      // Both Qt and PDF multiply row vectors from the left, so the order is the same: flip and
      // move to the point, then the frame. The next level text must set its matrix anew.
      const QTransform m = QTransform(1, 0, 0, -1, at.x(), at.y()) * frame;
      Nums(content, {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()});
      content += "Tm ";
      lineIdentity = false;
    }
    GlyphString(glyphs);
    content += " Tj\n";
  }

  // An image drawn into rect, as an RGB image object.
  void Image(const QRectF& rect, const QImage& source) {
    if (source.isNull()) return;
    EndText();
    // This format drops any alpha channel and gives three bytes per pixel, as the image dictionary
    // announces.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    std::string pixels;
    pixels.reserve(size_t(image.width() * image.height() * 3));
    // Qt pads each scan line to four bytes while PDF expects rows without padding, so only width
    // times three bytes are taken from each row.
    for (int y = 0; y < image.height(); ++y)
      pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                    size_t(image.width() * 3));
    const int n = Reserve();
    std::string extra = "/Type /XObject /Subtype /Image /Width ";
    Int(extra, image.width());
    extra += " /Height ";
    Int(extra, image.height());
    extra += " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    Stream(n, pixels, extra);
    images.emplace_back(++imageCount, n);
    content += "q ";
    // An image fills the unit square with its top at y = 1, so the height is negated and the
    // origin put at the bottom edge. A 100 by 50 image at (10, 20) gets 100 0 0 -50 10 70, which
    // puts its top at 20.
    Nums(content, {rect.width(), 0, 0, -rect.height(), rect.left(), rect.bottom()});
    content += "cm /Im";
    Int(content, imageCount);
    content += " Do Q\n";
  }
};

namespace {

// The painter's drawing on a page, each command in a saved graphics state of its own with
// the painter's transform and clip: the chart is a few dozen of them.
class TPageEngine : public QPaintEngine {
 public:
  // Claiming all features makes QPainter pass paths, text and images on as they are, without
  // emulating what an engine says it lacks.
  explicit TPageEngine(TPdfWriter::TState& state) : QPaintEngine(AllFeatures), s_(state) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // Nothing is tracked here because each drawing method asks the painter for its current pen,
  // brush, transform and clip.
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }

  void drawPath(const QPainterPath& path) override {
    const QBrush brush = painter()->brush();
    const QPen pen = painter()->pen();
    // Alpha is only compared with zero: fully transparent drawing is left out and the rest is
    // drawn solid.
    const bool fill = brush.style() != Qt::NoBrush && brush.color().alpha() > 0;
    const bool stroke = pen.style() != Qt::NoPen && pen.color().alpha() > 0;
    if (!fill && !stroke) return;
    Begin();
    if (fill) Rgb(s_.content, BrushColor(brush), "rg");
    if (stroke) {
      Rgb(s_.content, pen.color(), "RG");
      // A cosmetic pen keeps its width whatever the transform, so the scale is divided out: at a
      // scale of 2 it is written as 0.25 and comes out as half a point.
      Num(s_.content, pen.isCosmetic() ? 0.5 / Scale() : pen.widthF());
      s_.content += " w ";
      Int(s_.content, pen.capStyle() == Qt::FlatCap ? 0 : pen.capStyle() == Qt::RoundCap ? 1 : 2);
      s_.content += " J ";
      Int(s_.content, pen.joinStyle() == Qt::RoundJoin   ? 1
                      : pen.joinStyle() == Qt::BevelJoin ? 2
                                                         : 0);
      s_.content += " j\n";
      if (pen.style() != Qt::SolidLine) {
        s_.content += '[';
        // Qt gives dashes in multiples of the pen width and PDF in user units. A pattern of 4 2
        // with a pen of width 2 becomes 8 4.
        for (const qreal d : pen.dashPattern()) Nums(s_.content, {d * std::max(pen.widthF(), 1.0)});
        s_.content += "] 0 d\n";
      }
    }
    Path(path);
    const bool evenOdd = path.fillRule() == Qt::OddEvenFill;
    // The star selects the even-odd rule. Filling and stroking use one operator, so the path is
    // written once.
    s_.content += fill && stroke ? (evenOdd ? "B*" : "B") : fill ? (evenOdd ? "f*" : "f") : "S";
    s_.content += "\nQ\n";
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (count < 2) return;
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    if (mode == PolylineMode) {
      // drawPath takes its brush from the painter, so an open line would be filled; the brush is
      // removed for this one call and then put back.
      const QBrush keep = painter()->brush();
      painter()->setBrush(Qt::NoBrush);
      drawPath(path);
      painter()->setBrush(keep);
      return;
    }
    path.closeSubpath();
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    drawPath(path);
  }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QColor color = painter()->pen().color();
    if (color.alpha() == 0 || item.text().isEmpty()) return;  // text hidden on purpose
    QFont font = item.font();
    font.setHintingPreference(QFont::PreferNoHinting);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return;
    // This looks characters up one by one without shaping, which lets Text match each glyph to its
    // character.
    const QList<quint32> glyphs = raw.glyphIndexesForString(item.text());
    s_.EndText();
    // The painter's transform and clip around the text object.
    Begin();
    // The frame is the identity because Begin has already written the painter's transform; giving
    // it here would apply it twice.
    s_.Text(raw, std::span<const quint32>(glyphs.constData(), size_t(glyphs.size())), at,
            item.text(), color, QTransform());
    s_.EndText();
    s_.content += "Q\n";
    // Q brings back the fill colour from before, so the remembered one no longer holds.
    s_.textColor = QColor();
  }
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                 Qt::ImageConversionFlags) override {
    s_.EndText();
    s_.content += "q ";
    Transform();
    // The source part is cut out in whole pixels, widened where its edges fall between them, and
    // then stretched over the target.
    s_.Image(r, image.copy(sr.toAlignedRect()));
    s_.content += "Q\n";
  }

 private:
  double Scale() const {
    const QTransform t = painter()->combinedTransform();
    // The square root of the area factor serves as one scale for both directions. The small floor
    // keeps the division in drawPath finite when the transform is flat.
    return std::max(1e-6, std::sqrt(std::abs(t.determinant())));
  }
  static QColor BrushColor(const QBrush& brush) {
    // A gradient is drawn as a flat area in the colour of its first stop.
    if (brush.gradient() && !brush.gradient()->stops().isEmpty())
      return brush.gradient()->stops().first().second;
    return brush.color();
  }
  void Transform() {
    const QTransform t = painter()->combinedTransform();
    Nums(s_.content, {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()});
    s_.content += "cm\n";
  }
  // A saved state with the painter's transform and its clip.
  void Begin() {
    s_.EndText();
    s_.content += "q\n";
    Transform();
    if (painter()->hasClipping()) {
      // The clip path is in the painter's own coordinates, so it has to come after the transform.
      // The saved state opened above confines it to this command; the matching Q is written by the
      // caller.
      Path(painter()->clipPath());
      s_.content += "W n\n";
    }
  }
  void Path(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.isMoveTo()) {
        Nums(s_.content, {e.x, e.y});
        s_.content += "m\n";
      } else if (e.isLineTo()) {
        Nums(s_.content, {e.x, e.y});
        s_.content += "l\n";
      } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
        // Qt stores a curve as three elements: the first control point, then the second and the
        // end point. All three are used at once, and the index skips the two extra ones.
        const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
        Nums(s_.content, {e.x, e.y, c2.x, c2.y, to.x, to.y});
        s_.content += "c\n";
        i += 2;
      }
    }
  }

  TPdfWriter::TState& s_;
};

TPageDevice::TPageDevice(TPdfWriter::TState& state, const QSizeF& size)
    : size_(size), engine_(std::make_unique<TPageEngine>(state)) {}
// Defined here because destroying the engine needs its complete type, which the class declaration
// above did not have yet.
TPageDevice::~TPageDevice() = default;

QPaintEngine* TPageDevice::paintEngine() const {
  return engine_.get();
}

int TPageDevice::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmWidth:
      return int(size_.width());
    case PdmHeight:
      return int(size_.height());
    case PdmWidthMM:
      // Points to millimetres: a width of 595 gives 209.
      return int(size_.width() * 25.4 / 72);
    case PdmHeightMM:
      return int(size_.height() * 25.4 / 72);
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return 72;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return int(QPaintDevice::devicePixelRatioFScale());
  }
  return 0;
}

}  // namespace

TPdfWriter::TPdfWriter(QString file) : d_(std::make_unique<TState>()) {
  d_->file = std::move(file);
}

TPdfWriter::~TPdfWriter() {
  // The thread must have ended before the file is closed and the state destroyed; destroying a
  // running std::thread would end the program.
  d_->Finish();
  // A file begun but not finished has no cross-reference table, so it is removed.
  if (d_->begun && !d_->ended) {
    d_->out.close();
    QFile::remove(d_->file);
  }
}

bool TPdfWriter::Begin(const QPageLayout& layout) {
  TState& s = *d_;
  s.out.setFileName(s.file);
  // On failure neither begun nor the thread is set, so End returns false and the destructor leaves
  // the path alone.
  if (!s.out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  s.begun = true;
  s.pageSize = layout.fullRect(QPageLayout::Point).size();
  s.origin = layout.paintRect(QPageLayout::Point).topLeft();
  s.Start();
  // The line of bytes above 127 tells transfer tools that the file is binary. The header takes 15
  // bytes, so the first object starts at offset 15.
  s.Raw(std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  // These two get numbers 1 and 2 now because each page refers to them, but they are written in
  // End, when the pages, fonts and images are all known.
  s.pagesObject = s.Reserve();
  s.resourcesObject = s.Reserve();
  return s.ok;
}

void TPdfWriter::BeginPage() {
  TState& s = *d_;
  s.content.clear();
  s.content.reserve(64 * 1024);
  s.inText = false;
  // A page starts with a fresh graphics state. An invalid colour equals no real one, so the first
  // text writes its colour.
  s.textColor = QColor();
  // From the paint area's top left with y downwards.
  s.content += "1 0 0 -1 ";
  // PDF counts y upwards from the bottom edge. With a height of 842 and a top margin of 28 the
  // origin goes to 814, and growing y moves down from there.
  Nums(s.content, {s.origin.x(), s.pageSize.height() - s.origin.y()});
  s.content += "cm\n";
}

void TPdfWriter::FillRect(const QRectF& rect, const QColor& color) {
  TState& s = *d_;
  // Path commands are not allowed inside a text object, so an open one is closed first.
  s.EndText();
  Rgb(s.content, color, "rg");
  s.textColor = color;  // the text's colour too, from here
  Nums(s.content, {rect.x(), rect.y(), rect.width(), rect.height()});
  s.content += "re f\n";
}

void TPdfWriter::Line(const QPointF& from, const QPointF& to, double width, const QColor& color) {
  TState& s = *d_;
  s.EndText();
  // This changes the stroke colour alone, so the remembered text colour still holds.
  Rgb(s.content, color, "RG");
  Num(s.content, width);
  s.content += " w ";
  Nums(s.content, {from.x(), from.y()});
  s.content += "m ";
  Nums(s.content, {to.x(), to.y()});
  s.content += "l S\n";
}

void TPdfWriter::Glyphs(const QRawFont& font, const quint32* glyphs, qsizetype count,
                        const QPointF& origin, const QString& text, const QColor& color,
                        const QTransform& frame) {
  d_->Text(font, std::span<const quint32>(glyphs, size_t(count)), origin, text, color, frame);
}

void TPdfWriter::Paint(const std::function<void(QPainter&)>& draw) {
  TState& s = *d_;
  s.EndText();
  // The device only lives for this call; what the painter draws goes into the page content at its
  // place between the other commands.
  TPageDevice device(s, s.pageSize);
  QPainter p(&device);
  draw(p);
  p.end();
  s.textColor = QColor();
}

void TPdfWriter::EndPage() {
  TState& s = *d_;
  s.EndText();
  const int contents = s.Reserve();
  // The content is moved, not copied, into the job. This call may wait when the writing thread is
  // behind.
  s.Stream(contents, std::move(s.content));
  const int page = s.Reserve();
  std::string dict = "<< /Type /Page /Parent ";
  Int(dict, s.pagesObject);
  dict += " 0 R /MediaBox [0 0 ";
  Nums(dict, {s.pageSize.width(), s.pageSize.height()});
  dict += "] /Resources ";
  Int(dict, s.resourcesObject);
  dict += " 0 R /Contents ";
  Int(dict, contents);
  dict += " 0 R >>";
  s.Object(page, dict);
  s.pages.push_back(page);
  s.content.clear();
}

bool TPdfWriter::End() {
  TState& s = *d_;
  // End is meant to run once, after the last EndPage: it stops the writing thread, and nothing can
  // be handed over afterwards.
  if (!s.begun) return false;
  // Fonts: each a composite font over its glyph numbers, with widths and Unicode.
  std::string fontList;
  // Fonts wait until now because the glyphs used are known only after the last page.
  for (const auto& f : s.fonts) {
    TFont& font = *f;
    // Six capitals from the font and its glyphs name the subset, as PDF wants them named.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(font.PostScriptName().toUtf8());
    hash.addData(QByteArrayView(font.used.data(), qsizetype(font.used.size())));
    const QByteArray digest = hash.result();
    std::string name;
    // The cast keeps the byte positive before the remainder is taken: a byte of 27 gives 1, the
    // letter B.
    for (int i = 0; i < 6; ++i) name += char('A' + quint8(digest[i]) % 26);
    name += '+' + font.PostScriptName().toStdString();

    const int typeZero = s.Reserve(), cidFont = s.Reserve(), descriptor = s.Reserve(),
              file = s.Reserve(), toUnicode = s.Reserve(), cidSet = s.Reserve();
    // Subset also marks composite parts and glyph 0 as used, so it has to run before the widths
    // and the glyph set are built from those marks. A CFF table is embedded whole.
    const QByteArray program = font.trueType ? font.Subset() : font.raw.fontTable("CFF ");
    // Length1 is the size of the font program before compression, which the stream's own Length
    // does not tell.
    s.Stream(file, program.toStdString(),
             font.trueType ? "/Length1 " + std::to_string(program.size())
                           : std::string("/Subtype /CIDFontType0C"));

    std::string widths = "[";
    std::string cmap;
    int entries = 0;
    std::string chars;
    int maxGlyph = 0;
    for (size_t g = 0; g < font.used.size(); ++g) {
      if (!font.used[g]) continue;
      maxGlyph = int(g);
      // Each glyph is listed with its own one-element array: glyph 36 with an advance of 667 gives
      // 36 [667].
      Int(widths, (long long)g);
      widths += " [";
      Int(widths, font.Width(quint32(g)));
      widths += "] ";
      const char32_t c = font.unicode[g];
      // A glyph without a known character gets a width but no Unicode entry.
      if (c == 0) continue;
      chars += '<';
      Hex(chars, unsigned(g), 4);
      chars += "> <";
      // Characters beyond the first plane are written as a UTF-16 pair: U+1F600 becomes D83DDE00.
      if (c > 0xffff) {
        Hex(chars, QChar::highSurrogate(c), 4);
        Hex(chars, QChar::lowSurrogate(c), 4);
      } else {
        Hex(chars, unsigned(c), 4);
      }
      chars += ">\n";
      // A CMap block may hold at most 100 entries, so a full one is closed here and the rest
      // follows after the loop.
      if (++entries == 100) {
        cmap += "100 beginbfchar\n" + chars + "endbfchar\n";
        chars.clear();
        entries = 0;
      }
    }
    if (entries > 0) cmap += std::to_string(entries) + " beginbfchar\n" + chars + "endbfchar\n";
    widths += ']';
    s.Stream(toUnicode,
             "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
             "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName "
             "/Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
             "<FFFF>\nendcodespacerange\n" +
                 cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    // The glyphs present in the subset, one bit each from the first.
    std::string bits(size_t(maxGlyph / 8 + 1), '\0');
    for (size_t g = 0; g <= size_t(maxGlyph); ++g)
      if (font.used[g]) bits[g / 8] = char(bits[g / 8] | (0x80 >> (g % 8)));
    s.Stream(cidSet, bits);

    const QByteArray head = font.raw.fontTable("head");
    const QByteArray hhea = font.raw.fontTable("hhea");
    const QByteArray os2 = font.raw.fontTable("OS/2");
    // Font tables count in units of the em, PDF in thousandths of it.
    const double unit = 1000.0 / font.unitsPerEm;
    const double ascent = S16(hhea, 4) * unit, descent = S16(hhea, 6) * unit;
    // The capital height exists from version 2 of the table on. An older or missing table reads as
    // a lower version, and the ascent stands in.
    const double capHeight = U16(os2, 0) >= 2 ? S16(os2, 88) * unit : ascent;
    std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [";
    Nums(d,
         {S16(head, 36) * unit, S16(head, 38) * unit, S16(head, 40) * unit, S16(head, 42) * unit});
    d += "] /ItalicAngle 0 /Ascent ";
    Num(d, ascent);
    d += " /Descent ";
    Num(d, descent);
    d += " /CapHeight ";
    Num(d, capHeight);
    d += " /StemV 80 ";
    d += font.trueType ? "/FontFile2 " : "/FontFile3 ";
    Int(d, file);
    d += " 0 R /CIDSet ";
    Int(d, cidSet);
    d += " 0 R >>";
    s.Object(descriptor, d);

    std::string c = "<< /Type /Font /Subtype ";
    c += font.trueType ? "/CIDFontType2" : "/CIDFontType0";
    c += " /BaseFont /" + name +
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/FontDescriptor ";
    Int(c, descriptor);
    c += " 0 R /DW 1000 /W " + widths;
    // Subset kept the glyph numbers, so the codes in the page text point straight at the glyphs.
    // This entry applies to TrueType outlines alone.
    if (font.trueType) c += " /CIDToGIDMap /Identity";
    c += " >>";
    s.Object(cidFont, c);

    // Identity-H takes each two-byte code as the glyph number itself, which is what GlyphString
    // writes.
    std::string t = "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                    " /Encoding /Identity-H /DescendantFonts [";
    Int(t, cidFont);
    t += " 0 R] /ToUnicode ";
    Int(t, toUnicode);
    t += " 0 R >>";
    s.Object(typeZero, t);
    fontList += "/F" + std::to_string(font.number) + ' ' + std::to_string(typeZero) + " 0 R ";
  }
  // One dictionary serves all the pages, which is why font and image numbers run through the whole
  // document.
  std::string resources = "<< /ProcSet [/PDF /Text /ImageC] /Font << " + fontList + ">>";
  if (!s.images.empty()) {
    resources += " /XObject << ";
    for (const auto& [number, object] : s.images)
      resources += "/Im" + std::to_string(number) + ' ' + std::to_string(object) + " 0 R ";
    resources += ">>";
  }
  resources += " >>";
  s.Object(s.resourcesObject, resources);

  std::string kids = "<< /Type /Pages /Kids [";
  // The order of this list is the order of the pages, as EndPage added them.
  for (const int p : s.pages) {
    Int(kids, p);
    kids += " 0 R ";
  }
  kids += "] /Count ";
  Int(kids, (long long)s.pages.size());
  kids += " >>";
  s.Object(s.pagesObject, kids);

  // What the document says of itself, in its information and in XMP (PDF/A-1b).
  const QDateTime now = QDateTime::currentDateTime();
  // In minutes, negative west of Greenwich. The sign is written apart from the absolute value:
  // -180 gives -03'00'.
  const int offset = now.offsetFromUtc() / 60;
  const QString pdfDate = QStringLiteral("D:%1%2%3'%4'")
                              .arg(now.toString(QStringLiteral("yyyyMMddHHmmss")),
                                   offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                              .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                              .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
  // Qt leaves the zone out of a local time's ISO text, so the time is first converted to one with
  // a fixed offset.
  const QString isoDate = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
  const QString producer = QStringLiteral("Previsão de Saída");
  const int info = s.Reserve();
  s.Object(info, "<< /Title " + TextString(Title) + " /Creator " + TextString(Creator) +
                     " /Producer " + TextString(producer) + " /CreationDate " +
                     TextString(pdfDate) + " /ModDate " + TextString(pdfDate) + " >>");
  // All four texts go into a single arg call, which replaces the marks in one pass. A title
  // containing %2 is thus not filled in again.
  const QString xmp =
      QStringLiteral(
          "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
          "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
          "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
          "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" xmp:CreatorTool=\"%2\" "
          "xmp:CreateDate=\"%3\" xmp:ModifyDate=\"%3\" pdf:Producer=\"%4\" pdfaid:part=\"1\" "
          "pdfaid:conformance=\"B\">\n"
          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
          "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
          .arg(XmlEscaped(Title), XmlEscaped(Creator), isoDate, XmlEscaped(producer));
  const int metadata = s.Reserve();
  // PDF/A-1 does not allow a filter on the metadata stream, so this one is written uncompressed.
  s.Stream(metadata, xmp.toUtf8().toStdString(), "/Type /Metadata /Subtype /XML", false);
  // The pages use plain device RGB; the profile in the output intent says which RGB is meant, as
  // PDF/A requires.
  const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
  const int profile = s.Reserve();
  s.Stream(profile, icc.toStdString(), "/N 3");
  const int intent = s.Reserve();
  s.Object(intent,
           "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /Info "
           "(sRGB IEC61966-2.1) /DestOutputProfile " +
               std::to_string(profile) + " 0 R >>");
  const int catalog = s.Reserve();
  s.Object(catalog, "<< /Type /Catalog /Pages " + std::to_string(s.pagesObject) +
                        " 0 R /Metadata " + std::to_string(metadata) + " 0 R /OutputIntents [" +
                        std::to_string(intent) + " 0 R] >>");

  // The byte count and the offsets are final only once the thread has ended; reading them earlier
  // would give a table pointing to wrong places.
  s.Finish();
  const qint64 xref = s.written;
  // The size counts object 0, the head of the free list, so it is one more than the highest object
  // number.
  std::string table = "xref\n0 " + std::to_string(s.offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t i = 1; i < s.offsets.size(); ++i) {
    char line[24];
    // A table entry must be exactly 20 bytes, including the space before the line feed, because
    // readers jump to entries by number. An object at offset 15 gives 0000000015.
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", (long long)s.offsets[i]);
    table += line;
  }
  QCryptographicHash id(QCryptographicHash::Md5);
  id.addData(s.file.toUtf8());
  id.addData(pdfDate.toUtf8());
  id.addData(QByteArray::number(s.written));
  // Both halves of the identifier are the same in a newly made file; a later update would change
  // the second.
  const std::string idHex = id.result().toHex().toUpper().toStdString();
  table += "trailer\n<< /Size " + std::to_string(s.offsets.size()) + " /Root " +
           std::to_string(catalog) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [<" + idHex +
           "> <" + idHex + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // Written directly, as the writing thread has ended and the queue is no longer served.
  s.Write(table);
  s.out.close();
  // Closing flushes what is still buffered, so the file's error is asked afterwards; success needs
  // both that and every earlier write.
  s.ended = s.ok && s.out.error() == QFileDevice::NoError;
  if (!s.ended) QFile::remove(s.file);
  return s.ended;
}

}  // namespace ps::report
