// The Qt dialogs' wait for the server: the window keeps painting, the user's keys and clicks
// wait until the call ends and then arrive in order, a long call offers Cancelar.
#include "UiTestUtil.h"

#include "ui/QtDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace ps;

namespace {

// Work that ends when the test finishes it, when it is cancelled, or by itself after 5 s (so
// a wait that never turns the event loop fails its test instead of hanging it).
class TFakeWork {
 public:
  bool WaitFor(int ms) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
    return done_ || std::chrono::steady_clock::now() > end_;
  }
  void Cancel() {
    ++cancels;
    Finish();
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }
  int cancels = 0;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  const std::chrono::steady_clock::time_point end_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
};

// As a call to the server waits: a blink without the user interface, then its turns until the
// work ends, cancelling it when the wait says so.
void WaitFor(QtDialogs& dialogs, TFakeWork& work) {
  if (work.WaitFor(50)) return;
  const std::unique_ptr<IServerWait> wait = dialogs.BeginServerWait();
  while (!work.WaitFor(10))
    if (wait->Tick()) work.Cancel();
}

class TCountingWidget : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

class ServerWait : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    edit = new QLineEdit(&window);
    other = new QLineEdit(&window);
    button = new QPushButton(QStringLiteral("Botão"), &window);
    canvas = new TCountingWidget;
    canvas->setMinimumHeight(40);
    layout->addWidget(edit);
    layout->addWidget(other);
    layout->addWidget(button);
    layout->addWidget(canvas);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    ASSERT_TRUE(test::ShowActive(window));
    test::Focus(edit);
  }
  // Runs what at ms into the wait (the event loop runs them while it waits).
  void At(int ms, std::function<void()> what) { QTimer::singleShot(ms, &window, std::move(what)); }

  QWidget window;
  QLineEdit* edit = nullptr;
  QLineEdit* other = nullptr;
  QPushButton* button = nullptr;
  TCountingWidget* canvas = nullptr;
  int clicks = 0;
  QtDialogs dialogs;
  TFakeWork work;
};

TEST_F(ServerWait, TheWindowKeepsPaintingWhileTheCallRuns) {
  int paintsBefore = -1, paintsDuring = -1;
  At(100, [&] {
    paintsBefore = canvas->paints;
    canvas->update();
  });
  At(300, [&] {
    paintsDuring = canvas->paints;
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor";
    work.Finish();
  });
  WaitFor(dialogs, work);
  EXPECT_GT(paintsDuring, paintsBefore);
  EXPECT_EQ(work.cancels, 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ServerWait, KeysAndClicksWaitUntilTheCallEndsThenComeInOrderToTheFocus) {
  At(100, [&] {
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("c"));
  });
  At(200, [&] {
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(clicks, 0);
    work.Finish();
  });
  WaitFor(dialogs, work);
  // Still held while the handler that waited goes on, which moves the focus.
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(clicks, 0);
  other->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(other->text(), QStringLiteral("abc"));
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(clicks, 1);
}

TEST_F(ServerWait, ALongCallOffersCancelarOnTheBusyPanel) {
  const struct {
    const char* name;
    bool panelUp;  // the caller had put up the busy indicator
    bool byEsc;
  } cases[] = {{"button, under the indicator", true, false},
               {"Esc, under the indicator", true, true},
               {"button, panel put up for it", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QtDialogs d;
    d.CancelOfferMs = 300;
    TFakeWork w;
    if (c.panelUp) d.ActiveShowAvi(&window, 6);
    bool offeredEarly = true, shown = false, focusKept = false;
    QString name;
    QTimer::singleShot(150, &window, [&] {
      offeredEarly = d.CancelButton() && d.CancelButton()->isVisible();
      // Esc before the offer is a key like any other: held for the edit.
      if (c.byEsc) QTest::keyClick(edit, Qt::Key_Escape);
    });
    QTimer::singleShot(500, &window, [&] {
      QPushButton* cancel = d.CancelButton();
      ASSERT_NE(cancel, nullptr);
      shown = cancel->isVisible() && d.Avi()->isVisible();
      name = cancel->accessibleName();
      if (c.byEsc)
        QTest::keyClick(edit, Qt::Key_Escape);
      else
        QTest::mouseClick(cancel, Qt::LeftButton);
      focusKept = edit->hasFocus();
    });
    WaitFor(d, w);
    EXPECT_FALSE(offeredEarly);
    EXPECT_TRUE(shown);
    EXPECT_EQ(name, QStringLiteral("Cancelar"));
    EXPECT_TRUE(focusKept);
    EXPECT_EQ(w.cancels, 1);
    EXPECT_FALSE(d.CancelButton()->isVisible());
    // The indicator stays as long as its caller holds it; one put up for the offer goes.
    EXPECT_EQ(d.Avi()->isVisible(), c.panelUp);
    if (c.panelUp) d.DeactiveShowAvi();
    EXPECT_FALSE(d.Avi()->isVisible());
    QApplication::processEvents();
  }
}

}  // namespace

// Work in steps (a report's pages): "Aguarde..." with the step's text and Cancelar at once,
// the window painting between the steps, the clerk's other clicks held until the work ends;
// Cancelar (the button or Esc) tells the work to stop, and the panel goes away with it.
TEST_F(ServerWait, WorkInStepsShowsItsTextWithCancelarAndStopsWhenCancelled) {
  for (const bool byEsc : {false, true}) {
    SCOPED_TRACE(byEsc ? "Esc" : "the button");
    const int clicksBefore = clicks;
    auto progress = dialogs.BeginProgress();
    ASSERT_NE(dialogs.Avi(), nullptr);
    EXPECT_TRUE(dialogs.Avi()->isVisible());
    QPushButton* cancel = dialogs.CancelButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible()) << "offered at once, not after a while";
    const int paintsBefore = canvas->paints;
    bool cancelled = false;
    int steps = 0;
    QLabel* told = dialogs.Avi()->findChild<QLabel*>(QStringLiteral("lblProgresso"));
    ASSERT_NE(told, nullptr);
    QString shown;
    while (!cancelled && steps < 100000) {
      ++steps;
      if (steps == 20) {
        canvas->update();
        QTest::mouseClick(button, Qt::LeftButton);  // held, not run in the middle
        shown = told->text();
      }
      if (steps == 40) {
        if (byEsc)
          QTest::keyClick(edit, Qt::Key_Escape);
        else
          QTest::mouseClick(cancel, Qt::LeftButton);
      }
      cancelled = progress->Step(QStringLiteral("Página %1 de 100000").arg(steps));
      QThread::msleep(2);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_LE(steps, 60) << "stopped soon after Cancelar";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Página "))) << shown.toStdString();
    EXPECT_GT(canvas->paints, paintsBefore);
    EXPECT_EQ(clicks, clicksBefore);
    progress.reset();
    EXPECT_FALSE(dialogs.Avi()->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(clicks, clicksBefore + 1) << "the held click comes after the work";
  }
}
