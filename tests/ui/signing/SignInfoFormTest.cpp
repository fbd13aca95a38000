// The signature details window: the tree's lines for typical results, the
// certificate tile and the display of PDF dates.

#include "OrganizerTestSupport.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uDateDisplay.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLongTerm.h"
#include "uSignInfoForm.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Reads the literal as UTF-8, so expected texts with diacritics compare equal to what the code
// under test builds.
QString Cz(const char *text) { return QString::fromUtf8(text); }

// Baseline of a fully positive result: valid, trusted, whole file, qualified time stamp,
// revocation known as good. Each case further down changes a fresh copy, so its own edit alone
// explains the different lines.
TPdfSigInfo QualifiedInfo() {
  TPdfSigInfo info;
  info.State = sigValid;
  info.Signer.Subject = Cz("Jan Novák");
  info.Signer.Issuer = QStringLiteral("Kvalifikovana CA");
  info.Signer.ValidFrom = QDateTime(QDate(2025, 1, 2), QTime(8, 0));
  info.Signer.ValidTo = QDateTime(QDate(2027, 1, 2), QTime(8, 0));
  info.Reason = QStringLiteral("Schvaluji");
  info.Time = QStringLiteral("D:20250131140509+01'00'");
  info.CoversWholeFile = true;
  info.Trusted = true;
  info.HasTimestamp = info.QualifiedTimestamp = info.ValidAtSigning = true;
  // The four Qc flags are set by position; the seal case below flips IsSeal and IsSignature by
  // name.
  info.Qc = {true, true, true, false};
  info.Revocation = revOk;
  return info;
}

// Collects column 0 of the direct children of top-level item top; grandchildren are not visited,
// and an index with no item gives an empty list because the loop checks item first.
QStringList Children(QTreeWidget *tree, int top) {
  QStringList lines;
  QTreeWidgetItem *item = tree->topLevelItem(top);
  for (int i = 0; item && i < item->childCount(); ++i) lines << item->child(i)->text(0);
  return lines;
}

// Callers pass a label plus ":", so only a line that starts with that label counts, not one that
// merely mentions it later.
bool HasLineStarting(const QStringList &lines, const QString &prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
}

}  // namespace

// Czech is set first because every expected text below uses the Czech day format, for example "31.
// 1. 2025 14:05".
TEST(SignInfoForm, PdfDatesAreShownAsWrittenWithTheirOffsetSaid) {
  SetLanguage(TLanguage::lgCS);
  // Traced cases: apostrophe, plain and hours-only offsets all print as (UTC+hh:mm); a date alone
  // shows 0:00; no offset gives no parenthesis; a trailing Z without the D: prefix gives (UTC); a
  // one-digit offset is dropped but the time kept; a short date, 31 February, hour 25, letters in
  // the digits, plain text and the empty string all come back exactly as given.
  const struct {
    const char *In, *Out;
  } cases[] = {
      {"D:20250131140509+01'00'", "31. 1. 2025 14:05 (UTC+01:00)"},
      {"D:20250131140509-05'30'", "31. 1. 2025 14:05 (UTC-05:30)"},
      {"D:20250131140509+0200", "31. 1. 2025 14:05 (UTC+02:00)"},
      {"D:20250131140509+01", "31. 1. 2025 14:05 (UTC+01:00)"},
      {"D:20250131", "31. 1. 2025 0:00"},
      {"D:20250131140509", "31. 1. 2025 14:05"},
      {"20250131140509Z", "31. 1. 2025 14:05 (UTC)"},
      {"D:20250131140509+1", "31. 1. 2025 14:05"},
      {"D:2025013", "D:2025013"},
      {"D:20250231120000", "D:20250231120000"},
      {"D:20250131250000", "D:20250131250000"},
      {"D:2025AB31120000", "D:2025AB31120000"},
      {"včera", "včera"},
      {"", ""},
  };
  // The raw input is streamed after the check so a failure names the case that broke.
  for (const auto &c : cases) EXPECT_EQ(PdfDateDisplay(Cz(c.In)), Cz(c.Out)) << c.In;
}

