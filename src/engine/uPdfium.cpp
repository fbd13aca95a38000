/*
 * Loads the PDFium shared library at run time, binds its functions into one process-wide table,
 * and lets code reach that table only through Engine() while a TEngineLock is held. LoadEngine
 * searches the program's folder and its ancestors, binds every function, starts the library and
 * installs fonts, and only then marks the state ready. Engine output goes to a QIODevice through
 * TFileWriteAdapter, and engine reads come from memory through TMemoryFileAccess. Saved output is
 * held in memory, repaired, and then written through QSaveFile. The file also builds error
 * messages with a local text, reads whole files, and finds bundled font files.
 */
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include "uLang.h"
#include "uPdfStructure.h"
#include "uSystemFonts.h"

#include "uFormat.h"
#include "uLog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace {

constexpr const char *kEngineFile = "libpdfium.so";
// The count includes the starting folder; FolderAndAncestors stops sooner when it reaches the
// root.
constexpr int kFolderLevels = 5;  // the program's folder and four above

// The mutex is created on first use, so it exists whatever the order of static initialisation. It
// is recursive, so a thread already holding the lock can call LoadEngine or RefuseDynamicXfa,
// which lock again.
std::recursive_mutex &EngineMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
// Counts only the calling thread's nested locks, so Held() says nothing about other threads.
thread_local int tEngineLockDepth = 0;

// The loaded library and its functions; lives for the whole process.
class TEngineState {
public:
  // Runs only if loading succeeded. It takes the lock so the library is not destroyed while
  // another thread is inside a call.
  ~TEngineState() {
    if (!FReady) return;
    TEngineLock lock;
    FApi.FPDF_DestroyLibrary();
    dlclose(FLibrary);
  }
  void *FLibrary = nullptr;
  TPdfiumApi FApi;
  bool FReady = false;
};

TEngineState &State() {
  static TEngineState state;
  return state;
}

// Returns the first candidate that both exists and opens. A failed open is logged and the next one
// is tried. RTLD_NOW makes unresolved symbols fail here, not at a later call.
void *OpenFirstCandidate() {
  for (const QString &candidate : EngineCandidates(ProgramFolder())) {
    if (!QFileInfo(candidate).isFile()) continue;
    if (void *library = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL))
      return library;
    LogFmt("PDFium: %s se nepodarilo nacist (%s)", {candidate, dlerror()});
  }
  return nullptr;
}

QString FileLabelOf(const QString &path) { return QFileInfo(path).fileName(); }

[[noreturn]] void RaiseNotWritten(const QString &target) {
  throw LocalPdfError(QStringLiteral("Soubor %s se nepodařilo zapsat."), kMsgFileNotWritten, {FileLabelOf(target)});
}

// The folder and up to four folders above it, stopping at the root.
QStringList FolderAndAncestors(const QString &folder) {
  // Example: "/opt/app" gives /opt/app, /opt, /. The parent of "/" is "/" itself, so the loop
  // breaks after three entries.
  QStringList result{QDir::cleanPath(folder)};
  while (result.size() < kFolderLevels) {
    const QString parent = QFileInfo(result.last()).path();
    if (parent == result.last()) break;
    result << parent;
  }
  return result;
}

}  // namespace

// ---- Engine lock and loading ---------------------------------------------------

TEngineLock::TEngineLock() {
  // Locks before counting and unlocks after uncounting, so the depth is never positive while the
  // mutex is free.
  EngineMutex().lock();
  ++tEngineLockDepth;
}

TEngineLock::~TEngineLock() {
  --tEngineLockDepth;
  EngineMutex().unlock();
}

bool TEngineLock::Held() { return tEngineLockDepth > 0; }

// The same args fill both the fixed text and the localized message looked up by msgId.
EPdfError LocalPdfError(const QString &fixedText, int msgId, std::initializer_list<TFmtArg> args) {
  EPdfError error(Format(fixedText, args));
  error.SetLocalMessage(Format(MsgText(msgId), args));
  return error;
}

EPdfError DamagedFileError(const QString &path, const std::exception &cause) {
  LogFmt(QStringLiteral("Poskozeny soubor %s: %s"), {path, QString::fromUtf8(cause.what())});
  return LocalPdfError(QStringLiteral("Soubor %s neni platne PDF nebo je poskozeny."), kMsgNotValidPdf,
                       {FileLabelOf(path)});
}

EPdfError OutOfMemoryError(const QString &path) {
  LogFmt(QStringLiteral("Soubor %s: nedostatek pameti"), {path});
  return LocalPdfError(QStringLiteral("Soubor %s se nevešel do paměti; je příliš velký nebo poškozený."), kMsgOutOfMemory,
                       {FileLabelOf(path)});
}

const TPdfiumApi &Engine() {
  // Callers must hold TEngineLock. The assertion catches a missing lock only in debug builds.
  Q_ASSERT_X(TEngineLock::Held(), "Engine", "engine call without TEngineLock");
  return State().FApi;
}

