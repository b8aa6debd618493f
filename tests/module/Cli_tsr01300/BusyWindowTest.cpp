// The busy indicator "Aguarde..." on a real X display, read back from the screen's own pixels
// at the moment the screen's call is about to block: what the clerk sees while waiting.

#include "WindowFixture.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace pstest {
namespace {

// Pixels of image nearer to the text colour than to the background: the painted letters.
int TextPixels(const QImage& image, const QColor& text, const QColor& background) {
  const auto distance = [](QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
           std::abs(qBlue(a) - b.blue());
  };
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (distance(p, text) < distance(p, background)) ++n;
    }
  return n;
}

// What the X server shows in rect of the screen, read over a connection of its own: only what
// the program has really sent it, not what Qt still holds back in its own connection.
QImage ServerPixels(const QRect& rect) {
  xcb_connection_t* c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
  QImage out;
  if (!xcb_connection_has_error(c)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(rect.x()),
                      int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr);
    // 24-bit depth comes as 32 bits a pixel, blue first: Qt's RGB32 on a little-endian host.
    if (reply && reply->depth == 24 &&
        xcb_get_image_data_length(reply) >= rect.width() * rect.height() * 4)
      out = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                   QImage::Format_RGB32)
                .copy();
    free(reply);
  }
  xcb_disconnect(c);
  return out;
}

// The window test's dialogs with the real busy indicator, grabbing what the display shows of
// it each time it is put up, before returning to the caller that blocks.
class TBusyDialogs : public TWindowDialogs {
 public:
  void ActiveShowAvi(QWidget* mainForm, int kind) override {
    TWindowDialogs::ActiveShowAvi(mainForm, kind);
    real.ActiveShowAvi(mainForm, kind);
    QFrame* avi = real.Avi();
    if (!avi || !avi->isVisible()) return;
    // The caller's call to the server blocks the event loop from here on. What the program
    // has sent reaches the display meanwhile, however late a busy machine lets the X server
    // take it in; what it still holds never does: the display is read until it shows the
    // letters, for a while at most.
    auto* label = avi->findChild<QLabel*>(QStringLiteral("lblAguarde"));
    const QRect rect(avi->mapToGlobal(QPoint(0, 0)), avi->size());
    const QColor text = label->palette().color(QPalette::WindowText);
    const QColor background = avi->palette().color(QPalette::Window);
    const int asDrawn = TextPixels(avi->grab().toImage(), text, background);
    int onScreen = 0;
    QElapsedTimer waited;
    waited.start();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      onScreen = TextPixels(ServerPixels(rect), text, background);
    } while (onScreen * 10 < asDrawn * 9 && waited.elapsed() < 10000);
    shots.push_back({onScreen, asDrawn});
  }
  // Questions are the real boxes too, answered by Return (Sim) once they are up. The answer
  // goes back once the box has left the display: the indicator that may go up next is to be
  // seen, not a frame the window manager has not yet taken away.
  int MessageDlg(const QString& text, ps::TMsgDlgType type, ps::TMsgDlgButtons buttons,
                 int help) override {
    QTimer answer;
    answer.setInterval(10);
    uint32_t shown = 0;
    QObject::connect(&answer, &QTimer::timeout, [&answer, &shown] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !HasTheKeyboard(box)) return;
      answer.stop();
      shown = OnTheDisplay(box);
      QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    questions << text;
    const int said = real.MessageDlg(text, type, buttons, help);
    EXPECT_TRUE(LeftTheDisplay(shown)) << "the question's box stayed on the display";
    return said;
  }
  QStringList questions;
  void DeactiveShowAvi() override {
    real.DeactiveShowAvi();
    TWindowDialogs::DeactiveShowAvi();
  }
  // A call that runs long is waited for as on the clerk's desk.
  std::unique_ptr<ps::IServerWait> BeginServerWait() override { return real.BeginServerWait(); }
  struct TShot {
    int onScreen, asDrawn;
  };
  std::vector<TShot> shots;
  ps::QtDialogs real;
};

class TBusyWindowTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    if (IsSkipped()) return;
    busy = std::make_shared<TBusyDialogs>();
    busy->form = form;
    windowDialogs = busy;
    dialogs = busy;
    ps::SetDialogs(busy);
  }
  std::shared_ptr<TBusyDialogs> busy;
};

