/*
 * Builds the program's small dialogs on one base form: settings, about, text from an image,
 * document properties, and saving or opening an attachment. TSmallForm::Build creates the frame
 * and the footer with its close tile, and every form calls it before adding footer tiles or
 * content. The settings form copies the values of TSettings into its controls when it is built and
 * writes them back only in SaveAndClose. The trust-list refresh runs on the global thread pool and
 * reports back through a queued call that checks whether the window still exists. Attachments are
 * read from the PDF with a cleaned-up name, then written to disk; the attachment hooks can replace
 * the save dialog and the desktop opener.
 */
#include "uAboutForm.h"

#include "uDialogFrame.h"
#include "uFileDialogs.h"
#include "uOrganizerMsg.h"
#include "uPdfium.h"
#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgBox.h"
#include "uSettings.h"
#include "uShellEntries.h"
#include "uTrustList.h"
#include "uCert.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScreen>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The choices for the trust-list interval. A stored value that is none of them selects index 1, 14
// days (see BuildRightColumn).
constexpr int kTrustDays[] = {7, 14, 30};
// Indexed in parallel with kLanguageCaptions. SaveAndClose stores the entry at the combo's index,
// so both arrays must keep the same five entries in the same order; index 0 "auto" is the
// fallback.
constexpr const char *kLanguageSettings[] = {"auto", "cs", "sk", "pl", "en"};
constexpr int kLanguageCaptions[] = {msg::kAutomaticSystemDefault, msg::kETina, msg::kSlovenIna, msg::kPolski, msg::kEnglish};

// Callers using TColumnFlow pass y 0, because Place later sets the final geometry.
QCheckBox *AddCheck(QWidget *parent, int y, int captionId, bool checked, const char *name) {
  auto *box = new QCheckBox(MsgText(captionId), parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(24, y, 350, 24);
  box->setFont(UiFont(15));
  box->setChecked(checked);
  return box;
}

// A check box's caption breaks into lines between words where one line
// would run past the box.
void WrapCheckText(QCheckBox *box) {
  // A caption that already fits is left alone. Otherwise each word is added to the current line
  // and measured by setting it as the text; a word that makes a non-empty line too wide starts a
  // new line. Example: "a b c", where "a b" fits but "a b c" does not, gives "a b" and "c". A
  // single word wider than the box stays on its own line.
  if (box->sizeHint().width() <= box->width()) return;
  QStringList lines{QString()};
  for (const QString &word : box->text().split(u' ')) {
    const QString longer = lines.last().isEmpty() ? word : lines.last() + u' ' + word;
    // The box's text is only a measuring probe here; the joined lines replace it at the end.
    box->setText(longer);
    if (box->sizeHint().width() > box->width() && !lines.last().isEmpty())
      lines << word;
    else
      lines.last() = longer;
  }
  box->setText(lines.join(u'\n'));
}

QLabel *AddNote(QWidget *parent, const QRect &bounds, const QString &text, int pixelSize = 13) {
  QLabel *note = AddFrameLabel(parent, bounds, DialogText(text), pixelSize);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetLabelColour(note, Pal().HintText);
  return note;
}

QComboBox *AddList(QWidget *parent, const QRect &bounds, const char *name) {
  auto *list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  list->setGeometry(bounds);
  list->setFont(UiFont(15));
  return list;
}

// Label of the PKCS#11 module files (smart cards and tokens).
constexpr int kPkcs11ModulesMsg = msg::kPkcs11Modules;

// The address without a user part, for comparing with the service list.
QString WithoutCredentials(const QString &address) { return SplitTsaCredentials(address).Url; }

}  // namespace

// ---- TSmallForm ---------------------------------------------------------------

TSmallForm::TSmallForm(QWidget *owner) : QDialog(owner) {}

// The close tile sits 120 px from the right edge and rejects the dialog. FBottom is set here, so
// AddFooterTile works only after Build.
void TSmallForm::Build(const QString &title, int clientHeight, const QString &closeCaption, int clientWidth) {
  const TDialogFrame frame = BuildDialogFrame(this, clientWidth, clientHeight, title);
  FContent = frame.Body;
  FBottom = frame.Footer;
  AddFooterTile(QRect(clientWidth - 120, 11, 100, 38), closeCaption, false, [this] { reject(); });
  AddEscCloser(this);
}

// The tile is kept in FTiles together with the form's other tiles.
TTile *TSmallForm::AddFooterTile(const QRect &bounds, const QString &caption, bool accent,
                                 std::function<void()> click) {
  return AddFrameTile(FTiles, FBottom, bounds, caption, accent, std::move(click));
}

