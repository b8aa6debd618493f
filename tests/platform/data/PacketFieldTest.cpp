// Packet round trips and refusals; field values, texts, masks, formats and handlers.

#include "TestSupport.h"

#include "common/MaskUtils.h"
#include "data/DataUtils.h"

using namespace pstest;

namespace {

// Loads packets into client datasets, as objects and as JSON text, and checks that an accepted one
// reads back unchanged in content while a refused one leaves the dataset as it was.
// ExpectRefused() compares the data, the position, the state and the event log around a failed
// load. The second fixture, Fields, keeps one record in insertion and checks how values turn into
// texts and back, with masks, formats, handlers and the read-only flag.
class Packets : public EntryDataSet {
 protected:
  void SetUp() override {
    EntryDataSet::SetUp();
    // Standing on row 2 makes a refused load that resets the position visible, since a successful
    // load ends on row 1. The move logs events of its own, so the log is emptied afterwards.
    ds.Next();
    ev.Take();
  }
  // The text is matched as a part of the message, so callers pass just the piece that identifies
  // the reason.
  void ExpectRefused(const QJsonObject& packet, const char* part) {
    const QJsonObject before = ds.DataPacket();
    try {
      ds.LoadFromPacket(packet);
      // This failure does not stop the function, so the checks after the try block still run and
      // show what the accepted packet changed.
      ADD_FAILURE() << "accepted: " << part;
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(part)))
          << e.message().toStdString() << " / " << part;
    }
    EXPECT_EQ(ds.DataPacket(), before);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(ev.Take().isEmpty());
  }
};

}  // namespace

TEST_F(Packets, RoundTrip) {
  QJsonObject p = ds.DataPacket();
  EXPECT_EQ(p, ThreeRows());
  TClientDataSet other("o");
  DeclareEntry(other);
  // Goes through real JSON text rather than handing the object over, so number formatting and
  // escaping are part of the round trip.
  other.LoadFromPacket(QJsonDocument::fromJson(QJsonDocument(p).toJson()).object());
  EXPECT_EQ(other.DataPacket(), p);
  // Nulls and odd text survive.
  ds.Edit();
  ds.FieldByName("CDFORNECED").SetValue("ção\"\\/");
  ds.FieldByName("DTPREVSAIDA").Clear();
  ds.Post();
  other.LoadFromPacket(QJsonDocument::fromJson(QJsonDocument(ds.DataPacket()).toJson()).object());
  EXPECT_EQ(other.DataPacket(), ds.DataPacket());
  // The edit was made on row 2, where SetUp left the cursor, while a load starts on row 1.
  other.SetRecNo(2);
  EXPECT_TRUE(other.FieldByName("DTPREVSAIDA").IsNull());
  EXPECT_EQ(other.FieldByName("CDFORNECED").AsString(), "ção\"\\/");
}

TEST_F(Packets, DataPacketHoldsPostedRowsOnly) {
  ds.Insert();
  ds.FieldByName("CDFORNECED").SetValue("N");
  // The row being inserted is not counted: three posted rows remain three. The edit further down
  // likewise leaves the old value in the packet until it is posted.
  EXPECT_EQ(ds.DataPacket()["rows"].toArray().size(), 3);
  ds.Cancel();
  ds.Edit();
  ds.FieldByName("VRPREVSAIDA").SetAsFloat(1);
  EXPECT_EQ(ds.DataPacket(), ThreeRows());
}

TEST_F(Packets, ExtraFieldsOrderAndCaseAreAccepted) {
  QJsonArray fields{QJsonObject{{"name", "extra"}, {"type", "string"}, {"size", 5}},
                    QJsonObject{{"name", "vrprevsaida"}, {"type", "integer"}},
                    QJsonObject{{"name", "DtPrevSaida"}, {"type", "datetime"}},
                    QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                    QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}}};
  // Values follow the descriptors by name, ignoring case: "x" is dropped because no field declares
  // it, and 7, 46000, "F", "01" end up as "01", "F", 46000, 7.
  ds.LoadFromPacket(Packet(fields, One(QJsonArray{"x", 7, 46000, "F", "01"})));
  EXPECT_EQ(ds.DataPacket(), Packet(EntryFields(), One(QJsonArray{"01", "F", 46000, 7})));
  // The packet calls the column integer, but the declared field is a float and decides the stored
  // type.
  EXPECT_EQ(ds.FieldByName("VRPREVSAIDA").Value().typeId(), QMetaType::Double);
}

