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
// - Delete: BeforeDelete, BeforeScroll, row removed, AfterDelete, AfterScroll.
// - Post: the data links flush pending editors (UpdateRecord), BeforePost, required check,
//   row stored, dsBrowse, AfterPost.
// - LoadFromPacket replaces the whole content, opens on the first row, fires AfterOpen and,
//   when the packet holds at least one row, AfterScroll (Delphi's rule, which the screens
//   rely on: a master's detail is read for "each non-empty list's first row"). A pending
//   edit or insert is dropped without events. A packet missing a declared field, or with an
//   incompatible type, is refused with EDatabaseError and the dataset is left as it was
//   (no event fires).
// - The change log holds the net change of every row since the last merge; ChangeCount,
//   Delta, MergeChangeLog and CancelUpdates agree in every order of operations.
// The JSON forms of a packet and of a change set are in docs/data-packets.md.
//
// Details the controls and screens may rely on (see also the comments below):
// - Navigation (First, Next, Prior, Last, MoveBy) fires BeforeScroll and AfterScroll even
//   when the cursor cannot move (Next on the last row sets Eof), as Delphi does; SetRecNo to
//   the current row fires nothing; Locate fires BeforeScroll, and AfterScroll only on a match.
// - Edit on an empty dataset inserts. Delete while inserting cancels the insert. Delete
//   while editing drops the pending edit and deletes the row. Post and SetValue outside
//   dsEdit/dsInsert raise EDatabaseError; Cancel in browse does nothing.
// - Cancel of an insert: BeforeCancel, BeforeScroll, row removed (the cursor goes back to
//   the row that was current before Insert/Append), dsBrowse, AfterCancel, AfterScroll.
// - Delete: BeforeDelete, BeforeScroll, row removed, dsBrowse, AfterDelete, AfterScroll.
// - Required check: a Required field that is null fails with "Campo '<DisplayLabel>' deve
//   ser informado." after the field's FocusControl (a text field set to "" is null).
// - ReadOnly refuses every write to the field (SetValue, SetText, Clear, the As* setters),
//   from controls and from code alike, with "Campo '<DisplayLabel>' não pode ser
//   modificado."; controls ask CanModify() before they offer editing.
// - Re-entrancy: every handler may call back into this dataset or others (post, cancel,
//   close, reload, merge, cancel updates, destroy other controls' links). When a Before*
//   handler changes the state or reloads/closes the dataset, the operation that fired it
//   stops there without raising. An exception from an After* handler reaches the caller with
//   the operation already done (after AfterPost, say, the dataset is in dsBrowse).
// - Link notifications (TDataLink) and the data sources' OnDataChange/OnStateChange are held
//   while controls are disabled; EnableControls then sends ActiveChanged or StateChanged
//   when those changed meanwhile, and one DataSetChanged. UpdateData (before a post) and
//   FocusControl requests are always delivered. A data source with Enabled false gets none.
// - Destroying a dataset or a data source sends nothing: its sources (or links) are just
//   left without a dataset (or source); a link or source destroyed first drops out.
// - Opening (CreateDataSet, LoadFromPacket on an inactive dataset) sends ActiveChanged,
//   StateChanged, then OnStateChange and OnDataChange; closing ActiveChanged, StateChanged,
//   OnStateChange. Reloading an open dataset sends DataSetChanged (and StateChanged when a
//   pending edit was dropped).
// - RecordCount, IsEmpty and DisplayRecordScope count the row being inserted.
// - Value types: text QString, date-time double (OLE day count), float double, integer
//   int; an empty field is an invalid (null) QVariant.

#include "data/psDataExport.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ps {

class TClientDataSet;
class TDataSource;
class TField;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TFieldType { ftString, ftDateTime, ftFloat, ftInteger };

// Name of a field type as it appears in packets and messages: "string", "datetime",
// "float", "integer".
PS_DATA_EXPORT QString FieldTypeName(TFieldType type);
// The type of a packet type name; false when the name is unknown.
PS_DATA_EXPORT bool FieldTypeFromName(const QString& name, TFieldType& type);
// Name of a state for messages and logs: "dsInactive", "dsBrowse", "dsEdit", "dsInsert".
PS_DATA_EXPORT QString DataSetStateName(TDataSetState state);

