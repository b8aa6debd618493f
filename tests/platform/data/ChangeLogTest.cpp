// The change log in mixed orders: ChangeCount, Delta, MergeChangeLog and CancelUpdates agree.

#include "TestSupport.h"

#include <QRandomGenerator>

#include <map>

using namespace pstest;

namespace {

// SetUp loads rows A, B and C afresh for each test, so every test starts with an empty change log
// and amounts of 10, 20 and 30.
class ChangeLog : public ::testing::Test {
 protected:
  TClientDataSet ds{"cdsFornData"};
  void SetUp() override {
    DeclareEntry(ds);
    ds.LoadFromPacket(ThreeRows());
  }
  TField& F(const char* n) { return ds.FieldByName(n); }
  QJsonArray Changes() { return ds.Delta()["changes"].toArray(); }
  // Posts one complete edit of the amount. Record numbers start at 1 and follow the current order,
  // so the same number can mean another row after an insert or delete. The cursor stays on the
  // edited row.
  void SetValueAt(int recNo, double value) {
    ds.SetRecNo(recNo);
    ds.Edit();
    F("VRPREVSAIDA").SetAsFloat(value);
    ds.Post();
  }
};

}  // namespace

// An insert that was never merged is unknown to the receiver of the delta. Later edits must fold
// into that insert, and deleting the row must remove the entry altogether rather than leave a
// delete.
TEST_F(ChangeLog, InsertThenModifyThenDeleteLeavesNothing) {
  ds.Append();
  F("CDFORNECED").SetValue("N");
  F("VRPREVSAIDA").SetAsFloat(1);
  ds.Post();
  EXPECT_EQ(ds.ChangeCount(), 1);
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(2);
  ds.Post();
  EXPECT_EQ(ds.ChangeCount(), 1);
  QJsonArray c = Changes();
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c[0].toObject()["op"].toString(), "insert");
  // Values follow the field order, where index 3 is VRPREVSAIDA.
  EXPECT_EQ(c[0].toObject()["values"].toArray()[3].toDouble(), 2.0);  // the latest values
  EXPECT_FALSE(c[0].toObject().contains("original"));
  ds.Delete();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_TRUE(Changes().isEmpty());
  // Even with no net change left, cancelling must leave the three loaded rows as they were.
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C"}));
}

TEST_F(ChangeLog, ModifyTwiceKeepsTheMergedOriginal) {
  SetValueAt(2, 21);
  SetValueAt(2, 22);
  QJsonArray c = Changes();
  ASSERT_EQ(c.size(), 1);
  QJsonObject e = c[0].toObject();
  EXPECT_EQ(e["op"].toString(), "modify");
  // The original stays at the loaded 20, not the 21 of the edit in between, so the entry describes
  // a single step from 20 to 22.
  EXPECT_EQ(e["original"].toArray(), (QJsonArray{"01", "B", 46001, 20}));
  EXPECT_EQ(e["values"].toArray(), (QJsonArray{"01", "B", 46001, 22}));
  // Back to the original: no net change.
  SetValueAt(2, 20);
  EXPECT_EQ(ds.ChangeCount(), 0);
}

// The edit to 99 was never merged, so the delete must carry the loaded amount of 10.
TEST_F(ChangeLog, ModifyThenDeleteGivesDeleteWithTheMergedValues) {
  SetValueAt(1, 99);
  ds.SetRecNo(1);
  ds.Delete();
  QJsonArray c = Changes();
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c[0].toObject()["op"].toString(), "delete");
  EXPECT_EQ(c[0].toObject()["original"].toArray(), (QJsonArray{"01", "A", 46000, 10}));
  EXPECT_FALSE(c[0].toObject().contains("values"));
}

// An entry keeps the position of the row's first change. C is edited first and again last, yet it
// stays at the head of the list.
TEST_F(ChangeLog, EntriesInTheOrderRowsWereFirstChanged) {
  SetValueAt(3, 33);  // C first
  ds.SetRecNo(1);
  ds.Delete();  // then A
  ds.Append();
  F("CDFORNECED").SetValue("N");
  ds.Post();          // then N
  SetValueAt(1, 23);  // B (now first row)
  SetValueAt(2, 34);  // C again: stays first
  QStringList order;
  for (const auto& v : Changes()) {
    QJsonObject o = v.toObject();
    // A delete has only original values, so the supplier code, at index 1, is read from there.
    QJsonArray vals = o.contains("values") ? o["values"].toArray() : o["original"].toArray();
    order << o["op"].toString() + ":" + vals[1].toString();
  }
  EXPECT_EQ(order, (QStringList{"modify:C", "delete:A", "insert:N", "modify:B"}));
  EXPECT_EQ(ds.ChangeCount(), 4);
}

