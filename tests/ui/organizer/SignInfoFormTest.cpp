// The signature details window: the tree's lines for typical results, the
// certificate tile and the display of PDF dates.

#include "OrganizerTestSupport.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uDateDisplay.h"
#include "uLang.h"
#include "uSignInfoForm.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Decodes a UTF-8 literal, so expected texts with accented letters compare equal to the form's
// QString output.
QString Cz(const char *text) { return QString::fromUtf8(text); }

// A signature that passes every check: valid state, whole-file coverage, trusted chain, qualified
// time stamp and a good revocation status. Each case below changes one part of a copy of it.
TPdfSigInfo QualifiedInfo() {
  TPdfSigInfo info;
  info.State = sigValid;
  info.Signer.Subject = Cz("Jan Novák");
  info.Signer.Issuer = QStringLiteral("Kvalifikovana CA");
  info.Signer.ValidFrom = QDateTime(QDate(2025, 1, 2), QTime(8, 0));
  info.Signer.ValidTo = QDateTime(QDate(2027, 1, 2), QTime(8, 0));
  info.Reason = QStringLiteral("Schvaluji");
  // PDF date with a zone offset; the detail lines show it as day, month, year, hours and minutes,
  // without the zone.
  info.Time = QStringLiteral("D:20250131140509+01'00'");
  info.CoversWholeFile = true;
  info.Trusted = true;
  info.HasTimestamp = info.QualifiedTimestamp = info.ValidAtSigning = true;
  info.Qc = {true, true, true, false};
  info.Revocation = revOk;
  return info;
}

// Texts of the direct children of the top-level item at index top. An index out of range gives an
// empty list, since topLevelItem then returns null.
QStringList Children(QTreeWidget *tree, int top) {
  QStringList lines;
  QTreeWidgetItem *item = tree->topLevelItem(top);
  for (int i = 0; item && i < item->childCount(); ++i) lines << item->child(i)->text(0);
  return lines;
}

// Backs the Absent checks: a label counts as absent when no line starts with it, whatever value
// would follow.
bool HasLineStarting(const QStringList &lines, const QString &prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
}

}  // namespace

// Well-formed dates, with or without the D: prefix or a time, are reformatted, and a missing time
// shows as 0:00. Input that is too short, out of range (a 31st of February, hour 25), non-numeric
// or not a date comes back unchanged.
TEST(SignInfoForm, PdfDatesAreShownAsWritten) {
  const struct {
    const char *In, *Out;
  } cases[] = {
      {"D:20250131140509+01'00'", "31. 1. 2025 14:05"},
      {"D:20250131", "31. 1. 2025 0:00"},
      {"20250131140509Z", "31. 1. 2025 14:05"},
      {"D:2025013", "D:2025013"},
      {"D:20250231120000", "D:20250231120000"},
      {"D:20250131250000", "D:20250131250000"},
      {"D:2025AB31120000", "D:2025AB31120000"},
      {"včera", "včera"},
      {"", ""},
  };
  // The input goes into the failure message, so a failing case is named.
  for (const auto &c : cases) EXPECT_EQ(PdfDateDisplay(Cz(c.In)), Cz(c.Out)) << c.In;
}