TEST_F(Packets, Refusals) {
  QJsonArray missing = EntryFields();
  // The row below is shortened to three values as well, so its length agrees with the descriptors
  // and the missing field is the only reason left to refuse.
  missing.removeAt(2);
  ExpectRefused(Packet(missing, One(QJsonArray{"01", "A", 1})), "não contém o campo 'DTPREVSAIDA'");

  QJsonArray wrongType = EntryFields();
  wrongType[3] = QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "string"}};
  // With no rows at all, the refusal can come only from comparing descriptors with declared
  // fields.
  ExpectRefused(Packet(wrongType, {}), "incompatível");
  QJsonArray dateAsFloat = EntryFields();
  // Both types travel as numbers in JSON, yet a float column is not accepted for a datetime field.
  dateAsFloat[2] = QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "float"}};
  ExpectRefused(Packet(dateAsFloat, {}), "incompatível");
  QJsonArray unknown = EntryFields();
  unknown[2] = QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "date"}};
  ExpectRefused(Packet(unknown, {}), "tipo desconhecido");

  ExpectRefused(Packet(EntryFields(), {EntryRow("A", 1, 2), QJsonArray{"01", "B", 3}}),
                "a linha 2 tem 3 valores");
  ExpectRefused(Packet(EntryFields(), One(QJsonArray{"01", "B", "01/01/2024", 3})), "DTPREVSAIDA");
  ExpectRefused(Packet(EntryFields(), One(QJsonArray{"01", 5, 1, 3})), "CDFORNECED");
  ExpectRefused(Packet(EntryFields(), One(QJsonArray{"001", "A", 1, 3})), "excede o tamanho 2");
  ExpectRefused(Packet(EntryFields(), {"not a row"}), "a linha 1 não é uma lista");
  ExpectRefused(QJsonObject{{"rows", QJsonArray{}}}, "fields");
  ExpectRefused(QJsonObject{{"fields", EntryFields()}}, "rows");

  // A dataset that was never open must stay closed after a refused load. 1.5 is not whole and 1e12
  // does not fit in 32 bits, while a null is fine in an integer column.
  TClientDataSet ints("i");
  ints.AddField("N", TFieldType::ftInteger);
  QJsonArray f{QJsonObject{{"name", "N"}, {"type", "integer"}}};
  EXPECT_THROW(ints.LoadFromPacket(Packet(f, One(QJsonArray{1.5}))), EDatabaseError);
  EXPECT_THROW(ints.LoadFromPacket(Packet(f, One(QJsonArray{1e12}))), EDatabaseError);
  EXPECT_FALSE(ints.Active());
  ints.LoadFromPacket(Packet(f, {QJsonArray{42}, QJsonArray{QJsonValue::Null}}));
  EXPECT_EQ(ints.FieldByName("N").AsInteger(), 42);
}

TEST_F(Packets, ChangeLogIsDroppedByALoad) {
  ds.Edit();
  ds.FieldByName("VRPREVSAIDA").SetAsFloat(1);
  ds.Post();
  ASSERT_EQ(ds.ChangeCount(), 1);
  ds.LoadFromPacket(ThreeRows());
  EXPECT_EQ(ds.ChangeCount(), 0);
  // Has nothing to undo now. Had the old entry survived the load, this call would try to revert a
  // change that the new rows never had.
  ds.CancelUpdates();
  EXPECT_EQ(ds.DataPacket(), ThreeRows());
}

// ---------------------------------------------------------------------------------------

namespace {

// The dataset is created empty and left on an appended record, so a test can write to fields at
// once without calling Edit().
class Fields : public ::testing::Test {
 protected:
  TClientDataSet ds{"cdsFornData"};
  void SetUp() override {
    DeclareEntry(ds);
    ds.AddField("NRINSJURFORN", TFieldType::ftString, 20);
    ds.AddField("IDTPIJURFORN", TFieldType::ftString, 1);
    ds.AddField("CT", TFieldType::ftInteger);
    ds.CreateDataSet();
    ds.Append();
  }
  TField& F(const char* n) { return ds.FieldByName(n); }
};

}  // namespace