// ---- settings -------------------------------------------------------------------

const std::vector<TTsaService> &TsaServices() {
  // Built once, on first use. The first entry is the default that SaveAndClose stores for an empty
  // address. The last entry, with an empty URL, stands for a custom address; BuildRightColumn and
  // TsaChosen rely on it being last.
  static const std::vector<TTsaService> services = {
      {msg::kSectigoFree, kDefaultTimestampUrl},
      {msg::kSectigoEIDASFree, "http://timestamp.sectigo.com/qualified"},
      {msg::kCertumPolandFree, "http://time.certum.pl"},
      {msg::kDfnGermanyFree, "http://zeitstempel.dfn.de"},
      {msg::kPostSignumCzechiaQualified, "https://tsa.postsignum.cz/TSS/TSS_user/"},
      {msg::kPostSignumCzechiaBackupServer, "https://tsa2.postsignum.cz/TSS/TSS_user/"},
      {msg::kPostSignumCzechiaDemoFor, "https://tsa-demo.postsignum.cz/TSS/TSS_user/"},
      {msg::kCustomUrlICa, ""},
  };
  return services;
}

namespace {

// kFrameBands is added to the body's height to get the window's height (see FitWindowToBody).
constexpr int kSettingsWidth = 780, kSettingsMinHeight = 546, kFrameBands = 64 + 60, kBodyBottomMargin = 16;
// Room for the window's title bar and borders on the screen.
constexpr int kWindowDecoration = 48;
// The right column starts at 406 = 24 + 350 + 32, which leaves a 32 px gap after the left column.
constexpr int kLeftX = 24, kRightX = 406, kColumnWidth = 350, kNoteIndent = 20;

// Places the controls of one column under each other. Texts take the height
// their wrapped lines need in the current language, so that no translation
// runs into the control below it.
class TColumnFlow {
public:
  TColumnFlow(QWidget *parent, int x) : FParent(parent), FX(x) {}

  // Puts the control at the current y and moves y down by its height plus gapAfter. An indent
  // shifts the control right and narrows it by the same amount, so its right edge stays in line
  // with the column.
  template <typename TControl>
  TControl *Place(TControl *control, int height, int gapAfter = 6, int indent = 0) {
    control->setGeometry(FX + indent, FY, kColumnWidth - indent, height);
    FY += height + gapAfter;
    return control;
  }
  // The caption is wrapped first, so sizeHint already counts its lines; the box is never less than
  // 24 px high.
  QCheckBox *Check(QCheckBox *box, int gapAfter) {
    WrapCheckText(box);
    return Place(box, std::max(24, box->sizeHint().height()), gapAfter);
  }
  // A text that wraps; at least minHeight high, taller when its lines need it.
  QLabel *Text(QLabel *label, int minHeight, int gapAfter = 6, int indent = 0) {
    label->setWordWrap(true);
    // heightForWidth gives a wrapped height only with word wrap on, which is why it is set on the
    // line before.
    return Place(label, std::max(minHeight, label->heightForWidth(kColumnWidth - indent)), gapAfter, indent);
  }
  QLabel *Heading(int messageId) {
    // A bold 15 px heading, at least 22 px high, with 4 px to the control under it.
    return Text(AddFrameLabel(FParent, QRect(), MsgText(messageId), 15, true), 22, 4);
  }
  QLabel *Note(const QString &text, int minHeight = 0, int indent = 0) {
    return Text(AddNote(FParent, QRect(), text), minHeight, 8, indent);
  }
  void Skip(int pixels) { FY += pixels; }
  int Y() const { return FY; }

private:
  QWidget *FParent;
  int FX;
  // The first control of each column starts 24 px below the top.
  int FY = 24;
};

// The height a label needs for the tallest of the texts it may show.
int TallestText(QLabel *label, const QStringList &texts, int width) {
  // Shows each text in turn to measure it, then puts back the text that was shown. The label can
  // then keep one height whichever text it later shows.
  const QString shown = label->text();
  int height = 0;
  for (const QString &text : texts) {
    label->setText(text);
    height = std::max(height, label->heightForWidth(width));
  }
  label->setText(shown);
  return height;
}

}  // namespace

