#pragma once

// The two file-manager commands, "print PDF" and "send to PDF", as command
// objects behind a small interface of our own (the file managers here know
// no COM). A command only starts the editor, KorvanePdfEditor, from the folder
// of this library; the editor does the work.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>

#define KORVANE_SHELL_API __attribute__((visibility("default")))

// Results in the HRESULT convention: negative values are failures.
using THResult = std::int32_t;
inline constexpr THResult kS_OK = 0;
inline constexpr THResult kS_FALSE = 1;
inline constexpr THResult kE_NOTIMPL = static_cast<THResult>(0x80004001u);
inline constexpr THResult kE_FAIL = static_cast<THResult>(0x80004005u);
inline constexpr THResult kE_OUTOFMEMORY = static_cast<THResult>(0x8007000Eu);
inline constexpr THResult kE_INVALIDARG = static_cast<THResult>(0x80070057u);
inline constexpr THResult kCLASS_E_NOAGGREGATION = static_cast<THResult>(0x80040110u);
inline constexpr THResult kCLASS_E_CLASSNOTAVAILABLE = static_cast<THResult>(0x80040111u);
// Windows error codes that the start failures map to.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBadExeFormat = 193;

constexpr bool Failed(THResult r) { return r < 0; }
// 0x80070000 | code, or 0 for code 0.
constexpr THResult HResultFromWin32(std::uint32_t code) {
  return code == 0 ? 0 : static_cast<THResult>(0x80070000u | (code & 0xFFFFu));
}
// The result of a failed start with errno err.
KORVANE_SHELL_API THResult HResultFromErrno(int err);

enum class TCmdKind { ckPrint, ckSendToPdf };
enum class TCmdState : std::uint32_t { ecsEnabled = 0 };
enum class TCmdFlags : std::uint32_t { ecfDefault = 0 };

// One class identifier per command, fixed once.
KORVANE_SHELL_API const QUuid &PrintCmdClassId();
KORVANE_SHELL_API const QUuid &SendToPdfCmdClassId();

// The selected items of the file manager.
class IShellItems {
public:
  virtual ~IShellItems() = default;
  virtual THResult GetCount(int &count) const = 0;
  // The item's file-system path; a failure for an item that has none (a
  // virtual item such as a network location or the trash).
  virtual THResult GetFileSysPath(int index, QString &path) const = 0;
};

// The launcher's items: one per argument. A file: URI gives its local path;
// another URI (scheme://...) that names no local file is a virtual item; any
// other argument is a path, kept exactly as given.
class KORVANE_SHELL_API TArgumentItems : public IShellItems {
public:
  explicit TArgumentItems(QStringList args) : FArgs(std::move(args)) {}
  THResult GetCount(int &count) const override;
  THResult GetFileSysPath(int index, QString &path) const override;

private:
  QStringList FArgs;
};

class KORVANE_SHELL_API IShellCommand {
public:
  virtual ~IShellCommand() = default;
  virtual THResult GetTitle(QString &title) const = 0;
  virtual THResult GetIcon(QString &icon) const = 0;
  virtual THResult GetToolTip(QString &tip) const = 0;
  virtual THResult GetCanonicalName(QUuid &name) const = 0;
  virtual THResult GetState(const IShellItems *items, TCmdState &state) const = 0;
  virtual THResult Invoke(const IShellItems *items) const = 0;
  virtual THResult GetFlags(TCmdFlags &flags) const = 0;
  virtual THResult EnumSubCommands() const = 0;
};

// The editor beside this library: <library folder>/KorvanePdfEditor.
KORVANE_SHELL_API QString EditorPath();

class KORVANE_SHELL_API TShellCmd : public IShellCommand {
public:
  // editorPath empty: the editor beside this library.
  explicit TShellCmd(TCmdKind kind, QString editorPath = {});
  TCmdKind Kind() const { return FKind; }
  // Catalogue message 415 or 416 in the current language.
  THResult GetTitle(QString &title) const override;
  // The editor's icon: its name in the icon theme.
  THResult GetIcon(QString &icon) const override;
  THResult GetToolTip(QString &tip) const override;
  THResult GetCanonicalName(QUuid &name) const override;
  THResult GetState(const IShellItems *items, TCmdState &state) const override;
  // Starts the editor once with "/print" (print command), "--" and the
  // items' paths as separate arguments, without a shell and without waiting.
  // No items, or none with a path: E_INVALIDARG and nothing started; a
  // failure of GetCount unchanged; a failed start the error's HRESULT
  // (a missing editor: ERROR_FILE_NOT_FOUND) and a log line.
  THResult Invoke(const IShellItems *items) const override;
  THResult GetFlags(TCmdFlags &flags) const override;
  THResult EnumSubCommands() const override;

private:
  TCmdKind FKind;
  QString FEditorPath;
};

class KORVANE_SHELL_API TCmdFactory {
public:
  explicit TCmdFactory(TCmdKind kind) : FKind(kind) {}
  // With an outer object: CLASS_E_NOAGGREGATION.
  THResult CreateInstance(const void *outer, std::unique_ptr<IShellCommand> &command) const;
  THResult LockServer(bool lock) const;

private:
  TCmdKind FKind;
};

// The factory for a class identifier; CLASS_E_CLASSNOTAVAILABLE for another.
KORVANE_SHELL_API THResult ShellGetClassObject(const QUuid &classId, std::unique_ptr<TCmdFactory> &factory);
// The library stays loaded: always S_FALSE.
KORVANE_SHELL_API THResult ShellCanUnloadNow();