TEST_F(Fields, FloatTextsPtBr) {
  // One value has three texts: DisplayText() groups thousands and shows two decimals, Text() is
  // for editing and has no grouping, and AsString() is the raw form with a decimal point.
  F("VRPREVSAIDA").SetText("1234,56");
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 1234.56);
  EXPECT_EQ(F("VRPREVSAIDA").DisplayText(), "1.234,56");
  EXPECT_EQ(F("VRPREVSAIDA").Text(), "1234,56");
  EXPECT_EQ(F("VRPREVSAIDA").AsString(), "1234.56");
  // The dot is a thousands separator in typed text, so "1.234,5" is 1234.5. SetAsString() further
  // down takes the raw form, where the dot in "10.5" is the decimal point.
  F("VRPREVSAIDA").SetText("1.234,5");
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 1234.5);
  EXPECT_EQ(F("VRPREVSAIDA").DisplayText(), "1.234,50");
  F("VRPREVSAIDA").SetText("");
  EXPECT_TRUE(F("VRPREVSAIDA").IsNull());
  EXPECT_EQ(F("VRPREVSAIDA").DisplayText(), "");
  // A null reads as 0, so only IsNull() tells an empty field from a real zero.
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 0);
  EXPECT_THROW(F("VRPREVSAIDA").SetText("12a"), EDatabaseError);
  F("VRPREVSAIDA").SetAsString("10.5");  // raw form
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10.5);
}

TEST_F(Fields, IntegerAndConversions) {
  F("CT").SetText("1.234");
  EXPECT_EQ(F("CT").AsInteger(), 1234);
  // Halves are rounded up here: 2.5 gives 3, where rounding to the nearest even number would give
  // 2. Reading a float field as an integer follows the same rule.
  F("CT").SetAsFloat(2.5);
  EXPECT_EQ(F("CT").AsInteger(), 3);
  EXPECT_THROW(F("CT").SetText("1,5"), EDatabaseError);
  F("VRPREVSAIDA").SetAsFloat(2.5);
  EXPECT_EQ(F("VRPREVSAIDA").AsInteger(), 3);
  F("CDFORNECED").SetAsFloat(12.5);
  EXPECT_EQ(F("CDFORNECED").AsString(), "12.5");
  EXPECT_EQ(F("CDFORNECED").AsFloat(), 12.5);
}

TEST_F(Fields, DateTexts) {
  TField& d = F("DTPREVSAIDA");
  d.SetText("29/02/2024");
  // Dates are day numbers counted from 30/12/1899. 01/01/2024 is 45292, and 59 days later comes
  // 29/02/2024, day 45351.
  EXPECT_EQ(d.AsDateTime(), 45351);
  EXPECT_EQ(d.Text(), "29/02/2024");
  EXPECT_EQ(d.DisplayText(), "29/02/2024");
  EXPECT_EQ(d.AsString(), "29/02/2024");
  // A mask in which nothing was typed counts as empty, not as a bad date.
  d.SetText("__/__/____");
  EXPECT_TRUE(d.IsNull());
  EXPECT_THROW(d.SetText("31/02/2024"), EDatabaseError);
  d.SetValue(QDate(2024, 3, 1));
  EXPECT_EQ(d.AsDateTime(), 45352);
  d.SetAsString("01/03/2024");
  EXPECT_EQ(d.AsDateTime(), 45352);
  d.DisplayFormat = "dd/mm/yy";
  EXPECT_EQ(d.DisplayText(), "01/03/24");
  d.DisplayFormat = "dddd";
  EXPECT_EQ(d.DisplayText(), "sexta-feira");
  // Minutes are written nn because mm is the month. The fraction .75 is three quarters of a day,
  // hence 18:00.
  d.DisplayFormat = "dd/mm/yyyy hh:nn";
  d.SetAsDateTime(45352.75);
  EXPECT_EQ(d.DisplayText(), "01/03/2024 18:00");
}

