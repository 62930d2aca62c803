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

#include "tools/OutputPaths.h"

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
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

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

// ".NAME.PID-N.SUFFIX" beside the destination: hidden, and telling which
// file and which run it belongs to.
std::string HiddenName(const std::string& destination, unsigned attempt, const char* suffix)
{
  const std::filesystem::path whole(destination);
  const std::string name = whole.filename().string().substr(0, kMaxNameKept);
  return (whole.parent_path() / ("." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + "." +
                                 suffix))
      .string();
}

unsigned nextAttempt = 0;  // main thread only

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
  destination = FileNamedBy(requested);
  struct stat status;
  keepMode = stat(destination.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  mode = keepMode ? status.st_mode & 07777 : 0;
  owner = keepMode ? status.st_uid : 0;
  group = keepMode ? status.st_gid : 0;
  InstallSignalHandlers();
  EnterBusy();
  slot = FreeSlot();
  for (int tries = 0; slot >= 0 && descriptor < 0 && tries < kMaxNameTries; ++tries) {
    path = HiddenName(destination, nextAttempt++, "part");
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

// Only a privileged process may give a file away, and only a member of a
// group may give it that group; an owner the process's user namespace does
// not map cannot be given at all. What the process may not set stays its own.
bool StagedFile::KeepOwner(std::string& error)
{
  auto notAllowed = [] { return errno == EPERM || errno == EINVAL; };
  if (fchown(descriptor, owner, group) == 0) return true;
  if (notAllowed() && (fchown(descriptor, uid_t(-1), group) == 0 || notAllowed())) return true;
  return Fail(error, "cannot write " + named + ": " + Reason());
}

// The mode is set after the owner, since a change of owner clears the
// set-user-ID and set-group-ID bits.
bool StagedFile::Flush(std::string& error)
{
  if (fsync(descriptor) != 0) return Fail(error, "cannot write " + named + ": " + Reason());
  if (!keepMode) return true;
  if (!KeepOwner(error)) return false;
  if (fchmod(descriptor, mode) != 0) return Fail(error, "cannot write " + named + ": " + Reason());
  return true;
}

// Only a regular file is replaced: what stands at the destination now may
// have changed since the run began (a folder made there meanwhile).
bool StagedFile::KeepReplaced(std::string& why)
{
  kept.clear();
  keptByLink = false;
  struct stat status;
  if (lstat(destination.c_str(), &status) != 0) {
    const int failed = errno;
    if (failed == ENOENT) return true;  // nothing to replace
    return why = std::strerror(failed), false;
  }
  if (S_ISDIR(status.st_mode)) return why = "a folder", false;
  if (!S_ISREG(status.st_mode)) return why = "not a regular file", false;
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    const std::string name = HiddenName(destination, nextAttempt++, "old");
    if (name.size() >= kMaxPath) return why = "name too long", false;
    // A second name for the file keeps the destination in place; where the
    // file system has no such names, the file moves aside until the rename.
    if (link(destination.c_str(), name.c_str()) == 0) {
      kept = name;
      keptByLink = true;
      return true;
    }
    if (errno == EEXIST) continue;
    if (access(name.c_str(), F_OK) == 0) continue;
    if (rename(destination.c_str(), name.c_str()) != 0) return why = Reason(), false;
    kept = name;
    return true;
  }
  return why = "no free name to keep the file it replaces", false;
}

bool StagedFile::Rename(std::string& error)
{
  std::string why;
  if (!KeepReplaced(why)) return Fail(error, "cannot write " + named + ": " + why);
  if (rename(path.c_str(), destination.c_str()) != 0) {
    why = Reason();
    if (keptByLink) unlink(kept.c_str());
    else if (!kept.empty()) rename(kept.c_str(), destination.c_str());
    kept.clear();
    return Fail(error, "cannot write " + named + ": " + why);
  }
  close(descriptor);
  descriptor = -1;
  slots[slot].used = false;
  slot = -1;
  return true;
}

void StagedFile::PutBack()
{
  if (kept.empty()) unlink(destination.c_str());
  else rename(kept.c_str(), destination.c_str());
  kept.clear();
  SyncFolder(destination);
}

void StagedFile::DropKept()
{
  if (!kept.empty()) unlink(kept.c_str());
  kept.clear();
  SyncFolder(destination);
}

bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error)
{
  for (StagedFile* file : files)
    if (file->Created() && !file->Flush(error)) return false;
  EnterBusy();
  std::vector<StagedFile*> renamed;
  bool allRenamed = true;
  for (StagedFile* file : files) {
    if (!file->Created()) continue;
    allRenamed = file->Rename(error);
    if (!allRenamed) break;
    renamed.push_back(file);
  }
  // All or none: a rename that fails puts back what the earlier ones replaced.
  for (auto file = renamed.rbegin(); file != renamed.rend(); ++file) {
    if (allRenamed) (*file)->DropKept();
    else (*file)->PutBack();
  }
  LeaveBusy();
  return allRenamed;
}

bool WriteStagedFile(const std::string& destination, const StagedWriter& write, std::string& error)
{
  StagedFile staged;
  if (!staged.Create(destination, error)) return false;
  if (!write(staged.Path(), error)) {
    // The writer names the file it wrote; the user knows the destination.
    for (size_t at; (at = error.find(staged.Path())) != std::string::npos;)
      error.replace(at, staged.Path().size(), destination);
    return false;
  }
  return CommitStagedFiles({&staged}, error);
}

}  // namespace qlmhost