// Build gives a body of the minimum height. That body is kept aside, and FContent is replaced by a
// free widget that both columns are built into; the free widget later goes inside a scroll area in
// the body. FContent must be swapped before the Build*Column calls, because they parent their
// controls to it. The body's height is the taller column plus the bottom margin.
TSettingsForm::TSettingsForm(QWidget *owner, TSettings &settings) : TSmallForm(owner), FSettings(settings) {
  Build(MsgText(msg::kSettingsAbout), kSettingsMinHeight, MsgText(msg::kCancelAbout), kSettingsWidth);
  AddFooterTile(QRect(kSettingsWidth - 230, 11, 100, 38), MsgText(msg::kSave), true, [this] { SaveAndClose(); });
  QWidget *body = FContent;
  FContent = new QWidget;
  FContent->setFont(font());
  FContent->setPalette(body->palette());
  FContent->setAutoFillBackground(true);
  const int bodyHeight = std::max(BuildLeftColumn(), BuildRightColumn()) + kBodyBottomMargin;
  FitWindowToBody(body, bodyHeight);
  UseClearType(this);
}

// The window grows to show the whole body; a screen too small for it gets
// the body in a scroll area.
void TSettingsForm::FitWindowToBody(QWidget *body, int bodyHeight) {
  // The window's height is the body plus the frame bands, at least the minimum height, and at most
  // the screen's free height less the decoration. Example: a 700 px body gives 824, and on a
  // screen with 768 px free it becomes 720, so the body scrolls. The content is exactly as wide as
  // the window, so there is no horizontal scroll bar.
  FContent->resize(kSettingsWidth, bodyHeight);
  auto *scroll = new QScrollArea(body);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setPalette(body->palette());
  scroll->setWidget(FContent);
  auto *fill = new QVBoxLayout(body);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(scroll);
  int height = std::max(kSettingsMinHeight, bodyHeight + kFrameBands);
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (screen) height = std::min(height, screen->availableGeometry().height() - kWindowDecoration);
  setFixedSize(kSettingsWidth, height);
  // Centres the window on the primary screen; without a screen its size is not capped and it is
  // not moved.
  if (screen) move(screen->availableGeometry().center() - rect().center());
}

int TSettingsForm::BuildLeftColumn() {
  TColumnFlow left(FContent, kLeftX);
  FChkEsc = left.Check(AddCheck(FContent, 0, msg::kPressEscToClose, FSettings.EscClosesViewer(), "chkEsc"), 8);
  FChkUpdates = left.Check(AddCheck(FContent, 0, msg::kCheckForNewerVersions, FSettings.CheckForUpdates(), "chkUpdates"), 8);
  FChkVector = left.Check(AddCheck(FContent, 0, msg::kUseVectorPrintingSharper, FSettings.VectorPrint(), "chkVector"), 2);
  left.Note(MsgText(msg::kVectorPrintingSendsText), 0, kNoteIndent);
  left.Skip(4);
  left.Heading(msg::kDefaultPdfViewer);
  // The tile's geometry comes from the flow on the next lines, so an empty rect is passed here.
  TTile *reg = AddFrameTile(FTiles, FContent, QRect(), MsgText(msg::kSetKorvanePdfEditor), false, [this] { RegisterClicked(); });
  reg->Panel()->setObjectName(QStringLiteral("tileRegister"));
  left.Place(reg->Panel(), 44, 8);
  left.Note(MsgText(msg::kOnThisSystemUser));
  FLblDefault = AddNote(FContent, QRect(), QString(), 13);
  FLblDefault->setObjectName(QStringLiteral("lblDefault"));
  FLblDefault->setWordWrap(true);
  // Used only to measure a long form of the "other viewer" text, so that the label is tall enough
  // for a real desktop file name.
  const QString otherViewer = QStringLiteral("org.gnome.Evince.desktop");
  const QStringList defaultTexts{MsgText(msg::kNoDefaultViewer), MsgText(msg::kIsDefaultViewer),
                                 Format(MsgText(msg::kOtherDefaultViewer), {otherViewer})};
  left.Place(FLblDefault, std::max(26, TallestText(FLblDefault, defaultTexts, kColumnWidth)), 10);
  // Filled only after the label's height is fixed, from the current system state.
  ShowDefaultViewer();
  left.Heading(kPkcs11ModulesMsg);
  // Joined with "; ". SaveAndClose splits on ';' and trims each part, so opening and saving the
  // dialog without edits keeps the list unchanged.
  FEdPkcs11 = new QLineEdit(FSettings.Pkcs11Modules().join(QStringLiteral("; ")), FContent);
  FEdPkcs11->setObjectName(QStringLiteral("edPkcs11"));
  left.Place(FEdPkcs11, 26, 0);
  return left.Y();
}

