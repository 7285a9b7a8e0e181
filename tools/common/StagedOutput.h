#pragma once
// A tool's output files are written into a hidden folder beside their
// targets and renamed into place only when every one of them is complete,
// so a full disk, a failure or a kill never leaves a partial file under a
// target's name. Whatever is not committed is removed with the object, or
// when a stop signal ends the tool; what a run killed outright left behind
// goes at the next run into the same folder.
//
//   StagedOutput staged("korvane-x");
//   if (!staged.prepare("out", error)) ...         // before the long work
//   write(staged.path("a.wb")) ...                  // instead of out/a.wb
//   if (!staged.commit(error)) ...

#include <cstdint>
#include <functional>
#include <string>

namespace toolcli {

class StagedOutput {
public:
  explicit StagedOutput(std::string tool);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Makes the target folder (when missing) and the staging folder in it;
  // false with `error` naming the folder and the system's reason when it
  // cannot be written.
  bool prepare(const std::string& targetFolder, std::string& error);
  // Where to write the file that is to become <targetFolder>/<name>.
  std::string path(const std::string& name) const;
  const std::string& stagingFolder() const { return m_staging; }
  // A writer's message with the staging folder replaced by the target folder,
  // so that it names the file the user asked for.
  std::string unstage(std::string message) const;

  // Flushes every staged file to the disk and renames it into the target
  // folder; false with `error` (the file and the system's reason) when that
  // fails, and the staged files are then removed.
  // `progress`, when given, hears the bytes on the disk so far and in all
  // while the files are flushed, which takes a while for large ones.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  bool commit(std::string& error, const Progress& progress = Progress());

  // The two halves of commit, for a caller that puts files in place in an
  // order of its own: flush() writes every staged file to the disk (false
  // with `error`; the staged files are then removed); place() renames one
  // of them into the target folder and writes that folder's entry to the
  // disk (false with `error`, nothing removed). discard() afterwards.
  bool flush(std::string& error, const Progress& progress = Progress());
  bool place(const std::string& name, std::string& error);
  const std::string& targetFolder() const { return m_target; }
  // Removes the staging folder and what it holds.
  void discard();

  // The folder part of an output path and its last part, "." for none.
  static std::string folderOf(const std::string& path);
  static std::string nameOf(const std::string& path);

private:
  std::string m_tool;
  std::string m_target;
  std::string m_staging;
};

} // namespace toolcli
