#pragma once

// A job of the batch window as the command line of korvane-batch, so that
// the window runs its files in the very workers the command line starts:
// a worker rebuilds the job from these arguments with the command line's
// own parser, and nothing the window can choose goes missing on the way.
//
// Secrets (the document password, the password of the signing key) never
// become arguments: they travel in TWorkerSetup::Secret over the worker's
// private pipe.

#include "uBatchWorkers.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command and its options for the job's operation, without files and
// without the run's own options (--jobs, --json, ...).
QStringList JobToArgs(const TBatchJob &job);

// The one secret the job's worker needs: the key password for signing (as
// read by the caller), the document password of protect and of recognition.
std::optional<QString> JobSecret(const TBatchJob &job, const std::optional<QString> &keyPassword = {});

// The setup line's content for jobs workers of the job.
TWorkerSetup WorkerSetupForJob(const TBatchJob &job, int jobs, const std::optional<QString> &keyPassword = {});

// How a worker would fare with the job's signing key and a password.
enum class TWorkerKey {
  Opens,          // the key file opens and holds the key of the chosen certificate
  WrongPassword,  // the key file wants another password
  Unreachable     // a card or token, no key file, or a file whose key belongs to another certificate
};
TWorkerKey WorkerSigningKey(const TBatchJob &job, const QString &password);