using TDataSetNotifyEvent = std::function<void(TClientDataSet& sender)>;
// displayText is true when the text is for display, false when it is for editing.
using TFieldGetTextEvent = std::function<void(TField& sender, QString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const QString& text)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource& sender)>;

class PS_DATA_EXPORT TField {
 public:
  TField(TClientDataSet& dataSet, QString name, TFieldType type, int size);

  TClientDataSet& DataSet() const { return *dataSet_; }
  const QString& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  int Index() const;

  // Declaration properties, set by the screen after AddField.
  QString DisplayLabel;  // defaults to the field name
  int DisplayWidth = 0;  // in characters; 0 = from the size
  bool Visible = true;
  bool Required = false;
  bool ReadOnly = false;  // refuses every write, from controls and code (CanModify false)
  QString EditMask;       // "99;0; " style, see common/MaskUtils.h
  QString DisplayFormat;  // "#,##0.00" for floats
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Value of the current record (or of the record being painted, see
  // TClientDataSet::DisplayRecordScope). A null QVariant is an empty field.
  QVariant Value() const;
  // Needs dsEdit/dsInsert and a field not ReadOnly, else EDatabaseError. The value is
  // converted to the field's type (text longer than Size is cut to Size; "" is null; a
  // QDate/QDateTime or "dd/mm/yyyy" for dates; numbers or their raw or pt-BR text for
  // numbers); a value that cannot be converted raises EDatabaseError.
  void SetValue(const QVariant& value);
  bool IsNull() const;
  void Clear();

  QString AsString() const;  // raw: text as stored, date "dd/mm/yyyy", float with '.'
  void SetAsString(const QString& value);
  double AsFloat() const;  // 0 when empty
  void SetAsFloat(double value);
  int AsInteger() const;  // rounded for floats, 0 when empty
  void SetAsInteger(int value);
  double AsDateTime() const;  // OLE Automation day count, 0 when empty
  void SetAsDateTime(double value);

  // Text for display and for editing: OnGetText when bound (it receives the default text
  // and may replace it), otherwise the default form. Display: floats and integers through
  // DisplayFormat (pt-BR "1.234,56"), dates "dd/mm/yyyy" (with " hh:mm:ss" when there is a
  // time; a Delphi date DisplayFormat such as "dd/mm/yy" is honoured), text through its
  // EditMask (FormatMaskText). Editing: floats "1234,56" (no grouping), dates
  // "dd/mm/yyyy", text as stored.
  QString DisplayText() const;
  QString Text() const;
  // Typed text: OnSetText when bound, otherwise parsed in pt-BR (comma decimal separator,
  // "dd/mm/yyyy"); empty text, and a date with nothing typed ("__/__/____"), clears the
  // field; text with an EditMask goes through MaskTextToValue. Unreadable text raises
  // EDatabaseError ("'31/02/2024' não é uma data válida."). The screens' date fields bind
  // DateSetText (data/DataUtils.h) instead, which stores a value below zero.
  void SetText(const QString& text);

  // Asks the controls linked to this field's dataset to focus it (grid: select its column).
  void FocusControl();

  // True when a control may offer to edit the field: not ReadOnly and the dataset open.
  bool CanModify() const;

  // Until the field is written again or the dataset leaves the edit, Text() and
  // DisplayText() of the current record give text instead of the formatted value. Used by
  // DateSetText so that an unreadable typed date shows (and is quoted in the screens'
  // "não é uma data válida." message) as it was typed.
  void KeepTypedText(const QString& text);

 private:
  friend class TClientDataSet;
  QString DefaultText(bool display) const;
  QString GetText(bool display) const;  // DefaultText through OnGetText
  TClientDataSet* dataSet_;
  QString name_;
  TFieldType type_;
  int size_;
  int index_ = -1;
  QString keptText_;
  bool hasKeptText_ = false;
};

// A data link lets a control follow a dataset through a data source.
class PS_DATA_EXPORT TDataLink {
 public:
  virtual ~TDataLink();
  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TClientDataSet* DataSet() const;

