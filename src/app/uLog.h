#pragma once

#include "uFormat.h"

#include <QString>
#include <exception>
#include <typeinfo>

// The diagnostic log <ConfigFolder>/log.txt: UTF-8 lines
// "yyyy-mm-dd hh:nn:ss.zzz  text" ended by CR LF, emptied when it grows past
// 1 MiB, written under one lock from any thread. Logging never throws.

inline constexpr qint64 kLogSizeLimit = 1048576;

void LogWrite(const QString &text) noexcept;
// Formats with Format(); a failed format logs the format string followed by
// " [chyba formatu: <message>]".
void LogFmt(const QString &fmt, std::initializer_list<TFmtArg> args) noexcept;
// "CHYBA v <place>: <class>: <message>" for program errors, the readable type
// name of other std exceptions ("std::runtime_error"); "CHYBA v <place>: bez vyjimky" without one.
void LogError(const QString &place, const std::exception *e = nullptr) noexcept;
// A type's name as written in C++ ("std::runtime_error"), not the mangled one.
QString DemangledTypeName(const std::type_info &type);
// The log file's path, computed once.
QString LogPath();

// Writes the start line "=== start 1.3.0, <exe>, PID <pid> ===" once per process.
void LogModuleStart();
// Writes "=== konec ===" once, after a start.
void LogModuleEnd();
