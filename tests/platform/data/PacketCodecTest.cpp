// The packet codec on its own: both readers (QJsonObject and text) build the same rows under
// the same fit rules and refuse with the same texts; the writers give the documented forms.

#include "QtPrint.h"

#include "common/Exceptions.h"
#include "data/PacketCodec.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

using namespace ps;
using namespace ps::dataset;

namespace {

// Runs the same packets through two decoders, one taking a parsed QJsonObject and one taking raw
// text, and requires identical rows or identical refusal messages. Outcome() turns either result
// into a single string, with Show() spelling out the stored type of the cells, so one table of
// packets and expected strings serves both decoders. The remaining tests cover the encoders, for
// whole packets and for change sets. These field specs are the declaration the packets are matched
// against.
const FieldSpecs kFields = {{"CDEMPRESA", TFieldType::ftString, 2},
                            {"NRPARCELA", TFieldType::ftInteger, 0},
                            {"VRPREV", TFieldType::ftFloat, 0},
                            {"DTPREV", TFieldType::ftDateTime, 0}};

// Lists the columns in the order of kFields, so a row written for it reads text, integer, float,
// datetime.
const char* const kDescriptors =
    R"([{"name":"CDEMPRESA","type":"string","size":2},{"name":"NRPARCELA","type":"integer"},)"
    R"({"name":"VRPREV","type":"float"},{"name":"DTPREV","type":"datetime"}])";

// The same fields in the opposite column order.
const char* const kReversed =
    R"([{"name":"DTPREV","type":"datetime"},{"name":"VRPREV","type":"float"},)"
    R"({"name":"NRPARCELA","type":"integer"},{"name":"CDEMPRESA","type":"string","size":2}])";

// The arguments are pasted in as they are, without checks. A case can therefore pass rows text
// that closes its list and adds a second "rows" member, which is how the duplicate-member cases
// are built.
QByteArray Packet(const char* rows, const char* fields = kDescriptors) {
  return QByteArray(R"({"fields":)") + fields + R"(,"rows":)" + rows + "}";
}

// Cells with their stored type: 'text', i:int, d:double, null.
QString Show(const std::vector<RowPtr>& rows) {
  QStringList out;
  for (const RowPtr& r : rows) {
    QStringList cells;
    // The type is tested before the text is taken, so an integer 2 gives i:2 and a double 2 gives
    // d:2. Comparing plain text would hide a value stored with the wrong type.
    for (const QVariant& v : r->v) {
      if (!v.isValid())
        cells << "null";
      else if (v.typeId() == QMetaType::QString)
        cells << "'" + v.toString() + "'";
      else if (v.typeId() == QMetaType::Int)
        cells << "i:" + v.toString();
      else if (v.typeId() == QMetaType::Double)
        cells << "d:" + v.toString();
      else
        cells << QString("?") + v.typeName();
    }
    out << cells.join(u' ');
  }
  // No rows give an empty string, which the table uses as the expected outcome of an empty packet.
  return out.join(QStringLiteral(" | "));
}

// The rows shown, or "refused: <message>".
template <typename Read>
QString Outcome(Read read) {
  // Only EDatabaseError counts as a refusal; another exception leaves this function and fails the
  // test.
  try {
    return Show(read());
  } catch (const EDatabaseError& e) {
    return "refused: " + e.message();
  }
}

// The outcome is UTF-8 text: either rows in the form of Show(), or the part of a refusal message
// that follows kRefused.
struct Case {
  QByteArray packet;
  const char* outcome;
};

const QString kRefused = QStringLiteral("refused: Pacote de dados recusado por cdsTeste: ");

// Row numbers in messages start at 1. An empty text decodes as null. 3e9 is a whole number but
// exceeds the 32-bit limit of 2147483647, so it is refused just as 2.5 is. With a repeated member,
// nothing may be settled at the first one: a bad first "rows" is forgiven when a good one follows,
// and rows already read must be matched to a later "fields". Thus [46001,2.5,7,"02"] becomes '02'
// i:7 d:2.5 d:46001 once the reversed descriptors arrive.
const Case kCases[] = {
    {Packet(R"([["01",3,1.5,46000.25],["02",-4,0,1]])"),
     "'01' i:3 d:1.5 d:46000.25 | '02' i:-4 d:0 d:1"},
    {Packet(R"([["",null,null,null]])"), "null null null null"},
    {Packet("[]"), ""},
    // Equal texts in a column are fine; the integer column of a float field gives doubles.
    {Packet(R"([["01",1,2,3],["01",1,2,3]])",
            R"([{"name":"CDEMPRESA","type":"string"},{"name":"NRPARCELA","type":"integer"},)"
            R"({"name":"VRPREV","type":"integer"},{"name":"DTPREV","type":"datetime"}])"),
     "'01' i:1 d:2 d:3 | '01' i:1 d:2 d:3"},
    // Columns in another order, names in another case, a column no field declares.
    {Packet(R"([[46001,"ignorado",2.5,7,"02"]])",
            R"([{"name":"dtprev","type":"datetime"},{"name":"X","type":"string"},)"
            R"({"name":"vrprev","type":"float"},{"name":"nrparcela","type":"integer"},)"
            R"({"name":"cdempresa","type":"string"}])"),
     "'02' i:7 d:2.5 d:46001"},
    {Packet(R"([["01",2.5,1,1]])"),
     "na linha 1 o valor do campo 'NRPARCELA' não é do tipo 'integer'."},
    {Packet(R"([["01",1,1,1],["01",3e9,1,1]])"),
     "na linha 2 o valor do campo 'NRPARCELA' não é do tipo 'integer'."},
    {Packet(R"([["001",1,1,1]])"), "na linha 1 o valor do campo 'CDEMPRESA' excede o tamanho 2."},
    {Packet(R"([["01",1,"1,5",1]])"),
     "na linha 1 o valor do campo 'VRPREV' não é do tipo 'float'."},
    {Packet(R"([[1,1,1,1]])"), "na linha 1 o valor do campo 'CDEMPRESA' não é do tipo 'string'."},
    {Packet(R"([["01",1,1,true]])"),
     "na linha 1 o valor do campo 'DTPREV' não é do tipo 'datetime'."},
    {Packet(R"([["01",1,1,[1]]])"),
     "na linha 1 o valor do campo 'DTPREV' não é do tipo 'datetime'."},
    {Packet(R"([["01",1,2,3],["01",1,2]])"), "a linha 2 tem 3 valores; esperados 4."},
    {Packet(R"([["01",1,2,3,4]])"), "a linha 1 tem 5 valores; esperados 4."},
    {Packet(R"([["01",1,2,3],5])"), "a linha 2 não é uma lista."},
    {Packet("[]", R"([{"name":"CDEMPRESA","type":"string"},{"name":"NRPARCELA","type":"integer"},)"
                  R"({"name":"VRPREV","type":"float"}])"),
     "o pacote não contém o campo 'DTPREV'."},
    {Packet("[]", R"([{"name":"CDEMPRESA","type":"string"},{"name":"NRPARCELA","type":"integer"},)"
                  R"({"name":"VRPREV","type":"float"},{"name":"DTPREV","type":"float"}])"),
     "o campo 'DTPREV' é do tipo 'float' no pacote, incompatível com 'datetime'."},
    {Packet("[]", R"([{"name":"CDEMPRESA","type":"string"},{"name":"NRPARCELA","type":"float"},)"
                  R"({"name":"VRPREV","type":"float"},{"name":"DTPREV","type":"datetime"}])"),
     "o campo 'NRPARCELA' é do tipo 'float' no pacote, incompatível com 'integer'."},
    {Packet("[]", R"([{"name":"CDEMPRESA","type":"blob"}])"),
     "campo 'CDEMPRESA' com tipo desconhecido 'blob'."},
    {Packet("[]", R"([{"name":"CDEMPRESA","type":"string"},{"type":"float"}])"),
     "descritor de campo 2 sem nome."},
    // Rows before their fields; a member given twice counts the last time.
    {QByteArray(R"({"rows":[["01",1,2,3]],"fields":)") + kDescriptors + "}", "'01' i:1 d:2 d:3"},
    {QByteArray(R"({"fields":)") + kDescriptors + R"(,"rows":[[46001,2.5,7,"02"]],"fields":)" +
         kReversed + "}",
     "'02' i:7 d:2.5 d:46001"},
    {QByteArray(R"({"fields":)") + kReversed + R"(,"rows":[["01",1,2,3]],"fields":)" +
         kDescriptors + "}",
     "'01' i:1 d:2 d:3"},
    {Packet(R"([[1,1,1,1]],"rows":[["01",1,2,3]])"), "'01' i:1 d:2 d:3"},
    {Packet(R"([["01",1,2,3]],"rows":[[1,1,1,1]])"),
     "na linha 1 o valor do campo 'CDEMPRESA' não é do tipo 'string'."},
    {R"({"rows":[]})", "falta a lista 'fields'."},
    {R"({"fields":[]})", "falta a lista 'rows'."},
    {Packet("{}"), "falta a lista 'rows'."},
};

// GoogleTest finds this overload through the namespace of Case and uses it to show the packet text
// when it reports a parameter.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.packet.toStdString();
}

