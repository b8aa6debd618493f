// The dataset's state machine and events: order, refusal, auto-post, cancel of an untouched
// insert, AfterScroll on insert/cancel/delete/load, navigation, re-entrancy.

#include "TestSupport.h"

using namespace pstest;

namespace {

// An empty subclass gives these tests their own suite name over the shared fixture. googletest
// builds a new fixture object per test, so a test starts with three rows, the cursor on A, an
// empty event log and no change left by an earlier test.
class StateMachine : public EntryDataSet {};

}  // namespace

TEST_F(StateMachine, LoadOpensOnFirstRowWithAfterOpenAndAfterScroll) {
  // The fixture's ds is loaded before its log is attached, so its open events go unseen. A
  // separate dataset with the log attached first is needed to catch them.
  TClientDataSet fresh("x");
  DeclareEntry(fresh);
  EventLog e;
  e.Attach(fresh);
  fresh.LoadFromPacket(ThreeRows());
  EXPECT_EQ(e.Take(), (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(fresh.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(fresh.RecNo(), 1);
  EXPECT_EQ(fresh.RecordCount(), 3);
  EXPECT_TRUE(fresh.Bof());
  EXPECT_FALSE(fresh.Eof());
  EXPECT_EQ(fresh.FieldByName("CDFORNECED").AsString(), "A");
  // Reload of an open dataset: same events, first row again.
  fresh.Last();
  // Last logs its own scroll pair; dropping it here lets the reload's events be compared alone.
  e.Take();
  fresh.LoadFromPacket(ThreeRows());
  // Reloading does not go through Close: neither BeforeClose nor AfterClose appears although the
  // dataset was open.
  EXPECT_EQ(e.Take(), (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(fresh.RecNo(), 1);
}

TEST_F(StateMachine, LoadOfAnEmptyPacketFiresNoAfterScroll) {
  ds.LoadFromPacket(Packet(EntryFields(), {}));
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeOpen", "AfterOpen"}));
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  // RecNo counts from 1, so 0 means no row, while CurrentRow is an index from 0 and says the same
  // with -1. Reading a field without a row gives null and does not throw.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(ds.CurrentRow(), -1);
  EXPECT_TRUE(F("CDFORNECED").IsNull());
}

TEST_F(StateMachine, InsertOrderAndPlace) {
  // Start on B, the middle row, so that inserting at the cursor gives a different result from
  // inserting at the top or the end.
  ds.Next();
  ev.Take();
  ds.Insert();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.RecNo(), 2);  // at the cursor
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_TRUE(F("CDFORNECED").IsNull());
  F("CDFORNECED").SetValue("N");
  F("CDEMPRESA").SetValue("01");
  ds.Post();
  // The scroll pair belonged to the insert. Posting leaves the cursor on the row it stands on, so
  // it logs none.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforePost", "AfterPost"}));
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "N", "B", "C"}));
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(StateMachine, AppendGoesToTheEnd) {
  ds.Append();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"}));
  // The cursor was on A, so row 4 shows that Append ignores the cursor, where Insert would have
  // given row 1.
  EXPECT_EQ(ds.RecNo(), 4);
  F("CDFORNECED").SetValue("Z");
  ds.Post();
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C", "Z"}));
}

TEST_F(StateMachine, InsertIntoAnEmptyDataset) {
  ds.LoadFromPacket(Packet(EntryFields(), {}));
  ds.Insert();
  // The pending row counts at once: the dataset stops being empty before the post, and the post
  // does not add a second row.
  EXPECT_FALSE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 1);
  F("CDFORNECED").SetValue("A");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.RecNo(), 1);
}

TEST_F(StateMachine, EditOnAnEmptyDatasetInserts) {
  ds.LoadFromPacket(Packet(EntryFields(), {}));
  ev.Take();
  // With no row to edit, Edit takes the insert path. Neither BeforeEdit nor AfterEdit fires, so a
  // handler on those does not see this case.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"}));
}