TEST_F(TBusyWindowTest, TheIndicatorIsPaintedBeforeTheScreenWaits) {
  // Leaving the header reads the month behind the indicator; Verificar reads it again.
  LoadScope(QStringLiteral("01"), QStringLiteral("15/03/2024"));
  Settle();
  Press(form->sbtVerificar);
  Settle();
  // Excluir: the question's box closes over the middle of the window, where the indicator
  // goes up at once while the line is removed.
  Focus(form->dbgFornData);
  Press(form->sbtExcluir);
  Settle();
  EXPECT_EQ(busy->questions.size(), 1);
  ASSERT_GE(busy->shots.size(), 3u) << "the header's read, Verificar's and Excluir's write";
  for (size_t i = 0; i < busy->shots.size(); ++i) {
    SCOPED_TRACE(i);
    // The letters as the indicator draws them, and (nearly) all of them on the display: an
    // indicator put up but not painted shows none there.
    EXPECT_GT(busy->shots[i].asDrawn, 50);
    EXPECT_GE(busy->shots[i].onScreen * 10, busy->shots[i].asDrawn * 9);
  }
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
}

// The pixels of image near pure red: what is left of a red window that no repaint covered.
int RedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
    }
  return n;
}

// The screen's call held for 10 s by a server that does not answer: the window keeps painting
// on the display (what a window laid over it leaves is painted again, Cancelar appears and is
// drawn), a key waits for the call, and Cancelar ends it within a second with the screen as it
// was.
TEST_F(TBusyWindowTest, AStalledServerKeepsTheWindowPaintingAndCancelarEndsTheWait) {
  LoadScope(QStringLiteral("01"), kMarch);
  Settle();
  const QString before = ViewPicture(*form);
  const QRect grid(form->dbgPadrao->mapToGlobal(QPoint(0, 0)), form->dbgPadrao->size());
  ThroughRelay().HoldReplies(true);

  QWidget cover(
      nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  cover.setAutoFillBackground(true);
  QPalette red = cover.palette();
  red.setColor(QPalette::Window, Qt::red);
  cover.setPalette(red);
  cover.setGeometry(grid);
  int redCovered = -1, redLeft = -1, cancelShown = -1, cancelDrawn = -1;
  bool offeredEarly = true, keyWaited = false;
  QElapsedTimer clock;
  qint64 clicked = -1;
  const auto at = [&](int ms, std::function<void()> what) {
    QTimer::singleShot(ms, form, std::move(what));
  };
  at(1000, [&] {
    offeredEarly = busy->real.CancelButton() && busy->real.CancelButton()->isVisible();
    cover.show();
    cover.raise();
  });
  at(2000, [&] {
    QGuiApplication::sync();
    redCovered = RedPixels(ServerPixels(grid));
    cover.hide();
  });
  at(3000, [&] {
    QGuiApplication::sync();
    redLeft = RedPixels(ServerPixels(grid));
  });
  at(5000, [&] {
    QPushButton* cancel = busy->real.CancelButton();
    if (!cancel || !cancel->isVisible()) return;
    QGuiApplication::sync();
    const QImage shown = ServerPixels(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size()));
    const QImage drawn = cancel->grab().toImage();
    const QColor text = cancel->palette().color(QPalette::ButtonText);
    const QColor background = cancel->palette().color(QPalette::Button);
    cancelShown = TextPixels(shown, text, background);
    cancelDrawn = TextPixels(drawn, text, background);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  });
  at(6000, [&] { keyWaited = form->cdsFornForn.RecNo() == 1; });
  at(10000, [&] {
    QPushButton* cancel = busy->real.CancelButton();
    if (!cancel) return;
    clicked = clock.elapsed();
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  clock.start();
  Focus(form->dbgPadrao);
  QTest::mouseClick(form->sbtVerificar, Qt::LeftButton);
  const qint64 ended = clock.elapsed();
  // As it was, before the key the clerk pressed meanwhile comes in.
  EXPECT_EQ(ViewPicture(*form), before);
  relay->HoldReplies(false);
  ASSERT_GE(clicked, 0) << "Cancelar was never offered";
  EXPECT_LT(ended - clicked, 1000);
  EXPECT_FALSE(offeredEarly);
  EXPECT_GT(redCovered, grid.width() * grid.height() / 2) << "the red window was shown";
  EXPECT_EQ(redLeft, 0) << "the grid was painted again under the red window";
  EXPECT_GT(cancelDrawn, 30);
  EXPECT_GE(cancelShown * 10, cancelDrawn * 9) << "Cancelar drawn on the display";
  EXPECT_TRUE(keyWaited);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  QApplication::processEvents();
  EXPECT_EQ(form->cdsFornForn.RecNo(), 2) << "the key came in once the call had ended";
}

}  // namespace
}  // namespace pstest
