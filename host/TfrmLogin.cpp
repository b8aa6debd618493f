/*
 * Asks for operator and password and passes them to the server's Login. In the dialog, accept
 * calls TryLogin, which calls LoginWith; code that already holds a password can call LoginWith
 * directly. Along this path an empty string means success and any other text is the refusal to
 * show, so the dialog closes as accepted only on an empty one.
 */
#include "host/TfrmLogin.h"

#include "net/Session.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace ps::host {

namespace {
// The characters are overwritten first: after clear there would be nothing left for fill to cover.
void Wipe(QString& secret) {
  secret.fill(QLatin1Char(' '));
  secret.clear();
}
}  // namespace

// A blank operator is refused here without asking the server. Both returns empty the caller's
// password, so another try needs it typed or read again.
QString LoginWith(const QString& operatorName, QString& password) {
  if (operatorName.trimmed().isEmpty()) {
    Wipe(password);
    return QStringLiteral("Operador deve ser informado.");
  }
  const QString refusal = Login(operatorName.trimmed(), password);
  Wipe(password);
  return refusal;
}

TfrmLogin::TfrmLogin(const QString& operatorName, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(QStringLiteral("Entrar no sistema"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edtOperador = new QLineEdit(operatorName, this);
  edtOperador->setObjectName(QStringLiteral("edtOperador"));
  edtSenha = new QLineEdit(this);
  edtSenha->setObjectName(QStringLiteral("edtSenha"));
  edtSenha->setEchoMode(QLineEdit::Password);
  auto* lblOperador = new QLabel(QStringLiteral("&Operador:"), this);
  lblOperador->setBuddy(edtOperador);
  edtOperador->setAccessibleName(QStringLiteral("Operador"));
  auto* lblSenha = new QLabel(QStringLiteral("&Senha:"), this);
  lblSenha->setBuddy(edtSenha);
  edtSenha->setAccessibleName(QStringLiteral("Senha"));
  form->addRow(lblOperador, edtOperador);
  form->addRow(lblSenha, edtSenha);
  layout->addLayout(form);
  lblMensagem = new QLabel(this);
  lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
  lblMensagem->setWordWrap(true);
  lblMensagem->setStyleSheet(QStringLiteral("color: #b00020"));
  layout->addWidget(lblMensagem);
  auto* buttons = new QDialogButtonBox(this);
  btnEntrar = buttons->addButton(QStringLiteral("&Entrar"), QDialogButtonBox::AcceptRole);
  btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
  btnEntrar->setDefault(true);
  btnCancelar = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
  btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmLogin::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmLogin::reject);
  layout->addWidget(buttons);
  // The window manager draws the title in a bold face between the window's icon and its
  // buttons and cuts it when the window is narrower: room for the title, four buttons' width
  // and a margin of one button either side.
  QFont titleFont = font();
  titleFont.setBold(true);
  const int button = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // A 150-pixel title and a 24-pixel bar ask for 150 + 6 * 24 = 294 pixels; a wider layout hint
  // wins.
  setMinimumWidth(std::max(minimumSizeHint().width(),
                           QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 6 * button));
  // The cursor starts in the first field still to be typed.
  if (operatorName.isEmpty())
    edtOperador->setFocus();
  else
    edtSenha->setFocus();
}

bool TfrmLogin::TryLogin() {
  QString password = edtSenha->text();
  // Emptied before the call, so the edit does not show the password while the server answers.
  edtSenha->clear();
  const QString refusal = LoginWith(edtOperador->text(), password);
  // An empty refusal also clears the message of an earlier try.
  lblMensagem->setText(refusal);
  if (!refusal.isEmpty()) edtSenha->setFocus();
  return refusal.isEmpty();
}

void TfrmLogin::accept() {
  if (TryLogin()) QDialog::accept();
}

}  // namespace ps::host
