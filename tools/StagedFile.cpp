#include "tools/StagedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// The signal handler may run on any thread (the unit runs threads of its
// own) while the main thread creates, renames or removes staged files. One
// atomic state keeps them apart: the main thread changes the table of staged
// names only while it holds the state at Busy, and a handler reads the table
// only once it has moved the state from Idle to Dying, after which the main
// thread changes nothing. A signal that comes while the state is Busy is
// left in `pendingSignal` and the main thread acts on it as it leaves Busy,
// so a commit of several files is never cut half way and a handler never
// removes a name the main thread has just created or renamed.

namespace qlmhost {

namespace {

constexpr int kSlotCount = 8;
constexpr size_t kMaxPath = PATH_MAX;
// Kept from the destination's name in the staged name, which must stay
// within a folder entry's length limit.
constexpr size_t kMaxNameKept = 100;
constexpr int kMaxNameTries = 100;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

enum : int { kIdle, kBusy, kDying };

struct Slot {
  bool used;
  char path[kMaxPath];
};

Slot slots[kSlotCount];
std::atomic<int> state{kIdle};
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free state");

// Async-signal-safe: unlink, sigaction and raise only.
void RemoveStagedFilesAndEnd(int signalNumber)
{
  for (const Slot& slot : slots)
    if (slot.used) unlink(slot.path);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  // In a handler the signal is held until it returns; elsewhere this ends
  // the program here.
  raise(signalNumber);
}

void OnSignal(int signalNumber)
{
  pendingSignal.store(signalNumber);
  int expected = kIdle;
  // Busy: the main thread acts on it as it leaves; Dying: another handler ends the program.
  if (state.compare_exchange_strong(expected, kDying)) RemoveStagedFilesAndEnd(signalNumber);
}

void WaitForTheEnd()
{
  for (;;) pause();
}

void EnterBusy()
{
  int expected = kIdle;
  if (!state.compare_exchange_strong(expected, kBusy)) WaitForTheEnd();
}

void LeaveBusy()
{
  state.store(kIdle);
  const int signalNumber = pendingSignal.load();
  if (signalNumber == 0) return;
  int expected = kIdle;
  if (!state.compare_exchange_strong(expected, kDying)) WaitForTheEnd();
  RemoveStagedFilesAndEnd(signalNumber);
  _exit(128 + signalNumber);  // the signal is blocked on this thread: end as a shell reports a signal
}

void InstallSignalHandlers()
{
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // a handler that returns (Busy) leaves the writers' calls running
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCleanedSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kCleanedSignals) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

int FreeSlot()
{
  for (int i = 0; i < kSlotCount; ++i)
    if (!slots[i].used) return i;
  return -1;
}

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

std::string Reason() { return std::strerror(errno); }

// A link to an existing file stands for that file.
std::string FileBehind(const std::string& destination)
{
  struct stat status;
  if (lstat(destination.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return destination;
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::canonical(destination, failed);
  return failed ? destination : target.string();
}

std::string StagedName(const std::string& destination, unsigned attempt)
{
  const std::filesystem::path whole(destination);
  const std::string name = whole.filename().string().substr(0, kMaxNameKept);
  return (whole.parent_path() / ("." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
                                 ".part"))
      .string();
}

void SyncFolder(const std::string& file)
{
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename itself on disk; a folder that cannot be flushed still holds it
  close(fd);
}

}  // namespace

bool StagedFile::Create(const std::string& requested, std::string& error)
{
  Discard();
  named = requested;
  destination = FileBehind(requested);
  struct stat status;
  keepMode = stat(destination.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  mode = keepMode ? status.st_mode & 07777 : 0;
  InstallSignalHandlers();
  EnterBusy();
  slot = FreeSlot();
  static unsigned nextAttempt = 0;
  for (int tries = 0; slot >= 0 && descriptor < 0 && tries < kMaxNameTries; ++tries) {
    path = StagedName(destination, nextAttempt++);
    if (path.size() >= kMaxPath) break;
    descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  const int openError = errno;
  if (descriptor >= 0) {
    std::memcpy(slots[slot].path, path.c_str(), path.size() + 1);
    slots[slot].used = true;
  }
  LeaveBusy();
  if (descriptor >= 0) return true;
  const std::string why = slot < 0 ? "too many outputs" : path.size() >= kMaxPath ? "name too long" : std::strerror(openError);
  slot = -1;
  path.clear();
  return Fail(error, "cannot write " + requested + ": " + why);
}

void StagedFile::Discard()
{
  if (descriptor < 0) return;
  EnterBusy();
  close(descriptor);
  descriptor = -1;
  unlink(path.c_str());
  slots[slot].used = false;
  slot = -1;
  LeaveBusy();
}

bool StagedFile::Flush(std::string& error)
{
  if (fsync(descriptor) != 0) return Fail(error, "cannot write " + named + ": " + Reason());
  if (keepMode && fchmod(descriptor, mode) != 0) return Fail(error, "cannot write " + named + ": " + Reason());
  return true;
}

bool StagedFile::Rename(std::string& error)
{
  if (rename(path.c_str(), destination.c_str()) != 0)
    return Fail(error, "cannot write " + named + ": " + Reason());
  close(descriptor);
  descriptor = -1;
  slots[slot].used = false;
  slot = -1;
  SyncFolder(destination);
  return true;
}

bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error)
{
  for (StagedFile* file : files)
    if (file->Created() && !file->Flush(error)) return false;
  EnterBusy();
  bool renamed = true;
  for (StagedFile* file : files)
    if (renamed && file->Created()) renamed = file->Rename(error);
  LeaveBusy();
  return renamed;
}

}  // namespace qlmhost
