#pragma once

#include "uBatch.h"
#include "uMsgIds.h"

// The headless command line korvane-batch: one subcommand per batch
// operation, its settings as options, the batch engine underneath. No
// window: it runs with Qt Core and Gui only.
//
//   korvane-batch COMMAND [OPTIONS] -o OUTDIR FILE...
//
// Exit status: 0 every file done, 2 bad usage (nothing was processed),
// 3 some files failed. Secrets (the key and document passwords) are read
// from a file or an environment variable, never from an argument, so they
// never show in the process list or a shell history.

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// Catalogue messages of the command line.
namespace batchmsg {
inline constexpr int kUnknownArgument = msg::kBatchUnknownArgument;  // "Neznámý příkaz nebo volba: %s ..."
inline constexpr int kBadValue = msg::kBatchBadValue;         // "Chybná hodnota volby %s: %s"
inline constexpr int kMissing = msg::kBatchMissing;          // "Chybí %s ..."
inline constexpr int kNotAvailable = msg::kBatchNotAvailable;     // "Příkaz %s program zatím neumí: ..."
inline constexpr int kPasswordArgument = msg::kBatchPasswordArgument; // a password given as an argument
}  // namespace batchmsg

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;

// Runs the command line (without the program name); writes results to out
// and messages to err; returns the exit status.
int RunBatchCommandLine(const QStringList &args, QTextStream &out, QTextStream &err);

// The command of an operation ("numbers" for boNumber).
QString BatchCommandName(TBatchOp op);

// The job a command line describes (command, options and any files), as a
// worker builds it: secret stands for what --password-file or --password-env
// would read. Raises EArgumentError with the usage message. A signing job
// installs the command line's key password prompt, which answers with secret.
TBatchJob BatchJobFromArgs(const QStringList &args, const std::optional<QString> &secret);

// The manual page (roff) and the bash completion script of korvane-batch,
// made from the same table of commands and options as its help.
QString BatchManPage();
QString BatchBashCompletion();