int TSettingsForm::BuildRightColumn() {
  TColumnFlow right(FContent, kRightX);
  right.Heading(msg::kUpdateTrustedAuthorityLists);
  FCbTrust = AddList(FContent, QRect(), "cbTrust");
  for (int days : kTrustDays) FCbTrust->addItem(Format(MsgText(msg::kEveryNDays), {days}), days);
  const int trust = FCbTrust->findData(FSettings.TrustListDays());
  FCbTrust->setCurrentIndex(trust >= 0 ? trust : 1);
  FTileRefresh = AddFrameTile(FTiles, FContent, QRect(), MsgText(trustmsg::kRefreshNow), false,
                              [this] { RefreshTrustLists(); });
  FTileRefresh->Panel()->setObjectName(QStringLiteral("tileRefreshLists"));
  // Placed beside the combo at the combo's y, read before Place moves y on. The combo is then
  // narrowed to 200 px, so the tile at x + 208 fits beside it, 142 px wide.
  FTileRefresh->Panel()->setGeometry(kRightX + 208, right.Y() - 2, kColumnWidth - 208, 30);
  right.Place(FCbTrust, 26, 6);
  FCbTrust->resize(200, 26);
  FLblTrust = AddNote(FContent, QRect(), QString(), 13);
  FLblTrust->setObjectName(QStringLiteral("lblTrustLists"));
  // The text is filled in before the flow measures the label, so its height, at least 34, fits the
  // real status.
  ShowTrustLists();
  right.Text(FLblTrust, 34);
  right.Note(MsgText(msg::kTheProgramDownloadsEuropean));

  right.Heading(msg::kTimestampAuthorityTsaServer);
  FCbTsa = right.Place(AddList(FContent, QRect(), "cbTsa"), 26, 4);
  const QString current = WithoutCredentials(FSettings.TimestampUrl());
  // Starts at the custom entry. The loop picks the first service with a non-empty URL that matches
  // the stored address case-insensitively, once its user part is removed. The chosen == last test
  // keeps that first match. The edit box still shows the full stored address.
  int chosen = static_cast<int>(TsaServices().size()) - 1;
  for (int i = 0; i < static_cast<int>(TsaServices().size()); ++i) {
    const TTsaService &s = TsaServices()[i];
    FCbTsa->addItem(MsgText(s.CaptionId));
    if (*s.Url && chosen == static_cast<int>(TsaServices().size()) - 1 &&
        current.compare(QLatin1String(s.Url), Qt::CaseInsensitive) == 0)
      chosen = i;
  }
  FCbTsa->setCurrentIndex(chosen);
  FEdTsa = new QLineEdit(FSettings.TimestampUrl(), FContent);
  FEdTsa->setObjectName(QStringLiteral("edTsa"));
  right.Place(FEdTsa, 26, 6);
  // activated fires only on a choice made by the user, not on setCurrentIndex, so the stored
  // address set just above is not overwritten.
  connect(FCbTsa, &QComboBox::activated, this, &TSettingsForm::TsaChosen);
  right.Note(MsgText(msg::kAQualifiedTimestampPaid));

  right.Heading(msg::kLanguage);
  FCbLanguage = right.Place(AddList(FContent, QRect(), "cbLanguage"), 26, 4);
  FCbLanguage->resize(250, 26);
  for (int id : kLanguageCaptions) FCbLanguage->addItem(MsgText(id));
  FCbLanguage->setCurrentIndex(0);
  // Starts at 1: a stored value that matches none of the languages leaves "auto" selected.
  for (int i = 1; i < 5; ++i)
    if (FSettings.LanguageSetting() == QLatin1String(kLanguageSettings[i])) FCbLanguage->setCurrentIndex(i);
  right.Note(MsgText(msg::kLanguageChangesWillTake));
  return right.Y();
}

void TSettingsForm::ShowTrustLists() {
  // An invalid date means the lists were never refreshed. Otherwise the time and the counts of
  // certificates and TSA certificates are shown.
  const QDateTime last = TTrustList::LastRefresh();
  if (!last.isValid()) {
    FLblTrust->setText(MsgText(trustmsg::kNeverRefreshed));
    return;
  }
  const QString when = DateTimeDisplay(last);
  FLblTrust->setText(Format(MsgText(trustmsg::kLastRefresh), {when, static_cast<long long>(TTrustList::Certs().size()),
                                                              static_cast<long long>(TTrustList::TsaCerts().size())}));
}

// The download runs on the pool; the window hears of its end only while it
// is still open.
void TSettingsForm::RefreshTrustLists() {
  // The tile stays disabled until TrustListsRefreshed, so only one refresh runs at a time. The
  // result is sent back through qApp's event queue and applied only if self still points to a live
  // window.
  FLblTrust->setText(MsgText(trustmsg::kRefreshing));
  FTileRefresh->SetEnabled(false);
  QPointer<TSettingsForm> self(this);
  const TTrustSources sources = TTrustSources::FromSettings();
  QThreadPool::globalInstance()->start([self, sources] {
    const TTrustRefreshResult result = TTrustList::RefreshNow(sources);
    QMetaObject::invokeMethod(
        qApp, [self, result] { if (self) self->TrustListsRefreshed(result); }, Qt::QueuedConnection);
  });
}