TEST(SignInfoForm, LinesOfTypicalResults) {
  SetLanguage(TLanguage::lgCS);
  // The expected list fixes both the texts and the order of the lines for the fully valid
  // signature. Entries from the message table are compared through MsgText, so only the literal
  // Czech lines depend on the language set above.
  const QStringList qualified = SignatureDetailLines(QualifiedInfo());
  EXPECT_EQ(qualified, (QStringList{
                           Cz("Stav: Platný — podpis odpovídá obsahu dokumentu"),
                           Cz("Podepsal: Jan Novák"),
                           Cz("Certifikát vydal: Kvalifikovana CA"),
                           Cz("Platnost certifikátu: 2. 1. 2025 – 2. 1. 2027"),
                           MsgText(88) + ": " + MsgText(89),
                           MsgText(106) + ": " + MsgText(107),
                           MsgText(112) + ": " + MsgText(113),
                           Cz("Čas podpisu: 31. 1. 2025 14:05"),
                           MsgText(91) + ": " + MsgText(93),
                           Cz("Důvod: Schvaluji"),
                           MsgText(85) + ": " + MsgText(86),
                       }));
  EXPECT_EQ(SignatureNodeText(QualifiedInfo(), 0), Cz("Jan Novák — platný"));

  // Each case edits a copy of the qualified signature. Present lines must appear verbatim, and
  // Absent labels must begin no line.
  struct TCase {
    const char *Name;
    std::function<void(TPdfSigInfo &)> Change;
    QStringList Present, Absent;
  };
  const TCase cases[] = {
      {"empty reason", [](TPdfSigInfo &i) { i.Reason = QStringLiteral("  "); }, {}, {MsgText(84)}},
      {"unknown sub-filter",
       [](TPdfSigInfo &i) { i.State = sigUnknown; },
       {MsgText(75) + ": " + MsgText(78)},
       {MsgText(85)}},
      {"seal",
       [](TPdfSigInfo &i) { i.Qc.IsSeal = true; i.Qc.IsSignature = false; },
       {MsgText(106) + ": " + MsgText(109)},
       {MsgText(111)}},
      {"no time stamp",
       [](TPdfSigInfo &i) { i.HasTimestamp = i.QualifiedTimestamp = false; i.Revocation = revUnknown; },
       {MsgText(111) + ": " + MsgText(97), MsgText(91) + ": " + MsgText(92), MsgText(106) + ": " + MsgText(108)},
       {MsgText(112)}},
      {"revoked plain certificate",
       [](TPdfSigInfo &i) { i.Qc = {}; i.Revocation = revRevoked; },
       {MsgText(112) + ": " + MsgText(114), MsgText(106) + ": " + MsgText(110)},
       {MsgText(111)}},
      {"self-signed and untrusted",
       [](TPdfSigInfo &i) { i.Signer.SelfSigned = true; i.Trusted = false; },
       {MsgText(80) + ": " + MsgText(115), MsgText(88) + ": " + MsgText(90)},
       {}},
      {"later revision",
       [](TPdfSigInfo &i) { i.CoversWholeFile = false; },
       {MsgText(85) + ": " + MsgText(87), MsgText(75) + ": " + MsgText(kMsgChangedAfterSigning)},
       {}},
      {"invalid with a later revision",
       [](TPdfSigInfo &i) { i.CoversWholeFile = false; i.State = sigInvalid; },
       {MsgText(75) + ": " + MsgText(77)},
       {}},
      {"no certificate dates", [](TPdfSigInfo &i) { i.Signer.ValidTo = {}; }, {}, {MsgText(81)}},
      {"unreadable time",
       [](TPdfSigInfo &i) { i.Time = QStringLiteral("nekdy"); },
       {MsgText(83) + ": nekdy"},
       {}},
  };
  for (const TCase &c : cases) {
    // A new copy for each case, so one case's change never carries into the next.
    TPdfSigInfo info = QualifiedInfo();
    c.Change(info);
    const QStringList lines = SignatureDetailLines(info);
    for (const QString &p : c.Present) EXPECT_TRUE(lines.contains(p)) << c.Name << ": " << p.toStdString();
    // The colon is appended so that only a line carrying exactly this label matches, not a longer
    // label that begins with the same text.
    for (const QString &a : c.Absent) EXPECT_FALSE(HasLineStarting(lines, a + ":")) << c.Name << ": " << a.toStdString();
  }
}

TEST(SignInfoForm, WindowShowsEverySignatureAndItsCertificate) {
  EnsureApp();
  SetLanguage(TLanguage::lgCS);
  const TIssued signer = MakeCert({});
  TPdfSigInfo withCert = QualifiedInfo();
  // Only the first signature carries a certificate handle. The second has none, which the tile
  // clicks below rely on.
  withCert.Signer.Handle = TCertHandle(signer.Cert.get());
  TPdfSigInfo withoutCert;
  withoutCert.State = sigInvalid;
  const TPdfSigInfos infos{withCert, withoutCert};

  // Built without a parent. The tree gets one top-level node per signature, all expanded, with the
  // first selected.
  TSignInfoForm form(nullptr, infos);
  QTreeWidget *tree = form.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->text(0), Cz("Podpis 2 — neplatný"));
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded() && tree->topLevelItem(1)->isExpanded());
  EXPECT_EQ(Children(tree, 0), SignatureDetailLines(withCert));
  EXPECT_EQ(form.SelectedSignature(), 0);
  EXPECT_EQ(form.windowTitle(), Cz("Elektronické podpisy v dokumentu"));
  EXPECT_EQ(form.minimumSize(), QSize(520, 360));

  QList<X509 *> shown;
  // Swaps the certificate window for a recorder, so the test sees which certificate each click
  // would open without showing anything.
  form.ShowCertificateWindow = [&](const TCertHandle &cert, QWidget *) { shown << cert.Cert(); };
  ASSERT_EQ(form.Tiles().Count(), 2);
  EXPECT_EQ(form.Tiles().Items(0)->Caption(), Cz("Zobrazit certifikát"));
  tree->setCurrentItem(tree->topLevelItem(0)->child(3));  // a child line: its parent's signature
  QTest::mouseClick(form.Tiles().Items(0)->Panel(), Qt::LeftButton);
  // With the second signature current, the click must record nothing, so the list ends with the
  // first signature's certificate alone.
  tree->setCurrentItem(tree->topLevelItem(1)->child(0));
  QTest::mouseClick(form.Tiles().Items(0)->Panel(), Qt::LeftButton);
  EXPECT_EQ(shown, QList<X509 *>{signer.Cert.get()}) << "the second signature has no certificate";

  form.show();
  // Resizing after show lays the tiles out again. The close tile keeps a 20 px margin on the
  // right, so at 900 px wide its right edge is at 900 − 20 − 1 = 879.
  form.resize(900, 500);
  EXPECT_EQ(form.Tiles().Items(1)->Panel()->geometry().right(), 900 - 20 - 1) << "the close tile stays right";
  // Escape hides the form.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());

  ShowSignatureDetails(nullptr, {});  // nothing to show: returns at once
}
