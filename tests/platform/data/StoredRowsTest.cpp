// Rows another user stored, taken into an open dataset: no change log, the cursor kept on its
// row, refused while an edit or a change is pending; and an edit rebased on what another user
// stored meanwhile, whose post is then a change from that (or an insert).

#include "TestSupport.h"

using namespace pstest;

namespace {

class StoredRows : public EntryDataSet {
 protected:
  static QVariantList Row(const char* forn, double date, double value) {
    return {"01", forn, date, value};
  }
};

}  // namespace

TEST_F(StoredRows, PutInsertAndRemoveKeepTheCursorOnItsRowAndLogNothing) {
  ds.Next();  // B
  ev.Take();
  ds.PutStoredRow(2, Row("C", 46002, 35.5));
  ds.InsertStoredRow(0, Row("0", 45999, 5));
  ds.InsertStoredRow(ds.RecordCount(), Row("D", 46003, 40));
  ds.RemoveStoredRow(1);  // A, before the cursor
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"0", "B", "C", "D"}));
  EXPECT_EQ(Column(ds, "VRPREVSAIDA"), (QStringList{"5", "20", "35.5", "40"}));
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(ev.Take().isEmpty());
  // Nothing to undo: the rows are as the server holds them.
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"0", "B", "C", "D"}));
}

TEST_F(StoredRows, TheCurrentRowGoneOrAFirstRowComingInScrolls) {
  ds.Last();  // C
  ev.Take();
  ds.RemoveStoredRow(2);
  EXPECT_EQ(ev.Take(), (QStringList{"AfterScroll"}));
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");
  ds.First();
  ev.Take();
  ds.RemoveStoredRow(0);
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");
  ds.RemoveStoredRow(0);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.CurrentRow(), -1);
  ev.Take();
  ds.InsertStoredRow(0, Row("N", 46010, 1));
  EXPECT_EQ(ev.Take(), (QStringList{"AfterScroll"}));
  EXPECT_EQ(F("CDFORNECED").AsString(), "N");
}

TEST_F(StoredRows, RefusedWhileAnEditOrAChangeIsPendingOrForAWrongRow) {
  const struct {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      {"put", [&] { ds.PutStoredRow(0, Row("A", 46000, 1)); }},
      {"insert", [&] { ds.InsertStoredRow(0, Row("A0", 46000, 1)); }},
      {"remove", [&] { ds.RemoveStoredRow(1); }},
  };
  ds.Edit();
  for (const auto& r : refused) EXPECT_THROW(r.call(), EDatabaseError) << r.what << " in edit";
  ds.Cancel();
  ds.Insert();
  for (const auto& r : refused) EXPECT_THROW(r.call(), EDatabaseError) << r.what << " in insert";
  ds.Cancel();
  ds.Delete();  // a change not merged yet
  for (const auto& r : refused) EXPECT_THROW(r.call(), EDatabaseError) << r.what << " unmerged";
  ds.MergeChangeLog();
  EXPECT_THROW(ds.PutStoredRow(5, Row("A", 46000, 1)), EDatabaseError);
  EXPECT_THROW(ds.InsertStoredRow(-1, Row("A", 46000, 1)), EDatabaseError);
  EXPECT_THROW(ds.PutStoredRow(0, {"01", "A"}), EDatabaseError);  // two values for four fields
  EXPECT_THROW(ds.PutStoredRow(0, {"01", "A", 46000, "dez"}), EDatabaseError);
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"B", "C"}));
  EXPECT_EQ(Column(ds, "VRPREVSAIDA"), (QStringList{"20", "30"}));
}

TEST_F(StoredRows, AnEditRebasedOnAChangedRowPostsAChangeFromIt) {
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(12);
  ds.RebaseEdit(Row("A", 46000, 15));
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 12);  // what the clerk typed stays
  ds.Post();
  const QJsonArray changes = ds.Delta()["changes"].toArray();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0]["op"].toString(), "modify");
  EXPECT_EQ(changes[0]["original"].toArray()[3].toDouble(), 15);
  EXPECT_EQ(changes[0]["values"].toArray()[3].toDouble(), 12);
  // Undone, the row is what the other user stored.
  ds.CancelUpdates();
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 15);
}

TEST_F(StoredRows, AnEditRebasedOnARemovedRowPostsAnInsertAndCancelsBack) {
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(12);
  ds.RebaseEdit(std::nullopt);
  ds.Cancel();
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10);
  // A cancelled rebase is forgotten: the next edit posts a change again.
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(11);
  ds.Post();
  EXPECT_EQ(ds.Delta()["changes"].toArray().at(0)["op"].toString(), "modify");
  ds.MergeChangeLog();

  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(12);
  ds.RebaseEdit(std::nullopt);
  ds.Post();
  const QJsonArray changes = ds.Delta()["changes"].toArray();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0]["op"].toString(), "insert");
  EXPECT_EQ(changes[0]["values"].toArray()[3].toDouble(), 12);
  // Refused by the server: the row goes, since nobody stores it.
  ds.CancelUpdates();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"B", "C"}));
  EXPECT_THROW(ds.RebaseEdit(std::nullopt), EDatabaseError);  // not in edit
}
