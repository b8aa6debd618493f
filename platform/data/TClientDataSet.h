#pragma once
// The in-memory client dataset with its fields, change log and data sources.
//
// Contract (the screens rely on every line of it):
// - States dsInactive, dsBrowse, dsEdit, dsInsert. Every Before* handler may throw; the
//   operation is then refused and the state is unchanged.
// - Insert: BeforeInsert, BeforeScroll, blank row at the cursor, dsInsert, AfterInsert,
//   AfterScroll. Append does the same at the end.
// - Cancel of an insert removes the row and ends with AfterCancel then AfterScroll; cancel of
//   an edit restores the old values (AfterCancel only).
// - Moving the cursor in dsEdit/dsInsert posts first (auto-post); a new row never modified is
//   cancelled instead.
// - Delete: BeforeDelete, row removed, AfterDelete, AfterScroll.
// - Post: the data links flush pending editors (UpdateRecord), BeforePost, required check,
//   row stored, dsBrowse, AfterPost.
// - LoadFromPacket replaces the whole content, opens on the first row, fires AfterOpen and
//   AfterScroll. A packet missing a declared field, or with an incompatible type, is refused
//   with EDatabaseError and the dataset is left as it was.
// - The change log holds the net change of every row since the last merge; ChangeCount,
//   Delta, MergeChangeLog and CancelUpdates agree in every order of operations.
// The JSON forms of a packet and of a change set are in docs/data-packets.md.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace ps {

class TClientDataSet;
class TDataSource;
class TField;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TFieldType { ftString, ftDateTime, ftFloat, ftInteger };

// Name of a state and of a type as they appear in packets and messages.
QString FieldTypeName(TFieldType type);

using TDataSetNotifyEvent = std::function<void(TClientDataSet& sender)>;
// displayText is true when the text is for display, false when it is for editing.
using TFieldGetTextEvent = std::function<void(TField& sender, QString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const QString& text)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource& sender)>;

class TField {
 public:
  TField(TClientDataSet& dataSet, QString name, TFieldType type, int size);

  TClientDataSet& DataSet() const { return *dataSet_; }
  const QString& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  int Index() const;

  // Declaration properties, set by the screen after AddField.
  QString DisplayLabel;   // defaults to the field name
  int DisplayWidth = 0;   // in characters; 0 = from the size
  bool Visible = true;
  bool Required = false;
  bool ReadOnly = false;  // refuses SetValue/SetText through controls (CanModify false)
  QString EditMask;       // "99;0; " style, see common/MaskUtils.h
  QString DisplayFormat;  // "#,##0.00" for floats
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Value of the current record (or of the record being painted, see
  // TClientDataSet::DisplayRecordScope). A null QVariant is an empty field.
  QVariant Value() const;
  void SetValue(const QVariant& value);  // needs dsEdit/dsInsert, else EDatabaseError
  bool IsNull() const;
  void Clear();

  QString AsString() const;  // raw: text as stored, date "dd/mm/yyyy", float with '.'
  void SetAsString(const QString& value);
  double AsFloat() const;    // 0 when empty
  void SetAsFloat(double value);
  int AsInteger() const;     // rounded for floats, 0 when empty
  void SetAsInteger(int value);
  double AsDateTime() const;  // OLE Automation day count, 0 when empty
  void SetAsDateTime(double value);

  // Text for display and for editing: OnGetText when bound, otherwise the default form
  // (DisplayFormat for floats, pt-BR "1.234,56"; "dd/mm/yyyy" for dates).
  QString DisplayText() const;
  QString Text() const;
  // Typed text: OnSetText when bound, otherwise parsed in pt-BR (comma decimal separator,
  // "dd/mm/yyyy"); empty text clears the field. Unreadable text raises EDatabaseError.
  void SetText(const QString& text);

  // Asks the controls linked to this field's dataset to focus it (grid: select its column).
  void FocusControl();

 private:
  TClientDataSet* dataSet_;
  QString name_;
  TFieldType type_;
  int size_;
};

// A data link lets a control follow a dataset through a data source.
class TDataLink {
 public:
  virtual ~TDataLink();
  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TClientDataSet* DataSet() const;