void TSettingsForm::TrustListsRefreshed(const TTrustRefreshResult &result) {
  FTileRefresh->SetEnabled(true);
  ShowTrustLists();
  // A problem is added on a new line under the status shown again just above.
  if (!result.Problem.isEmpty()) FLblTrust->setText(FLblTrust->text() + u'\n' + result.Problem);
}

void TSettingsForm::TsaChosen(int index) {
  // The index follows the order of TsaServices. The custom entry puts an empty URL in the box and
  // moves focus there so the address can be typed.
  const char *url = TsaServices().at(index).Url;
  FEdTsa->setText(QLatin1String(url));
  if (!*url) FEdTsa->setFocus();
}

// Every control's value is written into FSettings before Save. If Save fails, the error is shown
// and the window stays open.
void TSettingsForm::SaveAndClose() {
  FSettings.SetEscClosesViewer(FChkEsc->isChecked());
  FSettings.SetCheckForUpdates(FChkUpdates->isChecked());
  FSettings.SetVectorPrint(FChkVector->isChecked());
  FSettings.SetTrustListDays(FCbTrust->currentData().toInt());
  const QString tsa = FEdTsa->text().trimmed();
  // An empty or blank address falls back to the first service's URL.
  FSettings.SetTimestampUrl(tsa.isEmpty() ? QLatin1String(TsaServices().front().Url) : tsa);
  // max guards against index -1, when the combo has no current item.
  FSettings.SetLanguageSetting(QLatin1String(kLanguageSettings[std::max(0, FCbLanguage->currentIndex())]));
  QStringList modules;
  // Example: "a.so; ; b.so" becomes ["a.so", "b.so"]; empty parts are dropped.
  for (const QString &part : FEdPkcs11->text().split(QLatin1Char(';')))
    if (!part.trimmed().isEmpty()) modules << part.trimmed();
  FSettings.SetPkcs11Modules(modules);
  try {
    FSettings.Save();
  } catch (const EKorvaneError &e) {
    ShowMsg(e.Message(), mtError);
    return;
  }
  accept();
}

void TSettingsForm::RegisterClicked() {
  try {
    // Whether registering works or fails, the label is refreshed afterwards from the system's
    // current state.
    RegisterAsPdfViewer();
  } catch (const EKorvaneError &e) {
    ShowMsg(Format(MsgText(msg::kRegisterFailed), {e.Message()}), mtError);
  }
  ShowDefaultViewer();
}

void TSettingsForm::ShowDefaultViewer() {
  // Empty means no default viewer. The program's own desktop file name means the program is the
  // default; any other name is shown as it is.
  const QString viewer = DefaultPdfViewer();
  if (viewer.isEmpty())
    FLblDefault->setText(MsgText(msg::kNoDefaultViewer));
  else if (viewer == QLatin1String(kDesktopFileName))
    FLblDefault->setText(MsgText(msg::kIsDefaultViewer));
  else
    FLblDefault->setText(Format(MsgText(msg::kOtherDefaultViewer), {viewer}));
}

bool ShowSettings(QWidget *owner, TSettings &settings) {
  // True only when the user saved; Cancel, Esc or the close tile give false.
  TSettingsForm form(owner, settings);
  return form.exec() == QDialog::Accepted;
}

// ---- about ----------------------------------------------------------------------

void ShowAbout(QWidget *owner) {
  // A 520 × 330 form with the icon, the title, the version and a note about the tools used.
  struct TAboutForm : TSmallForm {
    explicit TAboutForm(QWidget *o) : TSmallForm(o) {
      Build(MsgText(msg::kAboutAbout), 330, MsgText(msg::kClose), 520);
      auto *icon = new QLabel(FContent);
      icon->setGeometry(24, 24, 64, 64);
      icon->setPixmap(QPixmap::fromImage(LoadIconBitmap(QStringLiteral("APP"), 64)));
      AddFrameLabel(FContent, QRect(104, 24, 380, 30), QLatin1String(kAppTitle), 19, true);
      AddFrameLabel(FContent, QRect(104, 56, 380, 22), Format(MsgText(msg::kVersion), {QString::fromLatin1(kAppVersion)}), 15);
      AddNote(FContent, QRect(24, 104, 460, 80), MsgText(msg::kThisProgramUsesQpdf));
      UseClearType(this);
    }
  } form(owner);
  form.exec();
}

