#pragma once

#include <QString>

// What the security dialog returns. On the way in, a document that came
// protected brings its password: the dialog starts with it, and accepts
// nothing checked as taking the protection away.
struct TSecurityChoice {
  QString Password;        // empty: no encryption
  bool LockForm = false;   // flatten the filled form data
  bool Protected = false;  // in: the document is protected with Password
};
