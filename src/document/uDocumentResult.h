#pragma once

// What a document operation did, as its caller needs to know it: the file
// it wrote (or opened), that the user stopped it, or why it failed.

#include <QString>

enum TDocOutcome { doWritten, doCancelled, doFailed };

struct TDocResult {
  TDocOutcome Outcome = doCancelled;
  QString File;   // the file written or opened (doWritten)
  QString Error;  // the failure as the user reads it (doFailed)

  bool Written() const { return Outcome == doWritten; }
  bool Failed() const { return Outcome == doFailed; }
  static TDocResult Done(const QString &file) { return {doWritten, file, QString()}; }
  static TDocResult Cancelled() { return {}; }
  static TDocResult Fail(const QString &error) { return {doFailed, QString(), error}; }
};
