// The page view's scroll bar paints only where its handle was and is when
// the value moves: the window must look exactly as after a full paint.

#include "../organizer/OrganizerTestSupport.h"
#include "uViewerWidgets.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TWatchedScrollBar : public TPageScrollBar {
public:
  using TPageScrollBar::TPageScrollBar;
  QRegion LastPainted;

protected:
  void paintEvent(QPaintEvent *event) override {
    LastPainted = event->region();
    TPageScrollBar::paintEvent(event);
  }
};

// What the window shows: the offscreen platform hands out its backing store.
QImage Shown(QWidget &w) {
  return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

qint64 PixelCount(const QRegion &region) {
  qint64 n = 0;
  for (const QRect &r : region) n += qint64(r.width()) * r.height();
  return n;
}

QImage FullPaint(QWidget &w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST(PageScrollBar, MovingTheHandleRepaintsLittleAndLooksLikeAFullPaint) {
  korvane::test::EnsureApp();
  for (const QString &styleName : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
    ASSERT_TRUE(style) << qPrintable(styleName);
    TWatchedScrollBar bar(Qt::Vertical, nullptr);
    bar.setStyle(style.get());
    bar.resize(16, 600);
    bar.setRange(0, 1'000'000);
    bar.setPageStep(700);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Small and large moves, back again, and onto and off both ends.
    const int values[] = {1'500, 3'000, 500'000, 2'000, 999'000, 1'000'000, 998'000, 0, 700, 0};
    const auto atEnd = [](int v) { return v == 0 || v == 1'000'000; };
    for (const int value : values) {
      const int before = bar.value();
      bar.setValue(value);
      QApplication::processEvents();
      // Two handles and their margins; at an end the arrows change too.
      if (!atEnd(before) && !atEnd(value)) {
        EXPECT_LT(PixelCount(bar.LastPainted), 16 * 100) << qPrintable(styleName) << " " << value;
      }
      ASSERT_EQ(Shown(bar), FullPaint(bar)) << qPrintable(styleName) << " at " << value;
    }
  }
}