// English readers get an English date, Polish ones a Polish one: never the
// Czech "1. 7. 2027" in another language.
TEST(SignInfoForm, DatesFollowTheInterfaceLanguage) {
  // The PDF date keeps the offset written in the file (+02:00) and the written time of day, with
  // seconds dropped; only the layout changes with the language, and Czech and Slovak share one.
  const struct {
    TLanguage Language;
    const char *Pdf, *Day;
  } cases[] = {
      {TLanguage::lgCS, "1. 7. 2027 9:05 (UTC+02:00)", "1. 7. 2027"},
      {TLanguage::lgSK, "1. 7. 2027 9:05 (UTC+02:00)", "1. 7. 2027"},
      {TLanguage::lgPL, "01.07.2027 09:05 (UTC+02:00)", "01.07.2027"},
      {TLanguage::lgEN, "1 Jul 2027 09:05 (UTC+02:00)", "1 Jul 2027"},
  };
  for (const auto &c : cases) {
    SetLanguage(c.Language);
    EXPECT_EQ(PdfDateDisplay(QStringLiteral("D:20270701090512+02'00'")), Cz(c.Pdf));
    EXPECT_EQ(DayDisplay(QDate(2027, 7, 1)), Cz(c.Day));
  }
  // A moment is shown in local time, with the local offset said.
  SetLanguage(TLanguage::lgEN);
  // Noon UTC is turned into the machine's local time, so the expectation holds in whatever time
  // zone the test runs.
  const QDateTime utc(QDate(2027, 7, 1), QTime(12, 0), Qt::UTC);
  const QDateTime local = utc.toLocalTime();
  const QString shown = DateTimeDisplay(utc);
  EXPECT_TRUE(shown.startsWith(local.toString(QStringLiteral("d MMM yyyy HH:mm")))) << shown.toStdString();
  // The exact offset depends on the machine, so only the ending is checked: "(UTC)" when local
  // time is UTC, otherwise an offset ending in ":00)".
  EXPECT_TRUE(shown.endsWith(local.offsetFromUtc() == 0 ? QStringLiteral("(UTC)") : QStringLiteral(":00)")))
      << shown.toStdString();
  // An invalid QDateTime is shown as an empty string.
  EXPECT_EQ(DateTimeDisplay(QDateTime()), QString());
}