  virtual void ActiveChanged() {}           // opened or closed
  virtual void DataSetChanged() {}          // content changed (load, insert, delete, cancel)
  virtual void DataSetScrolled() {}         // current record changed
  virtual void RecordChanged(TField*) {}    // a field of the current record changed
  virtual void StateChanged() {}            // dataset state changed
  virtual void UpdateData() {}              // write pending editor text into the fields
  virtual void FocusControl(TField&) {}     // a field asked for the focus

 private:
  TDataSource* source_ = nullptr;
};

class TDataSource {
 public:
  explicit TDataSource(QString name = {});
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  QString Name;
  TClientDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TClientDataSet* dataSet);
  TDataSetState State() const;
  bool Enabled = true;
  TDataSourceNotifyEvent OnStateChange;  // after every state change of the dataset
  TDataSourceNotifyEvent OnDataChange;   // after a scroll or a change of the current record

  // For the dataset and links only.
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  const std::vector<TDataLink*>& Links() const { return links_; }

 private:
  TClientDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
};

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;  // or of TLocateOption values

class TClientDataSet {
 public:
  explicit TClientDataSet(QString name = {});
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  QString Name;
  int Tag = 0;

  // Field declaration, in order; only while inactive.
  TField& AddField(const QString& name, TFieldType type, int size = 0);
  int FieldCount() const;
  TField& Fields(int index) const;
  TField* FindField(const QString& name) const;     // case-insensitive; nullptr if absent
  TField& FieldByName(const QString& name) const;   // EDatabaseError if absent

  // Life.
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  bool IsEditing() const;  // dsEdit or dsInsert
  void CreateDataSet();    // opens empty
  void Close();            // BeforeClose, content and change log dropped, AfterClose
  void LoadFromPacket(const QJsonObject& packet);  // the Data property
  QJsonObject DataPacket() const;                   // current content (posted rows)

  // Navigation. RecNo is 1-based, 0 on an empty dataset.
  void First();
  void Next();
  void Prior();
  void Last();
  int RecNo() const;
  void SetRecNo(int recNo);
  int RecordCount() const;
  bool Eof() const;
  bool Bof() const;
  bool IsEmpty() const;
  // keyFields "A;B"; values in the same order. Moves the cursor (with scroll events) and
  // returns true on a match; otherwise the cursor stays and false is returned.
  bool Locate(const QString& keyFields, const QVariantList& values, TLocateOptions options = 0);

  // Editing.
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();  // posts (or cancels an untouched insert) when editing
  void UpdateRecord();     // links write their pending editor text into the fields
  bool Modified() const;   // the current edit/insert has changed a field

  // Change log.
  int ChangeCount() const;
  QJsonObject Delta() const;  // the change set, docs/data-packets.md
  void MergeChangeLog();
  void CancelUpdates();

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;

  // Row access for controls that paint several rows (0-based row index; the row being
  // inserted counts). Field reads inside the scope, get-text handlers included, read
  // that row; no event fires.
  class DisplayRecordScope {
   public:
    DisplayRecordScope(const TClientDataSet& dataSet, int row);
    ~DisplayRecordScope();
    DisplayRecordScope(const DisplayRecordScope&) = delete;
    DisplayRecordScope& operator=(const DisplayRecordScope&) = delete;

   private:
    const TClientDataSet* dataSet_;
    int previous_;
  };
  int CurrentRow() const;  // 0-based cursor row, -1 when empty

  // Painting control: while disabled, links get no notification; EnableControls sends one
  // DataSetChanged.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const;

  // For data sources.
  void AttachDataSource(TDataSource* source);
  void DetachDataSource(TDataSource* source);

 private:
  friend class TField;
  struct Impl;
  std::unique_ptr<Impl> d_;
  TDataSetState state_ = TDataSetState::dsInactive;
};

}  // namespace ps
