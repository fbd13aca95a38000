// Layout time and peak memory of XFA forms. Each case runs in a child
// process of its own, so its peak is its own:
//   xfa_bench [shared-fixtures-folder]
// prints one line per case: name, layout seconds (wall and processor), drawing
// seconds (a 306 x 396 thumbnail), peak resident KiB, boxes,
// whether the layout is complete ("-" when there is none or it was refused).

#include "BenchSupport.h"
#include "uPdfium.h"
#include "uXfa.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <ctime>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The two XFA packets handed to BuildXfaLayout; an empty Datasets means the form carries no data.
struct TPackets {
  QString Template, Datasets;
};

// Set once by main before the first case; each forked child inherits it.
QString Fixtures;

// Reads both packets from a PDF in the fixtures' xfa folder; the document is closed when doc
// leaves scope, after both strings have been taken.
TPackets FromPdf(const QString &name) {
  TPdfDocument doc(Fixtures + QStringLiteral("/xfa/") + name, QString());
  return {doc.XfaPacket(QStringLiteral("template")), doc.XfaPacket(QStringLiteral("datasets"))};
}

// Wraps body in a form1 root subform with one page area: a 540 x 720 content area at (36, 36) on a
// 612 x 792 medium; layout sets the root's flow, top to bottom by default.
QString Template(const QString &body, const char *layout = "tb") {
  return QStringLiteral("<template><subform name=\"form1\" layout=\"%1\"><pageSet><pageArea><contentArea x=\"36\" "
                        "y=\"36\" w=\"540\" h=\"720\"/><medium short=\"612\" long=\"792\"/></pageArea></pageSet>%2"
                        "</subform></template>")
      .arg(QLatin1String(layout), body);
}

// Depth test: 100000 empty subforms, each inside the one before; at 9 + 10 characters of tags per
// level the template is about 1.9 million characters.
TPackets Nested() {
  const int depth = 100000;
  return {Template(QStringLiteral("<subform>").repeated(depth) + QStringLiteral("</subform>").repeated(depth)), {}};
}

// 100000 sibling 100 x 10 subforms, each holding one text draw, flowed top to bottom; main labels
// this case as refused, so its line shows whether a layout came back.
TPackets Flowed() {
  return {Template(QStringLiteral("<subform w=\"100\" h=\"10\"><draw w=\"50\" h=\"10\"><value><text>row</text>"
                                  "</value></draw></subform>")
                       .repeated(100000)),
          {}};
}

// Entity nesting: a0 is three characters and each of a1 to a9 is ten references to the one before,
// so a9 would expand to 10^9 copies, 3 x 10^9 characters, if the parser expanded it in full.
TPackets Bomb() {
  QString bomb = QStringLiteral("<!DOCTYPE t [<!ENTITY a0 \"lol\">");
  for (int i = 1; i < 10; ++i)
    bomb += QStringLiteral("<!ENTITY a%1 \"%2\">").arg(i).arg(QStringLiteral("&a%1;").arg(i - 1).repeated(10));
  return {bomb + QStringLiteral("]>") + Template(QStringLiteral("<draw w=\"9\" h=\"9\"><value><text>&a9;</text>"
                                                                "</value></draw>")),
          {}};
}

// Two interleaved 2-of-5 barcode fields: c is bound to 2 000 000 digits, d to a value with letters
// in it.
TPackets Barcode() {
  return {Template(QStringLiteral("<field name=\"c\" w=\"200\" h=\"40\"><ui><barcode type=\"code2Of5Interleaved\"/>"
                                  "</ui></field><field name=\"d\" y=\"50\" w=\"200\" h=\"40\"><ui><barcode "
                                  "type=\"code2Of5Interleaved\"/></ui></field>")),
          QStringLiteral("<datasets><data><form1><c>%1</c><d>12AB34</d></form1></data></datasets>")
              .arg(QString(2000000, QLatin1Char('7')))};
}