TEST(SignInfoForm, LinesOfTypicalResults) {
  SetLanguage(TLanguage::lgCS);
  // The whole list in its fixed order: status, signer, issuer, validity as days only, identity,
  // type, revocation, time, time source, reason, scope. Message-based lines are built with
  // MsgText, so they follow the message table.
  const QStringList qualified = SignatureDetailLines(QualifiedInfo());
  EXPECT_EQ(qualified, (QStringList{
                           Cz("Stav: Platný — podpis odpovídá obsahu dokumentu"),
                           Cz("Podepsal: Jan Novák"),
                           Cz("Certifikát vydal: Kvalifikovana CA"),
                           Cz("Platnost certifikátu: 2. 1. 2025 – 2. 1. 2027"),
                           MsgText(msg::kSignerIdentity) + ": " + MsgText(msg::kVerifiedCertificateLeadsTo),
                           MsgText(msg::kSignatureType) + ": " + MsgText(msg::kQualifiedElectronicSignatureUnder),
                           MsgText(msg::kCertificateRevocation) + ": " + MsgText(msg::kCertificateHasNotBeen),
                           Cz("Čas podpisu: 31. 1. 2025 14:05 (UTC+01:00)"),
                           MsgText(msg::kTimeSource) + ": " + MsgText(msg::kSignatureIncludesTimestamp),
                           Cz("Důvod: Schvaluji"),
                           MsgText(msg::kScope) + ": " + MsgText(msg::kSignatureCoversEntireDocument),
                       }));
  // A signature with a subject is named by it and followed by the lower-case verdict word; the
  // index shows only in unnamed or time-stamp nodes, seen in the later tests.
  EXPECT_EQ(SignatureNodeText(QualifiedInfo(), 0), Cz("Jan Novák — platný"));

  // Each case gives an edit, lines that must appear whole, and labels that must begin no line at
  // all.
  struct TCase {
    const char *Name;
    std::function<void(TPdfSigInfo &)> Change;
    QStringList Present, Absent;
  };
  // A blank reason counts as no reason; an unknown state drops the scope line. Losing the time
  // stamp together with unknown revocation removes the revocation line and lowers the type to
  // advanced. A later revision changes the status even though the state stays valid, and an
  // invalid state with a later revision reports a modified document. A missing end date removes
  // the validity line, and an unreadable time is shown raw.
  const TCase cases[] = {
      {"empty reason", [](TPdfSigInfo &i) { i.Reason = QStringLiteral("  "); }, {}, {MsgText(msg::kReason)}},
      {"unknown sub-filter",
       [](TPdfSigInfo &i) { i.State = sigUnknown; },
       {MsgText(msg::kStatus) + ": " + MsgText(msg::kCouldNotVerifySignature)},
       {MsgText(msg::kScope)}},
      {"seal",
       [](TPdfSigInfo &i) { i.Qc.IsSeal = true; i.Qc.IsSignature = false; },
       {MsgText(msg::kSignatureType) + ": " + MsgText(msg::kQualifiedElectronicSealOrganization)},
       {MsgText(msg::kMissingForQualifiedSignature)}},
      {"no time stamp",
       [](TPdfSigInfo &i) { i.HasTimestamp = i.QualifiedTimestamp = false; i.Revocation = revUnknown; },
       {MsgText(msg::kMissingForQualifiedSignature) + ": " + MsgText(msg::kNoTimestamp), MsgText(msg::kTimeSource) + ": " + MsgText(msg::kSigningTimeComesFrom), MsgText(msg::kSignatureType) + ": " + MsgText(msg::kAdvancedSignatureBasedOn)},
       {MsgText(msg::kCertificateRevocation)}},
      {"revoked plain certificate",
       [](TPdfSigInfo &i) { i.Qc = {}; i.Revocation = revRevoked; },
       {MsgText(msg::kCertificateRevocation) + ": " + MsgText(msg::kCertificateWasRevokedSignature), MsgText(msg::kSignatureType) + ": " + MsgText(msg::kSignatureWithStandardCertificate)},
       {MsgText(msg::kMissingForQualifiedSignature)}},
      {"self-signed and untrusted",
       [](TPdfSigInfo &i) { i.Signer.SelfSigned = true; i.Trusted = false; },
       {MsgText(msg::kCertificateIssuedBy) + ": " + MsgText(msg::kCertificateSelfSignedNot), MsgText(msg::kSignerIdentity) + ": " + MsgText(msg::kUnknownNeitherSignersCertificate)},
       {}},
      {"later revision",
       [](TPdfSigInfo &i) { i.CoversWholeFile = false; },
       {MsgText(msg::kScope) + ": " + MsgText(msg::kTheFileContainsSubsequent), MsgText(msg::kStatus) + ": " + MsgText(kMsgChangedAfterSigning)},
       {}},
      {"invalid with a later revision",
       [](TPdfSigInfo &i) { i.CoversWholeFile = false; i.State = sigInvalid; },
       {MsgText(msg::kStatus) + ": " + MsgText(msg::kInvalidDocumentWasModified)},
       {}},
      {"no certificate dates", [](TPdfSigInfo &i) { i.Signer.ValidTo = {}; }, {}, {MsgText(msg::kCertificateValidity)}},
      {"unreadable time",
       [](TPdfSigInfo &i) { i.Time = QStringLiteral("nekdy"); },
       {MsgText(msg::kSigningTime) + ": nekdy"},
       {}},
  };
  for (const TCase &c : cases) {
    // A fresh baseline each time, so the edits of earlier cases do not pile up.
    TPdfSigInfo info = QualifiedInfo();
    c.Change(info);
    const QStringList lines = SignatureDetailLines(info);
    for (const QString &p : c.Present) EXPECT_TRUE(lines.contains(p)) << c.Name << ": " << p.toStdString();
    // The absent check uses the label plus ":", so the label may still occur inside another line's
    // text.
    for (const QString &a : c.Absent) EXPECT_FALSE(HasLineStarting(lines, a + ":")) << c.Name << ": " << a.toStdString();
  }
}

