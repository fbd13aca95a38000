#include "uPdfFileAccess.h"
#include "uPdfiumEngine.h"

#include "uPdfium.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::intptr_t kNoHandle = -1;

// Every open document holds its file, and the organizer keeps one document
// per source file: a desktop's default of 1,024 descriptors would end a merge
// of a thousand files. The hard limit is what the system allows this user.
bool AllowManyOpenFiles() {
#ifndef Q_OS_WIN
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
#endif
  return true;
}

}  // namespace

#ifdef Q_OS_WIN

TFileHandleReader::TFileHandleReader(const QString &path) : FHandle(kNoHandle) {
  // Sharing delete as well as write keeps the file free for other programs and
  // for a save that replaces it, as a file read wholly into memory would be.
  const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size)) FSize = size.QuadPart;
}

TFileHandleReader::~TFileHandleReader() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

bool TFileHandleReader::ReadAt(std::uint64_t position, unsigned char *buffer, std::uint64_t size) const {
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = DWORD(position & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(position >> 32);
    const DWORD want = DWORD(std::min<std::uint64_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), buffer, want, &got, &at) || got == 0) return false;
    position += got;
    buffer += got;
    size -= got;
  }
  return true;
}

#else

TFileHandleReader::TFileHandleReader(const QString &path)
    : FHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
  struct stat info;
  if (IsOpen() && ::fstat(int(FHandle), &info) == 0 && S_ISREG(info.st_mode)) FSize = info.st_size;
}

TFileHandleReader::~TFileHandleReader() {
  if (IsOpen()) ::close(int(FHandle));
}

bool TFileHandleReader::ReadAt(std::uint64_t position, unsigned char *buffer, std::uint64_t size) const {
  while (size > 0) {
    const ssize_t got = ::pread(int(FHandle), buffer, size, off_t(position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    position += std::uint64_t(got);
    buffer += got;
    size -= std::uint64_t(got);
  }
  return true;
}

#endif

bool TFileHandleReader::IsOpen() const { return FHandle != kNoHandle; }

TDocumentInput::TDocumentInput(const QString &path) : FPDF_FILEACCESS{0, &GetBlock, this} {
  [[maybe_unused]] static const bool manyFiles = AllowManyOpenFiles();
  auto reader = std::make_unique<TFileHandleReader>(path);
  // The record states the length as the engine's unsigned long.
  const bool fits = reader->Size() >= 0 &&
                    std::uint64_t(reader->Size()) <= std::numeric_limits<unsigned long>::max();
  if (reader->IsOpen() && fits) {
    FReader = std::move(reader);
    FSize = std::uint64_t(FReader->Size());
  } else {
    // Out of handles, a device rather than a file, or a size beyond the record:
    // the whole file in memory, as the engine was always given it before.
    reader.reset();
    FCopy = ReadFileOrFail(path);
    FSize = std::uint64_t(FCopy.size());
  }
  m_FileLen = static_cast<unsigned long>(FSize);
}

int TDocumentInput::GetBlock(void *param, unsigned long position, unsigned char *buffer, unsigned long size) {
  const auto *input = static_cast<const TDocumentInput *>(param);
  if (position > input->FSize || size > input->FSize - position) return 0;
  if (input->FReader) return input->FReader->ReadAt(position, buffer, size) ? 1 : 0;
  std::memcpy(buffer, input->FCopy.constData() + position, size);
  return 1;
}