  virtual void ActiveChanged() {}         // opened or closed
  virtual void DataSetChanged() {}        // content changed (reload, insert, post, delete,
                                          // cancel, CancelUpdates, EnableControls)
  virtual void DataSetScrolled() {}       // current record changed
  virtual void RecordChanged(TField*) {}  // a field of the current record changed
                                          // (nullptr: the whole record, as on Edit)
  virtual void StateChanged() {}          // dataset state changed
  virtual void UpdateData() {}            // write pending editor text into the fields
  virtual void FocusControl(TField&) {}   // a field asked for the focus

 private:
  friend class TDataSource;  // drops itself from its links, silently, when destroyed
  TDataSource* source_ = nullptr;
};

class PS_DATA_EXPORT TDataSource {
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
  friend class TClientDataSet;  // drops itself from its sources, silently, when destroyed
  TClientDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
};

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;  // or of TLocateOption values

class PS_DATA_EXPORT TClientDataSet {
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
  TField* FindField(const QString& name) const;    // case-insensitive; nullptr if absent
  TField& FieldByName(const QString& name) const;  // EDatabaseError if absent

  // Life.
  TDataSetState State() const { return state_; }
  // Generation of the content: changes on every open, load and close (not on edits).
  quint64 Generation() const;
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  bool IsEditing() const;  // dsEdit or dsInsert
  void CreateDataSet();    // opens empty
  void Close();            // BeforeClose, content and change log dropped, AfterClose
  void LoadFromPacket(const QJsonObject& packet);  // the Data property
  // The same load from the packet's JSON text, read directly (no QJsonDocument): several
  // times faster for large packets, same rules, same events; malformed JSON is refused with
  // EDatabaseError like any other bad packet.
  void LoadFromJson(QByteArrayView json);
  QJsonObject DataPacket() const;  // current content (posted rows)
  // The field descriptors of the declared fields, as in packets and change sets.
  QJsonArray FieldDefs() const;

  // Navigation. RecNo is 1-based, 0 on an empty dataset.
  void First();
  void Next();
  void Prior();
  void Last();
  int MoveBy(int distance);  // returns the number of rows actually moved (signed)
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

  // Change log. Costs are in the number of changes, never in the number of rows.
  int ChangeCount() const;    // entries of Delta: net changed rows since the last merge
  QJsonObject Delta() const;  // the change set, docs/data-packets.md (posted values only)
  void MergeChangeLog();      // the posted rows become the originals; a pending edit stays
  // Cancels a pending edit or insert first (with its events), then undoes every posted
  // change since the last merge: modified rows take back their values, inserted rows go,
  // deleted rows come back at their places. The cursor stays on the same row when it
  // survives (else on the row at the same position); links get DataSetChanged, and
  // AfterScroll fires when the current row is another one than before.
  void CancelUpdates();

  // Rows another user stored, taken in as the server holds them now: in browse with an
  // empty change log only (EDatabaseError otherwise), with no change-log entry, no state
  // change and no event but the links' DataSetChanged. values: one per field, in order,
  // converted as SetValue converts them. The cursor stays on its row; when that row goes,
  // the row that takes its place is current and AfterScroll fires (as after Delete), and
  // likewise when the first row comes into an empty dataset.
  void PutStoredRow(int row, const QVariantList& values);     // 0-based
  void InsertStoredRow(int row, const QVariantList& values);  // before row; RecordCount() appends
  void RemoveStoredRow(int row);
  // The row in edit was changed by another user meanwhile: stored becomes what it holds
  // (the values Cancel goes back to and the original a Post logs its change from), or with
  // nothing, it is no longer stored and a Post logs the edit as an insert. The values being
  // edited stay. Only in dsEdit (EDatabaseError otherwise).
  void RebaseEdit(const std::optional<QVariantList>& stored);

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  // After the blank row of Insert/Append exists and the state is dsInsert, before
  // AfterInsert; values set here do not count as a modification (so an otherwise untouched
  // new row is still cancelled by auto-post). A throw drops the new row and refuses the
  // insert.
  TDataSetNotifyEvent OnNewRecord;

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
  void DoInsert(bool append);
  struct Impl;
  std::unique_ptr<Impl> d_;
  TDataSetState state_ = TDataSetState::dsInactive;
};

}  // namespace ps
