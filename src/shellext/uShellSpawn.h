#pragma once

#include <QString>
#include <QStringList>

// Starts program with the arguments as given (no shell, no quoting), the
// caller's environment and current folder, no inherited descriptors beyond
// the standard three, in its own session, and does not wait for it: the
// program is started through an intermediate child that ends at once, so no
// zombie stays with the caller. Returns 0 when the program runs, else the
// errno of the failed start (ENOENT for a missing program).
int StartDetached(const QString &program, const QStringList &args);