QString ProgramFolder() {
  // Follows /proc/self/exe so the folder of the real executable is found even through a symlink.
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QStringList EngineCandidates(const QString &programFolder) {
  const QString name = QString::fromLatin1(kEngineFile);
  // Example for "/opt/app": /opt/app/libpdfium.so, then /opt/app/bin, /opt/bin and /bin, each with
  // libpdfium.so.
  QStringList result{QDir(programFolder).filePath(name)};
  for (const QString &folder : FolderAndAncestors(programFolder)) result << QDir(folder).filePath("bin/" + name);
  return result;
}

// Returns the name of the first missing required function, or an empty string. On an early return
// the api table is only partly filled, and LoadEngine then discards it.
QString BindEngineFunctions(void *library, TPdfiumApi &api) {
  // Every pointer is assigned, so an optional function the library lacks is
  // left null for its callers to see.
#define KORVANE_BIND_REQUIRED(ret, name, params)                                 \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));       \
  if (!api.name) return QStringLiteral(#name);
#define KORVANE_BIND_OPTIONAL(ret, name, params) \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));
  KORVANE_PDFIUM_FUNCTIONS(KORVANE_BIND_REQUIRED, KORVANE_BIND_OPTIONAL)
#undef KORVANE_BIND_REQUIRED
#undef KORVANE_BIND_OPTIONAL
  return QString();
}

bool LoadEngine() {
  TEngineLock lock;
  TEngineState &state = State();
  // Because this check runs under the lock, concurrent first calls load the library once.
  if (state.FReady) return true;
  void *library = OpenFirstCandidate();
  if (!library) return false;
  TPdfiumApi api;
  const QString missing = BindEngineFunctions(library, api);
  if (!missing.isEmpty()) {
    // The handle is closed before throwing, and FReady stays false, so a later call searches
    // again.
    dlclose(library);
    throw EPdfError(Format(QStringLiteral("Knihovna libpdfium.so je poskozena nebo ma jinou verzi (chybi %s)."),
                           {missing}));
  }
  // Floating-point traps are off by default on this platform and stay off, so
  // nothing has to be masked before the engine computes.
  api.FPDF_InitLibrary();
  InstallSystemFonts(api);
  state.FLibrary = library;
  state.FApi = api;
  state.FReady = true;
  return true;
}

// Differs from RequireEngineForWriting only in its message. Errors thrown by LoadEngine pass
// through unchanged.
void RequireEngine() {
  if (!LoadEngine())
    throw EPdfError(
        QStringLiteral("Nepodarilo se nacist knihovnu libpdfium.so. Zkuste program nainstalovat znovu."));
}

void RequireEngineForWriting() {
  if (!LoadEngine())
    throw EPdfError(QStringLiteral("Chybí knihovna libpdfium.so. Program je nejspíš poškozený."));
}

// Example: 270 gives 3, 450 gives 1, and -90 gives -1 & 3 = 3. A 45 gives 0.
int QuarterTurns(int degrees) { return (degrees / 90) & 3; }

// ---- Shared routines -------------------------------------------------------------

QByteArray ReadFileOrFail(const QString &path) {
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EFileError(file.errorString());
    QByteArray data = file.readAll();
    // Comparing the sizes also catches a short read that readAll did not report as an error.
    if (file.error() != QFileDevice::NoError || data.size() != file.size())
      throw EFileError(file.errorString());
    return data;
  } catch (const std::exception &e) {
    // Every failure, EFileError included, is logged in full and replaced by a localized error
    // naming only the file.
    LogError(QStringLiteral("ReadFileOrFail(") + path + QStringLiteral(")"), &e);
    throw LocalPdfError(QStringLiteral("Soubor %s se nepodařilo přečíst. Není otevřený v jiném programu?"),
                        kMsgFileNotRead, {FileLabelOf(path)});
  }
}

QString DynamicXfaRefusalText() { return MsgText(msg::kThisApplicationCannotDraw); }

void RefuseDynamicXfa(FPDF_DOCUMENT doc) {
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  // When the library lacks FPDF_GetFormType, or doc is null, nothing is refused.
  if (doc && api.FPDF_GetFormType && api.FPDF_GetFormType(doc) == FORMTYPE_XFA_FULL)
    throw EPdfError(DynamicXfaRefusalText());
}

bool IsDynamicXfaFile(const QString &path) {
  try {
    // Any failure to open counts as "not dynamic XFA", so unreadable files give false.
    TPdfDocument document(path, QString());
    return document.DynamicXfa();
  } catch (const std::exception &) {
    return false;
  }
}

namespace {

// Exceptions are swallowed so they never cross into the C library. FFailed records a short or
// failed write even if the engine ignores the returned 0.
int WriteBlockToStream(FPDF_FILEWRITE *self, const void *data, unsigned long size) {
  auto *adapter = static_cast<TFileWriteAdapter *>(self);
  try {
    const auto written = adapter->FStream->write(static_cast<const char *>(data), qint64(size));
    if (written == qint64(size)) return 1;
  } catch (...) {
  }
  adapter->FFailed = true;
  return 0;
}

int ReadBlockFromBuffer(void *param, unsigned long position, unsigned char *buffer, unsigned long size) {
  const auto *data = static_cast<const QByteArray *>(param);
  const auto length = static_cast<unsigned long>(data->size());
  // Written as size > length - position so the sum cannot overflow. Example: length 100, position
  // 90, size 20 gives 20 > 10, so 0 is returned.
  if (position > length || size > length - position) return 0;
  std::memcpy(buffer, data->constData() + position, size);
  return 1;
}

}  // namespace

// The stream is referenced, not owned, so it must outlive the save call.
TFileWriteAdapter::TFileWriteAdapter(QIODevice &stream) : FPDF_FILEWRITE{1, &WriteBlockToStream}, FStream(&stream) {}

// The buffer must outlive this object. The const_cast exists only because the callback parameter
// is void*; ReadBlockFromBuffer only reads it.
TMemoryFileAccess::TMemoryFileAccess(const QByteArray &buffer)
    : FPDF_FILEACCESS{static_cast<unsigned long>(buffer.size()), &ReadBlockFromBuffer,
                      const_cast<QByteArray *>(&buffer)} {}

static bool WriteSavedDocument(const QByteArray &saved, const QString &target, const QByteArray &source) {
  // With an empty source, the output only gets its cross-reference rewritten. Otherwise resources
  // from the source are restored first.
  const QByteArray sound = WithSoundCrossReference(source.isEmpty() ? saved : WithResourcesRestored(saved, source));
  QSaveFile file(target);
  // QSaveFile writes to a temporary file, and only commit() replaces the target, so a failed write
  // leaves the target as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(sound) != sound.size()) return false;
  return file.commit();
}

// Writes doc through the engine to target via a file beside it; false when the
// engine or the file system failed (the target is then left as it was). The
// engine's output is held in memory so that dropped resources are put back
// and a cross-reference table that readers would have to repair is rewritten
// before the file is written.
bool WriteEngineDocument(FPDF_DOCUMENT doc, const QString &target, FPDF_DWORD flags, const QByteArray &source) {
  TEngineLock lock;
  QByteArray saved;
  {
    QBuffer buffer(&saved);
    buffer.open(QIODevice::WriteOnly);
    TFileWriteAdapter adapter(buffer);
    if (!Engine().FPDF_SaveAsCopy(doc, &adapter, flags) || adapter.FFailed) return false;
  }
  return WriteSavedDocument(saved, target, source);
}

void SaveEngineDocument(FPDF_DOCUMENT doc, const QString &target, const QByteArray &source) {
  // Flags 0 ask for a full save rather than an FPDF_INCREMENTAL update.
  if (!WriteEngineDocument(doc, target, 0, source)) RaiseNotWritten(target);
}

void SaveWrittenDocument(const QByteArray &saved, const QString &target, const QByteArray &source) {
  if (!WriteSavedDocument(saved, target, source)) RaiseNotWritten(target);
}

// ---- Fonts ---------------------------------------------------------------------------

int StyleIndex(TFontStyles styles) {
  // The index selects a column of kFonts: 0 regular, 1 bold, 2 italic, 3 both.
  const bool bold = styles.testFlag(fsBold);
  const bool italic = styles.testFlag(fsItalic);
  if (bold && italic) return 3;
  if (bold) return 1;
  if (italic) return 2;
  return 0;
}

QString FontFileName(TStampFont family, int styleIndex) {
  static const char *const kFonts[3][4] = {
      {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
      {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
      {"GreatVibes-Regular.ttf", nullptr, nullptr, nullptr}};
  // family indexes the rows directly. The script row has only a regular face, so any other style
  // gives an empty name.
  if (family < sfSans || family > sfScript || styleIndex < 0 || styleIndex > 3) return QString();
  const char *name = kFonts[family][styleIndex];
  return name ? QString::fromLatin1(name) : QString();
}

QString FontFileFor(TStampFont family, int styleIndex) {
  const QString name = FontFileName(family, styleIndex);
  return name.isEmpty() ? QString() : FindFontFile(name);
}

QString FindFontFile(const QString &fileName) { return FindFontFileFrom(ProgramFolder(), fileName); }

QString FindFontFileFrom(const QString &programFolder, const QString &fileName) {
  // Folders are searched from the program's folder upward, and bin/fonts is tried before fonts;
  // the first file that exists wins.
  for (const QString &folder : FolderAndAncestors(programFolder))
    for (const QString &sub : {QStringLiteral("bin/fonts/"), QStringLiteral("fonts/")}) {
      const QString path = QDir(folder).filePath(sub + fileName);
      if (QFileInfo(path).isFile()) return path;
    }
  return QString();
}
