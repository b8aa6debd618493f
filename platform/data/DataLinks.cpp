#include "data/DataSetImpl.h"

namespace ps {

// ---------------------------------------------------------------------------------------
// TDataLink, TDataSource

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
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
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
      if (Contains(links_, l)) l->ActiveChanged();
  }
  if (State() != before && OnStateChange) {
    TDataSourceNotifyEvent h = OnStateChange;
    h(*this);
  }
}

TDataSetState TDataSource::State() const {
  return dataSet_ && Enabled ? dataSet_->State() : TDataSetState::dsInactive;
}

void TDataSource::AddLink(TDataLink* link) {
  if (link && !Contains(links_, link)) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TClientDataSet::DisableControls() {
  if (d_->disableCount++ == 0) {
    d_->disabledActive = Active();
    d_->disabledState = state_;
    d_->pendingNotify = false;
  }
}

void TClientDataSet::EnableControls() {
  if (d_->disableCount == 0) return;
  if (--d_->disableCount > 0) return;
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