// ---- text from an image -----------------------------------------------------------

TOcrForm::TOcrForm(QWidget *owner, const QString &text) : TSmallForm(owner) {
  // The memo can be edited; the Copy tile copies its current text, not the text passed in.
  Build(MsgText(msg::kTextFromImageAbout), 420, MsgText(msg::kClose), 520);
  AddNote(FContent, QRect(24, 16, 466, 56), MsgText(msg::kTextAlreadyCopiedTo));
  FMemo = new QPlainTextEdit(DialogText(text), FContent);
  FMemo->setGeometry(24, 78, 466, 200);
  FMemo->setFont(UiFont(15));
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  AddFooterTile(QRect(250, 11, 140, 38), MsgText(msg::kCopyAbout), true,
                [this] { QGuiApplication::clipboard()->setText(FMemo->toPlainText()); });
  UseClearType(this);
}

void ShowOcrResult(QWidget *owner, const QString &text) {
  TOcrForm form(owner, text);
  form.exec();
}

// ---- document properties ---------------------------------------------------------

namespace {

constexpr int kMsgProperties = msg::kDocumentProperties;
constexpr int kMsgProtected = msg::kPasswordProtected;
constexpr int kMsgUnprotected = msg::kNoProtection;
constexpr int kMsgPageSize = msg::kNNMmAbout;
constexpr int kPropertiesWidth = 520, kLabelWidth = 150, kValueWidth = 312;
constexpr int kRowGap = 4, kMinRowHeight = 22;
// A longer value (keywords, an abstract as the subject) shows its first
// lines; every value is shown whole on hover.
constexpr int kMaxValueLines = 4;

// Key is the name of a document-information entry. Date entries are shown through PdfDateDisplay.
struct TMetaRow {
  const char *Key;
  int Label;
  bool Date;
};
constexpr TMetaRow kMetaRows[] = {{"Title", msg::kTitle, false},        {"Author", msg::kAuthor, false},
                                  {"Subject", msg::kSubject, false},      {"Keywords", msg::kKeywords, false},
                                  {"Creator", msg::kApplication, false},      {"Producer", msg::kPdfProducer, false},
                                  {"CreationDate", msg::kCreated, true},  {"ModDate", msg::kModified, true}};

// A label whose text is shortened in the middle, like a path, to its width.
class TPathLabel : public QLabel {
public:
  // The full text is kept; each resize elides it again to the new width, and the tooltip always
  // shows it whole.
  TPathLabel(const QString &text, QWidget *parent) : QLabel(parent), FFull(text) {
    setTextFormat(Qt::PlainText);
    setToolTip(text);
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(FFull, Qt::ElideMiddle, width()));
  }

private:
  QString FFull;
};

QLabel *PropertyLabel(const QString &text, QWidget *parent) {
  QLabel *label = AddFrameLabel(parent, QRect(), text, 14);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The folder is a path, shortened in its middle; other values wrap.
QLabel *PropertyValue(const TPropertyRow &row, QWidget *parent) {
  // The folder row is found by its translated caption, which must match the caption
  // DocumentPropertyRows gives it.
  if (row.Label == MsgText(msg::kFolder)) {
    auto *path = new TPathLabel(row.Value, parent);
    path->setFont(UiFont(14));
    return path;
  }
  auto *value = new QLabel(row.Value, parent);
  value->setTextFormat(Qt::PlainText);
  value->setFont(UiFont(14));
  value->setWordWrap(true);
  value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setToolTip(row.Value);
  return value;
}

int RowHeight(QLabel *label, QLabel *value) {
  // A wrapping value is capped at four lines. A path label, which does not wrap, takes the minimum
  // row height. Example: a value of six lines at a 17 px spacing is capped at 68, so the row is 68
  // + 4 = 72 px.
  const int valueHeight = value->wordWrap() ? std::min(value->heightForWidth(kValueWidth),
                                                       kMaxValueLines * value->fontMetrics().lineSpacing())
                                            : kMinRowHeight;
  return std::max({kMinRowHeight, label->heightForWidth(kLabelWidth), valueHeight}) + kRowGap;
}

}  // namespace

// -1 when the file cannot be opened; the size row is then left empty.
qint64 FileSizeOf(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return file.size();
}

QString FormatFileSize(qint64 bytes) {
  // Bytes below 1024, kilobytes below 1 048 576, megabytes above. Example: 1536 bytes passes 1536
  // / 1024.0 = 1.5 to the kilobyte text.
  if (bytes < 1024) return Format(MsgText(msg::kNB), {static_cast<long long>(bytes)});
  if (bytes < 1048576) return Format(MsgText(msg::kN0fKB), {bytes / 1024.0});
  return Format(MsgText(msg::kN1fMb), {bytes / 1048576.0});
}

