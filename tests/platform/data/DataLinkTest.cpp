// Data sources and links: which notification, when; disabled controls; link life.

#include "TestSupport.h"

using namespace pstest;

namespace {

// Checks which notifications travel from a client dataset through a data source to its links and
// to the source's two handlers, and in what order. The recording link and both handlers append to
// one shared log, so a test can compare the exact interleaving. Take() returns the log and empties
// it, so the next comparison sees only later steps. Further tests cover disabled controls, a
// disabled source, and datasets, sources and links that detach or die in different orders, even in
// the middle of a notification.
class Links : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the link, the source, the dataset and last the log
  // they write to. Keep the log declared first.
  QStringList log;
  TClientDataSet ds{"cdsFornData"};
  TDataSource src{"dtsFornData"};
  RecordingLink link{&log, "grid"};
  void SetUp() override {
    // SetUp does not empty the log, so the first expectation in OpenAndClose also requires that
    // connecting to a dataset that is still closed logs nothing from the link.
    DeclareEntry(ds);
    src.SetDataSet(&ds);
    link.SetDataSource(&src);
    src.OnStateChange = [this](TDataSource& s) {
      log << "OnStateChange:" + DataSetStateName(s.State());
    };
    src.OnDataChange = [this](TDataSource&) { log << "OnDataChange"; };
  }
  QStringList Take() {
    QStringList r = log;
    log.clear();
    return r;
  }
};

}  // namespace

TEST_F(Links, OpenAndClose) {
  ds.LoadFromPacket(ThreeRows());
  EXPECT_EQ(Take(), (QStringList{"grid:ActiveChanged", "grid:StateChanged",
                                 "OnStateChange:dsBrowse", "OnDataChange"}));
  // Loading over an open dataset counts as one change of content: it stays active in dsBrowse, so
  // neither ActiveChanged nor a state entry is expected.
  ds.LoadFromPacket(ThreeRows());
  EXPECT_EQ(Take(), (QStringList{"grid:DataSetChanged", "OnDataChange"}));
  ds.Close();
  EXPECT_EQ(Take(),
            (QStringList{"grid:ActiveChanged", "grid:StateChanged", "OnStateChange:dsInactive"}));
  ds.CreateDataSet();
  EXPECT_EQ(Take(), (QStringList{"grid:ActiveChanged", "grid:StateChanged",
                                 "OnStateChange:dsBrowse", "OnDataChange"}));
}

TEST_F(Links, EditingCycle) {
  ds.LoadFromPacket(ThreeRows());
  Take();
  ds.Next();
  EXPECT_EQ(Take(), (QStringList{"grid:DataSetScrolled", "OnDataChange"}));
  // Edit reports a change of the whole record, logged with * where the assignment below logs the
  // name of the one field it changed.
  ds.Edit();
  EXPECT_EQ(Take(), (QStringList{"grid:StateChanged", "OnStateChange:dsEdit",
                                 "grid:RecordChanged:*", "OnDataChange"}));
  ds.FieldByName("VRPREVSAIDA").SetAsFloat(1);
  EXPECT_EQ(Take(), (QStringList{"grid:RecordChanged:VRPREVSAIDA", "OnDataChange"}));
  // UpdateData must come before the state leaves dsEdit: it is the controls' chance to hand over
  // input that has not reached the record yet.
  ds.Post();
  EXPECT_EQ(Take(), (QStringList{"grid:UpdateData", "grid:StateChanged", "OnStateChange:dsBrowse",
                                 "grid:DataSetChanged", "OnDataChange"}));
  ds.Insert();
  EXPECT_EQ(Take(), (QStringList{"grid:StateChanged", "OnStateChange:dsInsert",
                                 "grid:DataSetChanged", "OnDataChange"}));
  ds.Cancel();
  EXPECT_EQ(Take(), (QStringList{"grid:StateChanged", "OnStateChange:dsBrowse",
                                 "grid:DataSetChanged", "OnDataChange"}));
  ds.Delete();
  EXPECT_EQ(Take(), (QStringList{"grid:DataSetChanged", "OnDataChange"}));
  ds.FieldByName("CDFORNECED").FocusControl();
  EXPECT_EQ(Take(), (QStringList{"grid:FocusControl:CDFORNECED"}));
}