// The log must remember where the row stood: B has to come back between A and C, not at the end.
TEST_F(ChangeLog, CancelUpdatesAfterADeleteRestoresTheRowAtItsPlace) {
  ds.SetRecNo(2);
  ds.Delete();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "C"}));
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(ChangeLog, CancelUpdatesUndoesAMixedSequenceExactly) {
  // The whole packet is kept, so the comparison at the end covers every value and the row order.
  const QJsonObject before = ds.DataPacket();
  SetValueAt(2, 200);
  ds.SetRecNo(1);
  // Insert places the new row before the current one, while Append places it last; the mix makes
  // the recorded positions shift against each other.
  ds.Insert();
  F("CDFORNECED").SetValue("N1");
  ds.Post();  // N1 A B C
  ds.SetRecNo(3);
  ds.Delete();  // N1 A C
  ds.Append();
  F("CDFORNECED").SetValue("N2");
  ds.Post();           // N1 A C N2
  SetValueAt(2, 100);  // A modified
  ds.SetRecNo(2);
  ds.Delete();  // N1 C N2
  ds.SetRecNo(2);
  ds.Insert();
  F("CDFORNECED").SetValue("N3");
  ds.Post();  // N1 N3 C N2
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"N1", "N3", "C", "N2"}));
  // The edits of A and B do not count separately, because each folds into the later delete of the
  // same row.
  EXPECT_EQ(ds.ChangeCount(), 5);  // B delete, A delete, N1, N2, N3 inserts
  ds.CancelUpdates();
  EXPECT_EQ(ds.DataPacket(), before);
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(ChangeLog, CancelUpdatesCancelsAPendingEditFirst) {
  SetValueAt(1, 50);
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(60);
  EventLog ev;
  // Attached only now, so the log holds nothing from the earlier edit and shows just what
  // CancelUpdates fires.
  ev.Attach(ds);
  ds.CancelUpdates();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "AfterCancel"}));
  // 10 means both layers are gone: the pending 60 was cancelled and the posted 50 undone.
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10);
}

TEST_F(ChangeLog, CancelUpdatesFiresAfterScrollOnlyWhenTheCurrentRowChanged) {
  EventLog ev;
  ds.Append();
  F("CDFORNECED").SetValue("N");
  ds.Post();
  ev.Attach(ds);
  ds.CancelUpdates();  // the current (new) row disappears
  EXPECT_EQ(ev.Take(), (QStringList{"AfterScroll"}));
  // The cancelled row was the last one, so the cursor falls back to C, the new last row.
  EXPECT_EQ(F("CDFORNECED").AsString(), "C");
  SetValueAt(1, 5);
  // Empties the recorder of the events fired by the edit, so the next Take shows those of
  // CancelUpdates alone.
  ev.Take();
  ds.CancelUpdates();
  // The row keeps its place and stays current; only its value goes back, which is no scroll.
  EXPECT_TRUE(ev.Take().isEmpty());
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10);
}

// Merging moves the baseline. Cancelling afterwards returns the first amount to the merged 5, not
// the loaded 10, and keeps N, whose amount was never set.
TEST_F(ChangeLog, MergeThenCancelKeepsMergedRows) {
  SetValueAt(1, 5);
  ds.Append();
  F("CDFORNECED").SetValue("N");
  ds.Post();
  ds.MergeChangeLog();
  EXPECT_EQ(ds.ChangeCount(), 0);
  SetValueAt(1, 6);
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "VRPREVSAIDA"), (QStringList{"5", "20", "30", ""}));
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C", "N"}));
  // After a merge, modifying a merged insert is a modify with the merged values as original.
  SetValueAt(4, 7);
  QJsonArray c = Changes();
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c[0].toObject()["op"].toString(), "modify");
  // N was merged without an amount, so its original must be null, not zero.
  EXPECT_EQ(c[0].toObject()["original"].toArray()[3], QJsonValue(QJsonValue::Null));
}

TEST_F(ChangeLog, DeltaFormat) {
  SetValueAt(1, 11.5);
  QJsonObject d = ds.Delta();
  EXPECT_EQ(d["fields"].toArray(), EntryFields());
  EXPECT_EQ(d["changes"].toArray().size(), 1);
  // Round trip through text, as the wire does.
  QJsonObject back =
      QJsonDocument::fromJson(QJsonDocument(d).toJson(QJsonDocument::Compact)).object();
  // Equality after the trip shows that the delta holds nothing that JSON text would lose, the
  // fraction in 11.5 included.
  EXPECT_EQ(back, d);
}