TEST_F(Fields, DateSetTextRule) {
  TField& d = F("DTPREVSAIDA");
  d.DisplayLabel = "Data";
  DateSetText(d, "15/05/2024");
  EXPECT_EQ(d.AsDateTime(), DateToOle(QDate(2024, 5, 15)));
  DateSetText(d, "  /  /    ");
  EXPECT_TRUE(d.IsNull());
  // Unlike SetText(), which throws for this date, DateSetText() stores a negative value as a
  // marker and keeps the typed text for Text() and DisplayText().
  DateSetText(d, "31/02/2024");
  EXPECT_LT(d.AsDateTime(), 0);       // the screens' "unreadable" test
  EXPECT_EQ(d.Text(), "31/02/2024");  // and their message quotes it as typed
  EXPECT_EQ(d.DisplayText(), "31/02/2024");
  DateSetText(d, "12/05/");
  EXPECT_LT(d.AsDateTime(), 0);
  EXPECT_EQ(d.Text(), "12/05/");
  d.SetAsDateTime(45000);  // a new value forgets the typed text
  EXPECT_EQ(d.Text(), FormatDateBR(45000));
  // A real date before 30/12/1899 has a negative day number too, so the sign alone does not
  // separate it from an unreadable text.
  DateSetText(d, "01/01/1800");  // readable but before day 0
  EXPECT_LT(d.AsDateTime(), 0);
  EXPECT_EQ(d.Text(), "01/01/1800");
  DateSetText(d, "");
  EXPECT_TRUE(d.IsNull());
  DateSetText(d, "abc");
  // Cancel drops the record that holds the typed text, and the appended one must start without it,
  // although the field object is the same.
  ds.Cancel();
  ds.Append();
  EXPECT_EQ(F("DTPREVSAIDA").Text(), "");  // the typed text does not outlive the edit
  // As a set-text handler.
  d.OnSetText = [](TField& f, const QString& t) { DateSetText(f, t); };
  d.SetText("xx/yy");
  EXPECT_LT(d.AsDateTime(), 0);
}

TEST_F(Fields, GetAndSetTextHandlers) {
  TField& tax = F("NRINSJURFORN");
  QList<bool> flags;
  // The handler gets true for DisplayText() and false for Text(). It reads the value through
  // AsString(), which does not go through the handler; asking for Text() here would call it again.
  tax.OnGetText = [&](TField& f, QString& text, bool display) {
    flags << display;
    text =
        FormatMaskText(PictPess(f.DataSet().FieldByName("IDTPIJURFORN").AsString()), f.AsString());
  };
  F("IDTPIJURFORN").SetValue("J");
  tax.SetValue("12345678000190");
  EXPECT_EQ(tax.DisplayText(), "12.345.678/0001-90");
  EXPECT_EQ(tax.Text(), "12.345.678/0001-90");
  EXPECT_EQ(flags, (QList<bool>{true, false}));
  EXPECT_EQ(tax.AsString(), "12345678000190");  // never changes the stored value
  QStringList seen;
  // With a handler set, storing the value is the handler's job. Its SetValue() does not lead back
  // into it, as the single entry in the list shows.
  F("CDFORNECED").OnSetText = [&](TField& f, const QString& t) {
    seen << t;
    f.SetValue(t.toUpper());
  };
  F("CDFORNECED").SetText("abc");
  EXPECT_EQ(seen, QStringList{"abc"});
  EXPECT_EQ(F("CDFORNECED").AsString(), "ABC");
}

TEST_F(Fields, EditMaskOnTextFields) {
  TField& tax = F("NRINSJURFORN");
  // The mask's punctuation is removed on the way in and added again only for display; Text() gives
  // the bare digits. Input with nothing but punctuation and blanks becomes null.
  tax.EditMask = PictPess("F");
  tax.SetText("123.456.789-01");  // what a masked editor hands over
  EXPECT_EQ(tax.AsString(), "12345678901");
  EXPECT_EQ(tax.DisplayText(), "123.456.789-01");
  EXPECT_EQ(tax.Text(), "12345678901");
  tax.SetText("   .   .   -  ");
  EXPECT_TRUE(tax.IsNull());
}

TEST_F(Fields, TextSizeAndEmptyText) {
  // Assigning an overlong text cuts it, whereas a packet with an overlong text is refused as a
  // whole.
  F("CDEMPRESA").SetValue("0123");
  EXPECT_EQ(F("CDEMPRESA").AsString(), "01");  // truncated to the size
  F("CDEMPRESA").SetValue("");
  EXPECT_TRUE(F("CDEMPRESA").IsNull());
}

TEST_F(Fields, ReadOnlyRefusesEveryWrite) {
  TField& d = F("DTPREVSAIDA");
  d.ReadOnly = true;
  EXPECT_FALSE(d.CanModify());
  EXPECT_TRUE(F("VRPREVSAIDA").CanModify());
  try {
    d.SetValue(45000.0);
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message names the field as 'Data', not as DTPREVSAIDA.
    EXPECT_EQ(e.message(), "Campo 'Data' não pode ser modificado.");
  }
  EXPECT_THROW(d.SetText("01/01/2024"), EDatabaseError);
  EXPECT_THROW(d.Clear(), EDatabaseError);
  EXPECT_THROW(d.SetAsDateTime(1), EDatabaseError);
  d.ReadOnly = false;
  EXPECT_NO_THROW(d.SetAsDateTime(1));
  ds.Cancel();
  ds.Close();
  // This field was never read-only; a closed dataset is enough to make it unmodifiable.
  EXPECT_FALSE(F("VRPREVSAIDA").CanModify());
}

