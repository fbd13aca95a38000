#pragma once

// Importing a certificate with its key from a PKCS#12 file (.p12, .pfx) into
// the personal store (<ConfigFolder>/certs).
//
// The imported file is written anew in the form the store lists without a
// password: its certificates unencrypted, the key encrypted with the file's
// password (asked for again when signing) and a MAC under the same password.
// Exports usually encrypt the certificates as well, which would hide them
// from the list until a password was given.

#include "uCert.h"

#include <QString>

enum class TCertImportStatus {
  Imported,        // written into the store
  AlreadyInStore,  // the store already holds this certificate with its key
  NotPkcs12,       // the file is no PKCS#12 file
  WrongPassword,   // the password does not open the file
  NoKey,           // no private key, or no certificate that belongs to it
  CannotSign,      // self-issued, or its key usage does not allow signing
};

struct TCertImport {
  TCertImportStatus Status = TCertImportStatus::NotPkcs12;
  QString Subject;    // display name of the key's certificate, when found
  QString StoreFile;  // the store's file holding it (Imported, AlreadyInStore)
};

// Checks the file and copies it into the store, readable by its owner only.
// Raises ECertError with a fixed Czech text when the file cannot be read or
// the store cannot be written; nothing is left half-written.
TCertImport ImportPkcs12(const QString &path, const TSecret &password);