QList<TPropertyRow> DocumentPropertyRows(const QString &fileName, int pageCount) {
  // Opened without a password. Any error raised here reaches the caller, which shows it.
  TPdfDocument doc(fileName, QString());
  const QFileInfo info(fileName);
  const qint64 size = FileSizeOf(fileName);
  QList<TPropertyRow> rows{{MsgText(msg::kFile), info.fileName()},
                           {MsgText(msg::kFolder), QDir::toNativeSeparators(info.absolutePath())},
                           {MsgText(msg::kSizeAbout), size >= 0 ? FormatFileSize(size) : QString()},
                           {MsgText(msg::kPageCount), QString::number(pageCount)}};
  QString pageSize;
  if (doc.PageCount() > 0) {
    const TSizeF s = doc.PageSize(0);
    // Only the first page's size is shown, converted from points to millimetres. Example: 612 ×
    // 792 pt gives 215.9 → 216 and 279.4 → 279 mm.
    pageSize = Format(MsgText(kMsgPageSize), {qRound(s.Width * 25.4 / 72), qRound(s.Height * 25.4 / 72)});
  }
  rows.append({MsgText(msg::kPageSize), pageSize});
  for (const TMetaRow &meta : kMetaRows) {
    const QString value = doc.Meta(QLatin1String(meta.Key)).trimmed();
    // Entries that are empty or only blanks get no row.
    if (!value.isEmpty()) rows.append({MsgText(meta.Label), meta.Date ? PdfDateDisplay(value) : value});
  }
  rows.append({MsgText(msg::kSecurity), MsgText(doc.Encrypted() ? kMsgProtected : kMsgUnprotected)});
  return rows;
}

void ShowDocumentProperties(QWidget *owner, const QString &fileName, int pageCount) {
  QList<TPropertyRow> rows;
  try {
    // The rows are read before any window exists, so a read error shows only a message box.
    rows = DocumentPropertyRows(fileName, pageCount);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
    return;
  }
  struct TPropertiesForm : TSmallForm {
    TPropertiesForm(QWidget *o, const QList<TPropertyRow> &rows) : TSmallForm(o) {
      setObjectName(QStringLiteral("DocumentProperties"));
      // Every label is created in the holder for measuring and must be reparented to FContent
      // before the holder goes out of scope, or it would be deleted with the holder.
      QWidget holder;  // measures the rows before the window's height is known
      QList<QPair<QLabel *, QLabel *>> cells;
      int height = 0;
      for (const TPropertyRow &row : rows) {
        cells.append(qMakePair(PropertyLabel(row.Label, &holder), PropertyValue(row, &holder)));
        height += RowHeight(cells.back().first, cells.back().second);
      }
      // The client height is the sum of the measured rows, the 20 px top offset and a fixed extra
      // amount.
      Build(MsgText(kMsgProperties), height + 20 + 144, MsgText(msg::kClose), kPropertiesWidth);
      int y = 20;
      for (const auto &[label, value] : cells) {
        const int rowHeight = RowHeight(label, value);
        label->setParent(FContent);
        label->setGeometry(24, y, kLabelWidth, rowHeight - kRowGap);
        value->setParent(FContent);
        // The value column starts at 184 = 24 + 150 + 10.
        value->setGeometry(184, y, kValueWidth, rowHeight - kRowGap);
        y += rowHeight;
      }
      UseClearType(this);
    }
  } form(owner, rows);
  form.exec();
}

// ---- attachments -----------------------------------------------------------------