// Random sequences against a model: applying Delta to the merged snapshot gives the current
// content, ChangeCount agrees with Delta, and CancelUpdates gives the snapshot back exactly.
TEST(ChangeLogRandom, AgreesWithAModelInEveryOrder) {
  // The fixed seed repeats the same sequences on each run, so the round and step in a failure
  // message can be reproduced.
  QRandomGenerator rng(12345);
  for (int round = 0; round < 60; ++round) {
    TClientDataSet ds("r");
    ds.AddField("ID", TFieldType::ftInteger);
    ds.AddField("V", TFieldType::ftFloat);
    QJsonArray rows;
    // An ID is never given out twice, not even after a delete or a cancelled insert, so it can
    // identify a row throughout the round.
    int nextId = 1;
    for (int i = 0; i < 6; ++i, ++nextId) rows.append(QJsonArray{nextId, nextId * 10.0});
    ds.LoadFromPacket(Packet(QJsonArray{QJsonObject{{"name", "ID"}, {"type", "integer"}},
                                        QJsonObject{{"name", "V"}, {"type", "float"}}},
                             rows));
    QJsonObject snapshot = ds.DataPacket();
    // Maps ID to V and so ignores row order; order is checked by the full packet comparison at the
    // end of the round.
    auto content = [](const QJsonArray& rs) {
      std::map<int, double> m;
      for (const auto& r : rs) m[r.toArray()[0].toInt()] = r.toArray()[1].toDouble();
      return m;
    };
    for (int step = 0; step < 40; ++step) {
      // 0 to 2 edit, 3 and 4 insert, 5 to 7 delete, and 8 merges one time in four. On an empty
      // table 0 to 2 insert instead and 5 to 7 do nothing. After a draw that does nothing the
      // checks still run.
      int op = rng.bounded(10);
      if (op < 3 && !ds.IsEmpty()) {
        ds.SetRecNo(1 + rng.bounded(ds.RecordCount()));
        ds.Edit();
        // Only five values are possible, so an edit often writes the value a row already had or
        // returns it to its merged one, which must leave no entry.
        ds.FieldByName("V").SetAsFloat(rng.bounded(5));
        if (rng.bounded(4) == 0)
          ds.Cancel();
        else
          ds.Post();
      } else if (op < 5) {
        if (!ds.IsEmpty()) ds.SetRecNo(1 + rng.bounded(ds.RecordCount()));
        if (rng.bounded(2))
          ds.Insert();
        else
          ds.Append();
        ds.FieldByName("ID").SetAsInteger(nextId++);
        ds.FieldByName("V").SetAsFloat(rng.bounded(5));
        if (rng.bounded(5) == 0)
          ds.Cancel();
        else
          ds.Post();
      } else if (op < 8 && !ds.IsEmpty()) {
        ds.SetRecNo(1 + rng.bounded(ds.RecordCount()));
        ds.Delete();
      } else if (op == 8 && rng.bounded(4) == 0) {
        ds.MergeChangeLog();
        // The merge makes the current rows the new baseline, so the snapshot has to be taken again
        // for the model and for the final cancel.
        snapshot = ds.DataPacket();
      }
      // Apply the delta to the snapshot.
      std::map<int, double> model = content(snapshot["rows"].toArray());
      QJsonArray changes = ds.Delta()["changes"].toArray();
      ASSERT_EQ(changes.size(), ds.ChangeCount());
      std::map<int, int> touched;
      for (const auto& cv : changes) {
        QJsonObject c = cv.toObject();
        QString o = c["op"].toString();
        // An insert has no original, so its ID comes from the new values; for the others the
        // original identifies the row. Edits never touch the ID.
        int id = (o == "insert" ? c["values"] : c["original"]).toArray()[0].toInt();
        // The increment returns the count before it, so a second entry for the same ID gives 1 and
        // fails.
        ASSERT_EQ(touched[id]++, 0) << "one entry per row";
        if (o == "insert") {
          ASSERT_EQ(model.count(id), 0u);
          model[id] = c["values"].toArray()[1].toDouble();
        } else if (o == "modify") {
          ASSERT_EQ(model.at(id), c["original"].toArray()[1].toDouble());
          // A modify whose values equal the original would be an entry without a net change.
          ASSERT_NE(c["original"], c["values"]);
          model[id] = c["values"].toArray()[1].toDouble();
        } else {
          ASSERT_EQ(o, "delete");
          ASSERT_EQ(model.at(id), c["original"].toArray()[1].toDouble());
          model.erase(id);
        }
      }
      ASSERT_EQ(model, content(ds.DataPacket()["rows"].toArray()))
          << "round " << round << " step " << step;
    }
    ds.CancelUpdates();
    // Cancelling must restore the rows of the last merge, or of the load if there was none, in
    // their exact order.
    ASSERT_EQ(ds.DataPacket(), snapshot) << "round " << round;
    ASSERT_EQ(ds.ChangeCount(), 0);
  }
}
