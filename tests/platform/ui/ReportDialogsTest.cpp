// The Qt report dialogs as a person meets them: the designer keeps a broken definition open
// with what is wrong, saves a sound one; the input query answers what was typed.

#include "ui/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs step on the modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> step) {
  QTimer::singleShot(0, [step = std::move(step)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    step(modal);
  });
}

QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

TEST(QtReportDialogs, DesignerSavesOnlyASoundText) {
  ps::QtDialogs dialogs;
  QString text = QStringLiteral("ruim");
  int previews = 0;
  const auto check = [](const QString& t) {
    return t.contains(QStringLiteral("bom")) ? QString() : QStringLiteral("Falta a palavra bom.");
  };
  const auto preview = [&previews](const QString&) {
    ++previews;
    QImage page(200, 280, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
  };
  bool stayedOpen = false;
  QString shownProblem;
  WhenModal([&](QWidget* dialog) {
    auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao"));
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(Button(dialog, QStringLiteral("&Salvar")), Qt::LeftButton);
    stayedOpen = dialog->isVisible();
    shownProblem = dialog->findChild<QLabel*>(QStringLiteral("lblVerificacao"))->text();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" bom"));
    QTest::mouseClick(Button(dialog, QStringLiteral("&Salvar")), Qt::LeftButton);
  });
  EXPECT_TRUE(dialogs.DesignReport(QStringLiteral("TSR013"), text, check, preview));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(shownProblem, QStringLiteral("Falta a palavra bom."));
  EXPECT_EQ(text, QStringLiteral("ruim bom"));
  EXPECT_GE(previews, 1);
}

TEST(QtReportDialogs, DesignerCancelKeepsTheText) {
  ps::QtDialogs dialogs;
  QString text = QStringLiteral("original");
  WhenModal([](QWidget* dialog) {
    auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao"));
    QTest::keyClicks(editor, QStringLiteral("mudado"));
    QTest::mouseClick(Button(dialog, QStringLiteral("&Cancelar")), Qt::LeftButton);
  });
  EXPECT_FALSE(dialogs.DesignReport(
      QStringLiteral("TSR013"), text, [](const QString&) { return QString(); },
      [](const QString&) { return QImage(); }));
  EXPECT_EQ(text, QStringLiteral("original"));
}

TEST(QtReportDialogs, InputQueryAnswersWhatWasTyped) {
  ps::QtDialogs dialogs;
  QString title = QStringLiteral("Previsão de Saída");
  WhenModal([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Diretoria"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(dialogs.InputQuery(QStringLiteral("Título do relatório"),
                                 QStringLiteral("Informe o título do relatório:"), title));
  EXPECT_EQ(title, QStringLiteral("Diretoria"));
}

TEST(QtReportDialogs, SaveAsPdfStartsInTheDocumentsFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
  const QString docs = QDir(home.path()).absoluteFilePath(QStringLiteral("Documents"));
  // Without a documents folder the home folder is next best; never the working directory.
  for (const bool withDocuments : {false, true}) {
    SCOPED_TRACE(withDocuments);
    if (withDocuments) {
      ASSERT_TRUE(QDir().mkpath(docs));
    }
    ps::QtDialogs dialogs;
    QPrinter printer;
    printer.setDocName(QStringLiteral("TSR013"));
    QString offered;
    WhenModal([&](QWidget* preview) {
      auto* save = preview->findChild<QAction*>(QStringLiteral("actSalvarPdf"));
      ASSERT_NE(save, nullptr);
      WhenModal([&](QWidget* asked) {
        auto* files = qobject_cast<QFileDialog*>(asked);
        ASSERT_NE(files, nullptr);
        offered = files->selectedFiles().value(0);
        files->reject();
      });
      save->trigger();
      preview->close();
    });
    dialogs.PrintPreview(
        printer, [](QPrinter*) {}, [](const QString&) { return QString(); });
    EXPECT_EQ(offered, QDir(withDocuments ? docs : QDir(home.path()).absolutePath())
                           .filePath(QStringLiteral("TSR013.pdf")));
  }
  qputenv("HOME", oldHome);
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
}
