// The Qt report dialogs as a person meets them: the designer keeps a broken definition open
// with what is wrong, saves a sound one; the input query answers what was typed. Also the
// entry dialogs: the month copy's question answered by keys, the history table.

#include "ui/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs step on the modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> step) {
  // The zero timer fires in the next event loop to run, which is the dialog's own. So this must be
  // called before the call that opens the dialog, since that call blocks until the dialog closes.
  // The step is moved into the timer's lambda because this function returns first.
  QTimer::singleShot(0, [step = std::move(step)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    step(modal);
  });
}

// Compares the whole text, including the ampersand that marks the shortcut, so "&Salvar" matches
// and "Salvar" does not. Returns the first match, or null when there is none.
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
  // A default TDesignCheck means the text is sound; one with a message means it is refused. "ruim"
  // fails and "ruim bom" passes.
  const auto check = [](const QString& t) {
    return t.contains(QStringLiteral("bom"))
               ? ps::TDesignCheck{}
               : ps::TDesignCheck{QStringLiteral("Falta a palavra bom.")};
  };
  const auto preview = [&previews](const QString&) {
    ++previews;
    QImage page(200, 280, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
  };
  bool stayedOpen = false;
  QString shownProblem;
  // Saves twice in one run of the dialog: the first click must be refused with the check's
  // message, the second accepted after the text is corrected.
  WhenModal([&](QWidget* dialog) {
    auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao"));
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(Button(dialog, QStringLiteral("&Salvar")), Qt::LeftButton);
    // Read right after the first click, before the text is corrected, because the second save
    // closes the dialog.
    stayedOpen = dialog->isVisible();
    shownProblem = dialog->findChild<QLabel*>(QStringLiteral("lblVerificacao"))->text();
    editor->setFocus();
    // Moves the cursor to the end of the text, so that the typed word gives "ruim bom".
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" bom"));
    QTest::mouseClick(Button(dialog, QStringLiteral("&Salvar")), Qt::LeftButton);
  });
  // Blocks until the step above has closed the dialog; the results below are set by then. On
  // success the edited text comes back through the same variable.
  EXPECT_TRUE(dialogs.DesignReport(QStringLiteral("TSR013"), text, check, preview));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(shownProblem, QStringLiteral("Falta a palavra bom."));
  EXPECT_EQ(text, QStringLiteral("ruim bom"));
  EXPECT_GE(previews, 1);
}

