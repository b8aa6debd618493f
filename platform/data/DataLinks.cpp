// Data links and data sources, and how a dataset notifies them.

#include "data/DataSetImpl.h"

namespace ps {

using dataset::Contains;

// Leaves the source's list, so that the source keeps no pointer to a dead link. No ActiveChanged
// is sent.
TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  // The old dataset must be read before source_ changes, because DataSet() goes through source_.
  // Swapping one open dataset for another counts as a change of activity too; swapping between
  // closed ones is silent.
  TClientDataSet* oldDs = DataSet();
  bool wasActive = oldDs && oldDs->Active();
  if (source_) source_->RemoveLink(this);
  source_ = source;
  if (source_) source_->AddLink(this);
  TClientDataSet* newDs = DataSet();
  bool nowActive = newDs && newDs->Active();
  if (wasActive || nowActive) ActiveChanged();
}

TClientDataSet* TDataLink::DataSet() const {
  return source_ ? source_->DataSet() : nullptr;
}

TDataSource::TDataSource(QString name) : Name(std::move(name)) {}

// Destruction is silent: the owner of a source or dataset is often half destroyed
// itself (screen members go before the screen's widgets), so no link or handler runs.
TDataSource::~TDataSource() {
  // With source_ null, a link destroyed later does not call back into this source.
  for (TDataLink* l : links_) l->source_ = nullptr;
  links_.clear();
  if (dataSet_) dataSet_->DetachDataSource(this);
  dataSet_ = nullptr;
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  TDataSetState before = State();
  bool wasActive = dataSet_ && dataSet_->Active();
  if (dataSet_) dataSet_->DetachDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AttachDataSource(this);
  bool nowActive = dataSet_ && dataSet_->Active();
  if (wasActive || nowActive) {
    // The loop runs over a copy because ActiveChanged may add or remove links; the Contains test
    // then skips those that have left.
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
      if (Contains(links_, l)) l->ActiveChanged();
  }
  if (State() != before && OnStateChange) {
    TDataSourceNotifyEvent h = OnStateChange;
    h(*this);
  }
}

// A disabled source reports dsInactive even when its dataset is open.
TDataSetState TDataSource::State() const {
  return dataSet_ && Enabled ? dataSet_->State() : TDataSetState::dsInactive;
}

void TDataSource::AddLink(TDataLink* link) {
  if (link && !Contains(links_, link)) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// Walks sources, then links, then events, so one link receives the whole list before the next link
// receives its first event. The flags gathered in the first loop decide which handlers of the
// source run after its links.
void TClientDataSet::Impl::Notify(std::initializer_list<Ev> events, TField* field) {
  bool stateChange = false, dataChange = false, activeChange = false;
  for (Ev ev : events) {
    // One held event stops the whole list, not just itself: {Update, Changed} with controls
    // disabled sends neither. EnableControls later works out what to send from the state it finds.
    if (disableCount > 0 && ev != Ev::Update && ev != Ev::Focus) {
      pendingNotify = true;
      return;
    }
    activeChange = activeChange || ev == Ev::Active;
    stateChange = stateChange || ev == Ev::State || ev == Ev::Active;
    dataChange = dataChange || ev == Ev::Changed || ev == Ev::Scrolled || ev == Ev::Record;
  }
  const std::vector<TDataSource*> srcs = sources;
  for (TDataSource* s : srcs) {
    if (!Contains(sources, s) || !s->Enabled) continue;
    const std::vector<TDataLink*> links = s->Links();
    for (TDataLink* l : links) {
      for (Ev ev : events) {
        // Tested before each event, since the one before may have detached the source or removed
        // the link. The source is looked up first: once it has left sources it may be destroyed,
        // so s->Links() must not be reached.
        if (!Contains(sources, s) || !Contains(s->Links(), l)) break;
        switch (ev) {
          case Ev::Active:
            l->ActiveChanged();
            break;
          case Ev::Changed:
            l->DataSetChanged();
            break;
          case Ev::Scrolled:
            l->DataSetScrolled();
            break;
          case Ev::Record:
            l->RecordChanged(field);
            break;
          case Ev::State:
            l->StateChanged();
            break;
          case Ev::Update:
            l->UpdateData();
            break;
          case Ev::Focus:
            if (field) l->FocusControl(*field);
            break;
        }
      }
    }
    // The links' code may have detached the source, so it is looked up again before its handlers
    // are read, and once more after OnStateChange.
    if (!Contains(sources, s)) continue;
    if (stateChange && s->OnStateChange) {
      // Calling a copy keeps the running handler alive if it reassigns the event.
      TDataSourceNotifyEvent h = s->OnStateChange;
      h(*s);
    }
    if (!Contains(sources, s)) continue;
    // An open (not a close) is a data change too.
    if ((dataChange || (activeChange && q->Active())) && s->OnDataChange) {
      TDataSourceNotifyEvent h = s->OnDataChange;
      h(*s);
    }
  }
}

void TClientDataSet::DisableControls() {
  // Calls nest, and only the outermost one takes the snapshot that EnableControls compares with.
  if (d_->disableCount++ == 0) {
    d_->disabledActive = Active();
    d_->disabledState = state_;
    d_->pendingNotify = false;
  }
}

void TClientDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, so the count does not go below zero.
  if (d_->disableCount == 0) return;
  if (--d_->disableCount > 0) return;
  // Only the net difference counts: going from browse to edit and back while disabled sends no
  // state event, just the Changed below if the dataset is open.
  const bool activeChanged = d_->disabledActive != Active();
  const bool stateChanged = d_->disabledState != state_;
  d_->pendingNotify = false;
  if (activeChanged)
    d_->Notify(Impl::Ev::Active);
  else if (stateChanged)
    d_->Notify(Impl::Ev::State);
  if (Active()) d_->Notify(Impl::Ev::Changed);
}

bool TClientDataSet::ControlsDisabled() const {
  return d_->disableCount > 0;
}

void TClientDataSet::AttachDataSource(TDataSource* source) {
  if (source && !Contains(d_->sources, source)) d_->sources.push_back(source);
}

void TClientDataSet::DetachDataSource(TDataSource* source) {
  auto& s = d_->sources;
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

}  // namespace ps