TEST(SignInfoForm, WindowShowsEverySignatureAndItsCertificate) {
  EnsureApp();
  SetLanguage(TLanguage::lgCS);
  // The certificate is made before the form and outlives it, because the handle keeps only its raw
  // X509 pointer.
  const TIssued signer = MakeCert({});
  TPdfSigInfo withCert = QualifiedInfo();
  withCert.Signer.Handle = TCertHandle(signer.Cert.get());
  // With no subject and no handle this signature is named by its number and has no certificate to
  // show.
  TPdfSigInfo withoutCert;
  withoutCert.State = sigInvalid;
  const TPdfSigInfos infos{withCert, withoutCert};

  TSignInfoForm form(nullptr, infos);
  QTreeWidget *tree = form.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  // Node numbers are one-based: top-level item 1 reads "Podpis 2".
  EXPECT_EQ(tree->topLevelItem(1)->text(0), Cz("Podpis 2 — neplatný"));
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded() && tree->topLevelItem(1)->isExpanded());
  // A signature node's children are exactly its detail lines, in the same order.
  EXPECT_EQ(Children(tree, 0), SignatureDetailLines(withCert));
  EXPECT_EQ(form.SelectedSignature(), 0);
  EXPECT_EQ(form.windowTitle(), Cz("Elektronické podpisy v dokumentu"));
  EXPECT_EQ(form.minimumSize(), QSize(520, 360));

  QList<X509 *> shown;
  // The certificate window is replaced by a recorder, so clicks collect X509 pointers instead of
  // opening windows.
  form.ShowCertificateWindow = [&](const TCertHandle &cert, QWidget *) { shown << cert.Cert(); };
  // Tile 0 shows the certificate, tile 1 closes the window (see the resize check) and tile 2 opens
  // the signed version.
  ASSERT_EQ(form.Tiles().Count(), 3);
  // Without a file path there is nothing to cut a signed version from, so tile 2 stays hidden.
  EXPECT_FALSE(form.Tiles().Items(2)->Panel()->isVisibleTo(&form)) << "no file: no signed version to open";
  EXPECT_EQ(form.Tiles().Items(0)->Caption(), Cz("Zobrazit certifikát"));
  // A child line is selected; the tile resolves it to its parent signature, so the first click
  // shows the signer's certificate.
  tree->setCurrentItem(tree->topLevelItem(0)->child(3));  // a child line: its parent's signature
  QTest::mouseClick(form.Tiles().Items(0)->Panel(), Qt::LeftButton);
  // The second signature has no handle, so this click adds nothing and exactly one pointer is
  // recorded.
  tree->setCurrentItem(tree->topLevelItem(1)->child(0));
  QTest::mouseClick(form.Tiles().Items(0)->Panel(), Qt::LeftButton);
  EXPECT_EQ(shown, QList<X509 *>{signer.Cert.get()}) << "the second signature has no certificate";

  form.show();
  form.resize(900, 500);
  // At a width of 900 the close tile keeps a 20 px right margin; QRect::right() is left plus width
  // minus one, so 879.
  EXPECT_EQ(form.Tiles().Items(1)->Panel()->geometry().right(), 900 - 20 - 1) << "the close tile stays right";
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());

  // An empty list returns without opening a window; if it blocked, the test would hang here.
  ShowSignatureDetails(nullptr, {});  // nothing to show: returns at once
}

