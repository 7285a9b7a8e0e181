#pragma once
// Puts a staged collection (<name>.toc, .idx and .dat in a StagedOutput)
// in place of the one of that name, so that a run killed at any moment
// leaves a collection the viewer loads: the old one or the new one.
//
// Three renames cannot switch three files at once. The viewer finds a
// table's index and data either at their own names or, where a rebuild was
// cut short, under the names the rebuild kept them by
// (engine/shapes/shptoc/CollectionStamp.h). So the old table's index and
// data are first kept under those names (hard links, or copies), then the
// new index, data and, last, table are renamed into place, and the kept
// files go.

#include "StagedOutput.h"

#include <functional>
#include <string>

namespace shapebuilder {

// The steps of a commit, in order; a test stops a commit after any of them
// as a kill would.
enum class CommitStep { Flushed, OldKept, IndexPlaced, DataPlaced, TablePlaced, KeptRemoved };

// `output`: the collection's path without suffix, as the staged files are
// named by its last part. `stopAfter`, when it returns true for a step,
// ends the commit there and leaves everything as it stands (false with
// `error` "stopped"). False with `error` when a file cannot be written.
bool commitCollection(toolcli::StagedOutput& staged, const std::string& output, std::string& error,
                      const std::function<bool(CommitStep)>& stopAfter = nullptr);

} // namespace shapebuilder
