#pragma once
// Files the host program writes appear whole or not at all. Each output is
// written under a new name in its destination's folder, flushed to disk and
// renamed over the destination only once the run has succeeded. An error
// removes the new file, and so does SIGINT, SIGTERM, SIGHUP, SIGPIPE or
// SIGXFSZ (a file-size limit) before the signal ends the program as it
// would have (a signal the program was started with ignored stays ignored). Until the rename, an existing
// destination stays byte for byte as it was.
//
// The destination must be a regular file or a new name: a rename would put
// a file where a device or a FIFO was, so those are refused before the run
// (see OutputPaths.h), and again at the rename. A destination that is a
// symbolic link replaces the file it names, as writing through the link
// did, also when that file does not exist yet. A file replaced keeps its
// mode, and its owner and group where the process may set them: another
// user's file written over by root stays that user's; written over by
// someone else, it becomes the writer's, in the old group where the writer
// belongs to it.
//
// The outputs of one run take their new contents together or not at all:
// each file a rename replaces is kept under a second name until every
// output is in place, and put back when a later rename fails.
//
// Only SIGKILL (or a crash) ends a run before it cleans up: it leaves the
// new files as ".NAME.PID-N.part" beside their destinations (NAME the
// destination's name, PID the run's process), and, killed in the instant
// the outputs are renamed, a replaced file as ".NAME.PID-N.old".

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qlmhost {

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { Discard(); }

  // Makes the new, empty file next to `destination`. False with a message
  // that names the destination.
  bool Create(const std::string& destination, std::string& error);
  // Where the writer writes: the new file's absolute path.
  const std::string& Path() const { return path; }
  bool Created() const { return descriptor >= 0; }
  // Removes the new file, if it is still there.
  void Discard();

 private:
  friend bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error);
  bool Flush(std::string& error);
  bool KeepOwner(std::string& error);
  bool KeepReplaced(std::string& why);
  bool Rename(std::string& error);
  // After all renames: the file kept is put back (or the new one removed
  // where there was none), or dropped.
  void PutBack();
  void DropKept();

  std::string named;        // as given, for messages
  std::string destination;  // the file replaced: a link's target
  std::string path;
  int descriptor = -1;  // kept open, so the flush reaches what every writer wrote
  int slot = -1;        // in the table the signal handler removes from
  bool keepMode = false;  // also the owner and group
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::string kept;  // the replaced file's second name, while the run's renames go on
  bool keptByLink = false;
};

// Flushes every created file to disk, then renames each over its
// destination, with signals held off until all are in place: a signal then
// ends the program after the last rename. A flush that fails renames none
// (the files stay staged for their owners to discard); false with a message.
bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error);

// Writes one file whole or not at all: `write` writes the staged file at
// the path it is given, then it replaces `destination`. Messages name the
// destination.
using StagedWriter = std::function<bool(const std::string& path, std::string& error)>;
bool WriteStagedFile(const std::string& destination, const StagedWriter& write, std::string& error);

}  // namespace qlmhost