namespace {

constexpr int kMsgDone = msg::kDoneFileHasBeen;
constexpr int kMsgSaveTitle = msg::kSaveAttachment;
constexpr int kMsgAttachmentName = msg::kAttachment;
constexpr int kMsgUnreadable = msg::kFailedToReadAttachment;
constexpr int kMsgOpenQuestion = msg::kOpenAttachmentInProgram;
constexpr int kMsgOpenFailed = msg::kFailedToOpenAttachment;

// Writes the bytes whole next to the target and renames them over it.
bool WriteAllBytes(const QString &path, const QByteArray &data) {
  // On a short write or a failed commit it returns false; without a commit the target is left as
  // it was.
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

// The program's folder in the user's temporary folder. The temporary folder
// may be shared with other users: the folder must be ours, not a link, and
// private to us.
QString AttachmentFolder() {
  const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("Korvane PDF Editor"));
  // A failed mkpath shows up in the isDir test below.
  QDir().mkpath(path);
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return {};
#ifdef Q_OS_UNIX
  if (info.ownerId() != ::getuid()) return {};
#endif
  // Limited to the owner only after the checks above, so the permissions of a folder owned by
  // someone else are never changed.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// The attachment's name and bytes; an error box and false when it cannot be read.
bool ReadForUse(const QString &fileName, int index, TAttachment &attachment) {
  try {
    attachment = ReadAttachment(fileName, index);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
    return false;
  }
  // An attachment with no bytes is reported as unreadable, the same as one whose data could not be
  // read.
  if (!attachment.Data.isEmpty()) return true;
  OrgShowMsg(MsgText(kMsgUnreadable), mtError);
  return false;
}

}  // namespace

QString SafeAttachmentName(const QString &name) {
  // Control characters below 32 are dropped too, so the name can be used in both the save dialog
  // and the temporary folder.
  static const QString refused = QStringLiteral("<>:\"|?*/\\");
  // A name with folders ("../../x", "/etc/x", "C:\\x") keeps its last part only.
  const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const QString base = cut >= 0 ? name.mid(cut + 1) : name;
  QString safe;
  for (const QChar c : base)
    if (c.unicode() >= 32 && !refused.contains(c)) safe.append(c);
  safe = safe.trimmed();
  // A name made only of dots ("." or "..") is cleared, so it gets the fallback caption. Examples:
  // "a<b>.txt" becomes "ab.txt", and "../.." ends as ".." and falls back.
  if (!safe.isEmpty() && safe.count(u'.') == safe.size()) safe.clear();
  return safe.isEmpty() ? MsgText(kMsgAttachmentName) : safe;
}

TAttachment ReadAttachment(const QString &fileName, int index) {
  // An error while reading the name reaches the caller; an EPdfError while reading the data only
  // empties the data.
  TPdfDocument doc(fileName, QString());
  TAttachment attachment;
  attachment.Name = SafeAttachmentName(doc.AttachmentName(index));
  try {
    attachment.Data = doc.AttachmentData(index);
  } catch (const EPdfError &) {
    attachment.Data.clear();  // reported as unreadable
  }
  return attachment;
}

TAttachmentHooks &AttachmentHooks() {
  // Empty hooks mean the standard save dialog and the desktop opener are used.
  static TAttachmentHooks hooks;
  return hooks;
}

QString SaveAttachment(QWidget *owner, const QString &fileName, int index) {
  TAttachment attachment;
  if (!ReadForUse(fileName, index, attachment)) return {};
  // Proposed beside the PDF, under the attachment's cleaned-up name.
  const QString proposed = QDir(QFileInfo(fileName).absolutePath()).filePath(attachment.Name);
  const TAttachmentHooks &hooks = AttachmentHooks();
  const QString target = hooks.AskTarget ? hooks.AskTarget(owner, proposed)
                                         : AskSaveFile(owner, MsgText(kMsgSaveTitle), MsgText(msg::kAllFiles), proposed,
                                                       QString());
  // An empty target means the user cancelled: nothing is written and an empty string is returned.
  if (target.isEmpty()) return {};
  if (!WriteAllBytes(target, attachment.Data)) {
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {QDir::toNativeSeparators(target)}), mtError);
    return {};
  }
  OrgShowMsg(Format(MsgText(kMsgDone), {QDir::toNativeSeparators(target)}), mtInformation);
  return target;
}

QString OpenAttachment(const QString &fileName, int index) {
  TAttachment attachment;
  if (!ReadForUse(fileName, index, attachment)) return {};
  // The user is asked before anything is written to disk.
  if (OrgShowMsg(Format(MsgText(kMsgOpenQuestion), {attachment.Name}), mtWarning, mbYes | mbNo) != mrYes) return {};
  const QString folder = AttachmentFolder();
  // A file with the same name already in the folder is replaced. An empty folder, rejected by
  // AttachmentFolder, is reported under the attachment's name.
  const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(attachment.Name);
  if (path.isEmpty() || !WriteAllBytes(path, attachment.Data)) {
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {QDir::toNativeSeparators(path.isEmpty() ? attachment.Name : path)}), mtError);
    return {};
  }
  const TAttachmentHooks &hooks = AttachmentHooks();
  // Not opened still leaves the written file in the private folder.
  const bool opened = hooks.OpenFile ? hooks.OpenFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  if (!opened) {
    OrgShowMsg(Format(MsgText(kMsgOpenFailed), {attachment.Name}), mtError);
    return {};
  }
  // The path is returned only after a successful open; every refusal or failure above returns an
  // empty string.
  return path;
}