TEST_F(Fields, DisplayRecordScopeReadsOtherRows) {
  F("CDFORNECED").SetValue("NEW");
  ds.Post();
  ds.Append();
  F("CDFORNECED").SetValue("PENDING");
  ds.First();  // posts PENDING
  // Inserts before the current first record, so the unposted row takes index 0, with NEW at 1 and
  // PENDING at 2. RecordCount() includes it, which is why the loop below paints three rows.
  ds.Insert();
  F("CDFORNECED").SetValue("INS");
  int getTextCalls = 0;
  F("CDFORNECED").OnGetText = [&](TField& f, QString& text, bool) {
    ++getTextCalls;
    text = "<" + f.AsString() + ">";
  };
  QStringList painted;
  for (int r = 0; r < ds.RecordCount(); ++r) {
    // While the scope lives, fields read from row r, counted from 0. It is created anew in each
    // pass and its destructor ends the redirection, so the current record is never moved.
    TClientDataSet::DisplayRecordScope scope(ds, r);
    painted << F("CDFORNECED").DisplayText();
  }
  EXPECT_EQ(painted, (QStringList{"<INS>", "<NEW>", "<PENDING>"}));
  EXPECT_EQ(getTextCalls, 3);
  EXPECT_EQ(F("CDFORNECED").AsString(), "INS");  // back on the current record
  {
    // Scopes nest: when the inner one ends, reads return to row 1 of the outer one, not to the
    // current record. An index beyond the rows, such as 99, reads as null instead of failing.
    TClientDataSet::DisplayRecordScope outer(ds, 1);
    {
      TClientDataSet::DisplayRecordScope inner(ds, 2);
      EXPECT_EQ(F("CDFORNECED").AsString(), "PENDING");
    }
    EXPECT_EQ(F("CDFORNECED").AsString(), "NEW");
    TClientDataSet::DisplayRecordScope out(ds, 99);
    EXPECT_TRUE(F("CDFORNECED").IsNull());
  }
}

// ---------------------------------------------------------------------------------------
// LoadFromJson reads the packet text directly; it must agree with LoadFromPacket.

TEST_F(Packets, JsonTextLoadAgreesWithTheObjectLoad) {
  QJsonArray rows;
  // Mixes characters that need escaping with text outside ASCII, including one beyond 16 bits that
  // takes two UTF-16 units. The following rows add nulls, an empty text, and very small and very
  // large numbers.
  rows.append(QJsonArray{"01", "Aç\"\\/\n\t☃😀", 46000.5, -12.25});
  rows.append(QJsonArray{"01", QJsonValue::Null, QJsonValue::Null, 0});
  rows.append(QJsonArray{"02", "", 1e-3, 1e15});
  rows.append(QJsonArray{"02", "x", -1.25, 7});
  const QJsonObject packet = Packet(EntryFields(), rows);
  // The indented form puts white space between the tokens, which the text reader has to skip
  // without a change in the result.
  for (auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
    TClientDataSet viaText("t");
    DeclareEntry(viaText);
    EventLog e;
    e.Attach(viaText);
    viaText.LoadFromJson(QJsonDocument(packet).toJson(format));
    // Exactly one opening sequence is expected, so reading the text directly must not open the
    // dataset twice or report single rows.
    EXPECT_EQ(e.Take(), (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"}));
    ds.LoadFromPacket(packet);
    EXPECT_EQ(viaText.DataPacket(), ds.DataPacket());
    EXPECT_EQ(viaText.RecNo(), 1);
  }
  // Escapes written by hand, members in another order, unknown members and columns.
  TClientDataSet t("t");
  DeclareEntry(t);
  // The "]" inside a text would mislead a reader that skips unknown members by counting brackets
  // alone. The last column holds an object in one row and true in the other, though described as a
  // string: no field declares it, so its type is not checked.
  t.LoadFromJson(R"( { "rows" : [ ["01", "\u00e7\ud83d\ude00\"", 1, 2, {"a":[1,{"b":null}]}],
                                  ["01", "b", 3, 4, true] ],
                       "meta": {"x": [1, 2, "]"]},
                       "fields": [ {"name":"cdempresa","type":"string","size":2},
                                   {"type":"string","name":"CDFORNECED"},
                                   {"name":"DTPREVSAIDA","type":"datetime"},
                                   {"name":"VRPREVSAIDA","type":"integer"},
                                   {"name":"EXTRA","type":"string"} ] } )");
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName("CDFORNECED").AsString(), QString::fromUtf8("ç😀\""));
  EXPECT_EQ(t.FieldByName("VRPREVSAIDA").Value().typeId(), QMetaType::Double);
  t.Next();
  EXPECT_EQ(t.FieldByName("VRPREVSAIDA").AsFloat(), 4);
  // Empty rows.
  t.LoadFromJson(
      R"({"fields":[{"name":"CDEMPRESA","type":"string"},{"name":"CDFORNECED","type":"string"},
                               {"name":"DTPREVSAIDA","type":"datetime"},{"name":"VRPREVSAIDA","type":"float"}],
                     "rows":[]})");
  EXPECT_TRUE(t.IsEmpty());
}