class PacketReaders : public ::testing::TestWithParam<Case> {};

// A key occurs once in a QJsonObject, so duplicates are settled before the object reader starts.
// The text reader meets both members and has to reach the same result by itself.
TEST_P(PacketReaders, BothReadersAgree) {
  const Case& c = GetParam();
  // Rows are shown as they are; a refusal is the whole message after the common start.
  const QString expected = QString::fromUtf8(c.outcome);
  // The kind of outcome is told by its beginning. The first declared field is a string, so shown
  // rows start with a quote or with null. A refusal text added to the table must not start that
  // way, or it would be compared without the common prefix.
  const bool rowsExpected = expected.isEmpty() || expected.startsWith(u'\'') ||
                            expected.startsWith(QLatin1String("null"));
  const QString want = rowsExpected ? expected : kRefused + expected;
  QJsonParseError error;
  const QJsonObject object = QJsonDocument::fromJson(c.packet, &error).object();
  // Stops here if the packet is not valid JSON, since a typo in the table would otherwise reach
  // the object reader as an empty object.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << c.packet.toStdString();
  EXPECT_EQ(Outcome([&] { return DecodePacket(object, kFields, "cdsTeste"); }), want)
      << c.packet.toStdString();
  EXPECT_EQ(Outcome([&] { return DecodePacketText(c.packet, kFields, "cdsTeste"); }), want)
      << c.packet.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Packets, PacketReaders, ::testing::ValuesIn(kCases));