// Many fields, each bound to its own value in wide data, and a list bound
// to as many items.
TPackets WideData() {
  QString fields, values, items;
  for (int i = 0; i < 50000; ++i) {
    // y wraps at 700 (field 700 is at y 0 again), so every field lies within the page's height.
    fields += QStringLiteral("<field name=\"f%1\" y=\"%2\" w=\"50\" h=\"5\"/>").arg(i).arg(i % 700);
    values += QStringLiteral("<f%1>%1</f%1>").arg(i);
    items += QStringLiteral("<i v=\"%1\">item %1</i>").arg(i);
  }
  fields += QStringLiteral("<field name=\"list\" w=\"50\" h=\"5\"><ui><choiceList/></ui><bindItems "
                           "ref=\"$data.items.i[*]\" labelRef=\"$\" valueRef=\"v\"/></field>");
  // Positioned root layout; the list's value 49999 is the v of the last of the 50000 items.
  return {Template(fields, "position"),
          QStringLiteral("<datasets><data><form1>%1<list>49999</list></form1><items>%2</items></data></datasets>")
              .arg(values, items)};
}

// Processor time of the whole process, all threads, in seconds.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// The parent only waits and prints a line of its own when the child did not exit with 0 (a signal
// or another code); the child builds the packets, times the layout and the drawing, prints the
// result and exits.
void RunCase(const char *name, const std::function<TPackets()> &make) {
  // Flushed before fork so text still buffered is not printed a second time by the child.
  fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printf("%-22s crashed or failed\n", name);
    return;
  }
  // Built in the child, so the packets' memory counts in this case's peak and not in the parent's.
  const TPackets packets = make();
  QElapsedTimer timer;
  timer.start();
  const double cpuStart = CpuSeconds();
  std::unique_ptr<TXfaLayout> layout;
  // An EKorvaneError from the build leaves layout null, which prints as no boxes and "-".
  try {
    layout = BuildXfaLayout(packets.Template, packets.Datasets, TXfaVariant::xvScreen);
  } catch (const EKorvaneError &) {
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds() - cpuStart;
  double drawSeconds = 0;
  if (layout) {
    // The thumbnail is half the 612 x 792 page in each direction.
    QImage thumbnail(306, 396, QImage::Format_RGB32);
    QPainter painter(&thumbnail);
    timer.restart();
    layout->Draw(painter, QRectF(0, 0, 306, 396), 0);
    drawSeconds = timer.nsecsElapsed() / 1e9;
  }
  printf("%-24s layout %.3f s (cpu %.3f s)  draw %.3f s  peak %ld KiB  boxes %d  complete %s\n", name, seconds, cpu,
         drawSeconds,
         korvane::bench::PeakRssKiB(), layout ? int(layout->FBoxes.size()) : 0,
         layout ? (layout->FComplete ? "yes" : "no") : "-");
  fflush(stdout);
  // _exit skips static destructors and atexit handlers, so the child does not tear down its copy
  // of the parent's application; stdout was flushed just above because _exit does not flush it.
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  // Offscreen by default so the benchmark runs without a display; a platform already set is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Without an argument, the shared fixtures next to the source folder known at build time.
  Fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1])
                      : QStringLiteral(KORVANE_SOURCE_DIR) + QStringLiteral("/../shared/fixtures");
  RunCase("imm1344e (filled)", [] { return FromPdf(QStringLiteral("xfa_filled_imm1344e.pdf")); });
  RunCase("issue14315 (arcs)", [] { return FromPdf(QStringLiteral("xfa_issue14315.pdf")); });
  RunCase("not XML", [] { return TPackets{QStringLiteral("<<< not xml"), {}}; });
  RunCase("billion laughs", Bomb);
  RunCase("100000 nested", Nested);
  RunCase("100000 flowed (refused)", Flowed);
  RunCase("barcode 2M digits", Barcode);
  RunCase("50000 bound fields", WideData);
  return 0;
}
