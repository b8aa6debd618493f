#pragma once
// Login of the host: operator and password, checked by the application server. The password
// stays in the edit only until it has been sent; it is never logged or kept.

#include "host/psHostExport.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ps::host {

class PS_HOST_EXPORT TfrmLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLogin(const QString& operatorName, QWidget* parent = nullptr);

  QLineEdit* edtOperador;
  QLineEdit* edtSenha;
  QLabel* lblMensagem;
  QPushButton* btnEntrar;
  QPushButton* btnCancelar;

  // Sends operator and password to the server's Login; on refusal shows why and keeps the
  // dialog open. The password edit is emptied either way.
  bool TryLogin();

 public slots:
  void accept() override;
};

// Login with a password that did not come through the dialog (read from standard input);
// the text is wiped once sent. Returns the server's refusal, or empty on success.
PS_HOST_EXPORT QString LoginWith(const QString& operatorName, QString& password);

}  // namespace ps::host