TEST(PacketReadersRefuse, WithoutFieldsOrName) {
  const QByteArray text = Packet("[]");
  const QJsonObject object = QJsonDocument::fromJson(text).object();
  const QString none = "refused: Pacote de dados recusado por cdsTeste: nenhum campo declarado.";
  // An empty field list is refused for that reason alone, although the packet is well formed and
  // has no rows.
  EXPECT_EQ(Outcome([&] { return DecodePacket(object, {}, "cdsTeste"); }), none);
  EXPECT_EQ(Outcome([&] { return DecodePacketText(text, {}, "cdsTeste"); }), none);
  // A dataset without a name is "conjunto de dados".
  const QByteArray bad = Packet("[5]");
  const QString unnamed =
      "refused: Pacote de dados recusado por conjunto de dados: a linha 1 não é uma lista.";
  EXPECT_EQ(
      Outcome([&] { return DecodePacket(QJsonDocument::fromJson(bad).object(), kFields, ""); }),
      unnamed);
  EXPECT_EQ(Outcome([&] { return DecodePacketText(bad, kFields, ""); }), unnamed);
}

TEST(PacketWriters, PacketSkipsTheRowAskedAndRoundTrips) {
  // The third row starts with an empty text, which is held as null and therefore comes back from
  // the writer as null.
  const QByteArray text = Packet(R"([["01",3,1.5,46000.25],["02",null,2,3],["",4,null,5]])");
  const std::vector<RowPtr> rows = DecodePacketText(text, kFields, "cdsTeste");
  const QJsonArray defs = EncodeFieldDefs(kFields);
  EXPECT_EQ(defs, QJsonDocument::fromJson(
                      R"([{"name":"CDEMPRESA","type":"string","size":2},)"
                      R"({"name":"NRPARCELA","type":"integer"},{"name":"VRPREV","type":"float"},)"
                      R"({"name":"DTPREV","type":"datetime"}])")
                      .array());
  // With -1 no row is left out. The argument is an index from 0, so the 1 used below drops the
  // second row, the one starting with "02".
  const QJsonObject all = EncodePacket(kFields, defs, rows, -1);
  EXPECT_EQ(Show(DecodePacket(all, kFields, "cdsTeste")), Show(rows));
  const QJsonObject skipped = EncodePacket(kFields, defs, rows, 1);
  EXPECT_EQ(skipped["rows"].toArray(),
            QJsonDocument::fromJson(R"([["01",3,1.5,46000.25],[null,4,null,5]])").array());
}

TEST(PacketWriters, ChangeSetOfEachKind) {
  std::vector<RowPtr> rows =
      DecodePacketText(Packet(R"([["01",1,10,46000],["01",2,20,46001]])"), kFields, "cds");
  ChangeLog log;
  // The row is edited in place through its shared pointer, so the old values must be copied before
  // the next line; otherwise the log would get 15.5 as the original too.
  const Values old = rows[0]->v;
  rows[0]->v[2] = 15.5;
  log.Modified(rows[0], old);
  log.Deleted(rows[1], 1);
  auto added = std::make_shared<Row>();
  // The invalid QVariant is a null cell, and the date is given as a double because that is how
  // datetime cells are stored.
  added->v = Values{QVariant(QStringLiteral("02")), QVariant(3), QVariant(), QVariant(46002.0)};
  log.Inserted(added, 1);
  const QJsonArray defs = EncodeFieldDefs(kFields);
  const QJsonObject set = EncodeChangeSet(kFields, defs, log);
  EXPECT_EQ(set["fields"].toArray(), defs);
  // Entries keep the order in which they were logged. A modify carries both the original and the
  // new values, a delete only the original, an insert only the values.
  EXPECT_EQ(set["changes"].toArray(),
            QJsonDocument::fromJson(
                R"([{"op":"modify","original":["01",1,10,46000],"values":["01",1,15.5,46000]},)"
                R"({"op":"delete","original":["01",2,20,46001]},)"
                R"({"op":"insert","values":["02",3,null,46002]}])")
                .array());
}

}  // namespace