TEST_F(StateMachine, CancelOfAnInsertRemovesTheRowThenAfterCancelAndAfterScroll) {
  ds.Next();
  ds.Insert();
  F("CDFORNECED").SetValue("N");
  ev.Take();
  ds.Cancel();
  // Taking the row out moves the cursor, so the cancel carries a scroll pair inside its own two
  // events.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");  // back where it was
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(StateMachine, CancelOfAnAppendReturnsToThePreviousRow) {
  ds.Append();
  // The append was started from A, so the cancel goes back to row 1 and not to C, the neighbour of
  // the removed row.
  ds.Cancel();
  EXPECT_EQ(F("CDFORNECED").AsString(), "A");
  ds.LoadFromPacket(Packet(EntryFields(), {}));
  ds.Append();
  ev.Take();
  ds.Cancel();
  // AfterScroll fires here even though no row is left, unlike the load of an empty packet. A
  // scroll handler must therefore cope with an empty dataset.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(StateMachine, CancelOfAnEditRestoresValuesWithoutScroll) {
  ds.Edit();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeEdit", "AfterEdit"}));
  F("VRPREVSAIDA").SetAsFloat(99);
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 99);
  ds.Cancel();
  // No row goes away and the cursor stays, so there is no scroll pair. The value returns from 99
  // to the 10 that row A was loaded with.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10);
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(StateMachine, DeleteOrder) {
  ds.Next();
  ev.Take();
  ds.Delete();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "C"}));
  // The row after the deleted one moves up under the cursor: with B gone from A, B, C the cursor
  // is on C, still row 2.
  EXPECT_EQ(F("CDFORNECED").AsString(), "C");
  ds.Last();
  ds.Delete();
  EXPECT_EQ(F("CDFORNECED").AsString(), "A");  // deleting the last row goes to the new last
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(StateMachine, DeleteWhileInsertingCancels) {
  ds.Insert();
  ev.Take();
  // A row still being inserted has nothing to delete, so the call ends as a cancel: no delete
  // events, and the three loaded rows stay.
  ds.Delete();
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(StateMachine, EveryBeforeHandlerRefusesWithStateUnchanged) {
  // Each block below installs a handler that throws, checks that the exception reaches the caller
  // and that nothing moved, then puts the recorders back before the next block.
  auto refuse = [](TClientDataSet&) { throw EAbort(); };

  ds.BeforeInsert = refuse;
  EXPECT_THROW(ds.Insert(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_THROW(ds.Append(), EAbort);
  EXPECT_EQ(ds.RecordCount(), 3);
  // Attach overwrites the handlers, which removes the refusal and restores the logging in one
  // step. Without it the next block would still run into this one.
  ev.Attach(ds);

  ds.BeforeEdit = refuse;
  EXPECT_THROW(ds.Edit(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  ev.Attach(ds);

  ds.BeforeDelete = refuse;
  EXPECT_THROW(ds.Delete(), EAbort);
  EXPECT_EQ(ds.RecordCount(), 3);
  ev.Attach(ds);

  // This move must come before the refusal is installed, since Next fires BeforeScroll itself. It
  // also puts the cursor on B, which the later checks for row 2 and value 20 rely on.
  ds.Next();
  ds.BeforeScroll = refuse;
  ev.Take();
  EXPECT_THROW(ds.Next(), EAbort);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_THROW(ds.Insert(), EAbort);  // BeforeScroll is part of Insert
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_THROW(ds.Locate("CDFORNECED", {"C"}), EAbort);
  EXPECT_EQ(ds.RecNo(), 2);
  // The one name comes from Insert, which got as far as its first event. The refusing handler took
  // the place of the BeforeScroll recorder, so Next and Locate logged nothing.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeInsert"}));
  ev.Attach(ds);

  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(5);
  // EPsError in place of EAbort shows that a handler may refuse with an exception carrying a
  // message, and that it reaches the caller with its type kept.
  ds.BeforePost = [](TClientDataSet&) { throw EPsError("não"); };
  EXPECT_THROW(ds.Post(), EPsError);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 5);  // the typed value is still there
  EXPECT_EQ(ds.ChangeCount(), 0);
  ds.BeforeCancel = refuse;
  EXPECT_THROW(ds.Cancel(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ev.Attach(ds);
  ds.Cancel();
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 20);

  ds.BeforeClose = refuse;
  EXPECT_THROW(ds.Close(), EAbort);
  EXPECT_TRUE(ds.Active());

  TClientDataSet other("o");
  DeclareEntry(other);
  other.BeforeOpen = refuse;
  EXPECT_THROW(other.LoadFromPacket(ThreeRows()), EAbort);
  EXPECT_FALSE(other.Active());
}

TEST_F(StateMachine, AutoPostOnMove) {
  ds.Edit();
  // Text is read with a decimal comma: "12,5" becomes 12.5, as the check after the move back
  // shows.
  F("VRPREVSAIDA").SetText("12,5");
  ev.Take();
  ds.Next();
  // The post finishes before the scroll begins, so a BeforeScroll handler already finds the row
  // stored.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(ds.RecNo(), 2);
  ds.First();
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 12.5);
  EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(StateMachine, AutoPostRefusedKeepsTheCursorAndTheEdit) {
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(1);
  ds.BeforePost = [](TClientDataSet&) { throw EAbort(); };
  // The move posts first, so a refused post stops it before the cursor leaves row 1, and the edit
  // stays open for correction.
  EXPECT_THROW(ds.Next(), EAbort);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

TEST_F(StateMachine, UntouchedInsertIsCancelledOnMove) {
  ds.Insert();
  ev.Take();
  ds.Next();
  // Two scroll pairs: the first is the cancel going back to A, the second is the move itself from
  // A to B. That is why the cursor ends on B.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll",
                                    "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");
}

TEST_F(StateMachine, OnNewRecordValuesDoNotCountAsModification) {
  ds.OnNewRecord = [](TClientDataSet& d) { d.FieldByName("CDEMPRESA").SetValue("01"); };
  ds.Insert();
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(F("CDEMPRESA").AsString(), "01");
  // CheckBrowseMode settles what is pending: an insert with Modified false is cancelled, one with
  // Modified true is posted. The default company value alone must not keep a row alive.
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.RecordCount(), 3);  // cancelled as untouched
  // Values set in AfterInsert do count.
  ds.AfterInsert = [](TClientDataSet& d) { d.FieldByName("CDFORNECED").SetValue("X"); };
  // OnNewRecord is still installed and fills the company again, so it is the "X" from AfterInsert
  // that sets Modified and turns the cancel into a post.
  ds.Insert();
  EXPECT_TRUE(ds.Modified());
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(StateMachine, OnNewRecordThrowRefusesTheInsert) {
  ds.OnNewRecord = [](TClientDataSet&) { throw EAbort(); };
  // The throw comes while the row is being set up, yet no half-made row may remain: the count is
  // still 3 and the cursor is back on A.
  EXPECT_THROW(ds.Insert(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(F("CDFORNECED").AsString(), "A");
}

TEST_F(StateMachine, UntouchedEditIsPostedOnMoveWithoutAChange) {
  ds.Edit();
  ev.Take();
  ds.Next();
  // An untouched edit is posted where an untouched insert is cancelled. The post events fire
  // although nothing enters the change log, so an AfterPost handler must be ready for a count of
  // 0.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(StateMachine, RequiredFieldCheckAfterBeforePost) {
  // The link writes into the dataset's own event log, so one list shows how link notifications and
  // dataset events interleave.
  RecordingLink link(&ev.names);
  TDataSource src("dts");
  src.SetDataSet(&ds);
  link.SetDataSource(&src);
  F("DTPREVSAIDA").Required = true;
  ds.Insert();
  F("CDFORNECED").SetValue("N");
  ev.Take();
  try {
    ds.Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The message names the field by its DisplayLabel, "Data", and not by DTPREVSAIDA.
    EXPECT_EQ(e.message(), "Campo 'Data' deve ser informado.");
  }
  // The check runs after BeforePost, which gives that handler the chance to fill a required field.
  // On failure the links are asked to focus the field, AfterPost does not fire and the insert
  // stays open.
  EXPECT_EQ(ev.Take(),
            (QStringList{"link:UpdateData", "BeforePost", "link:FocusControl:DTPREVSAIDA"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  F("DTPREVSAIDA").SetAsDateTime(46010);
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(StateMachine, PostFlushesLinksFirst) {
  RecordingLink link(&ev.names, "grid");
  // Stands for a control that holds typed text until asked for it: the value reaches the field
  // during UpdateData and not before.
  link.onUpdate = [&] { ds.FieldByName("VRPREVSAIDA").SetText("7,25"); };
  TDataSource src("dts");
  src.SetDataSet(&ds);
  link.SetDataSource(&src);
  ds.Edit();
  ev.Take();
  // Records the value as the handler sees it. Had the links been flushed after BeforePost, this
  // would log the old 20 or 10 and not 7.25.
  ds.BeforePost = [this](TClientDataSet& d) {
    ev.names << "BeforePost:" + d.FieldByName("VRPREVSAIDA").AsString();
  };
  ds.Post();
  QStringList got = ev.Take();
  EXPECT_EQ(got.first(), "grid:UpdateData");
  EXPECT_TRUE(got.contains("BeforePost:7.25"));
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 7.25);
}

TEST_F(StateMachine, PostAndSetValueOutsideEditingRaise) {
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_THROW(F("CDFORNECED").SetValue("x"), EDatabaseError);
  // Cancel with nothing pending does nothing, and CheckBrowseMode is harmless even on a closed
  // dataset, so cleanup code may call them without testing the state.
  EXPECT_NO_THROW(ds.Cancel());
  ds.Close();
  EXPECT_THROW(ds.Next(), EDatabaseError);
  EXPECT_THROW(ds.Insert(), EDatabaseError);
  EXPECT_NO_THROW(ds.CheckBrowseMode());
}

TEST_F(StateMachine, AfterPostExceptionPropagatesWithTheDatasetInBrowse) {
  ds.AfterPost = [](TClientDataSet& d) {
    d.CancelUpdates();  // what a change-set sender does when the server refuses
    throw EPsError("Servidor recusou.");
  };
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(555);
  // The post is already done when AfterPost runs, so the exception cannot reopen the edit. It is
  // CancelUpdates in the handler that puts the value back to 10.
  EXPECT_THROW(ds.Post(), EPsError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(F("VRPREVSAIDA").AsFloat(), 10);  // back to the value before the post
  EXPECT_EQ(ds.ChangeCount(), 0);

  ds.Append();
  F("CDFORNECED").SetValue("N");
  EXPECT_THROW(ds.Post(), EPsError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);  // the new row disappeared
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C"}));
}

TEST_F(StateMachine, SenderThatMergesLeavesNoPendingChange) {
  int sent = 0;
  QJsonObject lastDelta;
  auto sender = [&](TClientDataSet& d) {
    // AfterPost also fires for a post that changed nothing, and then there is nothing to send.
    if (d.ChangeCount() == 0) return;
    // The delta has to be read before the merge, because MergeChangeLog empties the log it is
    // built from.
    lastDelta = d.Delta();
    ++sent;
    d.MergeChangeLog();
  };
  ds.AfterPost = sender;
  ds.AfterDelete = sender;
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(11);
  ds.Post();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(lastDelta["changes"].toArray().size(), 1);
  ds.Delete();
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(lastDelta["changes"].toArray()[0].toObject()["op"].toString(), "delete");
  // The original holds 11, not the loaded 10: the first merge made the posted value the new
  // baseline. Index 3 is VRPREVSAIDA in field order.
  EXPECT_EQ(lastDelta["changes"].toArray()[0].toObject()["original"].toArray()[3].toDouble(), 11);
}

TEST_F(StateMachine, DeleteRejectedByTheServerBringsTheRowBack) {
  ds.AfterDelete = [](TClientDataSet& d) {
    d.CancelUpdates();
    throw EPsError("recusado");
  };
  ds.Next();
  // CancelUpdates puts B back between A and C before the exception leaves Delete, so the caller
  // sees the rows in their old order.
  EXPECT_THROW(ds.Delete(), EPsError);
  EXPECT_EQ(Column(ds, "CDFORNECED"), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(StateMachine, Navigation) {
  EXPECT_TRUE(ds.Bof());
  int count = 0;
  // Eof turns true when a Next finds no further row, not on reaching the last one. Three rows thus
  // give three passes, and the cursor stays on row 3.
  for (ds.First(); !ds.Eof(); ds.Next()) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_TRUE(ds.Eof());
  ev.Take();
  ds.Next();  // at the end: still fires, does not move
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  // MoveBy returns the distance really covered: from row 3 it can go back two rows, so -5 yields
  // -2 and sets Bof.
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  ds.SetRecNo(2);
  EXPECT_EQ(F("CDFORNECED").AsString(), "B");
  ev.Take();
  // Going to the row already current is silent, unlike Next at the end, which fires its pair
  // without moving.
  ds.SetRecNo(2);
  EXPECT_TRUE(ev.Take().isEmpty());
  count = 0;
  for (ds.Last(); !ds.Bof(); ds.Prior()) ++count;
  EXPECT_EQ(count, 3);
}

TEST_F(StateMachine, LocateOnTwoKeys) {
  // Field names are split at the semicolon and matched with the values by position. The company is
  // "01" in the three rows, so the date decides: 46002 is C, row 3.
  EXPECT_TRUE(ds.Locate("CDEMPRESA;DTPREVSAIDA", {"01", 46002.0}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeScroll", "AfterScroll"}));
  // The date may be given as its text, as the screens remember it.
  EXPECT_TRUE(ds.Locate("CDEMPRESA;DTPREVSAIDA", {"01", FormatDateBR(46001)}));
  EXPECT_EQ(ds.RecNo(), 2);
  ev.Take();
  EXPECT_FALSE(ds.Locate("CDEMPRESA;DTPREVSAIDA", {"02", 46001.0}));
  // BeforeScroll fires before the search, since a handler may refuse it. A miss therefore leaves
  // BeforeScroll without its AfterScroll, and the cursor stays.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeScroll"}));
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_FALSE(ds.Locate("CDFORNECED", {"c"}));
  EXPECT_TRUE(ds.Locate("cdforneced", {"c"}, static_cast<int>(TLocateOption::loCaseInsensitive)));
  EXPECT_EQ(ds.RecNo(), 3);
  // A value that cannot be turned into the field's type is a miss. An unknown field or a number of
  // values that differs from the number of fields is a caller's mistake and throws.
  EXPECT_FALSE(ds.Locate("DTPREVSAIDA", {"not a date"}));
  EXPECT_THROW(ds.Locate("NOPE", {1}), EDatabaseError);
  EXPECT_THROW(ds.Locate("CDEMPRESA;CDFORNECED", {"01"}), EDatabaseError);
}

TEST_F(StateMachine, LocatePartialKeyAndNulls) {
  ds.Append();
  F("CDFORNECED").SetValue("ABCD");
  ds.Post();
  // "AB" matches the start of "ABCD"; the row holding just "A" is shorter than the key and does
  // not match.
  EXPECT_TRUE(ds.Locate("CDFORNECED", {"AB"}, static_cast<int>(TLocateOption::loPartialKey)));
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_TRUE(ds.Locate("CDEMPRESA", {QVariant()}));  // the appended row has no company
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_TRUE(ds.Locate("CDEMPRESA", {""}));
}

TEST_F(StateMachine, ReentrantHandlers) {
  // A master's AfterScroll loads its detail; the detail's AfterPost reloads the master and
  // closes/reloads itself.
  TClientDataSet detail("cdsDetail");
  DeclareEntry(detail);
  int detailLoads = 0;
  ds.AfterScroll = [&](TClientDataSet& m) {
    QString forn = m.FieldByName("CDFORNECED").AsString();
    detail.LoadFromPacket(
        Packet(EntryFields(), One(EntryRow(forn.toUtf8().constData(), 46100, 1))));
    ++detailLoads;
  };
  ds.Next();
  // Loading in the fixture came before this handler existed, so the count covers just the one
  // Next.
  EXPECT_EQ(detailLoads, 1);
  EXPECT_EQ(detail.FieldByName("CDFORNECED").AsString(), "B");
  detail.AfterPost = [&](TClientDataSet& d) {
    d.MergeChangeLog();
    ds.LoadFromPacket(ThreeRows());  // master re-read: its AfterScroll reloads the detail
    d.Close();
    d.LoadFromPacket(ThreeRows());
  };
  detail.Edit();
  detail.FieldByName("VRPREVSAIDA").SetAsFloat(3);
  detail.Post();
  EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
  // The master's reload left the detail with one row for A; the handler's own load came last, so
  // its three rows stand.
  EXPECT_EQ(detail.RecordCount(), 3);
  EXPECT_EQ(ds.RecNo(), 1);

  // An auto-post whose AfterPost reloads the same dataset stops the move cleanly.
  ds.AfterScroll = nullptr;
  ds.AfterPost = [](TClientDataSet& d) { d.LoadFromPacket(ThreeRows()); };
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(1);
  ds.Next();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  // The reload during the auto-post already put the cursor on row 1. Next gives up its move then,
  // or the cursor would be on row 2.
  EXPECT_EQ(ds.RecNo(), 1);

  // A BeforeInsert that closes the dataset stops the insert without an error.
  ds.BeforeInsert = [](TClientDataSet& d) { d.Close(); };
  EXPECT_NO_THROW(ds.Insert());
  EXPECT_FALSE(ds.Active());

  // A handler may replace itself while it runs.
  ds.BeforeInsert = nullptr;
  ds.LoadFromPacket(ThreeRows());
  int calls = 0;
  ds.AfterInsert = [&](TClientDataSet& d) {
    ++calls;
    // The handler clears itself from inside its own call, so the dataset must keep the running
    // function alive until it returns. The second insert then finds no handler and calls stays 1.
    d.AfterInsert = nullptr;
  };
  ds.Insert();
  ds.Cancel();
  ds.Insert();
  EXPECT_EQ(calls, 1);
}

TEST_F(StateMachine, CloseDropsContentAndChangeLog) {
  ds.Edit();
  F("VRPREVSAIDA").SetAsFloat(1);
  ev.Take();
  ds.Close();
  // Close drops the open edit without posting or cancelling it: no event of either kind fires, so
  // unsaved input is lost.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeClose", "AfterClose"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_TRUE(F("VRPREVSAIDA").IsNull());
  ds.Close();
  EXPECT_TRUE(ev.Take().isEmpty());
  ds.CreateDataSet();
  // CreateDataSet opens with the declared fields and no rows, hence no AfterScroll. Once open, the
  // layout is fixed and AddField throws.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeOpen", "AfterOpen"}));
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_THROW(ds.AddField("X", TFieldType::ftString, 1), EDatabaseError);
}

TEST_F(StateMachine, LoadDropsAPendingInsertWithoutEvents) {
  ds.Insert();
  F("CDFORNECED").SetValue("N");
  ev.Take();
  ds.LoadFromPacket(ThreeRows());
  // A load discards the pending row silently, while a move would post it. Code that wants to keep
  // the row has to post before reloading.
  EXPECT_EQ(ev.Take(), (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(StateMachine, TagAndNames) {
  ds.Tag = 99;
  EXPECT_EQ(ds.Tag, 99);
  EXPECT_EQ(FieldTypeName(TFieldType::ftDateTime), "datetime");
  EXPECT_EQ(DataSetStateName(TDataSetState::dsInsert), "dsInsert");
  // Lookup ignores case and gives back the same field object. For an unknown name FindField
  // returns null where FieldByName throws.
  EXPECT_EQ(ds.FindField("cdforneced"), &F("CDFORNECED"));
  EXPECT_EQ(ds.FindField("nada"), nullptr);
  EXPECT_THROW(ds.FieldByName("nada"), EDatabaseError);
  // Index counts from 0 in the order of declaration, so the fourth field has 3.
  EXPECT_EQ(F("VRPREVSAIDA").Index(), 3);
}
