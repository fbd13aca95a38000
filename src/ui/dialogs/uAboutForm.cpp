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
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Messages of the registration status, one constant each.
constexpr int kMsgIsDefaultViewer = msg::kIsDefaultViewer;
constexpr int kMsgOtherDefaultViewer = msg::kOtherDefaultViewer;
constexpr int kMsgNoDefaultViewer = msg::kNoDefaultViewer;
constexpr int kMsgRegisterFailed = msg::kRegisterFailed;

constexpr int kTrustDays[] = {7, 14, 30};
constexpr const char *kLanguageSettings[] = {"auto", "cs", "sk", "pl", "en"};
constexpr int kLanguageCaptions[] = {588, 589, 590, 592, 593};

QLocale InterfaceLocale() {
  switch (CurrentLanguage()) {
    case TLanguage::lgCS: return QLocale(QLocale::Czech);
    case TLanguage::lgSK: return QLocale(QLocale::Slovak);
    case TLanguage::lgPL: return QLocale(QLocale::Polish);
    default: return QLocale(QLocale::English, QLocale::UnitedKingdom);
  }
}

QCheckBox *AddCheck(QWidget *parent, int y, int captionId, bool checked, const char *name) {
  auto *box = new QCheckBox(MsgText(captionId), parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(24, y, 350, 24);
  box->setFont(UiFont(15));
  box->setChecked(checked);
  return box;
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

void TSmallForm::Build(const QString &title, int clientHeight, const QString &closeCaption, int clientWidth) {
  const TDialogFrame frame = BuildDialogFrame(this, clientWidth, clientHeight, title);
  FContent = frame.Body;
  FBottom = frame.Footer;
  AddFooterTile(QRect(clientWidth - 120, 11, 100, 38), closeCaption, false, [this] { reject(); });
  AddEscCloser(this);
}

TTile *TSmallForm::AddFooterTile(const QRect &bounds, const QString &caption, bool accent,
                                 std::function<void()> click) {
  return AddFrameTile(FTiles, FBottom, bounds, caption, accent, std::move(click));
}

// ---- settings -------------------------------------------------------------------

const std::vector<TTsaService> &TsaServices() {
  static const std::vector<TTsaService> services = {
      {210, kDefaultTimestampUrl},
      {211, "http://timestamp.sectigo.com/qualified"},
      {212, "http://time.certum.pl"},
      {213, "http://zeitstempel.dfn.de"},
      {214, "https://tsa.postsignum.cz/TSS/TSS_user/"},
      {215, "https://tsa2.postsignum.cz/TSS/TSS_user/"},
      {216, "https://tsa-demo.postsignum.cz/TSS/TSS_user/"},
      {217, ""},
  };
  return services;
}

TSettingsForm::TSettingsForm(QWidget *owner, TSettings &settings) : TSmallForm(owner), FSettings(settings) {
  Build(MsgText(msg::kSettingsAbout), 546, MsgText(msg::kCancelAbout), 780);
  AddFooterTile(QRect(780 - 230, 11, 100, 38), MsgText(msg::kSave), true, [this] { SaveAndClose(); });
  BuildLeftColumn();
  BuildRightColumn();
  UseClearType(this);
}

void TSettingsForm::BuildLeftColumn() {
  FChkEsc = AddCheck(FContent, 24, 202, FSettings.EscClosesViewer(), "chkEsc");
  FChkUpdates = AddCheck(FContent, 56, 201, FSettings.CheckForUpdates(), "chkUpdates");
  FChkVector = AddCheck(FContent, 88, 203, FSettings.VectorPrint(), "chkVector");
  AddNote(FContent, QRect(44, 114, 330, 76), MsgText(msg::kVectorPrintingSendsText));
  AddFrameLabel(FContent, QRect(24, 200, 350, 22), MsgText(msg::kDefaultPdfViewer), 15, true);
  TTile *reg = AddFrameTile(FTiles, FContent, QRect(24, 226, 350, 44), MsgText(msg::kSetKorvanePdfEditor), false, [this] { RegisterClicked(); });
  reg->Panel()->setObjectName(QStringLiteral("tileRegister"));
  AddNote(FContent, QRect(24, 278, 350, 76), MsgText(msg::kOnThisSystemUser));
  FLblDefault = AddNote(FContent, QRect(24, 356, 350, 26), QString(), 13);
  FLblDefault->setObjectName(QStringLiteral("lblDefault"));
  ShowDefaultViewer();
  AddFrameLabel(FContent, QRect(24, 392, 350, 22), MsgText(kPkcs11ModulesMsg), 15, true);
  FEdPkcs11 = new QLineEdit(FSettings.Pkcs11Modules().join(QStringLiteral("; ")), FContent);
  FEdPkcs11->setObjectName(QStringLiteral("edPkcs11"));
  FEdPkcs11->setGeometry(24, 418, 350, 26);
}

void TSettingsForm::BuildRightColumn() {
  AddFrameLabel(FContent, QRect(406, 24, 350, 22), MsgText(msg::kUpdateTrustedAuthorityLists), 15, true);
  FCbTrust = AddList(FContent, QRect(406, 50, 200, 26), "cbTrust");
  for (int days : kTrustDays) FCbTrust->addItem(Format(MsgText(msg::kEveryNDays), {days}), days);
  const int trust = FCbTrust->findData(FSettings.TrustListDays());
  FCbTrust->setCurrentIndex(trust >= 0 ? trust : 1);
  FTileRefresh = AddFrameTile(FTiles, FContent, QRect(614, 48, 142, 30), MsgText(trustmsg::kRefreshNow), false,
                              [this] { RefreshTrustLists(); });
  FTileRefresh->Panel()->setObjectName(QStringLiteral("tileRefreshLists"));
  FLblTrust = AddNote(FContent, QRect(406, 82, 350, 34), QString(), 13);
  FLblTrust->setObjectName(QStringLiteral("lblTrustLists"));
  ShowTrustLists();
  AddNote(FContent, QRect(406, 118, 350, 76), MsgText(msg::kTheProgramDownloadsEuropean));

  AddFrameLabel(FContent, QRect(406, 196, 350, 22), MsgText(msg::kTimestampAuthorityTsaServer), 15, true);
  FCbTsa = AddList(FContent, QRect(406, 220, 350, 26), "cbTsa");
  const QString current = WithoutCredentials(FSettings.TimestampUrl());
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
  FEdTsa->setGeometry(406, 250, 350, 26);
  connect(FCbTsa, &QComboBox::activated, this, &TSettingsForm::TsaChosen);
  AddNote(FContent, QRect(406, 280, 350, 68), MsgText(msg::kAQualifiedTimestampPaid));

  AddFrameLabel(FContent, QRect(406, 354, 350, 22), MsgText(msg::kLanguage), 15, true);
  FCbLanguage = AddList(FContent, QRect(406, 378, 250, 26), "cbLanguage");
  for (int id : kLanguageCaptions) FCbLanguage->addItem(MsgText(id));
  FCbLanguage->setCurrentIndex(0);
  for (int i = 1; i < 5; ++i)
    if (FSettings.LanguageSetting() == QLatin1String(kLanguageSettings[i])) FCbLanguage->setCurrentIndex(i);
  AddNote(FContent, QRect(406, 406, 350, 16), MsgText(msg::kLanguageChangesWillTake));
}

void TSettingsForm::ShowTrustLists() {
  const QDateTime last = TTrustList::LastRefresh();
  if (!last.isValid()) {
    FLblTrust->setText(MsgText(trustmsg::kNeverRefreshed));
    return;
  }
  const QString when = InterfaceLocale().toString(last, QLocale::ShortFormat);
  FLblTrust->setText(Format(MsgText(trustmsg::kLastRefresh), {when, static_cast<long long>(TTrustList::Certs().size()),
                                                              static_cast<long long>(TTrustList::TsaCerts().size())}));
}

// The download runs on the pool; the window hears of its end only while it
// is still open.
void TSettingsForm::RefreshTrustLists() {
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
  if (!result.Problem.isEmpty()) FLblTrust->setText(FLblTrust->text() + u'\n' + result.Problem);
}

void TSettingsForm::TsaChosen(int index) {
  const char *url = TsaServices().at(index).Url;
  FEdTsa->setText(QLatin1String(url));
  if (!*url) FEdTsa->setFocus();
}

void TSettingsForm::SaveAndClose() {
  FSettings.SetEscClosesViewer(FChkEsc->isChecked());
  FSettings.SetCheckForUpdates(FChkUpdates->isChecked());
  FSettings.SetVectorPrint(FChkVector->isChecked());
  FSettings.SetTrustListDays(FCbTrust->currentData().toInt());
  const QString tsa = FEdTsa->text().trimmed();
  FSettings.SetTimestampUrl(tsa.isEmpty() ? QLatin1String(TsaServices().front().Url) : tsa);
  FSettings.SetLanguageSetting(QLatin1String(kLanguageSettings[std::max(0, FCbLanguage->currentIndex())]));
  QStringList modules;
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
    RegisterAsPdfViewer();
  } catch (const EKorvaneError &e) {
    ShowMsg(Format(MsgText(kMsgRegisterFailed), {e.Message()}), mtError);
  }
  ShowDefaultViewer();
}

void TSettingsForm::ShowDefaultViewer() {
  const QString viewer = DefaultPdfViewer();
  if (viewer.isEmpty())
    FLblDefault->setText(MsgText(kMsgNoDefaultViewer));
  else if (viewer == QLatin1String(kDesktopFileName))
    FLblDefault->setText(MsgText(kMsgIsDefaultViewer));
  else
    FLblDefault->setText(Format(MsgText(kMsgOtherDefaultViewer), {viewer}));
}

bool ShowSettings(QWidget *owner, TSettings &settings) {
  TSettingsForm form(owner, settings);
  return form.exec() == QDialog::Accepted;
}

// ---- about ----------------------------------------------------------------------

void ShowAbout(QWidget *owner) {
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

constexpr int kMsgProperties = 309, kMsgClose = 191;
constexpr int kMsgSecurity = 325, kMsgProtected = 326, kMsgUnprotected = 327;
constexpr int kMsgPageSize = msg::kNNMmAbout;
constexpr int kRowPitch = 26;

struct TMetaRow {
  const char *Key;
  int Label;
  bool Date;
};
constexpr TMetaRow kMetaRows[] = {{"Title", 317, false},        {"Author", 318, false},
                                  {"Subject", 319, false},      {"Keywords", 320, false},
                                  {"Creator", 321, false},      {"Producer", 322, false},
                                  {"CreationDate", 323, true},  {"ModDate", 324, true}};

// A label whose text is shortened in the middle, like a path, to its width.
class TPathLabel : public QLabel {
public:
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

}  // namespace

qint64 FileSizeOf(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return file.size();
}

QString FormatFileSize(qint64 bytes) {
  if (bytes < 1024) return Format(MsgText(msg::kNB), {static_cast<long long>(bytes)});
  if (bytes < 1048576) return Format(MsgText(msg::kN0fKB), {bytes / 1024.0});
  return Format(MsgText(msg::kN1fMb), {bytes / 1048576.0});
}

QList<TPropertyRow> DocumentPropertyRows(const QString &fileName, int pageCount) {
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
    pageSize = Format(MsgText(kMsgPageSize), {qRound(s.Width * 25.4 / 72), qRound(s.Height * 25.4 / 72)});
  }
  rows.append({MsgText(msg::kPageSize), pageSize});
  for (const TMetaRow &meta : kMetaRows) {
    const QString value = doc.Meta(QLatin1String(meta.Key)).trimmed();
    if (!value.isEmpty()) rows.append({MsgText(meta.Label), meta.Date ? PdfDateDisplay(value) : value});
  }
  rows.append({MsgText(kMsgSecurity), MsgText(doc.Encrypted() ? kMsgProtected : kMsgUnprotected)});
  return rows;
}

void ShowDocumentProperties(QWidget *owner, const QString &fileName, int pageCount) {
  QList<TPropertyRow> rows;
  try {
    rows = DocumentPropertyRows(fileName, pageCount);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
    return;
  }
  struct TPropertiesForm : TSmallForm {
    TPropertiesForm(QWidget *o, const QList<TPropertyRow> &rows) : TSmallForm(o) {
      setObjectName(QStringLiteral("DocumentProperties"));
      Build(MsgText(kMsgProperties), kRowPitch * int(rows.size()) + 164, MsgText(kMsgClose), 520);
      int y = 20;
      for (const TPropertyRow &row : rows) {
        AddFrameLabel(FContent, QRect(24, y, 150, 22), row.Label, 14);
        auto *value = new TPathLabel(row.Value, FContent);
        value->setFont(UiFont(14));
        value->setGeometry(184, y, 312, 22);
        y += kRowPitch;
      }
      UseClearType(this);
    }
  } form(owner, rows);
  form.exec();
}

// ---- attachments -----------------------------------------------------------------

namespace {

constexpr int kMsgDone = 46, kMsgSaveTitle = 456, kMsgAllFiles = 457, kMsgAttachmentName = 458;
constexpr int kMsgUnreadable = 459, kMsgOpenQuestion = 460, kMsgOpenFailed = 461;

// Writes the bytes whole next to the target and renames them over it.
bool WriteAllBytes(const QString &path, const QByteArray &data) {
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

// The program's folder in the user's temporary folder. The temporary folder
// may be shared with other users: the folder must be ours, not a link, and
// private to us.
QString AttachmentFolder() {
  const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("Korvane PDF Editor"));
  QDir().mkpath(path);
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return {};
#ifdef Q_OS_UNIX
  if (info.ownerId() != ::getuid()) return {};
#endif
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
  if (!attachment.Data.isEmpty()) return true;
  OrgShowMsg(MsgText(kMsgUnreadable), mtError);
  return false;
}

}  // namespace

QString SafeAttachmentName(const QString &name) {
  static const QString refused = QStringLiteral("<>:\"|?*/\\");
  // A name with folders ("../../x", "/etc/x", "C:\\x") keeps its last part only.
  const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const QString base = cut >= 0 ? name.mid(cut + 1) : name;
  QString safe;
  for (const QChar c : base)
    if (c.unicode() >= 32 && !refused.contains(c)) safe.append(c);
  safe = safe.trimmed();
  if (!safe.isEmpty() && safe.count(u'.') == safe.size()) safe.clear();
  return safe.isEmpty() ? MsgText(kMsgAttachmentName) : safe;
}

TAttachment ReadAttachment(const QString &fileName, int index) {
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
  static TAttachmentHooks hooks;
  return hooks;
}

QString SaveAttachment(QWidget *owner, const QString &fileName, int index) {
  TAttachment attachment;
  if (!ReadForUse(fileName, index, attachment)) return {};
  const QString proposed = QDir(QFileInfo(fileName).absolutePath()).filePath(attachment.Name);
  const TAttachmentHooks &hooks = AttachmentHooks();
  const QString target = hooks.AskTarget ? hooks.AskTarget(owner, proposed)
                                         : AskSaveFile(owner, MsgText(kMsgSaveTitle), MsgText(kMsgAllFiles), proposed,
                                                       QString());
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
  if (OrgShowMsg(Format(MsgText(kMsgOpenQuestion), {attachment.Name}), mtWarning, mbYes | mbNo) != mrYes) return {};
  const QString folder = AttachmentFolder();
  const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(attachment.Name);
  if (path.isEmpty() || !WriteAllBytes(path, attachment.Data)) {
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {QDir::toNativeSeparators(path.isEmpty() ? attachment.Name : path)}), mtError);
    return {};
  }
  const TAttachmentHooks &hooks = AttachmentHooks();
  const bool opened = hooks.OpenFile ? hooks.OpenFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  if (!opened) {
    OrgShowMsg(Format(MsgText(kMsgOpenFailed), {attachment.Name}), mtError);
    return {};
  }
  return path;
}