// Leaving a changed text asks first: "Não" keeps the designer open with the text as typed;
// "Sim" leaves it, and the text is as it was. The same for Cancelar, Esc and the window's close.
TEST(QtReportDialogs, LeavingAChangedDefinitionAsksFirst) {
  // The same scenario runs once for each way out, with the name shown in the trace of a failure.
  const struct {
    const char* name;
    std::function<void(QWidget*)> leave;
  } ways[] = {
      {"Cancelar",
       [](QWidget* d) {
         QTest::mouseClick(Button(d, QStringLiteral("&Cancelar")), Qt::LeftButton);
       }},
      {"Esc",
       [](QWidget* d) {
         QTest::keyClick(d->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao")),
                         Qt::Key_Escape);
       }},
      {"the window's close", [](QWidget* d) { d->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ps::QtDialogs dialogs;
    QString text = QStringLiteral("original");
    QStringList asked;
    bool keptOpen = false;
    QString keptText;
    // The question comes up while the leave is under way: it is answered from a timer.
    const auto answer = [&asked](const QString& button) {
      // The button text is captured by value, because this lambda runs after the call to answer()
      // has returned. The list outlives the dialog and can be captured by reference.
      QTimer::singleShot(0, [&asked, button] {
        auto* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        // If no question came up, the active modal would still be the designer, and its name would
        // not match.
        ASSERT_EQ(box->objectName(), QStringLiteral("dlgMensagem"));
        // This is the name QMessageBox gives its own text label.
        asked << box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        QTest::mouseClick(Button(box, button), Qt::LeftButton);
      });
    };
    WhenModal([&](QWidget* dialog) {
      auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao"));
      editor->setFocus();
      // The cursor starts at the beginning of the text, so the typing gives "mudadooriginal".
      QTest::keyClicks(editor, QStringLiteral("mudado"));
      // The answer has to be scheduled first: leaving blocks inside the question until a button is
      // clicked.
      answer(QStringLiteral("&Não"));
      way.leave(dialog);
      // Read between the two attempts: after "Não" the designer must still be up with the typed
      // text in it.
      keptOpen = dialog->isVisible();
      keptText = editor->toPlainText();
      answer(QStringLiteral("&Sim"));
      way.leave(dialog);
    });
    // The result is false and the caller's text stays "original", although the editor held
    // something else.
    EXPECT_FALSE(dialogs.DesignReport(
        QStringLiteral("TSR013"), text, [](const QString&) { return ps::TDesignCheck{}; },
        [](const QString&) { return QImage(); }));
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(keptText, QStringLiteral("mudadooriginal"));
    EXPECT_EQ(text, QStringLiteral("original"));
    // One question for each attempt to leave.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("não foi salva"))) << asked[0].toStdString();
  }
  // An unchanged text leaves at once, without a question.
  ps::QtDialogs dialogs;
  QString text = QStringLiteral("original");
  WhenModal([](QWidget* dialog) {
    // No answer is scheduled here, so a question coming up would keep DesignReport() from
    // returning.
    QTest::keyClick(dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao")),
                    Qt::Key_Escape);
  });
  EXPECT_FALSE(dialogs.DesignReport(
      QStringLiteral("TSR013"), text, [](const QString&) { return ps::TDesignCheck{}; },
      [](const QString&) { return QImage(); }));
}

// A fault the check places is shown and the cursor put on it, in the line and column told.
TEST(QtReportDialogs, VerificarPutsTheCursorWhereTheTextIsWrong) {
  ps::QtDialogs dialogs;
  QString text = QStringLiteral("{\n  \"título\": \"Previsão\"\n  \"code\": \"X\"\n}");
  int line = -1, column = -1;
  QString shown;
  WhenModal([&](QWidget* dialog) {
    auto* editor = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDefinicao"));
    QTest::mouseClick(Button(dialog, QStringLiteral("&Verificar")), Qt::LeftButton);
    line = editor->textCursor().blockNumber() + 1;
    column = editor->textCursor().positionInBlock() + 1;
    shown = dialog->findChild<QLabel*>(QStringLiteral("lblVerificacao"))->text();
    // Only the cursor moved and the text is unchanged, so this leaves without a question.
    QTest::mouseClick(Button(dialog, QStringLiteral("&Cancelar")), Qt::LeftButton);
  });
  EXPECT_FALSE(dialogs.DesignReport(
      QStringLiteral("TSR013"), text,
      [](const QString&) {
        // Reports the same place whatever the text is; the test is about where the cursor goes,
        // not about parsing.
        return ps::TDesignCheck{QStringLiteral("Falta a vírgula."), 3, 4};
      },
      [](const QString&) { return QImage(); }));
  EXPECT_EQ(shown, QStringLiteral("Falta a vírgula."));
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 4);
}

TEST(QtReportDialogs, InputQueryAnswersWhatWasTyped) {
  ps::QtDialogs dialogs;
  QString title = QStringLiteral("Previsão de Saída");
  WhenModal([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The field opens with the current title, which the typing has to replace.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Diretoria"));
    // Return accepts the dialog, and the new title comes back through the variable that supplied
    // the old one.
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(dialogs.InputQuery(QStringLiteral("Título do relatório"),
                                 QStringLiteral("Informe o título do relatório:"), title));
  EXPECT_EQ(title, QStringLiteral("Diretoria"));
}

TEST(QtReportDialogs, SaveAsPdfStartsInTheDocumentsFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Kept so that the end of the test can put them back; later tests run in the same process.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  // On Linux, Qt looks in the configuration folder for user-dirs.dirs, which can name another
  // documents folder. Pointing it into the temporary home keeps the real user's settings out of
  // the test.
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
    // The document name becomes the suggested file name, TSR013.pdf.
    printer.setDocName(QStringLiteral("TSR013"));
    QString offered;
    WhenModal([&](QWidget* preview) {
      auto* save = preview->findChild<QAction*>(QStringLiteral("actSalvarPdf"));
      ASSERT_NE(save, nullptr);
      // Scheduled from within the first step, because trigger() below blocks while the file dialog
      // is open.
      WhenModal([&](QWidget* asked) {
        auto* files = qobject_cast<QFileDialog*>(asked);
        ASSERT_NE(files, nullptr);
        offered = files->selectedFiles().value(0);
        // Rejected, so no file is written; only the suggested path is of interest.
        files->reject();
      });
      save->trigger();
      // Ends the preview, which lets PrintPreview() return.
      preview->close();
    });
    dialogs.PrintPreview(
        printer, [](QPrinter*) {}, [](const QString&) { return QString(); });
    EXPECT_EQ(offered, QDir(withDocuments ? docs : QDir(home.path()).absolutePath())
                           .filePath(QStringLiteral("TSR013.pdf")));
  }
  qputenv("HOME", oldHome);
  // A null value means the variable was not set before, so it is removed again rather than set to
  // an empty string.
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(QtReportDialogs, SaveFileNameTypedLeavesTheReplaceQuestionToTheCaller) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  const QString existing = QDir(home.path()).filePath(QStringLiteral("antiga.csv"));
  {
    // Only the file's existence matters: it makes the typed name one that Qt would normally ask
    // about replacing.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ps::QtDialogs dialogs;
  const QStringList filters{QStringLiteral("Planilha do Excel (*.xlsx)"),
                            QStringLiteral("Texto separado por ponto e vírgula (*.csv)")};
  QString offered;
  // Starts at the failing value, as filter does below with -1, so a step that never ran cannot
  // pass for a good result.
  bool asksReplace = true;
  WhenModal([&](QWidget* asked) {
    auto* files = qobject_cast<QFileDialog*>(asked);
    ASSERT_NE(files, nullptr);
    offered = files->selectedFiles().value(0);
    asksReplace = !files->testOption(QFileDialog::DontConfirmOverwrite);
    // Picks the second filter, so index 1 is expected back.
    files->selectNameFilter(filters[1]);
    // This is the name of the line edit in Qt's own file dialog; a native one has no such child
    // widget.
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    // Typed without a folder, so it is resolved in the folder the dialog opened in, the temporary
    // home, and names the file created above.
    QTest::keyClicks(name, QStringLiteral("antiga.csv"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  int filter = -1;
  const QString chosen =
      dialogs.SaveFileName(QStringLiteral("Exportar para CSV"),
                           QStringLiteral("previsao-01-2026-12.xlsx"), filters, filter);
  // Without a documents folder the home folder; the clerk's existing file comes back
  // without Qt's own (English) question.
  EXPECT_EQ(offered, QDir(home.path()).filePath(QStringLiteral("previsao-01-2026-12.xlsx")));
  EXPECT_FALSE(asksReplace);
  EXPECT_EQ(chosen, existing);
  EXPECT_EQ(filter, 1);
  qputenv("HOME", oldHome);
}

namespace {

TEST(QtEntryDialogs, TheCopyQuestionIsAnsweredByKeys) {
  ps::QtDialogs dialogs;
  struct Case {
    const char* name;
    QString supplier;
    bool pickOne;  // Space on "Somente o fornecedor ..."
    Qt::Key last;  // Return confirms, Escape cancels
    bool confirmed, all;
  };
  // Without a supplier, Space goes to a disabled option, so the copy still covers all suppliers.
  // In the cancelled case the last value is not compared.
  const std::vector<Case> cases = {
      {"every supplier", QStringLiteral("Alfa & Filhos"), false, Qt::Key_Return, true, true},
      {"only the current one", QStringLiteral("Alfa & Filhos"), true, Qt::Key_Return, true, false},
      {"no current supplier: only all", QString(), true, Qt::Key_Return, true, true},
      {"cancelled", QStringLiteral("Alfa & Filhos"), false, Qt::Key_Escape, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::TCopyMonthQuery query{QStringLiteral("01/2027"), true, c.supplier};
    WhenModal([&](QWidget* dialog) {
      // focusWidget() names a widget only within the active window, so the dialog is made active
      // before the focus is checked.
      QApplication::setActiveWindow(dialog);
      auto* month = dialog->findChild<QLineEdit*>(QStringLiteral("medMesDestino"));
      ASSERT_NE(month, nullptr);
      EXPECT_EQ(QApplication::focusWidget(), month);
      EXPECT_EQ(month->text(), QStringLiteral("01/2027"));
      auto* one = dialog->findChild<QRadioButton*>(QStringLiteral("rbtFornecedor"));
      ASSERT_NE(one, nullptr);
      EXPECT_EQ(one->isEnabled(), !c.supplier.isEmpty());
      if (!c.supplier.isEmpty()) {
        // The single ampersand marks the shortcut. The one in the supplier's name has to be
        // doubled, or Qt would take it for a shortcut too and not show it.
        EXPECT_EQ(one->text(), QStringLiteral("Somente o &fornecedor Alfa && Filhos"));
      }
      month->selectAll();
      // Six digits are enough, as the field supplies the slash: "052027" becomes "05/2027".
      QTest::keyClicks(month, QStringLiteral("052027"));
      if (c.pickOne) QTest::keyClick(one, Qt::Key_Space);
      // Sent to the month field even after the option was picked, so Return and Escape have to
      // work from there.
      QTest::keyClick(month, c.last);
    });
    EXPECT_EQ(dialogs.AskCopyMonth(query), c.confirmed);
    // After a cancel only the returned false counts; the contents of the query are not checked.
    if (!c.confirmed) continue;
    EXPECT_EQ(query.month, QStringLiteral("05/2027"));
    EXPECT_EQ(query.allSuppliers, c.all);
  }
}

TEST(QtEntryDialogs, TheTableShowsEveryRowReadOnly) {
  ps::QtDialogs dialogs;
  // Title, column headings, rows, and last the columns whose texts align right: here only column
  // 1, the amounts.
  const ps::TTableView table{QStringLiteral("Histórico da previsão: Alfa Ltda, 05/03/2024"),
                             {QStringLiteral("Quando"), QStringLiteral("Valor novo")},
                             {{QStringLiteral("19/12/2026 10:00:00"), QStringLiteral("1,00")},
                              {QStringLiteral("19/12/2026 10:05:00"), QStringLiteral("2,00")}},
                             {1}};
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(),
              QStringLiteral("Histórico da previsão: Alfa Ltda, 05/03/2024"));
    auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("tblTabela"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Valor novo"));
    // Row and column count from zero, so this is the amount in the second row.
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("2,00"));
    // Amounts line up by their last digits; other texts start at the left.
    EXPECT_TRUE(grid->item(1, 1)->textAlignment() & Qt::AlignRight);
    EXPECT_FALSE(grid->item(1, 0)->textAlignment() & Qt::AlignRight);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    ASSERT_NE(Button(dialog, QStringLiteral("Fechar")), nullptr);
    // Closes the dialog by key, so that ShowTable() returns.
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  dialogs.ShowTable(table);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