TEST_F(Links, DisabledControlsGetOneDataSetChanged) {
  ds.LoadFromPacket(ThreeRows());
  Take();
  ds.DisableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  for (ds.First(); !ds.Eof(); ds.Next()) {
  }
  ds.Edit();
  ds.FieldByName("VRPREVSAIDA").SetAsFloat(1);
  ds.FieldByName("VRPREVSAIDA").FocusControl();  // requests still arrive
  EXPECT_EQ(Take(), (QStringList{"grid:FocusControl:VRPREVSAIDA"}));
  // The state went from dsBrowse to dsEdit while controls were disabled, so the state pair is
  // delivered once, followed by a single DataSetChanged that stands for the whole scan and the
  // assignment.
  ds.EnableControls();
  EXPECT_EQ(Take(), (QStringList{"grid:StateChanged", "OnStateChange:dsEdit", "grid:DataSetChanged",
                                 "OnDataChange"}));
  ds.Cancel();
  Take();
  ds.DisableControls();
  // Disabling nests: two calls need two EnableControls(), and the first of those stays silent. The
  // state is dsBrowse at both ends, so this time no state entry precedes DataSetChanged.
  ds.DisableControls();
  ds.Next();
  ds.EnableControls();
  EXPECT_TRUE(Take().isEmpty());
  ds.EnableControls();
  EXPECT_EQ(Take(), (QStringList{"grid:DataSetChanged", "OnDataChange"}));
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Links, DisabledSourceIsSilent) {
  ds.LoadFromPacket(ThreeRows());
  Take();
  // Turning the source off logs nothing by itself, and from then on its State() is dsInactive
  // although the dataset stays open.
  src.Enabled = false;
  EXPECT_EQ(src.State(), TDataSetState::dsInactive);
  ds.Next();
  ds.Edit();
  EXPECT_TRUE(Take().isEmpty());
}

TEST_F(Links, SeveralSourcesAndLinks) {
  TDataSource other("dtsOther");
  QStringList otherLog;
  RecordingLink nav(&otherLog, "nav");
  other.SetDataSet(&ds);
  nav.SetDataSource(&other);
  RecordingLink second(&log, "edit");
  second.SetDataSource(&src);
  ds.LoadFromPacket(ThreeRows());
  EXPECT_TRUE(log.contains("edit:ActiveChanged"));
  EXPECT_TRUE(otherLog.contains("nav:ActiveChanged"));
  EXPECT_EQ(nav.DataSet(), &ds);
  // Only "grid" and "edit" hang on this source; "nav" belongs to the other one, though both
  // sources share the dataset.
  EXPECT_EQ(src.Links().size(), 2u);
}

TEST_F(Links, LinksMayDetachOrDieDuringANotification) {
  ds.LoadFromPacket(ThreeRows());
  auto victim = std::make_unique<RecordingLink>(&log, "victim");
  victim->SetDataSource(&src);
  struct Killer : TDataLink {
    std::unique_ptr<RecordingLink>* victim;
    // Runs inside the source's walk over its links. A second scroll finds the pointer already
    // null, and resetting it again does nothing.
    void DataSetScrolled() override { victim->reset(); }
  } killer;
  killer.victim = &victim;
  // The killer comes first in the list: the victim must not be called once destroyed.
  link.SetDataSource(nullptr);
  killer.SetDataSource(&src);
  // Detaching and attaching again moves the victim behind the killer, which is the order this test
  // depends on.
  victim->SetDataSource(nullptr);
  victim->SetDataSource(&src);
  Take();
  ds.Next();
  EXPECT_EQ(victim, nullptr);
  EXPECT_FALSE(log.contains("victim:DataSetScrolled"));
  // A handler may destroy a data source.
  auto dyingSrc = std::make_unique<TDataSource>("dying");
  dyingSrc->SetDataSet(&ds);
  // The dying source was connected to the dataset after src, so it is destroyed while the dataset
  // is still telling its sources about the same move.
  src.OnDataChange = [&](TDataSource&) { dyingSrc.reset(); };
  EXPECT_NO_THROW(ds.Next());
  EXPECT_EQ(dyingSrc, nullptr);
}