TEST(SignInfoForm, TimeStampsModifiedSignaturesEmptyFieldsAndRevisions) {
  EnsureApp();
  SetLanguage(TLanguage::lgEN);
  using namespace verifymsg;
  TPdfSigInfo signature = QualifiedInfo();
  // Revision 0 with 10 signed bytes puts the signature in the first revision, while the stamp
  // below sits in revision 1.
  signature.Revision = 0;
  signature.SignedLength = 10;
  signature.Anchor = taTrustedList;
  TPdfSigInfo stamp;
  stamp.DocTimestamp = true;
  stamp.State = sigValid;
  stamp.Signer.Subject = QStringLiteral("TSA Korvane");
  stamp.Trusted = true;
  stamp.Anchor = taSystem;
  stamp.HasTimestamp = true;
  stamp.ProvenTime = QDateTime(QDate(2025, 2, 3), QTime(9, 30));
  stamp.Revision = 1;
  stamp.CoversWholeFile = true;
  stamp.Reason = QStringLiteral("none");

  // A signature, valid, covering the document although a time stamp follows.
  const QStringList signatureLines = SignatureDetailLines(signature, 2);
  EXPECT_TRUE(signatureLines.contains(MsgText(kAnchor) + ": " + MsgText(kAnchorList)));
  EXPECT_TRUE(signatureLines.contains(MsgText(msg::kScope) + ": " + MsgText(kScopeCovered)));

  // The time stamp is a time stamp: its own status, issuer, time and source.
  EXPECT_EQ(SignatureNodeText(stamp, 1), "Document time stamp 2 — " + MsgText(kStampWordValid));
  const QStringList stampLines = SignatureDetailLines(stamp, 2);
  // The stamp's time comes from ProvenTime shown through DateTimeDisplay, so it is in local time,
  // not a PDF date string.
  for (const QString &line : {MsgText(msg::kStatus) + ": " + MsgText(kStampValid), MsgText(kStampIssuedBy) + ": TSA Korvane",
                              MsgText(msg::kSigningTime) + ": " + DateTimeDisplay(stamp.ProvenTime), MsgText(msg::kTimeSource) + ": " + MsgText(kTimeFromDocStamp),
                              MsgText(kAnchor) + ": " + MsgText(kAnchorSystem), MsgText(msg::kScope) + ": " + MsgText(msg::kSignatureCoversEntireDocument)})
    EXPECT_TRUE(stampLines.contains(line)) << line.toStdString();
  // Message numbers are given directly; none of their labels may begin a line of a time stamp.
  for (int absent : {78, 79, 84, 92, 106, 111}) EXPECT_FALSE(HasLineStarting(stampLines, MsgText(absent) + ":")) << absent;
  TPdfSigInfo copied = stamp;
  copied.State = sigInvalid;
  // The same stamp at index 0 and invalid: number 1 and the invalid stamp word.
  EXPECT_EQ(SignatureNodeText(copied, 0), "Document time stamp 1 — " + MsgText(kStampWordInvalid));
  EXPECT_TRUE(SignatureDetailLines(copied).contains(MsgText(msg::kStatus) + ": " + MsgText(kStampInvalid)));

  // A signature whose document was changed in a way it does not permit.
  TPdfSigInfo modified = signature;
  modified.CoversWholeFile = false;
  modified.ChangesPermitted = false;
  // Both changes are in revision index 1, which is shown one-based as "Revision 2"; the detail
  // line joins both with "; ".
  modified.LaterChanges = {{1, TChangeKind::Other, 0, QStringLiteral("page 1 content")},
                           {1, TChangeKind::ValidationData, -1, QStringLiteral("validation data")}};
  // A later change that is not permitted turns the verdict into modified.
  EXPECT_EQ(SignatureVerdict(modified), svModified);
  EXPECT_EQ(SignatureNodeText(modified, 0), Cz("Jan Novák — ") + MsgText(kWordModified));
  const QStringList modifiedLines = SignatureDetailLines(modified, 2);
  EXPECT_TRUE(modifiedLines.contains(MsgText(msg::kStatus) + ": " + MsgText(kStatusModified)));
  EXPECT_TRUE(modifiedLines.contains(MsgText(kLaterChanges) + ": Revision 2: page 1 content; Revision 2: validation data"));
  // The short reason names only the first later change, while the detail line lists every one.
  EXPECT_EQ(VerdictReason(modified), MsgText(kStatusModified) + ": Revision 2: page 1 content");

  // A byte range that is not sound is named.
  TPdfSigInfo wrapped = signature;
  wrapped.State = sigInvalid;
  wrapped.RangeProblem = QStringLiteral("the signed ranges do not end where a revision ends");
  EXPECT_TRUE(SignatureDetailLines(wrapped).contains(MsgText(kRangeFault) + ": " + wrapped.RangeProblem));
  // A range problem's own text is both the detail line's value and the whole verdict reason.
  EXPECT_EQ(VerdictReason(wrapped), wrapped.RangeProblem);

  // A revoked signer is trusted nowhere, whatever its chain.
  TPdfSigInfo revoked = signature;
  revoked.Revocation = revRevoked;
  // Revocation overrides trust: identity becomes unknown and no anchor line is shown, though
  // Trusted and Anchor are still set.
  const QStringList revokedLines = SignatureDetailLines(revoked);
  EXPECT_TRUE(revokedLines.contains(MsgText(msg::kSignerIdentity) + ": " + MsgText(msg::kUnknownNeitherSignersCertificate)));
  EXPECT_FALSE(HasLineStarting(revokedLines, MsgText(kAnchor) + ":"));

  // The window: signatures, the empty field, the revisions and the signed version.
  const QString dir = NewTempDir(QStringLiteral("siginfo"));
  const QString file = dir + QStringLiteral("/signed.pdf");
  // The first revision is "%PDF-1.7\n%%EOF\n", 9 plus 6 = 15 bytes, which matches the first
  // revision end and the SignedLength set below.
  WriteAll(file, "%PDF-1.7\n%%EOF\nlater revision\n%%EOF\n");
  TSignedFileFacts facts;
  facts.EmptyFields = {QStringLiteral("Approval")};
  facts.RevisionEnds = {15, 38};
  modified.SignedLength = 15;
  TSignInfoForm form(nullptr, {modified, stamp}, facts, file);
  QTreeWidget *tree = form.Tree();
  // Two signatures, one node for the empty field, and one node listing the revisions.
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(tree->topLevelItem(2)->text(0), Format(MsgText(kUnsignedField), {QStringLiteral("Approval")}));
  EXPECT_EQ(tree->topLevelItem(3)->text(0), MsgText(kRevisions));
  // Each revision line names what it holds; revision 2 lists the stamp and then the descriptions
  // of the modified signature's later changes.
  EXPECT_EQ(Children(tree, 3), (QStringList{Cz("Revision 1: signature Jan Novák"),
                                            "Revision 2: time stamp TSA Korvane, page 1 content, validation data"}));
  ASSERT_TRUE(form.Tiles().Items(2)->Panel()->isVisibleTo(&form));
  EXPECT_EQ(form.Tiles().Items(2)->Caption(), MsgText(kOpenSignedVersion));
  QString opened;
  // Opening is replaced by a recorder of the path it would open.
  form.OpenSignedVersion = [&opened](const QString &path) { opened = path; };
  // A detail line of the first signature is selected, so the tile cuts the file at that
  // signature's SignedLength.
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));
  QTest::mouseClick(form.Tiles().Items(2)->Panel(), Qt::LeftButton);
  ASSERT_FALSE(opened.isEmpty());
  // The copy holds only the first 15 bytes, the part the signature covers.
  EXPECT_EQ(ReadAll(opened), QByteArray("%PDF-1.7\n%%EOF\n")) << "the file cut where the signed bytes end";
  const QFileDevice::Permissions writable = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  // No write bit may be set for owner, group or others.
  EXPECT_FALSE(QFileInfo(opened).permissions() & writable) << "the signed version is opened read-only";
  // Write access is given back before deleting, so the read-only copy can be removed.
  QFile::setPermissions(opened, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile::remove(opened);
}

