#pragma once
// Date edit: a masked edit with the common date mask ("dd/mm/yyyy"), weekday display and
// up-down arrows.
//
// GetDate() is the OLE day count of the typed date: 0 when nothing is typed, below zero
// (-1) when the text is not a readable date ("31/02/2024", "12/05/____"). Text() is empty
// when nothing is typed; EditText() is the text as shown, separators and blanks included.
// With UpDown on, the arrow buttons and the Up/Down keys change the part of the date the
// cursor is in (day, month or year) by one; an empty edit starts from today.

#include "ui/StdCtrls.h"
#include "ui/psUiExport.h"

#include <QStringList>

class QLabel;
class QToolButton;

namespace ps {

class PS_UI_EXPORT TDateEditPlus : public TMaskEdit {
  Q_OBJECT
 public:
  explicit TDateEditPlus(QWidget* parent = nullptr, const QString& name = {});

  TNotifyEvent OnDateChange;  // the value of GetDate() changed

  double GetDate() const;
  void SetDate(double date);  // 0 clears the edit
  // First and last day of the month of GetDate(); GetDate() itself when it is 0 or below.
  double GetPrimDia() const;
  double GetUltDia() const;
  // Non-empty text that is not a readable date: the focus comes here, then MensErro with
  // "'<edit text>' não é uma data válida." and the silent abort. Otherwise nothing.
  void CheckValidDate();

  // Weekday names, Sunday first ("Domingo" ... "Sábado").
  QStringList NomeSemana;
  bool ShowDia() const { return showDia_; }
  void SetShowDia(bool show);
  // When false the time of day is dropped: GetDate() is a whole day count.
  bool SaveTime = false;
  bool UpDown() const { return upDown_; }
  void SetUpDown(bool upDown);
  // Text colour of a readable date.
  void SetValidColor(const QColor& color);
  // Steps the part of the date at the cursor (0 day, 1 month, 2 year) by delta.
  void StepDate(int delta);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void Changed() override;

 private:
  void UpdateLook();
  void Layout();
  double time_ = 0;  // kept time of day (SaveTime)
  double lastDate_ = 0;
  bool showDia_ = false;
  bool upDown_ = false;
  QColor validColor_;
  QLabel* dia_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

}  // namespace ps
