#include "OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPageList.h"
#include "uPdfImages.h"
#include "uPdfRedact.h"
#include "uProgressForm.h"
#include "uQpdf.h"
#include "uShrinkForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

using namespace korvane::test;

namespace {

// A one-page PDF holding a noisy photo of about 400 dpi.
QString PhotoPdf(const QString &dir) {
  QImage photo(1600, 2260, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < photo.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const int noise = static_cast<int>(random.bounded(48));
      line[x] = qRgb((x / 10 + noise) % 256, (y / 14 + noise) % 256, (x + y) / 24 % 256);
    }
  }
  const QString jpeg = dir + QStringLiteral("/photo.jpg");
  photo.save(jpeg, "JPEG", 95);
  const QString pdf = dir + QStringLiteral("/photo.pdf");
  ImagesToPdf({jpeg}, pdf, {TSizeF{283, 400}});
  return pdf;
}

TEST(ShrinkFormTest, LevelsAndTheRememberedChoice) {
  EnsureApp();
  struct TCase {
    TShrinkLevel Level;
    int Dpi, Quality;
  };
  for (const TCase &c : {TCase{slEmail, 96, 60}, TCase{slBalanced, 150, 75}, TCase{slQuality, 300, 88}}) {
    const TShrinkOptions options = ShrinkOptionsFor(c.Level);
    EXPECT_EQ(options.Level, c.Level);
    EXPECT_EQ(options.Dpi, c.Dpi);
    EXPECT_EQ(options.Quality, c.Quality);
  }
  EXPECT_EQ(LastShrinkLevel(), slBalanced);
  {
    TShrinkForm form(nullptr);
    EXPECT_TRUE(form.FLevels[slBalanced]->isChecked());
    EXPECT_EQ(form.FNote->text(), Format(MsgText(msg::kImagesOnPagesWill), {150}));
    form.FLevels[slEmail]->click();
    EXPECT_EQ(form.FNote->text(), Format(MsgText(msg::kImagesOnPagesWill), {96}));
    form.Confirm();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_EQ(LastShrinkLevel(), slEmail);
  TShrinkForm next(nullptr);
  EXPECT_TRUE(next.FLevels[slEmail]->isChecked());
  EXPECT_EQ(next.windowTitle(), MsgText(msg::kReduceFileSize));

  // Cancelling keeps the last level and still fills the options.
  next.FLevels[slQuality]->click();
  QTimer::singleShot(0, [] {
    if (QWidget *modal = QApplication::activeModalWidget()) static_cast<QDialog *>(modal)->reject();
  });
  TShrinkOptions options;
  EXPECT_FALSE(AskShrinkOptions(nullptr, options));
  EXPECT_EQ(options.Dpi, 96);
  EXPECT_EQ(options.Quality, 60);
}

// Each level reduces a scanned page to a valid, smaller file, step by step
// in a progress window.
TEST(ShrinkFormTest, EveryLevelGivesAValidSmallerFile) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("shrink"));
  const QString source = PhotoPdf(dir);
  const qint64 before = QFileInfo(source).size();
  for (const TShrinkLevel level : {slEmail, slBalanced, slQuality}) {
    const TShrinkOptions options = ShrinkOptionsFor(level);
    const QString small = dir + QStringLiteral("/small-%1.pdf").arg(options.Dpi);
    const QString packed = dir + QStringLiteral("/packed-%1.pdf").arg(options.Dpi);
    int replaced = 0;
    QStringList steps;
    const bool finished = RunWithProgress(nullptr, MsgText(msg::kReduceFileSize), MsgText(msg::kTheProgramProcessesPage), [&](TProgressWindow &progress) {
      replaced = ShrinkPdf(source, small, options.Dpi, options.Quality, [&](int page, int count) {
        progress.Step(Format(MsgText(msg::kPageNNExport), {page, count}), page, count);
        steps << progress.FStatus->text();
        return !progress.Stopped();
      });
      progress.Step(MsgText(msg::kPackagingFile), -1, 0);
      QpdfCompress(small, packed, options.Quality);
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(replaced, 1) << options.Dpi;
    EXPECT_EQ(steps, QStringList{Format(MsgText(msg::kPageNNExport), {1, 1})});
    EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), packed}).ExitCode, 0);
    EXPECT_LT(QFileInfo(packed).size(), before) << options.Dpi;
  }
  EXPECT_LT(QFileInfo(dir + QStringLiteral("/packed-96.pdf")).size(),
            QFileInfo(dir + QStringLiteral("/packed-300.pdf")).size());
}

// The interface keeps running while the work runs: a timer fires between
// steps, the close box only asks to stop, and only the progress window
// takes input.
TEST(ProgressWindowTest, StaysResponsiveAndStopsOnRequest) {
  EnsureApp();
  QWidget owner;
  owner.show();
  bool timerFired = false, ownerTakesInput = true, windowEnabled = false, windowStayed = false;
  QTimer tick;
  tick.setSingleShot(true);
  QObject::connect(&tick, &QTimer::timeout, [&] { timerFired = true; });
  int steps = 0;
  const auto work = [&](TProgressWindow &w) {
    ownerTakesInput = QApplication::activeModalWidget() != &w;
    windowEnabled = w.isEnabled() && w.isVisible();  // its stop tile takes clicks
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    while (!w.Stopped() && clock.elapsed() < 10000) {
      w.Step(QStringLiteral("krok"), ++steps, 1000);
      if (timerFired && !windowStayed) {
        w.close();  // the close box
        windowStayed = w.isVisible();
      }
      QThread::msleep(2);
    }
  };
  const bool finished = RunWithProgress(&owner, QStringLiteral("Práce"), QStringLiteral("pozn."), work);
  EXPECT_TRUE(timerFired);
  EXPECT_FALSE(ownerTakesInput);
  EXPECT_TRUE(windowEnabled);
  EXPECT_TRUE(windowStayed);
  EXPECT_FALSE(finished);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // An exception takes the window away too.
  EXPECT_THROW(RunWithProgress(&owner, QStringLiteral("x"), QString(), [](TProgressWindow &) {
                 throw EKorvaneError(QStringLiteral("chyba"));
               }),
               EKorvaneError);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ProgressWindowTest, StepKeepsWhatItIsNotGiven) {
  EnsureApp();
  TProgressWindow window(nullptr);
  window.Build(QStringLiteral("Titulek"), QStringLiteral("Poznámka"));
  EXPECT_EQ(window.FStatus->text(), QStringLiteral("Titulek"));
  EXPECT_EQ(window.FBar->maximum(), 1);
  window.Step(QStringLiteral("a"), 3, 10);
  EXPECT_EQ(window.FBar->maximum(), 10);
  EXPECT_EQ(window.FBar->value(), 3);
  window.Step(QStringLiteral("b"), -1, 0);
  EXPECT_EQ(window.FBar->maximum(), 10);
  EXPECT_EQ(window.FBar->value(), 3);
  EXPECT_EQ(window.FStatus->text(), QStringLiteral("b"));
  EXPECT_FALSE(window.Stopped());
  window.reject();  // Esc
  EXPECT_TRUE(window.Stopped());
}

}  // namespace
