// The busy indicator "Aguarde..." on a real X display, read back from the screen's own pixels
// at the moment the screen's call is about to block: what the clerk sees while waiting.

#include "WindowFixture.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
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
    // The caller's call to the server takes this long, the event loop blocked meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto* label = avi->findChild<QLabel*>(QStringLiteral("lblAguarde"));
    const QPoint at = avi->mapToGlobal(QPoint(0, 0));
    const QImage shown = ServerPixels(QRect(at, avi->size()));
    const QImage drawn = avi->grab().toImage();
    const QColor text = label->palette().color(QPalette::WindowText);
    const QColor background = avi->palette().color(QPalette::Window);
    shots.push_back({TextPixels(shown, text, background), TextPixels(drawn, text, background)});
  }
  // Questions are the real boxes too, answered by Return (Sim) once they are up.
  int MessageDlg(const QString& text, ps::TMsgDlgType type, ps::TMsgDlgButtons buttons,
                 int help) override {
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !box->isActiveWindow()) return;
      answer.stop();
      QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    questions << text;
    return real.MessageDlg(text, type, buttons, help);
  }
  QStringList questions;
  void DeactiveShowAvi() override {
    real.DeactiveShowAvi();
    TWindowDialogs::DeactiveShowAvi();
  }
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

}  // namespace
}  // namespace pstest