TEST_F(Links, LifetimesInAnyOrder) {
  ds.LoadFromPacket(ThreeRows());
  {
    auto d = std::make_unique<TClientDataSet>("tmp");
    DeclareEntry(*d);
    d->CreateDataSet();
    TDataSource s;
    RecordingLink l(&log, "l");
    s.SetDataSet(d.get());
    l.SetDataSource(&s);
    d.reset();  // dataset first
    EXPECT_EQ(s.DataSet(), nullptr);
    EXPECT_EQ(l.DataSet(), nullptr);
  }
  {
    auto s = std::make_unique<TDataSource>();
    RecordingLink l(&log, "l");
    s->SetDataSet(&ds);
    l.SetDataSource(s.get());
    s.reset();  // source before its link
    EXPECT_EQ(l.DataSource(), nullptr);
  }
  {
    TDataSource s;
    s.SetDataSet(&ds);
    {
      RecordingLink l(&log, "l");
      l.SetDataSource(&s);
    }  // link first
    EXPECT_TRUE(s.Links().empty());
  }
  Take();
  // The dataset itself stays open; only the connection changes. The link hears ActiveChanged
  // without StateChanged, and the handler sees the state as the source now reports it.
  src.SetDataSet(nullptr);
  EXPECT_EQ(Take(), (QStringList{"grid:ActiveChanged", "OnStateChange:dsInactive"}));
  src.SetDataSet(&ds);
  EXPECT_EQ(Take(), (QStringList{"grid:ActiveChanged", "OnStateChange:dsBrowse"}));
}

// The owner of a dataset is often half destroyed when the dataset goes (a screen's members
// go before its widgets): no link and no handler may run then.
TEST(LinkLifetime, DestroyingADataSetOrSourceIsSilent) {
  QStringList log;
  auto screenPart = std::make_unique<QStringList>();  // what a handler touches
  auto ds = std::make_unique<TClientDataSet>("cdsTmp");
  DeclareEntry(*ds);
  ds->CreateDataSet();
  // The pending insert gives the dataset an unfinished edit to abandon when it is destroyed, and
  // even that must not be reported.
  ds->Insert();
  auto src = std::make_unique<TDataSource>("dtsTmp");
  src->SetDataSet(ds.get());
  RecordingLink link(&log, "grid");
  link.SetDataSource(src.get());
  // The handlers keep a plain pointer, so once screenPart is reset a single call would write to a
  // freed list. The log entry made first in each handler would reveal such a call.
  QStringList* part = screenPart.get();
  src->OnStateChange = [&log, part](TDataSource& s) {
    log << "OnStateChange";
    *part << s.Name;
  };
  src->OnDataChange = [&log, part](TDataSource& s) {
    log << "OnDataChange";
    *part << s.Name;
  };
  log.clear();
  screenPart.reset();  // gone before the dataset, as a screen member is
  ds.reset();
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_EQ(src->State(), TDataSetState::dsInactive);
  EXPECT_EQ(link.DataSet(), nullptr);
  // Losing the dataset does not break the tie between source and link; that ends only when the
  // source goes.
  EXPECT_EQ(link.DataSource(), src.get());
  src.reset();
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(LinkLifetime, SourceAndLinkGoneFirstLeaveNothingBehind) {
  QStringList log;
  TClientDataSet ds("cdsTmp");
  DeclareEntry(ds);
  ds.CreateDataSet();
  auto src = std::make_unique<TDataSource>("dtsTmp");
  src->SetDataSet(&ds);
  auto link = std::make_unique<RecordingLink>(&log, "grid");
  link->SetDataSource(src.get());
  TDataSource other("dtsOther");
  other.SetDataSet(&ds);
  RecordingLink otherLink(&log, "nav");
  otherLink.SetDataSource(&other);
  log.clear();
  src.reset();  // source first: its link is left without one, silently
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
  EXPECT_EQ(link->DataSource(), nullptr);
  link.reset();
  // The dataset still notifies the source and link that remain, and only them.
  ds.Insert();
  ds.Cancel();
  // No handlers are set on the remaining source, so the link's entries are the whole log: a state
  // and a content change for Insert, then the same for Cancel.
  EXPECT_EQ(log, (QStringList{"nav:StateChanged", "nav:DataSetChanged", "nav:StateChanged",
                              "nav:DataSetChanged"}));
}