// The long-term line is present only when the file carries validation data or its own revocation
// answer.
TEST(SignInfoForm, LongTermLineOnlyForFilesThatCarryValidationData) {
  SetLanguage(TLanguage::lgEN);
  struct TCase {
    const char *Name;
    bool LongTerm;
    TRevocation FromFile;
    QString Expected;  // empty: no such line
  };
  // The label plus ": " is both the prefix searched for and the start of every expected line.
  const QString label = MsgText(longtermmsg::kDetailsLabel) + QStringLiteral(": ");
  const TCase cases[] = {
      {"nothing in the file", false, revUnknown, {}},
      {"chain and answers in the file", true, revOk, label + MsgText(longtermmsg::kYes)},
      {"the file's answer says revoked", false, revRevoked, label + MsgText(longtermmsg::kNo)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfSigInfo info = QualifiedInfo();
    info.LongTerm = c.LongTerm;
    info.FileRevocation = c.FromFile;
    const QStringList lines = SignatureDetailLines(info);
    const auto found = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(label); });
    // A missing line is turned into an empty string, so "no line" compares against the empty
    // Expected.
    EXPECT_EQ(found == lines.cend() ? QString() : *found, c.Expected);
  }
}

// Rows longer than the window at its default size are never cut: the column
// takes the longest row (with a scroll bar) and every row says itself on
// hover, in every interface language.
TEST(SignInfoForm, RowsAreWholeAtTheDefaultSizeInEveryLanguage) {
  EnsureApp();
  // The subclass only makes the protected sizeHintForColumn callable; it adds no members.
  struct TMeasuredTree : QTreeWidget {
    using QTreeWidget::sizeHintForColumn;
  };
  TPdfSigInfo modified = QualifiedInfo();
  // The long subject and issuer make rows wider than the window at its default size.
  modified.Signer.Subject = Cz("Ing. Jaroslava Nováková-Dvořáková, Ministerstvo pro místní rozvoj České republiky");
  modified.Signer.Issuer = Cz("Kvalifikovaná certifikační autorita pro elektronické podpisy, I.CA Qualified 2 CA/RSA 02/2016");
  modified.Revision = 0;
  modified.SignedLength = 10;
  for (const TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SetLanguage(language);
    SCOPED_TRACE(int(language));
    TSignInfoForm form(nullptr, {modified}, {}, QString());
    form.show();
    // Waits until the window is exposed, so layout and column sizing have run before anything is
    // measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeWidget *tree = form.Tree();
    // The first column is at least as wide as the widest row needs.
    EXPECT_LE(static_cast<TMeasuredTree *>(tree)->sizeHintForColumn(0), tree->columnWidth(0));
    // Every item, children included, has its full text as its tooltip.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) EXPECT_EQ((*it)->toolTip(0), (*it)->text(0));
  }
  // Czech is restored so the tests that follow start from it.
  SetLanguage(TLanguage::lgCS);
}