TEST_F(Packets, JsonTextRefusals) {
  const QByteArray fields = QJsonDocument(EntryFields()).toJson(QJsonDocument::Compact);
  // Puts the rows text in unchanged, so a case can leave it cut off or malformed.
  auto doc = [&](const char* rows) { return "{\"fields\":" + fields + ",\"rows\":" + rows + "}"; };
  struct Case {
    QByteArray text;
    const char* part;
  } cases[] = {
      {"", "JSON inválido"},
      {"[]", "JSON inválido"},
      {"{\"fields\":", "JSON inválido"},
      {doc("[[\"01\",\"A\",1,2]"), "JSON inválido"},
      {doc("[[\"01\",\"A\",1,2]]") + "x", "texto após o pacote"},
      {doc("[[\"01\",\"A\",1,2,]]"), "JSON inválido"},
      {doc("[[\"01\",\"A\",1,2e]]"), "JSON inválido"},
      {doc("[[\"01\",\"A\",NaN,2]]"), "JSON inválido"},
      {doc("[[\"01\",\"A\\q\",1,2]]"), "escape inválido"},
      // What the reader skips (a column no field declares, a member it does not know) is
      // checked all the same.
      {doc("[[\"01\",\"A\",1,2,\"\xC3\"]]"), "UTF-8 inválido em texto"},
      {"{\"meta\":{\"a\\q\":1},\"fields\":" + fields + ",\"rows\":[]}", "escape inválido"},
      {"{\"meta\":" + QByteArray(300, '[') + QByteArray(300, ']') + ",\"fields\":" + fields +
           ",\"rows\":[]}",
       "aninhamento excessivo"},
      {doc("[[\"01\",\"A\",1]]"), "a linha 1 tem 3 valores"},
      {doc("[[\"01\",\"A\",1,2,3]]"), "a linha 1 tem 5 valores"},
      {doc("[[\"01\",\"A\",\"x\",2]]"), "DTPREVSAIDA"},
      {doc("[[\"01\",\"A\",true,2]]"), "DTPREVSAIDA"},
      {doc("[[\"01\",7,1,2]]"), "CDFORNECED"},
      {doc("[[\"001\",\"A\",1,2]]"), "excede o tamanho 2"},
      {doc("[5]"), "a linha 1 não é uma lista"},
      {"{\"rows\":[]}", "fields"},
      {"{\"fields\":" + fields + "}", "rows"},
      {"{\"fields\":[{\"name\":\"CDEMPRESA\",\"type\":\"string\"}],\"rows\":[]}",
       "não contém o campo"},
  };
  // The cases are of two kinds: text that is not acceptable JSON, and sound JSON that does not fit
  // the fields. All run on the same dataset, so each refusal must leave it on row 2 with its three
  // rows for the next case to start from.
  for (const auto& c : cases) {
    const QJsonObject before = ds.DataPacket();
    try {
      ds.LoadFromJson(c.text);
      ADD_FAILURE() << "accepted: " << c.text.toStdString();
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.part)))
          << e.message().toStdString() << " / " << c.text.toStdString();
    }
    EXPECT_EQ(ds.DataPacket(), before);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(ev.Take().isEmpty());
  }
}
